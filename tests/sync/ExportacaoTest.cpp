// Upload of receipts and closing differences to the back office: a demo
// terminal's database and a back office made from its template, reached
// over TCP with its own role as the program reaches it.
#include <gtest/gtest.h>

#include <QSet>

#include "Terminal.h"
#include "sync/Exportacao.h"

namespace {

class Exportacao : public ::testing::Test, public PdvTeste {
protected:
    TestDb retaguarda{TestDb::Modelo::Retaguarda};
    Connection ret;   // the test's look at the back office

    void SetUp() override
    {
        entrar();
        apontar(retaguarda.secao("Retag"));
        retaguarda.conectar(ret);
    }
    void apontar(const QString& secao) { gravarConexao(db.tcp(), "\n" + secao); }

    // A closed receipt with two items and one payment, finished `dias` ago.
    int cupom(int opnf = 900, Value sefaz = {}, int dias = 0, const char* sta = "FECHADO")
    {
        const int c = InserirCupom(sql, {.sta = sta, .opnf = opnf, .total = D("7.50"), .pago = D("10.00"),
                                         .troco = D("2.50"), .sefaz = sefaz, .fechadoAgora = true});
        sql.execParams(std::string("update cupom set cupfimhorario = now() - make_interval(days => $1::int) where cupcod = $2"),
                       {Value(dias), Value(c)});
        for (int s = 1; s <= 2; ++s)
            InserirItem(sql, {.cupom = c, .seq = s, .opnf = opnf, .registradoAgora = true, .procod = s,
                              .proembcod = 1, .prodes = "PRODUTO", .qt = D("1"), .vltotal = D("3.75")});
        InserirPagamento(sql, {.cupom = c, .opnf = opnf, .valor = D("10.00"), .pago = D("10.00"), .troco = D("2.50"),
                               .fincod = 1, .findes = "DINHEIRO", .fintipo = "DH"});
        return c;
    }
    int remotos(const QString& tabela, const QString& chave, int cupcod)
    {
        return EncontraValor(ret, "select count(*) from pdv." + tabela + " where " + chave + " = :0", cupcod).toInt();
    }
    bool marcado(int cupcod) { return !valor("select cupprochorario from cupom where cupcod=:0", cupcod)[0].isNull(); }
    QSet<int> enviados()
    {
        QSet<int> s;
        const Result r = ret.exec("select cupcod from pdv.cupom");
        for (int i = 0; i < r.rows(); ++i) s.insert(r.value(i, 0).toInt());
        return s;
    }
};

struct Elegivel {
    const char* caso;
    const char* sta;
    int opnf;
    const char* sefaz;
    int dias;
    bool jaMarcado;
    bool naLista;      // in the code list of the menu run
    bool automatico;   // sent by the automatic run (today only)
    bool menu;         // sent by the menu run (yesterday to today, with the list)
};

TEST_F(Exportacao, SoCuponsFechadosAutorizadosDoPeriodoENaoMarcados)
{
    const std::vector<Elegivel> casos = {
        {"sem documento fiscal, hoje", "FECHADO", 900, nullptr, 0, false, false, true, false},
        {"aberto", "ABERTO", 900, nullptr, 0, false, true, false, false},
        {"interrompido", "INTERROMPIDO", 900, nullptr, 0, false, true, false, false},
        {"NFC-e autorizada", "FECHADO", 214, "AUTORIZADO", 0, false, false, true, false},
        {"NFC-e cancelada", "FECHADO", 214, "CANCELADO", 0, false, false, true, false},
        {"NFC-e inutilizada", "FECHADO", 214, "INUTILIZADO", 0, false, false, true, false},
        {"NFC-e denegada", "FECHADO", 214, "DENEGADO", 0, false, false, true, false},
        {"NFC-e em contingência", "FECHADO", 214, "CONTINGENCIA", 0, false, true, false, false},
        {"NFC-e sem situação", "FECHADO", 214, nullptr, 0, false, true, false, false},
        {"ontem, na lista", "FECHADO", 900, nullptr, 1, false, true, false, true},
        {"ontem, fora da lista", "FECHADO", 900, nullptr, 1, false, false, false, false},
        {"anteontem, fora do período", "FECHADO", 900, nullptr, 2, false, true, false, false},
        {"já enviado", "FECHADO", 900, nullptr, 0, true, true, false, false},
    };
    std::vector<int> cod;
    QStringList lista;
    for (const Elegivel& c : casos) {
        cod.push_back(cupom(c.opnf, c.sefaz ? Value(c.sefaz) : Value(), c.dias, c.sta));
        if (c.jaMarcado) sql.execParams(std::string("update cupom set cupprochorario = now() where cupcod = $1"), {Value(cod.back())});
        if (c.naLista) lista << QString::number(cod.back());
    }

    const ResultadoExportacao a = Exportar(dm, kRotinaOperador);
    EXPECT_TRUE(a.falhas.empty());
    QSet<int> esperado;
    for (size_t i = 0; i < casos.size(); ++i) {
        SCOPED_TRACE(casos[i].caso);
        if (casos[i].automatico) esperado.insert(cod[i]);
        EXPECT_EQ(enviados().contains(cod[i]), casos[i].automatico);
        EXPECT_EQ(marcado(cod[i]), casos[i].automatico || casos[i].jaMarcado);
    }
    EXPECT_EQ(a.enviados, int(esperado.size()));

    QStringList log;
    OpcoesExportacao op{.de = QDate::currentDate().addDays(-1), .ate = QDate::currentDate(), .cupons = lista.join(", ")};
    const ResultadoExportacao m = Exportar(dm, kRotinaFiscal, op, {.log = [&](const QString& s) { log << s; }});
    for (size_t i = 0; i < casos.size(); ++i) {
        SCOPED_TRACE(casos[i].caso);
        if (casos[i].menu) esperado.insert(cod[i]);
        EXPECT_EQ(enviados().contains(cod[i]), casos[i].automatico || casos[i].menu);
    }
    EXPECT_EQ(m.enviados, 1);
    EXPECT_EQ(enviados(), esperado);
    EXPECT_EQ(log.first(), "----------------------------------------");
    EXPECT_TRUE(log.contains(" ok (1)")) << log.join('\n').toStdString();
    EXPECT_EQ(log.last(), "Ok");

    // without the list the rest of the range goes; then nothing is left:
    // the count 0 in the log, nothing sent twice
    op.cupons.clear();
    EXPECT_EQ(Exportar(dm, kRotinaFiscal, op).enviados, 1);
    log.clear();
    EXPECT_EQ(Exportar(dm, kRotinaFiscal, op, {.log = [&](const QString& s) { log << s; }}).enviados, 0);
    EXPECT_TRUE(log.contains(" ok (0)"));
    EXPECT_EQ(ret.exec("select count(*) from pdv.item").value(0, 0).toInt(), 2 * (int(esperado.size()) + 1));
}

TEST_F(Exportacao, ItemCanceladoNaoSobeEPagamentosEParcelasSim)
{
    const int c = cupom();
    InserirItem(sql, {.cupom = c, .seq = 3, .registradoAgora = true, .procod = 3, .proembcod = 1, .prodes = "X",
                      .qt = D("1"), .vltotal = D("9.99"), .cancelado = true});
    const int pag = valor("select max(pagcod) from pag where pagcupcod=:0", c).toInt();
    sql.execParams(std::string("insert into parc (parclojacod, parcpdvcod, parcopnfcod, parccupcod, parcpagcod, parccadhorario,"
                   " parcseq, parcvalor, parcpago, parcdtvenc, parccod) values (1, 1, 900, $1, $2, now(), 1, 10, 0,"
                   " current_date + 30, (select coalesce(max(parccod), 0) + 1 from parc))"),
                   {Value(c), Value(pag)});

    EXPECT_EQ(Exportar(dm, kRotinaOperador).enviados, 1);
    EXPECT_EQ(remotos("item", "itemcupcod", c), 2);
    EXPECT_EQ(EncontraValor(ret, "select count(*) from pdv.item where itemcanchorario is not null").toInt(), 0);
    EXPECT_EQ(remotos("pag", "pagcupcod", c), 1);
    EXPECT_EQ(remotos("parc", "parccupcod", c), 1);
    // the receipt keeps the local totals; the upload time is the terminal's
    const Variante r = EncontraValor(ret, "select cuptotal, cuptroco, cupprochorario from pdv.cupom where cupcod=:0", c);
    EXPECT_EQ(r[0].toDecimal(), D("7.50"));
    EXPECT_EQ(r[1].toDecimal(), D("2.50"));
    EXPECT_FALSE(r[2].isNull());
}

// The back office refusing a receipt half-way (its payment) keeps none of it
// there and leaves it unmarked here; the others go on, the refusal is shown
// once by the automatic runs, and the next run after the cause is gone sends it.
TEST_F(Exportacao, RecusaNoMeioDoCupomNaoDeixaMarcaNemCupomPela)
{
    const int bom1 = cupom();
    const int ruim = cupom();
    const int bom2 = cupom();
    sql.execParams(std::string("update pag set pagvalor = 5000 where pagcupcod = $1"), {Value(ruim)});
    ret.exec("alter table pdv.pag add constraint ck_teste check (pagvalor < 1000)");

    QStringList avisos;
    const RetornoExportacao r{.mensagem = [&](const QString& s) { avisos << s; }};
    const ResultadoExportacao a = Exportar(dm, kRotinaOperador, {}, r);
    EXPECT_EQ(a.enviados, 2);
    ASSERT_EQ(a.falhas.size(), 1u);
    EXPECT_EQ(a.falhas[0].cupcod, ruim);
    EXPECT_TRUE(a.falhas[0].motivo.contains("ck_teste")) << a.falhas[0].motivo.toStdString();
    EXPECT_EQ(enviados(), (QSet<int>{bom1, bom2}));
    EXPECT_EQ(remotos("item", "itemcupcod", ruim), 0);
    EXPECT_FALSE(marcado(ruim));
    EXPECT_TRUE(marcado(bom1) && marcado(bom2));
    ASSERT_EQ(avisos.size(), 1);
    EXPECT_TRUE(avisos[0].startsWith(QString("Cupom %1 não exportado: ").arg(ruim)));

    EXPECT_EQ(Exportar(dm, kRotinaOperador, {}, r).falhas.size(), 1u);
    EXPECT_EQ(avisos.size(), 1) << "a mesma recusa é mostrada uma vez";

    ret.exec("alter table pdv.pag drop constraint ck_teste");
    EXPECT_EQ(Exportar(dm, kRotinaOperador, {}, r).enviados, 1);
    EXPECT_TRUE(marcado(ruim));
    EXPECT_EQ(remotos("pag", "pagcupcod", ruim), 1);
}

// "Rollback em caso de erro" unchecked: the menu run stops at the refused
// receipt (its transaction can only be rolled back) and leaves the rest;
// checked, it goes on with the others.
TEST_F(Exportacao, MenuSemRollbackParaNaRecusa)
{
    const int ruim = cupom();
    const int bom = cupom();
    sql.execParams(std::string("update pag set pagvalor = 5000 where pagcupcod = $1"), {Value(ruim)});
    ret.exec("alter table pdv.pag add constraint ck_teste check (pagvalor < 1000)");
    OpcoesExportacao op{.de = QDate::currentDate(), .ate = QDate::currentDate(), .rollback = false};
    QStringList log;
    const ResultadoExportacao a = Exportar(dm, kRotinaFiscal, op, {.log = [&](const QString& s) { log << s; }});
    EXPECT_EQ(a.enviados, 0);
    EXPECT_EQ(a.falhas.size(), 1u);
    EXPECT_TRUE(enviados().isEmpty());
    EXPECT_TRUE(log.contains(QString("Cupom %1 não exportado: ").arg(ruim) + a.falhas[0].motivo));
    EXPECT_TRUE(log.contains(" ok (0)"));

    op.rollback = true;
    EXPECT_EQ(Exportar(dm, kRotinaFiscal, op).enviados, 1);
    EXPECT_EQ(enviados(), QSet<int>{bom});
    EXPECT_FALSE(marcado(ruim));
}

// The answer to the back office's COMMIT lost: the receipt is there but not
// marked here. The next run finds it there and only marks it.
Connection* remotoDoTeste = nullptr;
int commitsAteQueda = -1;
void derrubarAposCommit(Connection& c, const char* comando)
{
    if (&c != remotoDoTeste || std::string_view(comando) != "COMMIT" || commitsAteQueda < 0) return;
    if (commitsAteQueda-- == 0) throw DbError("server closed the connection unexpectedly", "08006");
}

TEST_F(Exportacao, ConexaoPerdidaDepoisDoCommitNaoDuplica)
{
    const int c1 = cupom();
    const int c2 = cupom();
    remotoDoTeste = &dm.FDDBRemoto;
    commitsAteQueda = 0;
    ganchosConexao.gravou = derrubarAposCommit;
    const ResultadoExportacao a = Exportar(dm, kRotinaOperador);
    ganchosConexao.gravou = nullptr;
    EXPECT_EQ(a.enviados, 0);
    ASSERT_EQ(a.falhas.size(), 1u) << "a conexão perdida encerra a rodada";
    EXPECT_EQ(enviados(), QSet<int>{c1});
    EXPECT_FALSE(marcado(c1));
    EXPECT_FALSE(marcado(c2));

    const ResultadoExportacao b = Exportar(dm, kRotinaOperador);
    EXPECT_TRUE(b.falhas.empty());
    EXPECT_EQ(b.enviados, 2);
    EXPECT_EQ(b.jaExistiam, 1);
    EXPECT_TRUE(marcado(c1) && marcado(c2));
    EXPECT_EQ(remotos("cupom", "cupcod", c1), 1);
    EXPECT_EQ(remotos("item", "itemcupcod", c1), 2);
    EXPECT_EQ(remotos("pag", "pagcupcod", c1), 1);
}

// Another receipt already holding the key (store, terminal, code) at the
// back office: a terminal database made again, a cloned terminal. This one is
// neither sent nor marked, the run goes on with the others, the operator is
// told once with both sides; the same receipt found there is only marked.
TEST_F(Exportacao, CupomDeMesmaChaveNaRetaguardaNaoEMarcado)
{
    const struct {
        const char* caso;
        const char* naRetaguarda;   // what makes the back office's receipt another one
        const char* difere;         // what the message shows of it
    } casos[] = {
        {"o mesmo cupom", nullptr, nullptr},
        {"outro início", "update pdv.cupom set cupinihorario = cupinihorario - interval '3 hours'", nullptr},
        {"outro total", "update pdv.cupom set cuptotal = 19.9", "total 19.90"},
        {"um item a menos", "delete from pdv.item where itemseq = 2", "1 item(ns)"},
        {"outro valor de item", "update pdv.item set itemvltotal = 1.25 where itemseq = 2", "somando 5.00"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        ret.exec("delete from pdv.parc; delete from pdv.pag; delete from pdv.item; delete from pdv.cupom");
        const int cod = cupom();
        ASSERT_EQ(Exportar(dm, kRotinaOperador).enviados, 1);
        // the terminal's database made again: the same code, not sent here
        sql.execParams(std::string("update cupom set cupprochorario = null where cupcod = $1"), {Value(cod)});
        if (c.naRetaguarda) ret.exec(c.naRetaguarda);
        const int outro = cupom();

        QStringList avisos;
        const RetornoExportacao r{.mensagem = [&](const QString& s) { avisos << s; }};
        const ResultadoExportacao a = Exportar(dm, kRotinaOperador, {}, r);
        EXPECT_TRUE(a.falhas.empty());
        EXPECT_TRUE(marcado(outro)) << "a colisão não para a rodada";
        EXPECT_EQ(remotos("cupom", "cupcod", outro), 1);
        if (!c.naRetaguarda) {
            EXPECT_TRUE(a.colisoes.empty());
            EXPECT_TRUE(marcado(cod));
            EXPECT_EQ(a.enviados, 2);
            EXPECT_EQ(a.jaExistiam, 1);
            EXPECT_TRUE(avisos.isEmpty());
            continue;
        }
        EXPECT_FALSE(marcado(cod));
        EXPECT_EQ(a.enviados, 1);
        ASSERT_EQ(a.colisoes.size(), 1u);
        EXPECT_EQ(a.colisoes[0].cupcod, cod);
        ASSERT_EQ(avisos.size(), 1);
        EXPECT_TRUE(avisos[0].contains(QString("Cupom %1 - neste PDV: cupom %1 nº").arg(cod))) << avisos[0].toStdString();
        EXPECT_TRUE(avisos[0].contains("total 7.50, 2 item(ns) somando 7.50")) << avisos[0].toStdString();
        if (c.difere) {
            EXPECT_TRUE(a.colisoes[0].retaguarda.contains(c.difere)) << a.colisoes[0].retaguarda.toStdString();
        }
        EXPECT_NE(a.colisoes[0].local, a.colisoes[0].retaguarda);
        bool listado = false;
        for (const ColisaoExportacao& k : ColisoesExportacao()) listado = listado || k.cupcod == cod;
        EXPECT_TRUE(listado);

        // told once; the next runs still leave it unmarked
        const ResultadoExportacao b = Exportar(dm, kRotinaOperador, {}, r);
        EXPECT_EQ(b.colisoes.size(), 1u);
        EXPECT_EQ(avisos.size(), 1);
        EXPECT_FALSE(marcado(cod));

        // sorted out at the back office: the receipt goes and leaves the list
        ret.execParams(std::string("delete from pdv.item where itemcupcod = $1"), {Value(cod)});
        ret.execParams(std::string("delete from pdv.pag where pagcupcod = $1"), {Value(cod)});
        ret.execParams(std::string("delete from pdv.cupom where cupcod = $1"), {Value(cod)});
        EXPECT_EQ(Exportar(dm, kRotinaOperador, {}, r).enviados, 1);
        EXPECT_TRUE(marcado(cod));
        EXPECT_EQ(remotos("item", "itemcupcod", cod), 2);
        for (const ColisaoExportacao& k : ColisoesExportacao()) EXPECT_NE(k.cupcod, cod);
    }
}

TEST_F(Exportacao, ProcessamentoSoNoBancoDbconcentrador)
{
    AdminExec("DROP DATABASE IF EXISTS dbconcentrador");
    AdminExec("CREATE DATABASE dbconcentrador TEMPLATE pdv_template_retaguarda OWNER pdv_retaguarda");
    struct Limpar {
        ~Limpar() { AdminExec("DROP DATABASE IF EXISTS dbconcentrador WITH (FORCE)"); }
    } limpar;
    const int c1 = cupom();
    EXPECT_EQ(Exportar(dm, kRotinaOperador).enviados, 1);
    EXPECT_EQ(EncontraValor(ret, "select count(*) from pdv.cupom_processado").toInt(), 0);

    QString secao = retaguarda.secao("Retag");
    secao.replace("database_remoto=" + retaguarda.nome(), "database_remoto=dbconcentrador");
    apontar(secao);
    const int c2 = cupom();
    EXPECT_EQ(Exportar(dm, kRotinaOperador).enviados, 1);
    dm.FDDBRemoto.close();
    Connection conc;
    ConnParams p = retaguarda.remoto();
    p.database = "dbconcentrador";
    conc.open(p);
    EXPECT_EQ(EncontraValor(conc, "select count(*) from pdv.cupom_processado where cpcupcod=:0", c2).toInt(), 1);
    EXPECT_EQ(EncontraValor(conc, "select count(*) from pdv.cupom_processado where cpcupcod=:0", c1).toInt(), 0);
}

TEST(CodigosCupom, ListaDeCodigosOuRecusa)
{
    const struct {
        const char* texto;
        std::vector<int> codigos;
        bool recusa;
    } casos[] = {
        {"", {}, false},
        {"  ", {}, false},
        {"12", {12}, false},
        {"1,2,3", {1, 2, 3}, false},
        {" 4 , 5 ", {4, 5}, false},
        {"1,,2", {}, true},
        {"1;2", {}, true},
        {"1) or (1=1", {}, true},
        {"1,2 drop table cupom", {}, true},
        {"abc", {}, true},
        {"-3", {}, true},
        {"1.5", {}, true},
        {"99999999999", {}, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        if (c.recusa) {
            EXPECT_THROW(CodigosCupom(c.texto), Erro);
        } else {
            EXPECT_EQ(CodigosCupom(c.texto), c.codigos);
        }
    }
}

TEST_F(Exportacao, TextoDeCuponsInvalidoRecusadoSemEnviarNada)
{
    const int c = cupom();
    OpcoesExportacao op{.de = QDate::currentDate(), .ate = QDate::currentDate(),
                        .cupons = QString("%1) or (1=1").arg(c)};
    try {
        Exportar(dm, kRotinaFiscal, op);
        FAIL() << "aceitou o texto";
    } catch (const Erro& e) {
        EXPECT_TRUE(e.texto().startsWith("Informe os códigos dos cupons")) << e.texto().toStdString();
    }
    EXPECT_TRUE(enviados().isEmpty());
    EXPECT_FALSE(marcado(c));
}

TEST_F(Exportacao, DiferencasDoFechamento)
{
    const struct {
        const char* caso;
        std::vector<std::pair<const char*, const char*>> linhas;   // counted, expected
        std::vector<const char*> docv;
        std::vector<int> tipo;
    } casos[] = {
        {"falta de 12,50", {{"87.50", "100.00"}, {"30.00", "30.00"}}, {"-12.5"}, {21}},
        {"contagem igual", {{"100.00", "100.00"}, {"0", "0"}}, {}, {}},
        {"sobra e falta", {{"101.00", "100.00"}, {"20.00", "25.00"}}, {"1", "-5"}, {22, 21}},
    };
    sql.exec("update pdv set pdvcxcod = 7");
    ctx.CodigoOperadLogado = 4;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        ret.exec("delete from docs; delete from doc");
        const int abertura = AbrirSessao(sql);
        int fin = 1;
        for (const auto& [contado, esperado] : c.linhas)
            sql.execParams(std::string("insert into fech (fechabertcod, fechabertpdvcod, fechabertpdvnum, fechinihorario,"
                           " fechfiscalcod, fechoperadcod, fechfincod, fechvlf, fechvlorig)"
                           " values ($1, 1, '001', now(), 3, 4, $2, $3, $4)"),
                           {Value(abertura), Value(fin++), Value(D(contado)), Value(D(esperado))});
        EXPECT_EQ(ExportarFechamento(dm, abertura), int(c.docv.size()));
        const Result r = ret.exec("select docv, doctccod, doctipo, docsta, docnum, doc_notafiscal, docdonocxcod,"
                                  " docobs, docparc, docempparcod, docfunparcod,"
                                  " (select count(*) from docs where docsdoccod = doccod and docsdocsta = 'LA'"
                                  "  and docsfunparcod = 4 and docsdocempparcod = 1) from doc order by doccod");
        ASSERT_EQ(r.rows(), int(c.docv.size()));
        for (int i = 0; i < r.rows(); ++i) {
            EXPECT_EQ(r.value(i, 0).toDecimal(), D(c.docv[size_t(i)]));
            EXPECT_EQ(r.value(i, 1).toInt(), c.tipo[size_t(i)]);
            EXPECT_EQ(r.text(i, 2), "CRC");
            EXPECT_EQ(r.text(i, 3), "LA");
            EXPECT_EQ(r.text(i, 4), "14");
            EXPECT_EQ(r.text(i, 5), "14");
            EXPECT_EQ(r.value(i, 6).toInt(), 7);
            EXPECT_EQ(r.text(i, 7), "REFERENTE AO FECHAMENTO DE CAIXA");
            EXPECT_EQ(r.text(i, 8), "1");
            EXPECT_EQ(r.value(i, 9).toInt(), 1);
            EXPECT_EQ(r.value(i, 10).toInt(), 4);
            EXPECT_EQ(r.value(i, 11).toInt(), 1);
        }
        EXPECT_EQ(ret.exec("select count(*) from docs").value(0, 0).toInt(), int(c.docv.size()));
    }
}

}  // namespace

// A difference the back office did not take (unreachable) goes at the next
// free state, once; one whose mark here was lost after the back office took
// it is only marked.
TEST_F(Exportacao, DiferencaDoFechamentoChegaUmaVezSo)
{
    auto fechamento = [&](const char* contado, const char* esperado) {
        const int abertura = AbrirSessao(sql);
        sql.execParams(std::string("insert into fech (fechabertcod, fechabertpdvcod, fechabertpdvnum, fechinihorario,"
                                   " fechfiscalcod, fechoperadcod, fechfincod, fechvlf, fechvlorig)"
                                   " values ($1, 1, '001', now(), 3, 4, 1, $2, $3)"),
                       {Value(abertura), Value(D(contado)), Value(D(esperado))});
        return abertura;
    };
    auto docs = [&] { return ret.exec("select count(*) from doc").value(0, 0).toInt(); };
    auto pendentes = [&] { return valor("select count(*) from fech where fechprochorario is null").toInt(); };

    const int primeira = fechamento("87.50", "100.00");
    const ConnParams r = retaguarda.remoto();
    apontar("[Retag]\nserver_remoto=127.0.0.1\nport_remoto=1\nuser_name_remoto=" + r.user +
            "\npassword_remoto=x\ndatabase_remoto=" + r.database + "\n");
    EXPECT_THROW(ExportarFechamento(dm, primeira), DbError);
    EXPECT_EQ(pendentes(), 1);
    EXPECT_EQ(docs(), 0);

    apontar(retaguarda.secao("Retag"));
    EXPECT_EQ(ExportarFechamentosPendentes(dm), 1);
    EXPECT_EQ(ExportarFechamentosPendentes(dm), 0);
    EXPECT_EQ(docs(), 1);
    EXPECT_EQ(pendentes(), 0);

    // the back office took it but the mark here was lost (a stop in between)
    const int segunda = fechamento("110.00", "100.00");
    EXPECT_EQ(ExportarFechamento(dm, segunda), 1);
    sql.execParams(std::string("update fech set fechprochorario = null where fechabertcod = $1"), {Value(segunda)});
    EXPECT_EQ(ExportarFechamentosPendentes(dm), 0);
    EXPECT_EQ(docs(), 2);
    EXPECT_EQ(ret.exec("select count(*) from docs").value(0, 0).toInt(), 2);
    EXPECT_EQ(pendentes(), 0);
}
