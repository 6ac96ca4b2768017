// The electronic document manager: the list its boxes select, the action
// each situation gets, and the actions themselves against the local
// authority (send, resend, reprint, status query, cancellation, export and
// the correction loop of a refused document).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <set>

#include "LojaSAT.h"
#include "TerminalNFCe.h"
#include "fiscal/gerenciador/TFormAdmCupom.h"
#include "fiscal/gerenciador/TFormNFCe.h"
#include "fiscal/nfce/Danfce.h"

namespace {

// The cupcods the list shows, in its order.
std::vector<int> listados(const TFormNFCe& f)
{
    std::vector<int> v;
    for (int i = 0; i < f.linhas(); ++i) v.push_back(f.campo(i, "cupcod").toInt());
    return v;
}

int linhaDe(const TFormNFCe& f, int cupcod)
{
    for (int i = 0; i < f.linhas(); ++i)
        if (f.campo(i, "cupcod").toInt() == cupcod) return i;
    return -1;
}

// Every box ticked, any date: the whole terminal's closed sales.
void tudo(TFormNFCe& f)
{
    f.CBQQData = true;
    f.CBNaoEnviado = f.CBRejeitado = f.CBAutorizado = f.CBDenegado = f.CBCancelado = f.cbContingencia = true;
    f.cbNFCe = f.cbOutrosDocs = true;
    f.cbProcessados = f.cbNaoprocessados = true;
    f.bbSelecionarClick();
}

struct Gerenciado : TerminalNFCe {
    std::unique_ptr<TFormNFCe> f;
    TFormNFCe& abrir()
    {
        f = std::make_unique<TFormNFCe>(form, ctx, dm, form.emissao());
        f->FormShow();
        return *f;
    }
    void marcar(int cupcod)
    {
        const int l = linhaDe(*f, cupcod);
        ASSERT_GE(l, 0) << "cupom " << cupcod << " não listado";
        f->alternarMarca(l);
    }
    QString situacao(int cup) { return valor("select cupsefazsituacao from cupom where cupcod=:0", cup).toString(); }
};

} // namespace

// --- the list

TEST(Gerenciador, CaixasDoFiltroEscolhemAsLinhas)
{
    PdvTeste t;
    t.entrar();
    auto cupom = [&](int numero, const char* opnf, const char* situacao, int diasAtras, bool processado,
                     const char* sta = "FECHADO") {
        const int c = InserirCupom(t.sql, {.sta = sta, .opnf = QString(opnf).toInt(), .numero = numero, .serie = 1,
                                           .sefaz = situacao ? Value(situacao) : Value(), .fechadoAgora = true});
        ExecutaQuery(t.sql,
                     "update cupom set cupfimhorario = cupfimhorario - make_interval(days => :0), "
                     "cupprochorario = case when :1 then now() end where cupcod=:2",
                     {diasAtras, processado, c});
        return c;
    };
    const int naoEnviado = cupom(10, "214", "NAO ENVIADO", 0, false);
    const int rejeitadoProc = cupom(11, "214", "REJEITADO", 0, true);
    const int autorizado = cupom(12, "214", "AUTORIZADO", 0, false);
    const int contOntem = cupom(13, "214", "CONTINGENCIA", 1, false);
    const int outroDoc = cupom(14, "900", "", 0, false);
    const int denegado = cupom(15, "214", "DENEGADO", 0, false);
    const int semSituacao = cupom(16, "214", "", 0, false);
    cupom(17, "214", "NAO ENVIADO", 0, false, "ABERTO");   // never listed
    const int nulo = cupom(18, "214", nullptr, 0, false);

    struct Caso {
        const char* nome;
        std::function<void(TFormNFCe&)> caixas;
        std::vector<int> esperado;
    };
    const QDate hoje = QDate::currentDate();
    const std::vector<Caso> casos{
        {"ao abrir", [](TFormNFCe&) {}, {semSituacao, rejeitadoProc, naoEnviado}},
        {"qualquer data", [](TFormNFCe& f) { f.CBQQData = true; }, {semSituacao, contOntem, rejeitadoProc, naoEnviado}},
        {"ontem só", [&](TFormNFCe& f) { f.DTPDe = f.DTPAte = hoje.addDays(-1); }, {contOntem}},
        {"nenhuma situação: todas", [](TFormNFCe& f) {
             f.CBQQData = true;
             f.CBNaoEnviado = f.CBRejeitado = f.cbContingencia = false;
         }, {nulo, semSituacao, denegado, contOntem, autorizado, rejeitadoProc, naoEnviado}},
        {"nenhum tipo: nada", [](TFormNFCe& f) { f.cbNFCe = false; }, {}},
        {"outros docs", [](TFormNFCe& f) {
             f.cbNFCe = false;
             f.cbOutrosDocs = true;
         }, {outroDoc}},
        {"só processados", [](TFormNFCe& f) { f.cbNaoprocessados = false; }, {rejeitadoProc}},
        {"só não processados", [](TFormNFCe& f) { f.cbProcessados = false; }, {semSituacao, naoEnviado}},
        {"nenhum processamento: ambos", [](TFormNFCe& f) { f.cbProcessados = f.cbNaoprocessados = false; },
         {semSituacao, rejeitadoProc, naoEnviado}},
        {"autorizado e denegado", [](TFormNFCe& f) {
             f.CBNaoEnviado = f.CBRejeitado = f.cbContingencia = false;
             f.CBAutorizado = f.CBDenegado = true;
         }, {semSituacao, denegado, autorizado}},
    };
    for (const Caso& c : casos) {
        TFormNFCe f(t.form, t.ctx, t.dm, t.form.emissao());
        f.FormShow();
        c.caixas(f);
        f.bbSelecionarClick();
        EXPECT_EQ(listados(f), c.esperado) << c.nome;
    }

    // the boxes are bound, never spliced: the statement carries no value
    TFormNFCe f(t.form, t.ctx, t.dm, t.form.emissao());
    f.FormShow();
    const TFormNFCe::Consulta q = f.sqlLista();
    EXPECT_FALSE(q.sql.contains("NAO ENVIADO")) << q.sql.toStdString();
    EXPECT_FALSE(q.sql.contains(hoje.toString(Qt::ISODate))) << q.sql.toStdString();

    // impossible periods: a message, and the list stays as it was
    const std::vector<int> antes = listados(f);
    t.op.expectMessage("A data inicial do período é posterior à data final.", mrOk, tmInformacao)
        .expectMessage("Informe as duas datas do período", mrOk, tmInformacao);
    f.DTPDe = hoje.addDays(1);
    f.bbSelecionarClick();
    EXPECT_EQ(listados(f), antes);
    f.DTPDe = QDate();
    f.bbSelecionarClick();
    EXPECT_EQ(listados(f), antes);
    t.op.verifyDone();

    // marks: a double click toggles one, a title click inverts them all
    ASSERT_EQ(f.linhas(), 3);
    f.alternarMarca(1);
    EXPECT_TRUE(f.ativo(1));
    f.inverterMarcas();
    EXPECT_TRUE(f.ativo(0) && !f.ativo(1) && f.ativo(2));
    EXPECT_EQ(f.campo(0, "ativo").toInt(), 1);
}

TEST(Gerenciador, AcaoECorSeguemASituacaoDaLinha)
{
    struct Caso {
        QString situacao, legenda;
        CorDocumento cor;
    };
    for (const Caso& c : std::vector<Caso>{{"NAO ENVIADO", "&Enviar", CorDocumento::Padrao},
                                           {"REJEITADO", "&Reenviar", CorDocumento::Oliva},
                                           {"CONTINGENCIA", "&Reenviar", CorDocumento::Padrao},
                                           {"AUTORIZADO", "&Reimprimir", CorDocumento::Verde},
                                           {"CANCELADO", "&Reimprimir", CorDocumento::Vermelho},
                                           {"DENEGADO", "", CorDocumento::Roxo},
                                           {"", "&Enviar", CorDocumento::Laranja}}) {
        EXPECT_EQ(TFormNFCe::legendaDaSituacao(c.situacao), c.legenda) << c.situacao.toStdString();
        EXPECT_EQ(TFormNFCe::corDaSituacao(c.situacao), c.cor) << c.situacao.toStdString();
    }
}

// --- the actions against the local authority

TEST(Gerenciador, AcaoPercorreAsMarcadasComAAcaoDeCadaSituacao)
{
    Gerenciado t;
    // a contingency sale (no network), an authorised one, and one whose lot
    // answer carried no protocol (left "NAO ENVIADO", held by the authority)
    t.sim->stop();
    const int contingencia = t.vender({"1"});
    ASSERT_EQ(t.sim->start(t.porta), t.porta);
    const int autorizada = t.vender({"2X7891234000026"});
    t.sim->cenario(CenarioSefaz::Lote104, 1);
    const int naoEnviada = t.vender({"5"}, [&] { t.op.expectMessage("já autorizado na Receita", mrOk, tmInformacao); });
    t.op.verifyDone();
    ASSERT_EQ(t.situacao(contingencia), "CONTINGENCIA");
    ASSERT_EQ(t.situacao(autorizada), "AUTORIZADO");
    ASSERT_EQ(t.situacao(naoEnviada), "NAO ENVIADO");
    const auto antes = t.linha(contingencia);
    const auto autorizadaAntes = t.linha(autorizada);
    QFile(t.impressora).remove();

    TFormNFCe& f = t.abrir();
    EXPECT_EQ(f.bbAcaoCaption, "&Enviar");
    t.op.expectMessage("Selecione ao menos um Doc-e!", mrOk, tmInformacao);
    f.bbAcaoClick();
    tudo(f);
    t.marcar(contingencia);
    t.marcar(autorizada);
    t.marcar(naoEnviada);
    f.cbImprimir = false;   // "Imprimir Danfe" cleared: only the reprint prints
    f.bbAcaoClick();
    t.op.verifyDone();

    const auto c = t.linha(contingencia);
    EXPECT_EQ(c.situacao, "AUTORIZADO");
    EXPECT_EQ(c.chave, antes.chave) << "a contingency document goes as it was printed";
    EXPECT_EQ(c.chave.mid(34, 1), "9");
    EXPECT_EQ(t.situacao(naoEnviada), "AUTORIZADO");
    const auto a = t.linha(autorizada);
    EXPECT_EQ(a.xml, autorizadaAntes.xml);
    EXPECT_EQ(a.protocolo, autorizadaAntes.protocolo);
    // one receipt: the authorised sale's, reprinted from its stored document
    const QString texto = t.textoImpresso();
    EXPECT_EQ(ocorrencias(texto, "Documento Auxiliar da Nota Fiscal"), 1) << texto.toStdString();
    EXPECT_TRUE(texto.contains(FormatarChaveNFCe(a.chave))) << texto.toStdString();
    EXPECT_EQ(f.marcados(), 0);   // the list was refreshed

    // "Gerar novo XML" never touches an authorised document: only a reprint
    tudo(f);
    t.marcar(autorizada);
    f.cbGerarXML = true;
    f.bbAcaoClick();
    EXPECT_EQ(t.linha(autorizada).xml, autorizadaAntes.xml);
    EXPECT_EQ(t.linha(autorizada).naoAutorizado, autorizadaAntes.naoAutorizado);
    EXPECT_EQ(ocorrencias(t.textoImpresso(), "Documento Auxiliar da Nota Fiscal"), 2);
    f.cbGerarXML = false;

    // a processed sale is not sent from here; the walk ends at once
    t.sql.exec("update cupom set cupsefazsituacao='NAO ENVIADO', cupprochorario=now() where cupcod=" +
               QString::number(autorizada));
    tudo(f);
    t.marcar(autorizada);
    t.op.expectMessage("Cupom já processado, favor utilizar a rotina NFce!", mrOk, tmInformacao);
    f.bbAcaoClick();
    t.op.verifyDone();
    EXPECT_EQ(t.situacao(autorizada), "NAO ENVIADO");
    t.f.reset();
    t.semSegredos();
}

TEST(Gerenciador, ProtocolarRegistraOQueAAutoridadeGuarda)
{
    Gerenciado t;
    t.sim->cenario(CenarioSefaz::Lote104, 1);
    const int cup = t.vender({"5"}, [&] { t.op.expectMessage("já autorizado na Receita", mrOk, tmInformacao); });
    t.op.verifyDone();
    QFile(t.impressora).remove();
    TFormNFCe& f = t.abrir();
    tudo(f);
    f.setLinha(linhaDe(f, cup));
    f.cbImprimir = false;   // the status query prints whatever the box says
    f.bbProtocolarClick();
    const auto l = t.linha(cup);
    const auto nota = t.sim->nota(l.chave);
    ASSERT_TRUE(nota.has_value()) << l.chave.toStdString();
    EXPECT_EQ(l.situacao, "AUTORIZADO");
    EXPECT_EQ(l.protocolo, nota->nProt);
    EXPECT_EQ(l.digval, nota->digVal);
    EXPECT_EQ(l.usuario, t.ctx.CodigoOperadLogado);
    EXPECT_TRUE(t.textoImpresso().contains("Protocolo de autorização: " + l.protocolo)) << t.textoImpresso().toStdString();

    // a sale with no document stored
    const int semXml = InserirCupom(t.sql, {.opnf = 214, .numero = 99, .serie = 1, .sefaz = "NAO ENVIADO", .fechadoAgora = true});
    tudo(f);
    f.setLinha(linhaDe(f, semXml));
    t.op.expectMessage("XML não encontrado!", mrOk, tmInformacao);
    f.bbProtocolarClick();
    t.op.verifyDone();
    t.f.reset();
}

TEST(Gerenciador, CancelamentoSoMarcaCanceladoQuandoAAutoridadeAceita)
{
    Gerenciado t;
    const int aceito = t.vender({"1"});
    const int foraDoPrazo = t.vender({"2X7891234000026"});
    t.op.verifyDone();
    const auto antes = t.linha(foraDoPrazo);
    t.sim->autorizadaHa(antes.chave, 31);

    TFormNFCe& f = t.abrir();
    tudo(f);
    f.setLinha(linhaDe(f, aceito));
    t.fiscal();
    f.comando([&] { f.bbCancelarClick(); });
    t.op.verifyDone();
    const auto c = t.linha(aceito);
    EXPECT_EQ(c.situacao, "CANCELADO");
    EXPECT_EQ(t.valor("select cupsta from cupom where cupcod=:0", aceito).toString(), "CANCELADO");
    EXPECT_FALSE(t.valor("select cupcanchorario from cupom where cupcod=:0", aceito).toDateTime().isNull());
    const auto nota = t.sim->nota(c.chave);
    ASSERT_TRUE(nota.has_value());
    EXPECT_TRUE(nota->cancelada);
    EXPECT_EQ(c.protocolo, nota->nProtCanc);
    EXPECT_TRUE(nota->evento.contains("<xJust>Cancelamento devido a erro de operação</xJust>"));
    EXPECT_EQ(linhaDe(f, aceito), -1) << "a cancelled sale is no longer closed";

    // past the deadline: the authority's reason is shown, the sale stays
    f.setLinha(linhaDe(f, foraDoPrazo));
    t.fiscal();
    t.op.expectMessage("Prazo de Cancelamento superior ao previsto", mrOk, tmAdvertencia);
    f.comando([&] { f.bbCancelarClick(); });
    t.op.verifyDone();
    const auto r = t.linha(foraDoPrazo);
    EXPECT_EQ(r.situacao, "AUTORIZADO");
    EXPECT_EQ(r.protocolo, antes.protocolo);
    EXPECT_EQ(t.valor("select cupsta from cupom where cupcod=:0", foraDoPrazo).toString(), "FECHADO");
    EXPECT_FALSE(t.sim->nota(antes.chave)->cancelada);

    // a document the authority never received (494): nothing changes either
    t.sim->stop();
    const int offline = t.vender({"5"});
    ASSERT_EQ(t.sim->start(t.porta), t.porta);
    tudo(f);
    f.setLinha(linhaDe(f, offline));
    t.fiscal();
    t.op.expectMessage("NFC-e sem protocolo de autorização para cancelar", mrOk, tmAdvertencia);
    f.comando([&] { f.bbCancelarClick(); });
    t.op.verifyDone();
    EXPECT_EQ(t.situacao(offline), "CONTINGENCIA");
    t.sql.exec("update cupom set cupsefazprotocolo='135250000099999' where cupcod=" + QString::number(offline));
    t.fiscal();
    t.op.expectMessage("Chave de Acesso inexistente", mrOk, tmAdvertencia);
    f.comando([&] { f.bbCancelarClick(); });
    t.op.verifyDone();
    EXPECT_EQ(t.situacao(offline), "CONTINGENCIA");
    EXPECT_EQ(t.valor("select cupsta from cupom where cupcod=:0", offline).toString(), "FECHADO");

    // no supervisor signs in: nothing is asked of the authority
    f.setLinha(linhaDe(f, foraDoPrazo));
    t.op.expectForm<TFormAcesso>("TFormAcessoFiscal", [](TFormAcesso& a) { a.fechar(mrCancel); });
    f.comando([&] { f.bbCancelarClick(); });
    t.op.verifyDone();
    EXPECT_EQ(t.situacao(foraDoPrazo), "AUTORIZADO");
    t.f.reset();
}

TEST(Gerenciador, CancelamentoDeDocumentoNaoFiscalImprimeComprovante)
{
    PdvTeste t;
    t.entrar();
    t.ctx.NumeroPDVLogado = "001";
    const int cup = InserirCupom(t.sql, {.opnf = 900, .total = D("37.5"), .numero = 41, .serie = 1, .sefaz = "", .fechadoAgora = true});
    t.sql.exec("update pdv set pdvimpressoranfce='" + t.impressora + "'");
    TFormNFCe f(t.form, t.ctx, t.dm, t.form.emissao());
    f.FormShow();
    tudo(f);
    ASSERT_GE(linhaDe(f, cup), 0);
    f.setLinha(linhaDe(f, cup));
    t.op.expectForm<TFormAcesso>("TFormAcessoFiscal", LoginFiscal());
    f.bbCancelarClick();
    t.op.verifyDone();
    EXPECT_EQ(t.valor("select cupsefazsituacao || '/' || cupsta from cupom where cupcod=:0", cup).toString(),
              "CANCELADO/CANCELADO");
    EXPECT_EQ(linhaDe(f, cup), -1);
    const QStringList imp = t.impresso();
    for (const QString& s : {QString("* COMPROVANTE DE CANCELAMENTO"), QString("PDV: 001"),
                             "Usuario: " + QString::number(t.ctx.CodigoFiscalLogado), QString("Controle: 41"),
                             QString("Valor: R$ 37,50")})
        EXPECT_TRUE(imp.join('\n').contains(s)) << s.toStdString() << "\n" << imp.join('\n').toStdString();
}

TEST(Gerenciador, ExportaUmArquivoPorSituacaoComChaveValida)
{
    PdvTeste t;
    t.entrar();
    const QString chave = "35250312345678000195650010000000011528139070";
    auto doc = [&](const char* situacao, const QString& k, const char* xml) {
        const int c = InserirCupom(t.sql, {.opnf = 214, .numero = 1, .serie = 1, .sefaz = situacao, .fechadoAgora = true});
        ExecutaQuery(t.sql, "update cupom set cupsefazchave=:0, cupsefazxml=:1 where cupcod=:2", {k, xml, c});
        return c;
    };
    const int aut = doc("AUTORIZADO", chave, "<nfeProc>autorizado</nfeProc>");
    doc("CANCELADO", chave.left(43) + "2", "<nfeProc>cancelado</nfeProc>");
    doc("DENEGADO", chave.left(43) + "3", "<nfeProc>denegado</nfeProc>");
    doc("CONTINGENCIA", chave.left(43) + "4", "<NFe>contingencia</NFe>");
    doc("NAO ENVIADO", chave.left(43) + "5", "<NFe>nao enviado</NFe>");
    doc("AUTORIZADO", "../../fora", "<nfeProc>fora</nfeProc>");   // a stored value that is no key
    const QString pasta = t.dir.filePath("Exportar");
    QDir().mkpath(pasta);
    QFile velho(pasta + "/antigo.xml");
    ASSERT_TRUE(velho.open(QIODevice::WriteOnly));
    velho.close();

    TFormNFCe f(t.form, t.ctx, t.dm, t.form.emissao());
    f.FormShow();
    tudo(f);
    f.inverterMarcas();
    EXPECT_EQ(f.pastaExportar(), pasta);
    t.op.expectMessage("- Nº registros selecionados: 6\r\n- Nº de registros exportados: 4", mrOk, tmInformacao);
    f.bbExportarClick();
    t.op.verifyDone();
    EXPECT_TRUE(t.op.prompts().back().text.startsWith("- Arquivos exportados em \"" + QDir::toNativeSeparators(pasta) + "\" !\r\n"));
    QStringList arquivos = QDir(pasta).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(arquivos, QStringList({chave + ".xml", chave.left(43) + "2-canc.xml", chave.left(43) + "3-den.xml",
                                     chave.left(43) + "4-CONTINGENCIA.xml", "antigo.xml"}));
    QFile a(pasta + "/" + chave + ".xml");
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), "<nfeProc>autorizado</nfeProc>");
    EXPECT_FALSE(QFile::exists(t.dir.filePath("fora.xml")));
    EXPECT_FALSE(QFile::exists(QDir(t.dir.path() + "/..").absoluteFilePath("fora.xml")));

    // the folder cannot be made: said, nothing written
    QDir(pasta).removeRecursively();
    QFile bloqueio(pasta);
    ASSERT_TRUE(bloqueio.open(QIODevice::WriteOnly));
    bloqueio.close();
    f.alternarMarca(linhaDe(f, aut));
    t.op.expectMessage("Não foi possível criar a pasta", mrOk, tmAdvertencia);
    f.bbExportarClick();
    t.op.verifyDone();
}

TEST(Gerenciador, CorrecaoDoNcmReenviaComAMesmaChaveEAutoriza)
{
    Gerenciado t;
    registrarTransicoes(t.sql);
    t.sim->ncmInexistentes({"07133399"});
    const int cup = t.vender({"1", "7891234000026"});
    t.form.emissao().EnviarContigencia("S");   // the printed contingency document is refused too
    t.op.verifyDone();
    ASSERT_EQ(t.situacao(cup), "REJEITADO");
    const QString chaveRejeitada =
        t.valor("select chave from hist_sefaz where situacao='REJEITADO' order by n limit 1").toString();
    ASSERT_EQ(chaveRejeitada.size(), 44);

    TFormNFCe& f = t.abrir();
    tudo(f);
    EXPECT_EQ(f.cor(linhaDe(f, cup)), CorDocumento::Oliva);
    t.marcar(cup);
    t.op.expectForm<TFormAdmCupom>("TFormAdmCupom", [&](TFormAdmCupom& a) {
        using G = TFormAdmCupom::Grade;
        ASSERT_EQ(a.linhas(G::Itens), 2);
        EXPECT_EQ(a.texto(G::Itens, 1, "itemncm"), "07133399");
        EXPECT_FALSE(a.definir(G::Itens, 1, "itemprocod", "9"));   // read-only
        a.definir(G::Itens, 1, "itemncm", "07133319");
        a.bbGravarClick();
    });
    f.bbEditarClick();
    t.op.verifyDone();
    EXPECT_EQ(t.valor("select itemncm from item where itemcupcod=:0 and itemseq=2", cup).toString(), "07133319");

    tudo(f);
    t.marcar(cup);
    EXPECT_EQ(f.bbAcaoCaption, "&Reenviar");
    f.cbGerarXML = true;
    f.bbAcaoClick();
    t.op.verifyDone();
    const auto l = t.linha(cup);
    EXPECT_EQ(l.situacao, "AUTORIZADO");
    EXPECT_EQ(l.chave, chaveRejeitada) << "same cNF, number and series, normal emission";
    EXPECT_TRUE(l.xml.contains("<NCM>07133319</NCM>"));
    EXPECT_TRUE(t.sim->nota(l.chave).has_value());
    t.f.reset();
}

TEST(Gerenciador, CorrecaoRecusaNumeroInvalidoEGravaTudoOuNada)
{
    PdvTeste t;
    t.entrar();
    const int cup = InserirCupom(t.sql, {.opnf = 214, .total = D("10"), .numero = 7, .serie = 1, .sefaz = "REJEITADO", .fechadoAgora = true});
    InserirItem(t.sql, {.cupom = cup, .seq = 1, .procod = 1, .ncm = "10063021", .aliqicms = D("18")});
    using G = TFormAdmCupom::Grade;
    TFormAdmCupom a(t.sql);
    a.CupCod = cup;
    a.FormShow();
    t.op.expectMessage("Valor inválido para Aliq.ICMS: dezoito", mrOk, tmInformacao);
    EXPECT_FALSE(a.definir(G::Itens, 0, "itemtribaliqicms", "dezoito"));
    EXPECT_TRUE(a.definir(G::Itens, 0, "itemtribaliqicms", "12,5"));
    EXPECT_TRUE(a.definir(G::Cupom, 0, "cupsefazmens", "corrigido"));
    // an NCM longer than the column: the server refuses, nothing is written
    EXPECT_TRUE(a.definir(G::Itens, 0, "itemncm", QString(50, '1')));
    t.op.expectMessage("", mrOk, tmAdvertencia);
    a.bbGravarClick();
    t.op.verifyDone();
    EXPECT_TRUE(a.fechado());
    EXPECT_EQ(t.valor("select itemtribaliqicms from item where itemcupcod=:0", cup).toDecimal(), D("18"));
    EXPECT_TRUE(t.valor("select cupsefazmens from cupom where cupcod=:0", cup).toString().isEmpty());

    TFormAdmCupom b(t.sql);
    b.CupCod = cup;
    b.FormShow();
    b.definir(G::Itens, 0, "itemtribaliqicms", "12,5");
    b.definir(G::Cupom, 0, "cupsefazmens", "corrigido");
    b.bbGravarClick();
    EXPECT_EQ(t.valor("select itemtribaliqicms from item where itemcupcod=:0", cup).toDecimal(), D("12.5"));
    EXPECT_EQ(t.valor("select cupsefazmens from cupom where cupcod=:0", cup).toString(), "corrigido");
}

// On a SAT terminal the same buttons drive the device: send, reprint the
// extract, cancel the last sale; the export names the file by the CF-e key.
TEST(Gerenciador, TerminalSATEnviaReimprimeCancelaEExporta)
{
    LojaSAT t;
    ASSERT_TRUE(t.ctx.UsaSat);
    const int v = t.vendaFechada();
    TFormNFCe f(t.form, t.ctx, t.dm, t.form.emissao(), t.form.acoesSAT());
    f.FormShow();
    tudo(f);
    f.alternarMarca(linhaDe(f, v));
    EXPECT_EQ(f.bbAcaoCaption, "&Enviar");
    f.bbAcaoClick();
    t.op.verifyDone();
    const auto l = t.linha(v);
    ASSERT_EQ(l.situacao, "AUTORIZADO") << l.mens.toStdString();
    EXPECT_TRUE(l.chave.startsWith("CFe")) << l.chave.toStdString();
    EXPECT_EQ(ocorrencias(t.textoImpresso(), "CUPOM FISCAL ELETRÔNICO - SAT"), 1);

    f.alternarMarca(linhaDe(f, v));
    EXPECT_EQ(f.bbAcaoCaption, "&Reimprimir");
    f.bbAcaoClick();
    EXPECT_EQ(ocorrencias(t.textoImpresso(), "CUPOM FISCAL ELETRÔNICO - SAT"), 2);
    EXPECT_EQ(t.linha(v).xml, l.xml);

    f.setLinha(linhaDe(f, v));
    t.op.expectForm<TFormAcesso>("TFormAcessoFiscal", LoginFiscal());
    f.bbCancelarClick();
    t.op.verifyDone();
    EXPECT_EQ(t.linha(v).situacao, "CANCELADO");

    tudo(f);
    f.alternarMarca(linhaDe(f, v));
    t.op.expectMessage("- Nº de registros exportados: 1", mrOk, tmInformacao);
    f.bbExportarClick();
    t.op.verifyDone();
    EXPECT_TRUE(QFile::exists(f.pastaExportar() + "/" + t.linha(v).chave + "-canc.xml"))
        << QDir(f.pastaExportar()).entryList().join(' ').toStdString();
}

// Closing the manager frees the screen, except for a receipt still being
// rung up or paid, which keeps its state.
TEST(Gerenciador, FecharDevolveCaixaLivreSemAbandonarAVendaAberta)
{
    PdvTeste t;
    t.entrar();
    for (EstadoVenda antes : {EstadoVenda::Livre, EstadoVenda::Danfe, EstadoVenda::Venda, EstadoVenda::Pagamento}) {
        t.form.AtualizarMeuEstado(antes);
        TFormNFCe f(t.form, t.ctx, t.dm, t.form.emissao());
        f.FormShow();
        t.form.AtualizarMeuEstado(EstadoVenda::Danfe);   // an action issued a document meanwhile
        f.FormClose();
        const EstadoVenda esperado =
            antes == EstadoVenda::Venda || antes == EstadoVenda::Pagamento ? antes : EstadoVenda::Livre;
        EXPECT_EQ(t.form.MeuEstado(), esperado) << textoEstado(antes).toStdString();
    }
}

// The fiscal operation is the terminal's own, whatever its code: its sale is
// cancelled at the authority, not as a non-fiscal document. An event the
// authority registers without linking it (136) cancels nothing.
TEST(Gerenciador, CancelamentoSegueAOperacaoFiscalDoTerminalE136NaoCancela)
{
    Gerenciado t;
    t.sql.exec("insert into opnf (opnfcod, opnfdes, opnfsta) values (301, 'VENDA NFC-E LOJA 2', 'GC')");
    t.sql.exec("update cupom set cupopnfcod = 301");
    t.sql.exec("update pdv set pdvopnfnf = 301");
    t.ctx.CodigoOpnfNF = 301;
    const int naoVinculado = t.vender({"1"});
    const int cancelado = t.vender({"2X7891234000026"});
    t.op.verifyDone();
    ASSERT_EQ(t.valor("select cupopnfcod from cupom where cupcod=:0", cancelado).toInt(), 301);
    const auto antes = t.linha(naoVinculado);

    TFormNFCe& f = t.abrir();
    tudo(f);
    t.sim->proximoEventoNaoVinculado();
    f.setLinha(linhaDe(f, naoVinculado));
    t.fiscal();
    t.op.expectMessage("Evento registrado, mas nao vinculado", mrOk, tmAdvertencia);
    f.comando([&] { f.bbCancelarClick(); });
    t.op.verifyDone();
    EXPECT_EQ(t.situacao(naoVinculado), "AUTORIZADO");
    EXPECT_EQ(t.linha(naoVinculado).protocolo, antes.protocolo);
    EXPECT_EQ(t.valor("select cupsta from cupom where cupcod=:0", naoVinculado).toString(), "FECHADO");

    f.setLinha(linhaDe(f, cancelado));
    t.fiscal();
    f.comando([&] { f.bbCancelarClick(); });
    t.op.verifyDone();
    EXPECT_EQ(t.situacao(cancelado), "CANCELADO");
    EXPECT_TRUE(t.sim->nota(t.linha(cancelado).chave)->cancelada);
    EXPECT_TRUE(t.impresso().filter("COMPROVANTE DE CANCELAMENTO").isEmpty())
        << "a fiscal sale is not cancelled as a non-fiscal document";
    t.f.reset();
}

// "Gerar novo XML" never replaces a contingency document: the consumer holds
// it printed, and it is transmitted as it is.
TEST(Gerenciador, NovoXmlRecusadoParaContingencia)
{
    Gerenciado t;
    t.sim->stop();
    const int cont = t.vender({"1"});
    ASSERT_EQ(t.situacao(cont), "CONTINGENCIA");
    const auto antes = t.linha(cont);
    ASSERT_FALSE(antes.naoAutorizado.isEmpty());
    ASSERT_EQ(t.sim->start(t.porta), t.porta);

    TFormNFCe& f = t.abrir();
    tudo(f);
    t.marcar(cont);
    f.cbGerarXML = true;
    t.op.expectMessage("Não é possível gerar novo XML", mrOk, tmInformacao);
    f.comando([&] { f.bbAcaoClick(); });
    t.op.verifyDone();
    const auto depois = t.linha(cont);
    EXPECT_EQ(depois.naoAutorizado, antes.naoAutorizado);
    EXPECT_EQ(depois.chave, antes.chave);
    t.f.reset();
}
