#pragma once
// The cashier of the random sales: reads what the screen asks and answers
// it the way the sale's plan says (the CPF, the item to cancel, the NSU, the
// discount and payment dialogs played by the caller's hooks), signs in as
// supervisor when asked. A prompt no plan explains is answered the safe way
// (OK, No, Esc, the form closed) and kept: each one is a failure of the sale.
#include <QString>
#include <QStringList>
#include <functional>

#include "util/OperatorPort.h"

class TFormPagamento;
class TFormDescItem;
class TFormDescTotal;

class OperadorTotais : public OperatorPort {
public:
    // --- what the plan answers; reset before each sale
    QString cpf;              // empty: "Nota legal?" is answered No
    QString itemCancelar;     // the CANCELAR_ITEM prompt
    QString nsu;              // the NSU prompt of a POS payment
    bool desistindo = false;  // the caller is leaving a dialog: "desistir?" is Yes
    bool descontoNulo = false;  // the discount comes to no cent: "Informe o Desconto." is due
    std::function<void(TFormPagamento&)> pagamento;
    std::function<void(TFormDescItem&)> descontoItem;
    std::function<void(TFormDescTotal&)> descontoTotal;

    // --- what happened
    QStringList transcricao;    // every prompt and answer, in order
    QStringList inesperados;    // prompts no plan explains
    int pagamentosAbertos = 0;  // times the payment screen opened

    void limpar();

    int mensagem(const QString& texto, TTipoMensagens tipos) override;
    void input(TFormInput& form) override;
    void executar(FormModal& form) override;
    void status(const QString&, const QString&) override {}
    void statusHide() override {}
};
