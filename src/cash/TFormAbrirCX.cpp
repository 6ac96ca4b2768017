#include "cash/TFormAbrirCX.h"

#include <QDateTime>

#include "sale/TFormPrincipal.h"
#include "util/Formatos.h"

TFormAbrirCX::TFormAbrirCX(TFormPrincipal& p) : TFormOperacaoCaixa(p)
{
    Caption = "Abrir Caixa";
    Banner = "ABRIR CAIXA";
}

void TFormAbrirCX::bbOkClick()
{
    const Decimal valor = valorDigitado();
    if (valor.isZero() && Mensagem("Tem certeza que deseja abrir caixa sem suprimento?", tmConfirmacao) != mrYes) {
        foco = Campo::Valor;
        return;
    }
    mostrarNota("ABERTURA:  " + FormatarValor(valor) + "    " + "ABERTURA");

    const Contexto& ctx = principal.ctx;
    Dataset& abertura = *principal.DM.FDQueryAbertura;
    abertura.append();
    abertura.setField("abertpdvcod", ctx.CodigoPDVLogado);
    abertura.setField("abertpdvnum", ctx.NumeroPDVLogado);
    abertura.setField("abertinihorario", QDateTime::currentDateTime());
    abertura.setField("abertinifiscalcod", ctx.CodigoFiscalLogado);
    abertura.setField("abertoperadcod", ctx.CodigoOperadLogado);
    abertura.post();
    try {
        abertura.open();
        gravarMovimento("ABERTURA", valor, nullptr);
    } catch (const DbError&) {
        // the session is open already: another "Ok" here would open a second one
        fechar(mrCancel);
        throw;
    }

    if (principal.MeuUsaGaveta()) {
        if (valor > Decimal()) principal.MeuAbrirGaveta2("ABRIR CAIXA", valor, "DINHEIRO");
        fechar(mrOk);
    } else {
        fechar(mrOk);
        principal.MeuColocarCaixaLivre();
    }
}
