/*
 * Exercises the query layer against a real, empty database. `ConverterParametros` rewrites `:name`
 * markers into libpq's positional `$n`. `EncontraValor`, `ExecutaQuery` and `Encontrou` bind
 * values, run text and turn columns into typed `Variante` values. The numeric path is held to the
 * exact range of `Decimal`. `Dataset` must write or refuse a row without leaving its buffer, state
 * or the table out of step with each other. Each `QueryDb` test gets a fresh database whose single
 * table `t` starts empty, so every row a test reads is one it wrote.
 */
#include <gtest/gtest.h>

#include <functional>

#include "TestDb.h"
#include "db/Dataset.h"
#include "db/Query.h"

// Numbers are handed out by order of first appearance, not by the marker's name: in "a=:1 and
// b=:0", `:1` becomes `$1` and `:0` becomes `$2`, and any repeat reuses its number. Names need not
// be digits (`:p` becomes `$1`). Markers inside quotes, double quotes, line and block comments or
// `$$` bodies are left alone, as are `::` casts. `nParams` counts distinct markers.
TEST(ConverterParametros, MarcadoresViramPosicionais)
{
    struct Caso { const char* sql; const char* esperado; int n; };
    const Caso casos[] = {
        {"select * from pro where procod=:0", "select * from pro where procod=$1", 1},
        {"where a=:1 and b=:0", "where a=$1 and b=$2", 2},  // order of appearance, not the name
        {"where a=:0 or b=:0", "where a=$1 or b=$1", 1},
        {"select '1'::int4, x::text from t where y=:0", "select '1'::int4, x::text from t where y=$1", 1},
        {"select ':0 nao' , \":1\" from t where z = :0", "select ':0 nao' , \":1\" from t where z = $1", 1},
        {"select 'it''s :0' -- :1\n, :0", "select 'it''s :0' -- :1\n, $1", 1},
        {"select $$ :0 $$, /* :1 */ :p", "select $$ :0 $$, /* :1 */ $1", 1},
        {"select now()", "select now()", 0},
    };
    for (const auto& c : casos) {
        auto s = ConverterParametros(c.sql);
        EXPECT_EQ(s.sql, c.esperado) << c.sql;
        EXPECT_EQ(s.nParams, c.n) << c.sql;
    }
}

// One column per type the value layer maps, all nullable and without defaults, so an empty insert
// yields a row of nulls.
class QueryDb : public ::testing::Test {
protected:
    TestDb db{TestDb::Modelo::Vazio};
    Connection c;
    void SetUp() override
    {
        db.conectar(c);
        c.exec("create table t (i int4, s varchar(10), b bool, d date, h time, ts timestamp, n numeric(14,4), "
               "f float8, c bpchar(5), txt text)");
    }
};

// With no matching row, the result still has the select's shape: two columns give an array of two
// defaults, each typed from its column rather than left untyped.
TEST_F(QueryDb, EncontraValorSemLinhaDaPadroesTipados)
{
    Variante v = EncontraValor(c, "select i, s from t where i=:0", 42);
    ASSERT_TRUE(v.isArray());
    ASSERT_EQ(v.size(), 2);
    EXPECT_EQ(v[0].toInt(), 0);
    EXPECT_EQ(v[1].toString(), "");
    EXPECT_EQ(v[1].tipo(), Value::Tipo::Texto);

    // A row of nulls shows how each type's null is read back: integer 0, boolean false, and the
    // fixed date and time checked below.
    c.exec("insert into t default values");
    v = EncontraValor(c, "select i, s, b, d, h, ts, n, f, c, txt from t", "");
    EXPECT_EQ(v[0].tipo(), Value::Tipo::Inteiro);
    EXPECT_EQ(v[1].tipo(), Value::Tipo::Texto);
    EXPECT_EQ(v[2].tipo(), Value::Tipo::Booleano);
    EXPECT_FALSE(v[2].toBool());
    EXPECT_EQ(v[3].toDate(), QDate(1500, 1, 1));
    EXPECT_EQ(v[4].toTime(), QTime(0, 0));
    // numeric, timestamp and fixed character stay unassigned: 0 and empty text
    EXPECT_TRUE(v[5].isNull());
    EXPECT_TRUE(v[6].isNull());
    EXPECT_EQ(v[6].toDecimal(), Decimal());
    EXPECT_EQ(v[7].toInt(), 0);
    EXPECT_TRUE(v[8].isNull());
    EXPECT_EQ(v[8].toString(), "");
    EXPECT_EQ(v[9].toString(), "");
}

// The five values bind positionally to `:0` to `:4`. `fromRaw(123456)` is 12.3456, since 1.5 is
// raw 15000, four implied decimals. A select of one column returns a scalar, not a one-element
// array.
TEST_F(QueryDb, ValoresVoltamComSeusTipos)
{
    ExecutaQuery(c, "insert into t (i, s, n, c, ts) values (:0, :1, :2, :3, :4)",
                 {7, "abc", Decimal::fromRaw(123456), "S", QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))});
    Variante v = EncontraValor(c, "select i, s, n, c, ts from t where s=:0", "abc");
    EXPECT_EQ(v[0].toInt(), 7);
    EXPECT_EQ(v[1].toString(), "abc");
    EXPECT_EQ(v[2].toDecimal(), Decimal::fromRaw(123456));
    EXPECT_EQ(v[3].toString(), "S");  // padding trimmed
    EXPECT_EQ(v[4].toDateTime(), QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    EXPECT_EQ(EncontraValor(c, "select i from t", "").toInt(), 7);
    EXPECT_FALSE(EncontraValor(c, "select i from t", "").isArray());
}

// The upper bound is INT64_MAX raw: 922337203685477.5807 × 10000. A fifth decimal of 4 rounds down
// and still fits. 0.00005 is 0.5 raw and rounds to even 0, while 0.00015 is 1.5 raw and rounds to
// 2.
TEST_F(QueryDb, NumericoAteOLimiteDoDecimalChegaExato)
{
    const Result r = c.exec("select 922337203685477.5807::numeric, -922337203685477.5807::numeric, "
                            "922337203685477.58074::numeric, 0.00005::numeric, 0.00015::numeric");
    EXPECT_EQ(r.value(0, 0).toDecimal().raw(), INT64_MAX);
    EXPECT_EQ(r.value(0, 1).toDecimal().raw(), -INT64_MAX);
    EXPECT_EQ(r.value(0, 2).toDecimal().raw(), INT64_MAX);
    // past the fourth decimal, ties to even as ever
    EXPECT_EQ(r.value(0, 3).toDecimal(), Decimal());
    EXPECT_EQ(r.value(0, 4).toDecimal(), Decimal::fromRaw(2));
}

// A numeric the program cannot hold is an error that says where and what,
// wherever it is read; never a double that looks like a value.
TEST_F(QueryDb, NumericoForaDoDecimalEErroComColunaEValor)
{
    struct Caso { const char* sql; const char* coluna; const char* valor; };
    const Caso casos[] = {
        {"select 922337203685477.5808::numeric as acima", "acima", "922337203685477.5808"},
        {"select -922337203685477.58075::numeric as abaixo", "abaixo", "-922337203685477.58075"},
        {"select 1e30::numeric as grande", "grande", "1000000000000000000000000000000"},
        // the sum of bigints is numeric
        {"select sum(x) from (values (9223372036854775807::int8), (1)) v(x)", "sum", "9223372036854775808"},
        {"select 'NaN'::numeric as indefinido", "indefinido", "NaN"},
        {"select 'Infinity'::numeric as infinito", "infinito", "Infinity"},
    };
    // Each case is read twice, through a bare `Result::value` and through `EncontraValor`. Both
    // must raise 22003, with the column name in double quotes and the value as the server sent it.
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.sql);
        auto conferir = [&](const std::function<void()>& ler) {
            try {
                ler();
                ADD_FAILURE() << "lido sem erro";
            } catch (const DbError& e) {
                EXPECT_EQ(e.sqlState(), "22003");
                EXPECT_TRUE(e.texto().contains(QString("\"%1\"").arg(k.coluna))) << e.what();
                EXPECT_TRUE(e.texto().contains(k.valor)) << e.what();
            }
        };
        conferir([&] { c.exec(k.sql).value(0, 0); });
        conferir([&] { EncontraValor(c, k.sql, ""); });
    }
    // the connection goes on
    EXPECT_EQ(EncontraValor(c, "select 1.5::numeric", "").toDecimal(), Decimal::fromRaw(15000));
}

// An int8 reads as a 64-bit integer but converts to `Decimal` only if value × `kOne` fits.
// INT64_MAX overflows, while 922337203685477 fits.
TEST_F(QueryDb, InteiroForaDoDecimalNaoDaAVolta)
{
    const Value v = c.exec("select 9223372036854775807::int8").value(0, 0);
    EXPECT_EQ(v.toInt64(), INT64_MAX);
    EXPECT_THROW(v.toDecimal(), std::overflow_error);
    EXPECT_EQ(EncontraValor(c, "select 922337203685477::int8", "").toDecimal().raw(), 922337203685477 * Decimal::kOne);
}

// A lone non-array value binds only `:0`, so `:1` goes in as null. A statement without markers
// ignores the value.
TEST_F(QueryDb, ValorUnicoVinculaSoOPrimeiroParametro)
{
    ExecutaQuery(c, "insert into t (i, s) values (:0, :1)", 5);
    EXPECT_TRUE(Encontrou(c, "select 1 from t where i = 5 and s is null", ""));
    // a single value is ignored by a statement without parameters
    EXPECT_TRUE(Encontrou(c, "select 1 from t", 99));
    EXPECT_FALSE(Encontrou(c, "select 1 from t where i=:0", 6));
}

// Passing more values than markers is refused with a count-giving message before anything runs, so
// no row is inserted.
TEST_F(QueryDb, ArrayMaiorQueOsParametrosEErroClaro)
{
    try {
        ExecutaQuery(c, "insert into t (i) values (:0)", {1, 2});
        FAIL() << "aceitou valores demais";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.texto().contains("1 parâmetro(s) e recebeu 2")) << e.what();
    }
    EXPECT_FALSE(Encontrou(c, "select 1 from t", ""));
}

// The message layout is a heading, two carriage returns, the server's text (which names the bad
// column), two carriage returns, then the SQL as given.
TEST_F(QueryDb, ErroNaAberturaTrazTextoEConsulta)
{
    try {
        EncontraValor(c, "select nada from t", "");
        FAIL();
    } catch (const DbError& e) {
        const QString t = e.texto();
        EXPECT_TRUE(t.startsWith("Erro na abertura da tabela\r\r")) << e.what();
        EXPECT_TRUE(t.contains("nada")) << e.what();
        EXPECT_TRUE(t.endsWith("\r\rselect nada from t")) << e.what();
    }
}

// Statements in one text commit or fail together: the bad second insert also undoes the first.
TEST_F(QueryDb, TextoComVariosComandosEUmaTransacao)
{
    EXPECT_THROW(ExecutaQuery(c, "insert into t (i) values (1); insert into t (i) values ('x');", ""), DbError);
    EXPECT_FALSE(Encontrou(c, "select 1 from t", ""));
    ExecutaQuery(c, "insert into t (i) values (1); insert into t (i) values (2);", "");
    EXPECT_EQ(EncontraValor(c, "select count(*) from t", "").toInt(), 2);
}

// `Dataset` on `e`, keyed by `ecod`. A refused post must restore the field to its last saved value
// and return to `Navegando`.
TEST_F(QueryDb, DatasetGravaERecusaSemPerderConsistencia)
{
    c.exec("create table e (ecod int4 primary key, edes varchar(5) not null)");
    c.exec("insert into e values (1, 'LIVRE')");
    Dataset d(c, "e", {"ecod"}, "select * from e");
    d.open();
    ASSERT_EQ(d.recordCount(), 1);

    d.edit();
    d.setField("edes", "VENDA");
    d.post();
    EXPECT_EQ(EncontraValor(c, "select edes from e", "").toString(), "VENDA");

    // too long for the column: the server refuses, the row goes back
    d.edit();
    d.setField("edes", "PAGAMENTO");
    EXPECT_THROW(d.post(), DbError);
    EXPECT_EQ(d.field("edes").toString(), "VENDA");
    EXPECT_EQ(d.estado(), Dataset::Estado::Navegando);
    EXPECT_EQ(EncontraValor(c, "select edes from e", "").toString(), "VENDA");

    // a refused insert leaves no phantom row behind
    d.append();
    d.setField("ecod", 1);
    d.setField("edes", "DUP");
    EXPECT_THROW(d.post(), DbError);
    EXPECT_EQ(d.recordCount(), 1);
    EXPECT_EQ(EncontraValor(c, "select count(*) from e", "").toInt(), 1);

    d.append();
    d.setField("ecod", 2);
    d.setField("edes", "NOVO");
    d.post();
    EXPECT_EQ(EncontraValor(c, "select count(*) from e", "").toInt(), 2);
}

// The row is deleted behind the dataset's back. Posting an edit then throws instead of passing
// silently, and the buffer reverts to the value loaded by `open`.
TEST_F(QueryDb, DatasetRowDeletedUnderneathIsReported)
{
    c.exec("create table e (ecod int4 primary key, edes text)");
    c.exec("insert into e values (1, 'A')");
    Dataset d(c, "e", {"ecod"}, "select * from e");
    d.open();
    c.exec("delete from e");
    d.edit();
    d.setField("edes", "B");
    EXPECT_THROW(d.post(), DbError);
    EXPECT_EQ(d.field("edes").toString(), "A");
}
