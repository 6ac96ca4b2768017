#pragma once
// A withdrawal from the open session, limited to the cash sold less the
// earlier withdrawals (the float and the supplies never count).
#include "cash/TFormOperacaoCaixa.h"
#include "db/Query.h"

class TFormSangria : public TFormOperacaoCaixa {
public:
    explicit TFormSangria(OperacoesCaixa& caixa);
    QString nomeForm() const override { return "TFormSangria"; }

    // Reads the balance once; the dialog works on it until it closes.
    void FormShow() override;
    void bbOkClick() override;

    Variante saldo;   // MeuSaldoEmCaixa as read when shown
    // The five read-only panels, in screen order, and the note under them.
    struct Painel {
        QString rotulo;
        QString valor;
    };
    QVector<Painel> paineis;
    static constexpr const char* kObservacao =
        "* O valor para SAQUE não considera o disponível no fundo de caixa";
};
