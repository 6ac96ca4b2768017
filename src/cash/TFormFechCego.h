#pragma once
// The blind closing: the operator types what he counts for each payment type
// without seeing what the system expects; both amounts are stored side by
// side, then the session is closed and the operator logged out.
#include <QString>
#include <QStringList>

#include "cash/TFormFechamento.h"

class TFormFechCego : public TFormFechamento {
public:
    explicit TFormFechCego(OperacoesCaixa& caixa);
    QString nomeForm() const override { return "TFormFechCego"; }

    // The payment-type descriptions the fields are bound to, in screen order.
    static const QStringList kFinalizadoras;
    // The amounts as typed (decimal comma), one per entry of kFinalizadoras.
    QStringList Valores;

    void FormShow() {}
    void bbFecharClick();
    void bbCancelarClick() { Escape(); }

    // Amount expected for one payment type in a session.
    Decimal valorEsperado(int abertcod, int fincod);
};
