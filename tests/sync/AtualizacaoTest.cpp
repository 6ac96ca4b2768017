// The master-data download: a demo terminal's own database and a store
// concentrator of its own (its role, over TCP), filled by each test.
#include <gtest/gtest.h>

#include <QThread>

#include "Terminal.h"
#include "sync/Atualizacao.h"

namespace {

class Atualizacao : public ::testing::Test, public PdvTeste {
protected:
    TestDb conc{TestDb::Modelo::Concentrador};
    Connection remoto;   // the back office writing to its concentrator
    AtualizacaoConcentrador& at = form.atualizacao();

    void SetUp() override
    {
        remoto.open(conc.remoto());
        gravarConexao(db.tcp(), "\n" + conc.secao("Concentrador"));
        entrar();
        ctx.DataAtualizacao = {};
        sql.exec("update pdv set pdvdtatualizacao = null");
    }
    void TearDown() override { op.verifyDone(); }

    void produto(int cod, const QString& des, const char* preco, const char* ncm = "10063021", int emb = 1)
    {
        remoto.execParams(
            QStringLiteral("insert into pdv.pro (procod, procodbar, prosta, prodes, prodesreduzida, proembcod, protipoemb, proemb, "
            "proun, promult, provl, prodesc, proncm, protribcod, probalanca, procstpiscofinscod) "
            "values ($1, null, 'A', $2::text, left($2::text, 30), $3, 'U', 'UN', 'UN', 1, $4, 0, $5, 1, 'N', '01') "
            "on conflict (procod, proembcod) do update set prodes = excluded.prodes, provl = excluded.provl, "
            "proncm = excluded.proncm"),
            std::vector<Value>{cod, des, emb, Value(D(preco)), ncm});
    }
    void loja()
    {
        remoto.exec(
            "insert into pdv.emp (empcod, empcnpj, empie, empdes, empfan, empfone, empcep, emprua, empendernum, "
            "empendercompl, empbai, empmun, empmuncod, empuf, empufcod, empregtrib, empaliqpis, empaliqcofins) "
            "values (1, '12345678000195', '110123453002', 'LOJA DO CONCENTRADOR', 'LOJA', '1133334444', 1310100, "
            "'RUA A', '1', null, 'CENTRO', 'SAO PAULO', 3550308, 'SP', 35, 'SN', 0.65, 3.00);"
            "insert into pdv.trib values (1, 'ICMS 17', 5102, 102, 17, '00', 0, null), "
            "(7, 'NOVA REGRA', 5405, 500, 0, '60', 0, 'SP123');"
            "insert into pdv.cli (clicod, clicnpjcpf, clides, clifan, clicontrib, cliuf) "
            "values (500, '11144477735', 'CLIENTE NOVO', 'CLIENTE', 'N', 'SP');"
            "insert into pdv.usu values (40, 'caixa9', md5('9'), 2.5, 'N', 'S')");
    }
    QString carimbo() { return valor("select pdvdtatualizacao::text from pdv").toString(); }
    QString texto(const QString& s) { return valor(s).toString(); }
};

TEST_F(Atualizacao, BaixaSoOQueMudouECopiaLojaETributacaoInteiras)
{
    loja();
    produto(5001, "PRODUTO NOVO A", "10.50");
    produto(5002, "PRODUTO NOVO B", "3.25");
    produto(1, "ARROZ DO CONCENTRADOR", "7.77");
    ASSERT_GE(at.BuscaAtualizacao(), 3);

    EXPECT_EQ(texto("select provl::text from pro where procod=5001 and proembcod=1"), "10.5000");
    EXPECT_EQ(texto("select prodes from pro where procod=1 and proembcod=1"), "ARROZ DO CONCENTRADOR");
    EXPECT_EQ(texto("select empdes from emp where empcod=1"), "LOJA DO CONCENTRADOR");
    EXPECT_EQ(texto("select empregtrib from emp where empcod=1"), "SN");
    EXPECT_EQ(texto("select tribdes || '|' || trib_ben_cbenef from trib where tribcod=7"), "NOVA REGRA|SP123");
    EXPECT_EQ(texto("select clides from cli where clicod=500"), "CLIENTE NOVO");
    EXPECT_EQ(texto("select usudesc::text from usu where usucod=40"), "2.5000");
    // the stamp is the concentrator's clock, kept for the next run
    const QString primeiro = carimbo();
    ASSERT_FALSE(primeiro.isEmpty());
    ASSERT_TRUE(ctx.DataAtualizacao.isValid());
    EXPECT_TRUE(form.tela().EditMens.isEmpty());

    // local changes: the unchanged product keeps it, company and tax rules
    // come back whole
    sql.exec("update pro set prodes='MEXIDO AQUI' where procod=5002; update emp set empdes='X'; "
             "update trib set tribdes='Y' where tribcod=1; update cli set clides='Z' where clicod=500");
    QThread::msleep(20);
    produto(5001, "PRODUTO NOVO A", "11.00");
    EXPECT_EQ(at.BuscaAtualizacao(), 1);
    EXPECT_EQ(texto("select provl::text from pro where procod=5001 and proembcod=1"), "11.0000");
    EXPECT_EQ(texto("select prodes from pro where procod=5002"), "MEXIDO AQUI");
    EXPECT_EQ(texto("select clides from cli where clicod=500"), "Z");
    EXPECT_EQ(texto("select empdes from emp where empcod=1"), "LOJA DO CONCENTRADOR");
    EXPECT_EQ(texto("select empregtrib from emp where empcod=1"), "SN");
    EXPECT_EQ(texto("select tribdes from trib where tribcod=1"), "ICMS 17");
    EXPECT_GT(carimbo(), primeiro);
}

TEST_F(Atualizacao, NadaNoConcentradorNaoMexeNoCarimbo)
{
    sql.exec("update pdv set pdvdtatualizacao = '2026-01-02 03:04:05'");
    ctx.DataAtualizacao = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
    EXPECT_EQ(at.BuscaAtualizacao(), 0);
    EXPECT_EQ(carimbo(), "2026-01-02 03:04:05");
}

// Rows the local tables refuse: the others are written, the operator told
// which, the stamp stays; fixed on the concentrator, the next run brings
// them and moves the stamp.
TEST_F(Atualizacao, LinhaRecusadaNaoPassaEAProximaTermina)
{
    remoto.exec("alter table pdv.pro alter prodes type text; alter table pdv.cli alter clides type text; "
                "alter table pdv.pro alter procodbar type text");
    produto(6001, "BOM", "1.00");
    produto(6002, QString(200, 'X'), "2.00");
    produto(6003, "OUTRO BOM", "3.00");
    remoto.exec("update pdv.pro set procodbar = 'ABC' where procod = 6003");
    remoto.exec("insert into pdv.cli (clicod, clides) values (600, repeat('C', 300)), (601, 'BOM')");
    remoto.exec("insert into pdv.usu values (41, 'u41', 'x', null, 'N', 'S')");
    op.expectMessage("pro 6002/1", mrOk, tmInformacao);
    at.BuscaAtualizacao();
    EXPECT_EQ(at.recusadas().size(), 2) << at.recusadas().join("\n").toStdString();
    EXPECT_TRUE(at.recusadas().join("\n").contains("cli 600")) << at.recusadas().join("\n").toStdString();
    EXPECT_EQ(valor("select count(*) from pro where procod in (6001, 6003)").toInt(), 2);
    EXPECT_EQ(valor("select count(*) from cli where clicod = 601").toInt(), 1);
    EXPECT_EQ(valor("select count(*) from pro where procod = 6002").toInt(), 0);
    EXPECT_TRUE(carimbo().isEmpty());

    remoto.exec("update pdv.pro set prodes = 'CORRIGIDO' where procod = 6002; "
                "update pdv.cli set clides = 'CORRIGIDO' where clicod = 600");
    at.BuscaAtualizacao();
    EXPECT_TRUE(at.recusadas().isEmpty());
    EXPECT_EQ(texto("select prodes from pro where procod = 6002"), "CORRIGIDO");
    EXPECT_EQ(texto("select clides from cli where clicod = 600"), "CORRIGIDO");
    EXPECT_FALSE(carimbo().isEmpty());
}

// A value that is not of its column's type (text where a number goes) names
// the row; a number too large for the terminal's column too.
TEST_F(Atualizacao, TipoErradoRecusaALinha)
{
    struct Caso {
        const char* ajuste;
        const char* valor;
    };
    for (const Caso& c : {Caso{"alter table pdv.pro alter protribcod type text", "update pdv.pro set protribcod='UM'"},
                          Caso{"alter table pdv.pro alter promult type numeric(14,4)", "update pdv.pro set promult=1.5"},
                          Caso{"alter table pdv.pro alter provl type numeric", "update pdv.pro set provl=1e30"}}) {
        SCOPED_TRACE(c.valor);
        remoto.exec("delete from pdv.pro");
        produto(7001, "TIPO", "1.00");
        remoto.exec(c.ajuste);
        remoto.exec(c.valor);
        op.expectMessage("pro 7001/1", mrOk, tmInformacao);
        at.BuscaAtualizacao();
        op.verifyDone();
        EXPECT_EQ(valor("select count(*) from pro where procod = 7001").toInt(), 0);
        EXPECT_TRUE(carimbo().isEmpty());
    }
}

// The concentrator's connection dropped in the middle of a run: what was
// written stays, the stamp does not move, the next run finishes the work.
Connection* gAlvo = nullptr;
Connection* gCarrasco = nullptr;
int gContador = 0, gQueda = 0;
void Derrubar(Connection& c)
{
    if (&c != gAlvo || ++gContador != gQueda) return;
    gCarrasco->exec("select pg_terminate_backend(" + QString::number(PQbackendPID(c.raw())) + ")");
    QThread::msleep(50);
}

TEST_F(Atualizacao, ConexaoCaiNoMeioEAProximaTermina)
{
    loja();
    produto(8001, "ANTES DA QUEDA", "1.00");
    remoto.exec("insert into pdv.cli (clicod, clides) values (800, 'DEPOIS DA QUEDA')");
    // begin, stamp, emp, pro, trib, cli: the customers' select falls
    gAlvo = &dm.FDDBRemoto;
    gCarrasco = &sql;
    gContador = 0;
    gQueda = 6;
    ganchosConexao.antes = Derrubar;
    // the lost connection goes up to the sale screen, which tells it once
    EXPECT_THROW(at.BuscaAtualizacao(), DbError);
    ganchosConexao.antes = nullptr;
    op.verifyDone();
    EXPECT_EQ(valor("select count(*) from pro where procod = 8001").toInt(), 1);
    EXPECT_EQ(valor("select count(*) from cli where clicod = 800").toInt(), 0);
    EXPECT_TRUE(carimbo().isEmpty());
    EXPECT_FALSE(ctx.DataAtualizacao.isValid());

    at.BuscaAtualizacao();
    EXPECT_EQ(valor("select count(*) from cli where clicod = 800").toInt(), 1);
    EXPECT_FALSE(carimbo().isEmpty());
}

TEST_F(Atualizacao, FaixasDoDescontoPorQuantidade)
{
    remoto.exec("insert into pdv.descqtde (dqcod, dqsta, dqdtini, dqdtfim, dqprocod, dquvecod) "
                "values (50, 'A', '2026-01-01', '2026-12-31', 12, 1);"
                "insert into pdv.descqtdei values (50, 3, 5, 5, 1.10), (50, 6, 11, 10, 1.05), (50, 12, 9999, 15, 0.99)");
    const auto faixas = [&] {
        return texto("select string_agg(dqiqtde || '-' || dqiqtate || ':' || dqiperc::text || '/' || dqivl::text, ' ' "
                     "order by dqiqtde) from descqtdei where dqidqcod = 50");
    };
    at.BuscaAtualizacao();
    EXPECT_EQ(texto("select dqsta || dqdtini::text || dqdtfim::text || dqprocod || '/' || dquvecod "
                    "from descqtde where dqcod = 50"),
              "A2026-01-012026-12-3112/1");
    EXPECT_EQ(faixas(), "3-5:5.0000/1.1000 6-11:10.0000/1.0500 12-9999:15.0000/0.9900");
    // a tier changed on the concentrator brings its discount again; the rows
    // stay the same three
    QThread::msleep(20);
    remoto.exec("update pdv.descqtdei set dqitaxa = 20 where dqidqcod = 50 and dqiqtde = 12");
    at.BuscaAtualizacao();
    EXPECT_EQ(faixas(), "3-5:5.0000/1.1000 6-11:10.0000/1.0500 12-9999:20.0000/0.9900");
    EXPECT_EQ(valor("select count(*) from descqtde where dqcod = 50").toInt(), 1);
}

TEST_F(Atualizacao, NcmDoProdutoReescreveOsItensGuardados)
{
    const int sessao = AbrirSessao(sql);
    const int cup = InserirCupom(sql, {.total = D("5"), .pago = D("5"), .sessao = sessao});
    InserirItem(sql, {.cupom = cup, .seq = 1, .procod = 3, .proembcod = 1, .prodes = "X", .qt = 1,
                      .vltab = D("5"), .vlven = D("5"), .vltotal = D("5"), .ncm = "00000000"});
    InserirItem(sql, {.cupom = cup, .seq = 2, .procod = 3, .proembcod = 2, .prodes = "X", .qt = 1,
                      .vltab = D("5"), .vlven = D("5"), .vltotal = D("5"), .ncm = "00000000"});
    produto(3, "ACUCAR", "4.59", "17019100");
    at.BuscaAtualizacao();
    EXPECT_EQ(texto("select string_agg(itemproembcod || ':' || itemncm, ' ' order by itemproembcod) "
                    "from item where itemcupcod = " + QString::number(cup)),
              "1:17019100 2:00000000");
}

// A large download through the sale screen's hook leaves the product
// search's summary built for the new list.
TEST_F(Atualizacao, DownloadGrandeRefazOResumoDaPesquisa)
{
    remoto.exec("insert into pdv.pro (procod, prosta, prodes, proembcod, protipoemb, provl, proncm, protribcod) "
                "select 50000 + g, 'A', 'CARGA ' || g, 1, 'U', 1, '21069090', 1 from generate_series(1, 25000) g");
    ASSERT_EQ(valor("select count(*) from pro_busca_bloco").toInt(), 0);
    form.BuscaAtualizacao();
    EXPECT_EQ(valor("select count(*) from pro where procod > 50000").toInt(), 25000);
    EXPECT_GT(valor("select count(*) from pro_busca_bloco").toInt(), 0);
}

// The screen repaints between batches and may reach the free state again:
// that call does not start a second run inside the first.
struct OperadorQueRepinta : ScriptedOperator {
    std::function<void()> aoRepintar;
    void processEvents() override
    {
        if (aoRepintar) aoRepintar();
    }
};

TEST_F(Atualizacao, NaoComecaOutraDentroDaPrimeira)
{
    loja();
    produto(9101, "REENTRADA", "1.00");
    OperadorQueRepinta repinta;
    ScopedOperatorPort porta2(repinta);
    std::vector<int> dentro;
    repinta.aoRepintar = [&] { dentro.push_back(at.BuscaAtualizacao()); };
    at.BuscaAtualizacao();
    repinta.aoRepintar = nullptr;
    EXPECT_FALSE(dentro.empty());
    EXPECT_EQ(std::count(dentro.begin(), dentro.end(), 0), qsizetype(dentro.size()));
    EXPECT_EQ(valor("select count(*) from pro where procod = 9101").toInt(), 1);
    EXPECT_FALSE(carimbo().isEmpty());
    // done, it runs again
    QThread::msleep(20);
    produto(9101, "REENTRADA", "2.00");
    EXPECT_EQ(at.BuscaAtualizacao(), 1);
}

// The connection's failures reach the sale screen, which shows its line;
// nothing local changes.
TEST_F(Atualizacao, ConcentradorInalcancavelOuSenhaErrada)
{
    produto(9001, "NAO CHEGA", "1.00");
    ConnParams p = conc.remoto();
    for (const QString& secao : {QStringLiteral("[Concentrador]\nserver_remoto=127.0.0.1\nport_remoto=1\nuser_name_remoto=x\n"
                                 "password_remoto=x\ndatabase_remoto=x\n"),
                                 "[Concentrador]\nserver_remoto=" + p.server + "\nport_remoto=" + p.port +
                                     "\nuser_name_remoto=" + p.user + "\npassword_remoto=errada\ndatabase_remoto=" +
                                     p.database + "\n",
                                 QString()}) {
        SCOPED_TRACE(secao.toStdString());
        gravarConexao(db.tcp(), "\n" + secao);
        EXPECT_THROW(at.BuscaAtualizacao(), DbError);
        EXPECT_EQ(valor("select count(*) from pro where procod = 9001").toInt(), 0);
        EXPECT_TRUE(carimbo().isEmpty());
    }
}

// Through the sale screen's free state: only a terminal set to use the
// concentrator asks it, and a failure shows the screen's line.
TEST(AtualizacaoCaixaLivre, SoComConcentradorLigado)
{
    TestDb conc{TestDb::Modelo::Concentrador};
    Connection remoto;
    remoto.open(conc.remoto());
    remoto.exec("insert into pdv.usu values (70, 'novo', md5('1'), 0, 'N', 'S')");
    struct Caso {
        const char* usa;
        bool senhaCerta;
        bool baixou;
        const char* linha;
    };
    for (const Caso& c : {Caso{"N", true, false, ""}, Caso{"S", true, true, ""},
                          Caso{"S", false, false, "Erro ao realizar a atualização."}}) {
        SCOPED_TRACE(std::string(c.usa) + (c.senhaCerta ? " certa" : " errada"));
        Terminal t;
        t.sql.exec(QString("update pdv set pdvusaconcentrador='%1'").arg(c.usa));
        QString secao = conc.secao("Concentrador");
        if (!c.senhaCerta) secao.replace(conc.remoto().password, "errada");
        t.gravarConexao(t.db.tcp(), "\n" + secao);
        t.iniciar();
        EXPECT_EQ(t.valor("select count(*) from usu where usucod = 70").toInt(), c.baixou ? 1 : 0);
        if (*c.linha)
            EXPECT_EQ(t.form.tela().EditMens, c.linha);
        else
            EXPECT_NE(t.form.tela().EditMens, "Erro ao realizar a atualização.");
    }
}

}  // namespace
