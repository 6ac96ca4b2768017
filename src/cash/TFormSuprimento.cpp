#include "cash/TFormSuprimento.h"

#include "sale/TFormPrincipal.h"
#include "util/Formatos.h"

TFormSuprimento::TFormSuprimento(TFormPrincipal& p) : TFormOperacaoCaixa(p)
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
