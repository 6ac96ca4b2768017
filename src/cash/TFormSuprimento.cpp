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
    if (CBFin < 0) {
        Mensagem("Informe a Finalizadora.", tmInformacao);
        foco = Campo::Fin;
        return;
    }
    const Decimal valor = valorDigitado();
    const Finalizadora fin = finalizadora();
    mostrarNota("SUPRIMENTO  " + FormatarValor(valor) + "    " + fin.findes);
    gravarMovimento("SUPRIMENTO", valor, &fin);
    if (principal.MeuUsaGaveta()) principal.MeuAbrirGaveta2("SUPRIMENTO", valor, fin.findes);
    fechar(mrOk);
}
