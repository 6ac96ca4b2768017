#include "cash/TFormAbrirCX.h"
#include "cash/Registro.h"

#include <QDateTime>

#include "cash/OperacoesCaixa.h"
#include "util/Formatos.h"

TFormAbrirCX::TFormAbrirCX(OperacoesCaixa& p) : TFormOperacaoCaixa(p)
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

    const Contexto& ctx = caixa.ctx;
    Dataset& abertura = *caixa.DM.FDQueryAbertura;
    // The session and its opening movement are one transaction: a refusal or
    // a stop between the two would leave a session open without its float.
    try {
        Transaction t(caixa.DM.FDConnection1);
        abertura.append();
        abertura.setField("abertpdvcod", ctx.CodigoPDVLogado);
        abertura.setField("abertpdvnum", ctx.NumeroPDVLogado);
        abertura.setField("abertinihorario", QDateTime::currentDateTime());
        abertura.setField("abertinifiscalcod", ctx.CodigoFiscalLogado);
        abertura.setField("abertoperadcod", ctx.CodigoOperadLogado);
        abertura.post();
        abertura.open();
        gravarMovimento("ABERTURA", valor, nullptr);
        t.commit();
    } catch (...) {
        // rolled back: no session, no movement, and the note goes too
        movimentoGravado = false;
        try {
            abertura.open();
        } catch (const DbError& e) {
            qCWarning(lcCash, "abertura: %s", qUtf8Printable(DescreverErro(e)));
        }
        throw;
    }

    if (caixa.MeuUsaGaveta()) {
        if (valor > Decimal()) caixa.MeuAbrirGaveta2("ABRIR CAIXA", valor, "DINHEIRO");
        fechar(mrOk);
    } else {
        fechar(mrOk);
        caixa.venda.MeuColocarCaixaLivre();
    }
}
