#pragma once
// Opening of the cash session: the float, its note on the tape, the session
// row and its "ABERTURA" movement, the vouchers and the drawer.
#include "cash/TFormOperacaoCaixa.h"

class TFormAbrirCX : public TFormOperacaoCaixa {
public:
    explicit TFormAbrirCX(OperacoesCaixa& caixa);
    QString nomeForm() const override { return "TFormAbrirCX"; }
    void bbOkClick() override;
};
