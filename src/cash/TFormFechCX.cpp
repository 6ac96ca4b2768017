#include "cash/TFormFechCX.h"

#include <QDir>
#include <QFileInfo>

#include "cash/OperacoesCaixa.h"
#include "cash/Registro.h"
#include "cash/RelatorioFechamento.h"
#include "cash/RelatorioJasper.h"
#include "db/Query.h"
#include "util/Formatos.h"

const QStringList TFormFechCX::kColunasFinalizadoras{"Finalizadoras", "Valor"};
const QStringList TFormFechCX::kColunasCancelamentos{"Tipo", "Cupom", "Valor"};
const QStringList TFormFechCX::kColunasDescontos{"Cupom", "Valor"};

namespace {
QString rs(Decimal v) { return "R$ " + FormatFloat("#,##0.00", v); }
QString qtdeValor(int n, Decimal v) { return QString::number(n) + " (R$ " + FormatFloat("#,##0.00", v) + ")"; }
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
    AbertCod = cod;
    Dados = DadosFechamento::carregar(caixa.DM.FDConnection1, cod);
    const DadosFechamento& d = Dados;
    auto hora = [](const QDateTime& h) { return h.isValid() ? FormatarDataHoraSeg(h) : QString(); };
    EditIniHorario = hora(d.inicio);
    EditIniFiscal = d.fiscalInicio;
    EditOperador = d.operador;
    EditFimHorario = hora(d.fim);
    EditFimFiscal = d.fiscalFim;
    EditVlSobra = d.achou ? FormatFloat("#,##0.00", d.vlSobra) : QString();
    EditVlFalta = d.achou ? FormatFloat("#,##0.00", d.vlFalta) : QString();
    bbAbrirGavetaVisivel = bbAcertarVisivel = d.achou && d.aberta;

    PainelTotais = {{"Abertura (+):", rs(d.abertura)},
                    {"Suprimento (+):", rs(d.suprimento)},
                    {"Venda (+):", rs(d.venda)},
                    {"Sangria (-):", rs(d.sangria)},
                    {"Total acerto (=):", rs(d.totalAcerto())}};

    GridFinalizadoras.clear();
    for (const auto& f : d.finalizadoras) GridFinalizadoras.append({f.descricao, FormatFloat("#,##0.00", f.valor)});

    GridCancelamentos.clear();
    for (const auto& k : d.cancelamentos) GridCancelamentos.append({k.tipo, k.cupom, FormatFloat("#,##0.00", k.valor)});
    PainelCancelamentos = {
        {"Cancelamento de cupons:", qtdeValor(d.cuponsCancelados, d.vlCuponsCancelados)},
        {"Cancelamento de itens:", qtdeValor(d.itensCancelados, d.vlItensCancelados)},
        {"Total de cancelamentos:",
         qtdeValor(d.cuponsCancelados + d.itensCancelados, d.vlCuponsCancelados + d.vlItensCancelados)}};

    GridDescontos.clear();
    for (const auto& x : d.descontos) GridDescontos.append({x.cupom, FormatFloat("#,##0.00", x.valor)});
    PainelDescontos = {{"Total de desconto:", qtdeValor(int(d.descontos.size()), d.totalDescontos)}};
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
    TRelatorioVisualizador visualizador(caixa.ctx.pastaPrograma);
    if (visualizador.instalado()) {
        TRelatorioJasper relatorio(caixa.ctx.UsaFechCego ? "pdv_dem_fech_80mm" : "pdv_dem_fech_operacao_80mm");
        relatorio.addParametro("P_ABERT", cod);
        visualizador.executar(relatorio, tsVisualizacao);
        return;
    }
    // no viewer on this terminal: the same figures on the receipt printer
    const QVector<LinhaRelatorio> linhas =
        LinhasRelatorioFechamento(DadosFechamento::carregar(caixa.DM.FDConnection1, cod));
    PosPrinter& impressora = caixa.DM.ACBrPosPrinter1;
    if (!impressora.Ativo()) {
        impressora.Porta = EncontraValor(caixa.DM.FDConnection1, "select pdvimpressoranfce from pdv").toString();
        impressora.Ativar();
    }
    impressora.Buffer = RelatorioFechamentoImpressora(linhas, impressora.ColunasFonteNormal);
    impressora.TipoCorte = PosPrinter::ctTotal;
    impressora.CortaPapel = true;
    impressora.Buffer << "</corte_total>";
    impressora.TraduzirTags = true;
    impressora.Imprimir();
}

QString TFormFechCX::arquivoPdf() const
{
    return caixa.ctx.pastaPrograma + "/relatorios/fechamento-" + QString::number(AbertCod) + ".pdf";
}

void TFormFechCX::bbExportarPdfClick(const GravadorPdf& gravar)
{
    if (!Dados.achou) {
        Mensagem("Nenhum movimento selecionado.", tmInformacao);
        return;
    }
    const QString arquivo = arquivoPdf();
    if (!QDir().mkpath(QFileInfo(arquivo).absolutePath()))
        throw Erro("Não foi possível criar a pasta " + QFileInfo(arquivo).absolutePath() + ".");
    gravar(LinhasRelatorioFechamento(Dados), arquivo);
    Mensagem("Relatório do fechamento gravado em " + arquivo, tmInformacao);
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
    try {
        imprimir(sessao);
    } catch (const std::exception& e) {
        // the session is closed by now: the report is lost, not the closing
        qCWarning(lcCash, "fechamento %d: relatório não impresso: %s", sessao, qUtf8Printable(DescreverErro(e)));
        Mensagem("Caixa fechado, mas o relatório não foi impresso:\r\r" + QString::fromUtf8(e.what()), tmAdvertencia);
    }
    caixa.ctx.CodigoOperadLogado = 0;
    fechar(mrOk);
}
