#pragma once
// A supply of cash into the open session.
#include "cash/TFormOperacaoCaixa.h"

class TFormSuprimento : public TFormOperacaoCaixa {
public:
    explicit TFormSuprimento(OperacoesCaixa& caixa);
    QString nomeForm() const override { return "TFormSuprimento"; }
    void bbOkClick() override;
};
