#include "cash/TFormFechamento.h"
#include "cash/Registro.h"

#include <QDateTime>

#include "db/Query.h"
#include "cash/OperacoesCaixa.h"

TFormFechamento::TFormFechamento(OperacoesCaixa& p) : caixa(p) {}

int TFormFechamento::abertcod() const { return caixa.DM.FDQueryAbertura->field("abertcod").toInt(); }

Decimal TFormFechamento::MeuSaldoEmCaixaFechamento()
{
    return EncontraValor(
               caixa.DM.FDConnection1,
               "select coalesce(valor_abertura+valor_suprimento+valor_pagamento-valor_sangria-valor_transferencia,0) "
               "as valor_caixa from ( select sum(case when mvtipo='ABERTURA' then mvvalor else 0 end) as "
               "valor_abertura, sum(case when mvtipo='SUPRIMENTO' then mvvalor else 0 end) as valor_suprimento, "
               "sum(case when mvtipo='VENDA' then mvvalor else 0 end) as valor_pagamento, sum(case when "
               "mvtipo='SANGRIA' then mvvalor else 0 end) as valor_sangria, sum(case when mvtipo='FECHAMENTO' then "
               "mvvalor else 0 end) as valor_transferencia from mv where  mvcanchorario is null and mvabertcod=:0 ) "
               "as t ",
               abertcod())
        .toDecimal();
}

void TFormFechamento::Escape()
{
    if (perguntarAoSair && Mensagem("Tem certeza que deseja desistir da operação?", tmConfirmacao) != mrYes) return;
    fechar(mrCancel);
}

void TFormFechamento::comando(const std::function<void()>& acao) { caixa.venda.comando(acao); }

void TFormFechamento::gravarHistFech()
{
    const Dataset& a = *caixa.DM.FDQueryAbertura;
    ExecutaQuery(caixa.DM.FDConnection1,
                 "insert into histfech (histfechabertcod, histfechabertpdvcod, histfechabertpdvnum, "
                 "histfechinihorario, histfechfiscalcod, histfechoperadcod, histfechvlsobra, histfechvlfalta) "
                 "values (:0, :1, :2, now(), :3, :4, :5, :6)",
                 {a.field("abertcod"), a.field("abertpdvcod"), a.field("abertpdvnum"),
                  caixa.ctx.CodigoFiscalLogado, caixa.ctx.CodigoOperadLogado, a.field("abertvlsobra"),
                  a.field("abertvlfalta")});
}

bool TFormFechamento::existemDocsPendentes()
{
    Connection& c = caixa.DM.FDConnection1;
    // the situations of a document the tax authority has not authorised yet
    if (!Encontrou(c, "select cupcod "
                      "from cupom "
                      "where cupsefazsituacao in ('NAO ENVIADO','REJEITADO','CONTINGENCIA') "
                      "and cupopnfcod not in (select opnfcod from opnf where opnfsta = 'G') "
                      "and cupsta = 'FECHADO'"))
        return false;
    return EncontraValor(c, "select coalesce(pdvpermitefecharcaixa,'N') from pdv where pdvcod=:0",
                         caixa.ctx.CodigoPDVLogado)
               .toString() == "N";
}

void TFormFechamento::encerrarSessao(Decimal saldo, const std::function<void()>& antes)
{
    const Contexto& ctx = caixa.ctx;
    Connection& c = caixa.DM.FDConnection1;
    Dataset& a = *caixa.DM.FDQueryAbertura;
    const int sessao = abertcod();

    // The closing movement, the end of the session and the settling of its
    // movements are one transaction: a refusal leaves the session open and
    // nothing settled, and the caller shows it instead of a success.
    try {
        Transaction t(c);
        if (antes) antes();
        Dataset& mv = caixa.novoMovimento("FECHAMENTO", saldo, sessao);
        mv.setField("mvvlfalta", a.field("abertvlfalta"));
        mv.setField("mvvlsobra", a.field("abertvlsobra"));
        mv.setField("mvobs", "REFERENTE AO FECHAMENTO DE CAIXA");
        mv.post();

        a.edit();
        a.setField("abertfimhorario", QDateTime::currentDateTime());
        a.setField("abertfimfiscalcod", ctx.CodigoFiscalLogado);
        a.post();

        ExecutaQuery(c, "update mv set mvdtacerto=now(), mvacertofiscalcod=:0 where mvabertcod=:1",
                     {ctx.CodigoFiscalLogado, sessao});
        t.commit();
    } catch (...) {
        // rolled back: the screen follows the database again
        try {
            a.cancel();
            a.refresh();
            if (caixa.DM.FDQueryMv) caixa.DM.FDQueryMv->refresh();
        } catch (const DbError& e) {
            qCWarning(lcCash, "fechamento: %s", qUtf8Printable(DescreverErro(e)));
        }
        throw;
    }
}
