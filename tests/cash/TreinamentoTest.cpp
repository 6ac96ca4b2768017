// Training: a terminal switched to it sells on its own database, with every
// peer at a simulator and the training mark on every receipt; nothing reaches
// the store's database. Switching is the supervisor's, never mid-sale.
#include <gtest/gtest.h>

#include <QFile>

#include "Terminal.h"
#include "cash/TFormMenuGeral.h"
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
    void treinamento(bool ativo)
    {
        gravarConexao(db.tcp(), QString("\n[Treinamento]\nativo=%1\ndatabase=%2\n").arg(ativo ? "S" : "N", treino.nome()));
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

}  // namespace
