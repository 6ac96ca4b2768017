#include "cash/TFormFechCX.h"

#include "cash/RelatorioJasper.h"
#include "db/Query.h"
#include "cash/OperacoesCaixa.h"
#include "util/Formatos.h"

const QStringList TFormFechCX::kColunasFinalizadoras{"Finalizadoras", "Valor"};
const QStringList TFormFechCX::kColunasCancelamentos{"Tipo", "Cupom", "Valor"};
const QStringList TFormFechCX::kColunasDescontos{"Cupom", "Valor"};

namespace {
QString rs(Decimal v) { return "R$ " + FormatFloat("#,##0.00", v); }
QString qtdeValor(int n, Decimal v) { return QString::number(n) + " (R$ " + FormatFloat("#,##0.00", v) + ")"; }
QString usuario(const Value& v) { return v.isNull() ? QString() : v.toString(); }
}  // namespace

TFormFechCX::TFormFechCX(OperacoesCaixa& p) : TFormFechamento(p) {}

void TFormFechCX::FormShow()
{
    ListaAberturas.clear();
    Result r = sql_OpenQuery(
        caixa.DM.FDConnection1,
        "select case when abertfimhorario is null "
        "then 'ABERTO em ' || to_char(abertinihorario, 'dd/mm/yyyy HH24:MI:SS') || ' (' || "
        "(current_date - abertinihorario::date) || ' dias)' "
        "else 'FECHADO em ' || to_char(abertfimhorario, 'dd/mm/yyyy HH24:MI:SS') || ' (' || "
        "(current_date - abertfimhorario::date) || ' dias)' end || ' - Mov: ' || abertcod as item "
        "from abertura order by abertinihorario desc nulls last limit 60");
    for (int i = 0; i < r.rows(); ++i) ListaAberturas << r.value(i, "item").toString();
    perguntarAoSair = true;
    if (!ListaAberturas.isEmpty()) selecionar(0);
}

void TFormFechCX::selecionar(int indice)
{
    if (indice < 0 || indice >= ListaAberturas.size()) return;
    ListaAberturasIndice = indice;
    const QString& item = ListaAberturas[indice];
    const int pos = item.indexOf("Mov: ");
    carregarSessao(pos < 0 ? 0 : item.mid(pos + 5, 10).trimmed().toInt());
}

void TFormFechCX::carregarSessao(int cod)
{
    Connection& c = caixa.DM.FDConnection1;
    AbertCod = cod;
    Result s = sql_OpenQuery(c,
                             "select abertinihorario, ini.usuusuario as fiscal_ini, op.usuusuario as operador, "
                             "abertfimhorario, fim.usuusuario as fiscal_fim, abertvlsobra, abertvlfalta "
                             "from abertura left join usu ini on ini.usucod = abertinifiscalcod "
                             "left join usu op on op.usucod = abertoperadcod "
                             "left join usu fim on fim.usucod = abertfimfiscalcod where abertcod = :0",
                             cod);
    const bool achou = s.rows() > 0;
    auto texto = [&](const char* col) { return achou ? usuario(s.value(0, col)) : QString(); };
    auto hora = [&](const char* col) {
        return achou && !s.value(0, col).isNull() ? FormatarDataHoraSeg(s.value(0, col).toDateTime()) : QString();
    };
    EditIniHorario = hora("abertinihorario");
    EditIniFiscal = texto("fiscal_ini");
    EditOperador = texto("operador");
    EditFimHorario = hora("abertfimhorario");
    EditFimFiscal = texto("fiscal_fim");
    EditVlSobra = achou ? FormatFloat("#,##0.00", s.value(0, "abertvlsobra").toDecimal()) : QString();
    EditVlFalta = achou ? FormatFloat("#,##0.00", s.value(0, "abertvlfalta").toDecimal()) : QString();
    const bool aberta = achou && s.value(0, "abertfimhorario").isNull();
    bbAbrirGavetaVisivel = bbAcertarVisivel = aberta;

    // totals of the valid movements
    Result t = sql_OpenQuery(c,
                             "select coalesce(sum(case when mvtipo='ABERTURA' then mvvalor end),0) as abertura, "
                             "coalesce(sum(case when mvtipo='SUPRIMENTO' then mvvalor end),0) as suprimento, "
                             "coalesce(sum(case when mvtipo='VENDA' then mvvalor end),0) as venda, "
                             "coalesce(sum(case when mvtipo='SANGRIA' then mvvalor end),0) as sangria "
                             "from mv where mvcanchorario is null and mvabertcod = :0",
                             cod);
    const Decimal ab = t.value(0, "abertura").toDecimal(), su = t.value(0, "suprimento").toDecimal(),
                  ve = t.value(0, "venda").toDecimal(), sa = t.value(0, "sangria").toDecimal();
    PainelTotais = {{"Abertura (+):", rs(ab)},
                    {"Suprimento (+):", rs(su)},
                    {"Venda (+):", rs(ve)},
                    {"Sangria (-):", rs(sa)},
                    {"Total acerto (=):", rs(ab + su + ve - sa)}};

    // sales by operator and payment type; the cash row carries the float
    GridFinalizadoras.clear();
    Result f = sql_OpenQuery(
        c,
        "select mvfindes || ' - ' || coalesce(mvcobdes,'') as finalizadora, sum(mvvalor) + case when mvfintipo = 'DH' "
        "and mvcobdes = 'DINHEIRO' then coalesce(mvvalor_abat,0) else 0 end as valor from mv left join ( "
        "select mvabertcod as abat_mvabertcod, sum(case when mvtipo in ('ABERTURA','SUPRIMENTO') then mvvalor "
        "else -mvvalor end) as mvvalor_abat from mv where mvcanchorario is null and mvtipo in "
        "('ABERTURA','SUPRIMENTO','SANGRIA') group by mvabertcod ) as abat on mvabertcod = abat_mvabertcod "
        "where mvcanchorario is null and mvtipo = 'VENDA' and mvabertcod = :0 "
        "group by mvoperadcod, mvfincod, mvfindes, mvcobdes, mvfintipo, mvvalor_abat order by mvoperadcod, mvfincod",
        cod);
    for (int i = 0; i < f.rows(); ++i)
        GridFinalizadoras.append({f.value(i, "finalizadora").toString(),
                                  FormatFloat("#,##0.00", f.value(i, "valor").toDecimal())});

    // cancelled receipts, and cancelled items of the receipts that stand
    GridCancelamentos.clear();
    Result k = sql_OpenQuery(
        c,
        "select 'CUPOM' as tipo, cupnum::text as cupom, coalesce(cuptotal,0) as valor, cupcod, 0 as seq "
        "from cupom where cupabertcod = :0 and cupcanchorario is not null "
        "union all "
        "select 'ITEM', lpad(itemseq::text, 3, '0') || '-' || cupnum, coalesce(itemvltotal,0), cupcod, itemseq "
        "from item join cupom on itemcupcod = cupcod where cupabertcod = :0 and cupcanchorario is null "
        "and itemcanchorario is not null order by 1, 4, 5",
        cod);
    int nCupons = 0, nItens = 0;
    Decimal vCupons, vItens;
    for (int i = 0; i < k.rows(); ++i) {
        const Decimal v = k.value(i, "valor").toDecimal();
        if (k.value(i, "tipo").toString() == "CUPOM") ++nCupons, vCupons = vCupons + v;
        else ++nItens, vItens = vItens + v;
        GridCancelamentos.append({k.value(i, "tipo").toString(), k.value(i, "cupom").toString(),
                                  FormatFloat("#,##0.00", v)});
    }
    PainelCancelamentos = {{"Cancelamento de cupons:", qtdeValor(nCupons, vCupons)},
                           {"Cancelamento de itens:", qtdeValor(nItens, vItens)},
                           {"Total de cancelamentos:", qtdeValor(nCupons + nItens, vCupons + vItens)}};

    // discounts: list price over the price sold, per valid receipt
    GridDescontos.clear();
    Result d = sql_OpenQuery(c,
                             "select cupnum, sum(case when itemvltab > itemvlven then itemqt * (itemvltab - itemvlven) "
                             "else 0 end) as desconto from cupom join item on itemcupcod = cupcod "
                             "where cupabertcod = :0 and cupcanchorario is null and itemcanchorario is null "
                             "group by cupcod, cupnum having sum(case when itemvltab > itemvlven then itemqt * "
                             "(itemvltab - itemvlven) else 0 end) > 0 order by cupcod",
                             cod);
    Decimal vDesc;
    for (int i = 0; i < d.rows(); ++i) {
        const Decimal v = d.value(i, "desconto").toDecimal();
        vDesc = vDesc + v;
        GridDescontos.append({d.value(i, "cupnum").toString(), FormatFloat("#,##0.00", v)});
    }
    PainelDescontos = {{"Total de desconto:", qtdeValor(int(GridDescontos.size()), vDesc)}};
}

bool TFormFechCX::FormKeyDown(int key)
{
    switch (key) {
    case Qt::Key_F2: comando([this] { bbImprimirClick(); }); return true;
    case Qt::Key_F3: comando([this] { bbAbrirGavetaClick(); }); return true;
    case Qt::Key_F4: comando([this] { bbAcertarClick(); }); return true;
    case Qt::Key_Escape: Escape(); return true;
    default: return false;
    }
}

void TFormFechCX::imprimir(int cod)
{
    TRelatorioJasper relatorio(caixa.ctx.UsaFechCego ? "pdv_dem_fech_80mm" : "pdv_dem_fech_operacao_80mm");
    relatorio.addParametro("P_ABERT", cod);
    TRelatorioVisualizador(caixa.ctx.pastaPrograma).executar(relatorio, tsVisualizacao);
}

void TFormFechCX::bbImprimirClick() { imprimir(AbertCod); }

void TFormFechCX::bbAbrirGavetaClick()
{
    if (caixa.MeuUsaGaveta()) caixa.MeuAbrirGaveta2("FECHAMENTO DO CAIXA", Decimal(), "DINHEIRO");
}

void TFormFechCX::bbAcertarClick()
{
    Dataset& a = *caixa.DM.FDQueryAbertura;
    a.open();   // the current session as the database has it now
    if (!caixa.MeuCaixaEstaAberto()) {
        Mensagem("Caixa não está aberto!", tmInformacao);
        return;
    }
    if (Mensagem("Tem certeza que deseja fechar Caixa?", tmConfirmacao) != mrYes) return;
    gravarHistFech();
    if (existemDocsPendentes()) {
        Mensagem("Caixa não pode ser fechado pois existem DOCs não enviados para SEFAZ.", tmInformacao);
        return;
    }
    const Decimal limite =
        EncontraValor(caixa.DM.FDConnection1, "select coalesce(pdvvlmaxsobrafalta,0) from pdv where pdvcod=:0",
                      caixa.ctx.CodigoPDVLogado)
            .toDecimal();
    if (a.field("abertvlfalta").toDecimal() > limite || a.field("abertvlsobra").toDecimal() > limite) {
        Mensagem("Caixa não pode ser fechado pois os valores de Sobra/Falta ultrapassam R$" +
                     FormatFloat("#,##0.00", limite) + ".",
                 tmInformacao);
        return;
    }

    const Decimal saldo = MeuSaldoEmCaixaFechamento();
    const QString traco(45, QLatin1Char('-'));
    caixa.venda.limparBobina();
    caixa.venda.addBobina(traco);
    caixa.venda.addBobina("NÃO É UM DOCUMENTO FISCAL");
    caixa.venda.addBobina("COMPROVANTE NÃO-FISCAL");
    caixa.venda.addBobina("FECHAMENTO:  " + FormatFloat("#,##0.00", saldo) + "    " + "FECHAMENTO");
    caixa.venda.addBobina(traco);

    const int sessao = abertcod();
    encerrarSessao(saldo);

    Mensagem(saldo != Decimal() ? "Caixa fechado." : "Caixa fechado sem movimento.", tmInformacao);
    perguntarAoSair = false;
    imprimir(sessao);
    caixa.ctx.CodigoOperadLogado = 0;
    fechar(mrOk);
}
