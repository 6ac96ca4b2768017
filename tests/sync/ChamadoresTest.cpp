// Who starts the upload: the management menu's export page, the sale
// screen's automatic run and the blind closing.
#include <QThread>
#include <gtest/gtest.h>

#include "Terminal.h"
#include "cash/OperacoesCaixa.h"
#include "cash/TFormMenuGeral.h"
#include "sync/Exportacao.h"
#include "sync/ConexaoRemota.h"
#include "core/ConfigIni.h"
#include "PeerMudo.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

namespace {

class Chamadores : public ::testing::Test, public PdvTeste {
protected:
    TestDb retaguarda{TestDb::Modelo::Retaguarda};
    Connection ret;

    void SetUp() override
    {
        entrar();
        gravarConexao(db.tcp(), "\n" + retaguarda.secao("Retag"));
        retaguarda.conectar(ret);
    }
    int cupom(int dias = 0)
    {
        const int c = InserirCupom(sql, {.total = D("5.00"), .pago = D("5.00"), .troco = 0, .fechadoAgora = true});
        sql.execParams(std::string("update cupom set cupfimhorario = now() - make_interval(days => $1::int) where cupcod = $2"),
                       {Value(dias), Value(c)});
        InserirPagamento(sql, {.cupom = c, .valor = D("5.00"), .pago = D("5.00"), .troco = 0, .fincod = 1,
                               .findes = "DINHEIRO", .fintipo = "DH"});
        return c;
    }
    int remotos() { return ret.exec("select count(*) from pdv.cupom").value(0, 0).toInt(); }
};

TEST_F(Chamadores, MenuExportaOPeriodoComLogGaugeESql)
{
    cupom(1);
    cupom(0);
    TFormMenuGeral menu(form.caixa());
    menu.FormShow();
    menu.DTPDeExportacao = QDateTime::currentDateTime().addDays(-1);
    menu.cbExibirSQLExportacao = true;
    int maximo = 0;
    menu.observer = [&] { maximo = std::max(maximo, menu.GaugeExportacao.MaxValue); };
    // the four statements, one after another, and the upload still runs
    op.expectMessage("from cupom\njoin opnf on cupopnfcod=opnfcod\nwhere cupsta='FECHADO'", mrOk, tmInformacao)
        .expectMessage("join item on cupcod=itemcupcod", mrOk, tmInformacao)
        .expectMessage("join pag on cupcod=pagcupcod", mrOk, tmInformacao)
        .expectMessage("join parc on pagcod=parcpagcod", mrOk, tmInformacao);
    menu.bbExportarClick();
    op.verifyDone();
    EXPECT_EQ(remotos(), 2);
    EXPECT_EQ(maximo, 2);
    EXPECT_FALSE(menu.GaugeExportacao.Visible);
    EXPECT_EQ(menu.GaugeExportacao.Progress, 2);
    EXPECT_EQ(menu.MemoExportacao, (QStringList{"----------------------------------------", "*** CAIXA 01", "",
                                                "- Cupom...", " ok (2)", "", "Ok"}));
}

// The export page lists the receipts whose key the back office holds for
// another receipt, says so once in the run's message and in its log.
TEST_F(Chamadores, MenuListaOsCuponsEmColisao)
{
    const int c = cupom();
    ASSERT_EQ(Exportar(dm, kRotinaOperador).enviados, 1);
    sql.execParams(std::string("update cupom set cupprochorario = null where cupcod = $1"), {Value(c)});
    ret.exec("update pdv.cupom set cuptotal = 99");
    const int bom = cupom();

    TFormMenuGeral menu(form.caixa());
    menu.FormShow();
    op.expectMessage(QString("Cupom %1 - neste PDV: cupom %1").arg(c), mrOk, tmInformacao);
    menu.bbExportarClick();
    op.verifyDone();
    EXPECT_EQ(remotos(), 2);
    EXPECT_FALSE(valor("select cupprochorario from cupom where cupcod=:0", bom)[0].isNull());
    ASSERT_EQ(menu.ListaColisoesExportacao.size(), 1);
    EXPECT_TRUE(menu.ListaColisoesExportacao[0].startsWith(QString("Cupom %1 - ").arg(c)));
    EXPECT_TRUE(menu.ListaColisoesExportacao[0].contains("na retaguarda: cupom"));
    EXPECT_TRUE(menu.MemoExportacao.join('\n').contains(QString("Cupom %1 não exportado").arg(c)));
    EXPECT_TRUE(menu.MemoExportacao.contains(" ok (1)"));

    // opened again, the page still lists it; gone once the back office is sorted out
    TFormMenuGeral outro(form.caixa());
    outro.FormShow();
    EXPECT_EQ(outro.ListaColisoesExportacao, menu.ListaColisoesExportacao);
    ret.execParams(std::string("delete from pdv.pag where pagcupcod = $1"), {Value(c)});
    ret.execParams(std::string("delete from pdv.cupom where cupcod = $1"), {Value(c)});
    outro.bbExportarClick();
    EXPECT_TRUE(outro.ListaColisoesExportacao.isEmpty());
    EXPECT_FALSE(valor("select cupprochorario from cupom where cupcod=:0", c)[0].isNull());
}

TEST_F(Chamadores, MenuRecusaListaDeCuponsInvalidaComMensagem)
{
    const int c = cupom();
    TFormMenuGeral menu(form.caixa());
    menu.FormShow();
    menu.EditCupom = QString::number(c) + " or 1=1";
    op.expectMessage("Informe os códigos dos cupons separados por vírgula", mrOk);
    menu.comando([&] { menu.bbExportarClick(); });
    op.verifyDone();
    EXPECT_EQ(remotos(), 0);
}

TEST_F(Chamadores, TelaDeVendaExportaSozinhaSoOsDeHoje)
{
    ASSERT_TRUE(form.Exportar);
    const int hoje = cupom(0);
    cupom(1);
    form.Exportar();
    EXPECT_EQ(remotos(), 1);
    EXPECT_FALSE(valor("select cupprochorario from cupom where cupcod=:0", hoje)[0].isNull());
}

TEST_F(Chamadores, FechamentoCegoEnviaAsDiferencasQuandoHaRetaguarda)
{
    ASSERT_TRUE(form.caixa().ExportarFechamento);
    const int abertura = AbrirSessao(sql);
    sql.execParams(std::string("insert into fech (fechabertcod, fechabertpdvcod, fechabertpdvnum, fechinihorario, fechfiscalcod,"
                               " fechoperadcod, fechfincod, fechvlf, fechvlorig) values ($1, 1, '001', now(), 3, 1, 1, 87.5, 100)"),
                   {Value(abertura)});
    form.caixa().ExportarFechamento(abertura);
    EXPECT_EQ(ret.exec("select docv from doc").value(0, 0).toDecimal(), D("-12.5"));

    // a terminal without a back office: nothing to send, the closing goes on
    gravarConexao(db.tcp());
    ret.exec("delete from docs; delete from doc");
    EXPECT_NO_THROW(form.caixa().ExportarFechamento(abertura));
    EXPECT_EQ(ret.exec("select count(*) from doc").value(0, 0).toInt(), 0);
}

}  // namespace

// A back office that does not answer is not tried at every free state: the
// failure goes up once, the next tries wait for the pause, then it goes.
TEST_F(Chamadores, RetaguardaForaDoArEsperaAPausaAntesDeTentarDeNovo)
{
    const int c = cupom(0);
    const ConnParams r = retaguarda.remoto();
    form.PausaRetaguardaSeg = 1;
    gravarConexao(db.tcp(), "\n[Retag]\nserver_remoto=127.0.0.1\nport_remoto=1\nuser_name_remoto=" + r.user +
                                "\npassword_remoto=x\ndatabase_remoto=" + r.database + "\n");
    EXPECT_THROW(form.Exportar(), DbError);
    // back, but inside the pause: nothing tried, nothing thrown
    gravarConexao(db.tcp(), "\n" + retaguarda.secao("Retag"));
    EXPECT_NO_THROW(form.Exportar());
    EXPECT_EQ(remotos(), 0);
    // after the pause the next free state sends it
    QThread::msleep(1100);
    form.Exportar();
    EXPECT_EQ(remotos(), 1);
    EXPECT_FALSE(valor("select cupprochorario from cupom where cupcod=:0", c)[0].isNull());
}

// A remote database that stops answering (packets dropped) holds the sale
// screen only within the section's limits; the failure goes up once and the
// next free states wait for the pause without touching the network.
namespace {

PeerMudo* peerDoTeste = nullptr;
Connection* remotoMudo = nullptr;
void silenciarAntes(Connection& c)
{
    if (&c == remotoMudo && peerDoTeste) peerDoTeste->silenciar();
}

struct CasoMudo {
    const char* nome;
    bool concentrador;
    bool noMeio;   // answers the connection, then goes quiet at the first statement
};

class RemotoMudo : public Chamadores, public ::testing::WithParamInterface<CasoMudo> {
protected:
    TestDb conc{TestDb::Modelo::Concentrador};
};

TEST_P(RemotoMudo, NaoPrendeATelaDeVenda)
{
    const CasoMudo caso = GetParam();
    const int c = cupom(0);
    const ConnParams r = caso.concentrador ? conc.remoto() : retaguarda.remoto();
    PeerMudo peer(caso.noMeio ? r.port.toInt() : 0);
    const QString secao = caso.concentrador ? "Concentrador" : "Retag";
    gravarConexao(db.tcp(), QString("\n[%1]\nserver_remoto=127.0.0.1\nport_remoto=%2\nuser_name_remoto=%3\n"
                                    "password_remoto=%4\ndatabase_remoto=%5\nconnect_timeout_remoto=1\n"
                                    "statement_timeout_remoto=1\n")
                                .arg(secao)
                                .arg(peer.porta())
                                .arg(r.user, r.password, r.database));
    peerDoTeste = &peer;
    remotoMudo = &dm.FDDBRemoto;
    ganchosConexao.antes = silenciarAntes;
    struct Limpar {
        ~Limpar() { ganchosConexao.antes = nullptr; peerDoTeste = nullptr; }
    } limpar;
    const std::function<void()> chamar = caso.concentrador ? form.BuscaAtualizacao : form.Exportar;
    ASSERT_TRUE(chamar);

    // lost in the middle of a receipt the upload shows it itself, once
    if (caso.noMeio && !caso.concentrador) op.expectMessage("não respondeu", mrOk, tmInformacao);
    QElapsedTimer t;
    t.start();
    bool lancou = false;
    try {
        chamar();
    } catch (const DbError& e) {
        lancou = true;
        EXPECT_TRUE(e.conexaoPerdida()) << e.texto().toStdString();
    }
    // connect 1 s, statement 1 s plus the connect time for the answer
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(lancou, caso.concentrador || !caso.noMeio);
    op.verifyDone();
    EXPECT_EQ(peer.conexoes(), 1);
    EXPECT_TRUE(valor("select cupprochorario from cupom where cupcod=:0", c)[0].isNull());

    // the next free states: nothing tried, nothing shown, at once
    t.restart();
    EXPECT_NO_THROW(chamar());
    EXPECT_NO_THROW(chamar());
    EXPECT_LT(t.elapsed(), 500);
    EXPECT_EQ(peer.conexoes(), 1);
    op.verifyDone();
}

INSTANTIATE_TEST_SUITE_P(Sincronismo, RemotoMudo,
                         ::testing::Values(CasoMudo{"retaguarda_ao_conectar", false, false},
                                           CasoMudo{"retaguarda_no_meio", false, true},
                                           CasoMudo{"concentrador_ao_conectar", true, false},
                                           CasoMudo{"concentrador_no_meio", true, true}),
                         [](const auto& i) { return std::string(i.param.nome); });

}  // namespace

// The section's limits reach the connection; a missing or bad value takes the default.
TEST(ParametrosRemotos, LimitesDaSecao)
{
    const struct {
        const char* linhas;
        int conexao, comandoMs;
    } casos[] = {
        {"", 3, 10000},
        {"connect_timeout_remoto=5\nstatement_timeout_remoto=30\n", 5, 30000},
        {"connect_timeout_remoto=abc\nstatement_timeout_remoto=0\n", 3, 10000},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.linhas);
        QTemporaryDir dir;
        Contexto ctx;
        ctx.pastaPrograma = dir.path();
        GravarConfiguracao(ctx.caminho(kArquivoConfig), QString("[Retag]\nserver_remoto=h\n") + c.linhas);
        const ConnParams p = ParametrosRemotos(ctx, kSecaoRetag);
        EXPECT_EQ(p.connectTimeoutSec, c.conexao);
        EXPECT_EQ(p.statementTimeoutMs, c.comandoMs);
        const QString info = p.conninfo();
        EXPECT_TRUE(info.contains(QString("connect_timeout=%1 ").arg(c.conexao))) << info.toStdString();
        EXPECT_TRUE(info.contains(QString("options='-c statement_timeout=%1'").arg(c.comandoMs)));
        EXPECT_TRUE(info.contains("keepalives=1 keepalives_idle="));
        EXPECT_TRUE(info.contains(QString("tcp_user_timeout=%1").arg(c.comandoMs)));
    }
}
