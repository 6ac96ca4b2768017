// Training: a terminal switched to it sells on its own database, with every
// peer at a simulator and the training mark on every receipt; nothing reaches
// the store's database. Switching is the supervisor's, never mid-sale.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTcpServer>

#include "Terminal.h"
#include "cash/TFormFechCego.h"
#include "cash/TFormMenuGeral.h"
#include "sync/ConexaoRemota.h"
#include "payment/TFormPagamento.h"
#include "sefaz/CertificadosTLS.h"
#include "sefaz/SefazSimulador.h"

namespace {

QString lerArquivo(const QString& caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(ConfigIniTreinamento, DefinirValorMudaSoAChave)
{
    const struct {
        const char* texto;
        const char* esperado;
    } casos[] = {
        {"[Local]\nserver=x\n", "[Local]\nserver=x\n\n[Treinamento]\nativo=S\n"},
        {"[Treinamento]\nativo=N\ndatabase=t\n\n[PIX]\nurl=u\n", "[Treinamento]\nativo=S\ndatabase=t\n\n[PIX]\nurl=u\n"},
        {"[treinamento]\ndatabase=t\n\n[PIX]\n", "[treinamento]\ndatabase=t\nativo=S\n\n[PIX]\n"},
        {"[Local]\nativo=N\n[Treinamento]\n ATIVO = N\n", "[Local]\nativo=N\n[Treinamento]\nativo=S\n"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(DefinirValorIni(c.texto, "Treinamento", "ativo", "S"), QString(c.esperado)) << c.texto;
        EXPECT_EQ(ConfigIni::deTexto(DefinirValorIni(c.texto, "Treinamento", "ativo", "S")).valor("Treinamento", "ativo"),
                  "S");
    }
}

// The demo terminal with a training database beside the store's, both with
// their rows ready for a sale; the connection file says which one is used.
struct DoisBancos : Terminal {
    TestDb treino{TestDb::Modelo::Demo};
    Connection sqlTreino;
    QString impressoraTreino;
    QTemporaryDir pastaSim;
    std::unique_ptr<SefazSimulador> sim;

    DoisBancos() : Terminal(true), impressoraTreino(dir.filePath("treinamento.prn"))
    {
        treino.conectar(sqlTreino);
        // the training row: its own printer, the store's certificate, and
        // the uploads on, which training must ignore
        CriarCertificadoTeste(dir.filePath("certificados/nfce.pfx"), 0xBEEF01, 365, "senha-pfx");
        sqlTreino.exec("update pdv set pdvimpressoranfce='" + impressoraTreino +
                       "', pdvcertnumserie='BEEF01', pdvidcsc='000001', pdvcsc='CSCTREINAMENTO0123456789', "
                       "pdvusasincronismo='S', pdvusaconcentrador='S'");
        AbrirSessao(sqlTreino);
        // the authority of training is a simulator, named by its own file
        const CertificadosTLS tls = GerarCertificadosTLS(pastaSim.path());
        OpcoesSefazSim o;
        o.certificado = tls.certificado;
        o.chave = tls.chave;
        sim = std::make_unique<SefazSimulador>(o);
        const int porta = sim->start();
        GravarConfiguracao(dir.filePath("nfce-servicos.treinamento.json"),
                           QString(R"({"substituir": {"url": "https://127.0.0.1:%1/ws/", "ca": "%2"}})")
                               .arg(porta)
                               .arg(tls.ca));
    }
    void treinamento(bool ativo, const QString& extra = {})
    {
        gravarConexao(db.tcp(), QString("\n[Treinamento]\nativo=%1\ndatabase=%2\n").arg(ativo ? "S" : "N", treino.nome()) +
                                    extra);
    }
    // A training sale of the demo product paid in cash.
    int vender()
    {
        op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
        for (const char* c : {"1", "7891234000040"}) digitar(c);
        const int cup = cupom();
        op.expectForm<TFormPagamento>("TFormPagamento", [](TFormPagamento& f) {
            f.EditRestante = "100,00";
            f.FormKeyDown(Qt::Key_F1, Qt::NoModifier);
        });
        tecla(Qt::Key_F5);
        op.verifyDone();
        return cup;
    }
    int contar(Connection& c, const char* tabela)
    {
        return EncontraValor(c, QString("select count(*) from ") + tabela).toInt();
    }
};

TEST(Treinamento, VendaFicaNoBancoDeTreinamentoComAMarcaNoCupom)
{
    DoisBancos t;
    const int cuponsReais = t.contar(t.sql, "cupom"), itensReais = t.contar(t.sql, "item");
    const int movReais = t.contar(t.sql, "mv");
    t.treinamento(true);
    t.iniciar();
    t.op.verifyDone();
    EXPECT_EQ(t.form.tela().LabelTreinamento, "TREINAMENTO");
    EXPECT_EQ(t.ctx.database, t.treino.nome());
    // never the store's uploads, never its authority's production
    EXPECT_FALSE(t.ctx.UsaSincronismo);
    EXPECT_FALSE(t.ctx.UsaConcentrador);
    EXPECT_EQ(t.dm.ACBrNFe1.Configuracoes.ambiente, 2);

    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    for (const char* c : {"1", "7891234000040"}) t.digitar(c);
    const int cup = t.cupom();
    t.op.expectForm<TFormPagamento>("TFormPagamento", [](TFormPagamento& f) {
        f.EditRestante = "100,00";
        f.FormKeyDown(Qt::Key_F1, Qt::NoModifier);
    });
    t.tecla(Qt::Key_F5);
    t.op.verifyDone();

    EXPECT_EQ(EncontraValor(t.sqlTreino, "select cupsefazsituacao from cupom where cupcod=:0", cup).toString(),
              "AUTORIZADO");
    EXPECT_EQ(t.contar(t.sql, "cupom"), cuponsReais);
    EXPECT_EQ(t.contar(t.sql, "item"), itensReais);
    EXPECT_EQ(t.contar(t.sql, "mv"), movReais);
    // the receipt came out on training's printer, marked at its top
    EXPECT_TRUE(t.impresso().isEmpty());
    const QStringList papel = LerImpressora(t.impressoraTreino);
    ASSERT_FALSE(papel.isEmpty());
    EXPECT_TRUE(papel.first().contains("TREINAMENTO - SEM VALOR FISCAL")) << papel.first().toStdString();
    EXPECT_TRUE(papel.join('\n').contains("Documento Auxiliar")) << papel.join('\n').toStdString();
}

TEST(Treinamento, MarcaEmCadaViaCortada)
{
    const QStringList linhas{"VIA 1", "</corte_total>", "VIA 2", "</corte_total>", ""};
    const QStringList r = PosPrinter::ComMarca(linhas, "TREINO");
    EXPECT_EQ(r, (QStringList{"</ce><n>TREINO</n>", "</ae>VIA 1", "</corte_total>", "</ce><n>TREINO</n>", "</ae>VIA 2",
                             "</corte_total>", ""}));
}

TEST(Treinamento, TrocaPedeConfirmacaoNuncaNoMeioDaVendaEReinicia)
{
    DoisBancos t;
    t.treinamento(false);
    t.entrar();
    t.dm.Conectar();
    const QString arquivo = t.ctx.caminho(kArquivoConfig);
    int reinicios = 0;
    auto menu = [&] {
        auto m = std::make_unique<TFormMenuGeral>(t.form.caixa());
        m->reiniciarPrograma = [&] { ++reinicios; };
        return m;
    };

    // a receipt open in this database: refused, nothing written
    const int aberto = InserirCupom(t.sql, {.sta = "ABERTO", .total = D("1"), .pago = D("0")});
    const QString antes = lerArquivo(arquivo);
    t.op.expectMessage("Finalize a venda em andamento antes de mudar o modo de treinamento.", mrOk, tmAdvertencia);
    {
        auto m = menu();
        m->comando([&] { m->bbTreinamentoClick(); });
    }
    t.op.verifyDone();
    EXPECT_EQ(lerArquivo(arquivo), antes);
    ExecutaQuery(t.sql, "update cupom set cupsta='FECHADO' where cupcod=:0", aberto);

    // a training database that does not answer: refused
    t.gravarConexao(t.db.tcp(), "\n[Treinamento]\nativo=N\ndatabase=nao_existe_treino\n");
    t.op.expectMessage("Banco de treinamento nao_existe_treino não disponível", mrOk, tmAdvertencia);
    {
        auto m = menu();
        m->comando([&] { m->bbTreinamentoClick(); });
    }
    t.op.verifyDone();
    EXPECT_EQ(reinicios, 0);

    // answered "Não": nothing; "Sim": written, the menu closes, the program starts again
    t.treinamento(false);
    t.op.expectMessage("Entrar no modo TREINAMENTO?", mrNo, tmConfirmacao);
    {
        auto m = menu();
        m->comando([&] { m->bbTreinamentoClick(); });
        EXPECT_FALSE(m->fechado());
    }
    EXPECT_EQ(reinicios, 0);
    t.op.expectMessage("Entrar no modo TREINAMENTO?", mrYes, tmConfirmacao);
    {
        auto m = menu();
        m->comando([&] { m->bbTreinamentoClick(); });
        EXPECT_TRUE(m->fechado());
    }
    t.op.verifyDone();
    EXPECT_EQ(reinicios, 1);
    ConfigIni ini = ConfigIni::ler(arquivo);
    EXPECT_EQ(ini.valor("Treinamento", "ativo"), "S");
    EXPECT_EQ(ini.valor("Treinamento", "database"), t.treino.nome());
    EXPECT_EQ(ini.valor("Local", "database"), t.db.nome());

    // started again it is in training; leaving asks the other question
    t.dm.Conectar();
    EXPECT_TRUE(t.ctx.Treinamento);
    EXPECT_EQ(t.ctx.database, t.treino.nome());
    t.op.expectMessage("Sair do modo TREINAMENTO", mrYes, tmConfirmacao);
    {
        auto m = menu();
        m->comando([&] { m->bbTreinamentoClick(); });
    }
    t.op.verifyDone();
    EXPECT_EQ(ConfigIni::ler(arquivo).valor("Treinamento", "ativo"), "N");
    EXPECT_EQ(reinicios, 2);
}

// The training row says to upload and the terminal has its back office: a
// training sale, the export page and the blind closing's differences send
// nothing, and the operator is told why.
TEST(Treinamento, NadaVaiParaARetaguardaNemVemDoConcentrador)
{
    DoisBancos t;
    TestDb retaguarda{TestDb::Modelo::Retaguarda};
    Connection ret;
    retaguarda.conectar(ret);
    const auto naRetaguarda = [&](const char* tabela) {
        return ret.exec(QString("select count(*) from ") + tabela).value(0, 0).toInt();
    };
    const auto marcado = [&](int cup) {
        return !EncontraValor(t.sqlTreino, "select cupprochorario from cupom where cupcod=:0", cup)[0].isNull();
    };
    t.treinamento(true, "\n" + retaguarda.secao("Retag"));
    t.iniciar();
    t.op.verifyDone();

    // after the sale
    const int cup = t.vender();
    EXPECT_EQ(naRetaguarda("pdv.cupom"), 0);
    EXPECT_FALSE(marcado(cup));

    // the management menu's export page
    const int outro = InserirCupom(t.sqlTreino, {.total = D("5"), .pago = D("5"), .troco = 0, .fechadoAgora = true});
    {
        TFormMenuGeral menu(t.form.caixa());
        menu.FormShow();
        t.op.expectMessage(kRemotoNoTreinamento, mrOk, tmAdvertencia);
        menu.comando([&] { menu.bbExportarClick(); });
        t.op.verifyDone();
    }
    EXPECT_EQ(naRetaguarda("pdv.cupom"), 0);
    EXPECT_FALSE(marcado(cup));
    EXPECT_FALSE(marcado(outro));

    // the blind closing counted short: the session closes, nothing is sent
    t.dm.FDQueryAbertura->open();
    {
        TFormFechCego f(t.form.caixa());
        f.Valores[0] = "1,00";
        t.op.expectMessage("Tem certeza que deseja fechar Caixa?", mrYes, tmConfirmacao)
            .expectMessage(kRemotoNoTreinamento, mrOk, tmAdvertencia);
        f.comando([&] { f.bbFecharClick(); });
        t.op.verifyDone();
        EXPECT_EQ(f.ModalResult, mrOk);
    }
    EXPECT_GT(t.contar(t.sqlTreino, "fech"), 0);
    EXPECT_EQ(naRetaguarda("public.doc"), 0);

    // the download asks the same door
    try {
        t.form.atualizacao().BuscaAtualizacao();
        ADD_FAILURE() << "o concentrador foi procurado no treinamento";
    } catch (const Erro& e) {
        EXPECT_EQ(e.texto(), kRemotoNoTreinamento);
    }
}

// A training section of the card library or of the PIX provider missing or
// partial: that payment is unavailable with the reason, and the everyday
// library (the simulator, whose folder would be made at its start) and
// provider (a listener counting connections) are never reached.
TEST(Treinamento, CartaoEPixSemSecaoDeTreinamentoFicamIndisponiveis)
{
    struct Caso {
        const char* nome;
        const char* secoes;   // the training sections written
        int tecla;
        const char* mensagem;
    };
    const Caso casos[] = {
        {"sem [Treinamento TEF]", "", Qt::Key_F5,
         "Cartão (TEF) não disponível no modo treinamento: informe biblioteca, pasta na seção [Treinamento TEF]"},
        {"[Treinamento TEF] sem a pasta", "\n[Treinamento TEF]\nbiblioteca=" VELMORA_PGWEBSIM "\n", Qt::Key_F5,
         "Cartão (TEF) não disponível no modo treinamento: informe pasta na seção [Treinamento TEF]"},
        {"sem [Treinamento PIX]", "", Qt::Key_F7,
         // training is in homologation: the provider's test addresses
         "PIX não disponível no modo treinamento: informe url_token_homologacao, url_api_homologacao, client_id, "
         "client_secret, chave na seção [Treinamento PIX]"},
        {"[Treinamento PIX] sem a chave nem o segredo",
         "\n[Treinamento PIX]\nurl_token_homologacao=https://127.0.0.1:1/t\n"
         "url_api_homologacao=https://127.0.0.1:1/a\nclient_id=treino\n",
         Qt::Key_F7, "PIX não disponível no modo treinamento: informe client_secret, chave na seção [Treinamento PIX]"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        DoisBancos t;
        QTcpServer psp;
        ASSERT_TRUE(psp.listen(QHostAddress::LocalHost));
        const QString pastaTef = t.dir.filePath("tef-real");
        t.sqlTreino.exec("update pdv set pdvusatef='S', pdvpixtimeout=2");
        const QString url = QString("http://127.0.0.1:%1").arg(psp.serverPort());
        t.treinamento(true, QString("\n[TEF]\nbiblioteca=%1\npasta=%2\n"
                                    "\n[PIX]\nurl_token=%3/t\nurl_api=%3/a\nurl_token_homologacao=%3/t\n"
                                    "url_api_homologacao=%3/a\nclient_id=loja\nclient_secret=s\nchave=pix@loja\n")
                                .arg(VELMORA_PGWEBSIM, pastaTef, url) +
                                c.secoes);
        t.iniciar();
        t.op.verifyDone();

        t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
        for (const char* l : {"1", "7891234000040"}) t.digitar(l);
        t.op.expectForm<TFormPagamento>("TFormPagamento", [&](TFormPagamento& f) {
            t.op.expectMessage(c.mensagem, mrOk, tmInformacao);
            f.EditRestante = "10,00";
            f.FormKeyDown(c.tecla, Qt::NoModifier);
            // the operator gives the payment up and goes back to the sale
            t.op.expectMessage("desistir do pagamento", mrYes, tmConfirmacao);
            f.FormKeyDown(Qt::Key_Escape, Qt::NoModifier);
        });
        t.tecla(Qt::Key_F5);
        EXPECT_FALSE(QDir(pastaTef).exists());
        EXPECT_FALSE(t.dm.ACBrTEFD1.Inicializado());
        EXPECT_FALSE(psp.waitForNewConnection(0));
        EXPECT_EQ(EncontraValor(t.sqlTreino, "select count(*) from pag").toInt(), 0);
    }
}

// A file held for a receipt (contingency document, SAT answer, approved
// card) of training and one of the everyday database under the same code
// are two files: neither can be taken for the other.
TEST(Treinamento, ArquivosGuardadosCadaBancoNaSuaPasta)
{
    PdvTeste t;
    const int cupom = 7;
    QStringList caminhos;
    for (const bool treinamento : {false, true}) {
        t.ctx.Treinamento = treinamento;
        const QString arquivo = t.form.emissao().guardarContingencia(cupom, treinamento ? "<treino/>" : "<real/>");
        EXPECT_TRUE(arquivo.startsWith(t.ctx.pastaDoBanco("contingencia") + "/")) << arquivo.toStdString();
        caminhos << arquivo;
        for (const char* pasta : {"sat", "cartoes"})
            EXPECT_EQ(t.ctx.pastaDoBanco(pasta).contains("/treinamento/"), treinamento) << pasta;
    }
    ASSERT_NE(caminhos[0], caminhos[1]);
    EXPECT_EQ(lerArquivo(caminhos[0]), "<real/>");
    EXPECT_EQ(lerArquivo(caminhos[1]), "<treino/>");
}

}  // namespace
