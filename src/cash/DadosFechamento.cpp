/*
 * Gathers what a closing report needs about one cash session from five queries, each keyed on the
 * session code. The queries read the session row with the users who opened, operated and closed
 * it, the totals per movement type, the sales per payment method, the cancellations, and the
 * per-receipt discounts. Every query runs whatever the first one finds, so an unknown code leaves
 * achou false and the totals at zero. The result is a plain value filled in one call.
 */
#include "cash/DadosFechamento.h"

#include "db/Query.h"

namespace {
// A NULL column becomes an empty QString, e.g. when a left join finds no user.
QString texto(const Result& r, const char* col) { return r.value(0, col).isNull() ? QString() : r.value(0, col).toString(); }
}  // namespace

DadosFechamento DadosFechamento::carregar(Connection& c, int cod)
{
    DadosFechamento d;
    d.abertcod = cod;
    Result s = sql_OpenQuery(c,
                             "select abertpdvnum, abertinihorario, ini.usuusuario as fiscal_ini, "
                             "op.usuusuario as operador, abertfimhorario, fim.usuusuario as fiscal_fim, "
                             "abertvlsobra, abertvlfalta "
                             "from abertura left join usu ini on ini.usucod = abertinifiscalcod "
                             "left join usu op on op.usucod = abertoperadcod "
                             "left join usu fim on fim.usucod = abertfimfiscalcod where abertcod = :0",
                             cod);
    d.achou = s.rows() > 0;
    if (d.achou) {
        d.pdvnum = texto(s, "abertpdvnum");
        if (!s.value(0, "abertinihorario").isNull()) d.inicio = s.value(0, "abertinihorario").toDateTime();
        if (!s.value(0, "abertfimhorario").isNull()) d.fim = s.value(0, "abertfimhorario").toDateTime();
        // A session with no end time is still open, and fim keeps its default.
        d.aberta = s.value(0, "abertfimhorario").isNull();
        d.fiscalInicio = texto(s, "fiscal_ini");
        d.operador = texto(s, "operador");
        d.fiscalFim = texto(s, "fiscal_fim");
        d.vlSobra = s.value(0, "abertvlsobra").toDecimal();
        d.vlFalta = s.value(0, "abertvlfalta").toDecimal();
    }

    // Cancelled movements (those with mvcanchorario set) are left out. Coalesce makes a type with
    // no movements read 0 instead of NULL.
    Result t = sql_OpenQuery(c,
                             "select coalesce(sum(case when mvtipo='ABERTURA' then mvvalor end),0) as abertura, "
                             "coalesce(sum(case when mvtipo='SUPRIMENTO' then mvvalor end),0) as suprimento, "
                             "coalesce(sum(case when mvtipo='VENDA' then mvvalor end),0) as venda, "
                             "coalesce(sum(case when mvtipo='SANGRIA' then mvvalor end),0) as sangria "
                             "from mv where mvcanchorario is null and mvabertcod = :0",
                             cod);
    d.abertura = t.value(0, "abertura").toDecimal();
    d.suprimento = t.value(0, "suprimento").toDecimal();
    d.venda = t.value(0, "venda").toDecimal();
    d.sangria = t.value(0, "sangria").toDecimal();

    // the float is summed over this session's movements only: over the
    // whole table it would read every session ever kept on the terminal
    Result f = sql_OpenQuery(
        c,
        "select mvfindes || ' - ' || coalesce(mvcobdes,'') as finalizadora, sum(mvvalor) + case when mvfintipo = 'DH' "
        "and mvcobdes = 'DINHEIRO' then coalesce(mvvalor_abat,0) else 0 end as valor from mv left join ( "
        "select mvabertcod as abat_mvabertcod, sum(case when mvtipo in ('ABERTURA','SUPRIMENTO') then mvvalor "
        "else -mvvalor end) as mvvalor_abat from mv where mvcanchorario is null and mvabertcod = :0 and mvtipo in "
        "('ABERTURA','SUPRIMENTO','SANGRIA') group by mvabertcod ) as abat on mvabertcod = abat_mvabertcod "
        "where mvcanchorario is null and mvtipo = 'VENDA' and mvabertcod = :0 "
        "group by mvoperadcod, mvfincod, mvfindes, mvcobdes, mvfintipo, mvvalor_abat order by mvoperadcod, mvfincod",
        cod);
    // Sales are grouped by operator and payment method. For the cash row (type DH, DINHEIRO) the
    // session's opening plus supplies minus withdrawals is added: 500 in cash sales, 100 opening
    // and 150 withdrawn give 450.
    for (int i = 0; i < f.rows(); ++i)
        d.finalizadoras.append({f.value(i, "finalizadora").toString(), f.value(i, "valor").toDecimal()});

    // Lists whole cancelled receipts, and cancelled items only from receipts that stand, so no
    // value is counted twice. Ordering by the first column puts every CUPOM row before the ITEM
    // rows. Each item is labelled from its sequence and receipt number, like "007-123".
    Result k = sql_OpenQuery(
        c,
        "select 'CUPOM' as tipo, cupnum::text as cupom, coalesce(cuptotal,0) as valor, cupcod, 0 as seq "
        "from cupom where cupabertcod = :0 and cupcanchorario is not null "
        "union all "
        "select 'ITEM', lpad(itemseq::text, 3, '0') || '-' || cupnum, coalesce(itemvltotal,0), cupcod, itemseq "
        "from item join cupom on itemcupcod = cupcod where cupabertcod = :0 and cupcanchorario is null "
        "and itemcanchorario is not null order by 1, 4, 5",
        cod);
    for (int i = 0; i < k.rows(); ++i) {
        const Decimal v = k.value(i, "valor").toDecimal();
        const QString tipo = k.value(i, "tipo").toString();
        // The comma operator counts and adds in one statement.
        if (tipo == "CUPOM") ++d.cuponsCancelados, d.vlCuponsCancelados = d.vlCuponsCancelados + v;
        else ++d.itensCancelados, d.vlItensCancelados = d.vlItensCancelados + v;
        d.cancelamentos.append({tipo, k.value(i, "cupom").toString(), v});
    }

    // The discount per receipt counts only items sold below the table price, e.g. 2 × (10,00 −
    // 8,50) = 3,00. Items sold above it add nothing rather than a negative amount, and the having
    // clause leaves out receipts with no discount.
    Result ds = sql_OpenQuery(c,
                              "select cupnum, sum(case when itemvltab > itemvlven then itemqt * (itemvltab - itemvlven) "
                              "else 0 end) as desconto from cupom join item on itemcupcod = cupcod "
                              "where cupabertcod = :0 and cupcanchorario is null and itemcanchorario is null "
                              "group by cupcod, cupnum having sum(case when itemvltab > itemvlven then itemqt * "
                              "(itemvltab - itemvlven) else 0 end) > 0 order by cupcod",
                              cod);
    for (int i = 0; i < ds.rows(); ++i) {
        const Decimal v = ds.value(i, "desconto").toDecimal();
        d.totalDescontos = d.totalDescontos + v;
        d.descontos.append({ds.value(i, "cupnum").toString(), v});
    }
    return d;
}
