#include "cash/TFormSuprimento.h"

#include "cash/OperacoesCaixa.h"
#include "util/Formatos.h"

TFormSuprimento::TFormSuprimento(OperacoesCaixa& p) : TFormOperacaoCaixa(p)
{
    Caption = "Suprimento";
    Banner = "SUPRIMENTO";
    CBFinItens = {"DINHEIRO"};
}

void TFormSuprimento::bbOkClick()
{
    if (EditValor.trimmed().isEmpty()) {
        Mensagem("Informe o Valor.", tmInformacao);
        foco = Campo::Valor;
        return;
    }
    registrarComFinalizadora("SUPRIMENTO", valorDigitado());
}
