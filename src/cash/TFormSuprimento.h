#pragma once
// A supply of cash into the open session.
#include "cash/TFormOperacaoCaixa.h"

class TFormSuprimento : public TFormOperacaoCaixa {
public:
    explicit TFormSuprimento(TFormPrincipal& principal);
    QString nomeForm() const override { return "TFormSuprimento"; }
    void bbOkClick() override;
};
