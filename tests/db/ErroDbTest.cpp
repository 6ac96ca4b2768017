// What a database failure means, from its SQLSTATE: the table of codes,
// then the real server dropping a connection, refusing a key, losing a
// serialization race and invalidating a prepared plan; and a transaction
// that refuses to start inside another.
#include <gtest/gtest.h>

#include <QThread>

#include "TestDb.h"
#include "db/Dataset.h"
#include "db/Query.h"

namespace {
const char* nome(TipoErroDb t) { return NomeTipoErroDb(t); }
}  // namespace

TEST(TipoErroDb, UmaTabelaDeCodigos)
{
    struct Caso {
        const char* sqlState;
        TipoErroDb tipo;
    };
    const Caso casos[] = {
        {"08000", TipoErroDb::ConexaoPerdida},  // connection_exception
        {"08003", TipoErroDb::ConexaoPerdida},  // connection_does_not_exist
        {"08006", TipoErroDb::ConexaoPerdida},  // connection_failure
        {"08001", TipoErroDb::ConexaoPerdida},  // unable to establish
        {"08P01", TipoErroDb::ConexaoPerdida},  // protocol_violation
        {"57P01", TipoErroDb::ConexaoPerdida},  // admin_shutdown (pg_terminate_backend)
        {"57P02", TipoErroDb::ConexaoPerdida},  // crash_shutdown
        {"57P03", TipoErroDb::ConexaoPerdida},  // cannot_connect_now
        {"57014", TipoErroDb::Outro},           // query_canceled: the connection stays
        {"23505", TipoErroDb::Restricao},       // unique_violation
        {"23503", TipoErroDb::Restricao},       // foreign_key_violation
        {"23502", TipoErroDb::Restricao},       // not_null_violation
        {"23514", TipoErroDb::Restricao},       // check_violation
        {"23P01", TipoErroDb::Restricao},       // exclusion_violation
        {"40001", TipoErroDb::Serializacao},    // serialization_failure
        {"40P01", TipoErroDb::Serializacao},    // deadlock_detected
        {"40002", TipoErroDb::Outro},           // transaction_integrity_constraint_violation
        {"0A000", TipoErroDb::PlanoVelho},      // cached plan must not change result type
        {"26000", TipoErroDb::PlanoVelho},      // invalid_sql_statement_name
        {"42P05", TipoErroDb::PlanoVelho},      // duplicate_prepared_statement
        {"42P01", TipoErroDb::Outro},           // undefined_table
        {"22012", TipoErroDb::Outro},           // division_by_zero
        {"P0001", TipoErroDb::Outro},           // raise_exception (a trigger's refusal)
        {"", TipoErroDb::Outro},
    };
    for (const Caso& c : casos) {
        EXPECT_STREQ(nome(TipoErroDbDe(c.sqlState)), nome(c.tipo)) << c.sqlState;
        const DbError e("x", c.sqlState);
        EXPECT_EQ(e.tipo(), c.tipo) << c.sqlState;
        EXPECT_EQ(e.conexaoPerdida(), c.tipo == TipoErroDb::ConexaoPerdida) << c.sqlState;
    }
}

class ErroDbReal : public ::testing::Test {
protected:
    TestDb db{TestDb::Modelo::Vazio};
    Connection c, carrasco;
    void SetUp() override
    {
        db.conectar(c);
        db.conectar(carrasco);
        c.exec("create table t (k int4 primary key, s text not null)");
        c.exec("insert into t values (1, 'um')");
    }
    // The server ends `c`'s backend, as an administrator or a crash would.
    void derrubar()
    {
        const QString pid = QString::number(PQbackendPID(c.raw()));
        carrasco.exec("select pg_terminate_backend(" + pid + ")");
        for (int i = 0; i < 400; ++i) {
            if (carrasco.exec("select 1 from pg_stat_activity where pid=" + pid).rows() == 0) return;
            QThread::msleep(5);
        }
        FAIL() << "backend " << pid.toStdString() << " still there";
    }
    // The failure `f` throws, which must be a DbError.
    template <typename F>
    DbError falha(F f)
    {
        try {
            f();
        } catch (const DbError& e) {
            return e;
        }
        ADD_FAILURE() << "no DbError";
        return DbError("nada");
    }
};

TEST_F(ErroDbReal, ConexaoDerrubadaEPerdidaEmTodoCaminho)
{
    // by every road a statement takes: plain text, prepared with
    // parameters, the query helpers (which wrap the text), a pipeline
    struct Caminho {
        const char* nome;
        std::function<void(Connection&)> f;
    };
    const Caminho caminhos[] = {
        {"exec", [](Connection& x) { x.exec("select 1"); }},
        {"execParams", [](Connection& x) { x.execParams(std::string("select s from t where k=$1"), {1}); }},
        {"EncontraValor", [](Connection& x) { EncontraValor(x, "select s from t where k=:0", 1); }},
        {"pipeline", [](Connection& x) { x.pipeline({{"update t set s=$1 where k=$2", {QString("dois"), 1}}}); }},
    };
    for (const Caminho& cam : caminhos) {
        SCOPED_TRACE(cam.nome);
        if (!c.isOpen() || PQstatus(c.raw()) != CONNECTION_OK) db.conectar(c);
        c.exec("select 1");
        derrubar();
        const DbError e = falha([&] { cam.f(c); });
        EXPECT_EQ(e.tipo(), TipoErroDb::ConexaoPerdida) << e.sqlState().toStdString() << " " << e.what();
        EXPECT_TRUE(e.conexaoPerdida());
        // the row stays as it was: nothing half done
        EXPECT_EQ(EncontraValor(carrasco, "select s from t where k=1").toString(), "um");
    }
}

TEST_F(ErroDbReal, ConexaoNuncaAbertaOuRecusada)
{
    Connection fechada;
    EXPECT_EQ(falha([&] { fechada.exec("select 1"); }).tipo(), TipoErroDb::ConexaoPerdida);
    Connection recusada;
    // a port nobody listens on: libpq fails before any SQLSTATE exists
    const DbError e = falha([&] { recusada.openConninfo("host=127.0.0.1 port=1 connect_timeout=2 dbname=x"); });
    EXPECT_EQ(e.tipo(), TipoErroDb::ConexaoPerdida) << e.what();
}

TEST_F(ErroDbReal, ChaveRepetidaENuloSaoRestricao)
{
    const DbError chave = falha([&] { ExecutaQuery(c, "insert into t values (:0, :1)", {1, QString("outro")}); });
    EXPECT_EQ(chave.sqlState(), "23505");
    EXPECT_EQ(chave.tipo(), TipoErroDb::Restricao);
    EXPECT_FALSE(chave.conexaoPerdida());

    const DbError nulo = falha([&] { c.exec("insert into t values (2, null)"); });
    EXPECT_EQ(nulo.sqlState(), "23502");
    EXPECT_EQ(nulo.tipo(), TipoErroDb::Restricao);

    // through the row holder: refused, and the connection still serves
    Dataset d(c, "t", {"k"}, "select * from t");
    d.open();
    d.append();
    d.setField("k", 1);
    d.setField("s", QString("repetida"));
    EXPECT_EQ(falha([&] { d.post(); }).tipo(), TipoErroDb::Restricao);
    EXPECT_EQ(EncontraValor(c, "select count(*) from t").toInt(), 1);
}

TEST_F(ErroDbReal, CorridaSerializavelESerializacao)
{
    c.exec("insert into t values (2, 'dois')");
    Transaction a(c);
    c.exec("set transaction isolation level serializable");
    Transaction b(carrasco);
    carrasco.exec("set transaction isolation level serializable");
    // each reads what the other writes
    c.exec("select sum(k) from t where k = 1");
    carrasco.exec("select sum(k) from t where k = 2");
    c.exec("update t set s = 'a' where k = 2");
    carrasco.exec("update t set s = 'b' where k = 1");
    a.commit();
    const DbError e = falha([&] { b.commit(); });
    EXPECT_EQ(e.sqlState(), "40001") << e.what();
    EXPECT_EQ(e.tipo(), TipoErroDb::Serializacao);
}

TEST_F(ErroDbReal, PlanoVelhoEPreparadoDeNovo)
{
    // a prepared statement whose table changed shape: the server refuses
    // it (0A000) and the layer prepares it again, once, unseen by the caller
    const std::string sql = "select * from t where k = $1";
    EXPECT_EQ(c.execParams(sql, {1}).cols(), 2);
    c.exec("alter table t add column n int4 default 7");
    const Result r = c.execParams(sql, {1});
    EXPECT_EQ(r.cols(), 3);
    EXPECT_EQ(r.value(0, "n").toInt(), 7);
}

TEST_F(ErroDbReal, TransacaoDentroDeOutraEErroDeProgramacao)
{
    {
        Transaction fora(c);
        c.exec("insert into t values (2, 'dois')");
        try {
            Transaction dentro(c);
            FAIL() << "a transaction started inside another";
        } catch (const ErroProgramacao& e) {
            EXPECT_TRUE(e.origem().startsWith("src/db/Connection.cpp:")) << e.origem().toStdString();
        }
        // the outer one is untouched: it still rolls back as a whole
        EXPECT_EQ(PQtransactionStatus(c.raw()), PQTRANS_INTRANS);
    }
    EXPECT_EQ(EncontraValor(carrasco, "select count(*) from t").toInt(), 1);

    // a failed statement leaves the transaction aborted: still inside it
    {
        Transaction fora(c);
        EXPECT_THROW(c.exec("select 1/0"), DbError);
        EXPECT_THROW(Transaction dentro(c), ErroProgramacao);
    }
    // one after another is fine
    {
        Transaction t1(c);
        c.exec("insert into t values (3, 'tres')");
        t1.commit();
    }
    Transaction t2(c);
    c.exec("insert into t values (4, 'quatro')");
    t2.commit();
    EXPECT_EQ(EncontraValor(carrasco, "select count(*) from t").toInt(), 3);
}
