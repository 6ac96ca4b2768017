/*
 * Checks `ValidaBanco`, which brings a database schema up to the shape held in
 * `TextosValidaBanco`. That list has 28 texts: the first creates tables, grants and triggers, and
 * each of the others adds one table's columns, in `kTabelas` order. The tests apply it to an
 * installed database, which must not change, and to an empty schema with the install functions
 * loaded, which must gain every listed table and column. They also run it on a database missing
 * one column, and on one missing the trigger functions, where it must fail and create no table.
 * `catalogo` snapshots columns so a before/after comparison catches any change.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "TestDb.h"
#include "db/Query.h"
#include "db/SchemaUpgrade.h"

namespace {
// Reads a file relative to the source root named by the build macro. A missing file fails the test
// but still returns empty text.
QString lerArquivo(const QString& rel)
{
    QFile f(QString(VELMORA_SOURCE_DIR) + "/" + rel);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << rel.toStdString();
    return QString::fromUtf8(f.readAll());
}

// Every column with its type, nullability and default.
QStringList catalogo(Connection& c)
{
    // One line per column in `public`, as "table.column type(length) nullable default", sorted, so
    // two snapshots compare as lists.
    Result r = c.exec(
        "select table_name||'.'||column_name||' '||data_type||coalesce('('||character_maximum_length||')','')"
        "||' '||is_nullable||' '||coalesce(column_default,'') from information_schema.columns "
        "where table_schema='public' order by 1");
    QStringList out;
    for (int i = 0; i < r.rows(); ++i) out << r.text(i, 0);
    return out;
}

int tabelas(Connection& c)
{
    return EncontraValor(c, "select count(*) from information_schema.tables where table_schema='public' "
                            "and table_type='BASE TABLE'", "").toInt();
}

// These 27 tables are the order of texts 1 to 27: text i+1 adds columns to `kTabelas[i]`.
const QStringList kTabelas = {"abertura", "bal", "cfop", "cli", "cob", "cred", "cupom", "descqtde", "descqtdei",
                              "emp", "estado", "fin", "ibpt", "item", "mv", "opnf", "pag", "parc", "pdv",
                              "perfil", "plpg", "pro", "seq", "trib", "usu", "histfech", "fech"};
}  // namespace

TEST(ValidaBancoTextos, VinteOitoTextosNaOrdem)
{
    const QStringList& t = TextosValidaBanco();
    ASSERT_EQ(t.size(), 28);
    EXPECT_TRUE(t[0].startsWith("CREATE TABLE IF NOT EXISTS public.abertura();"));
    EXPECT_TRUE(t[0].contains("GRANT ALL ON TABLE public.bal TO postgres;"));
    EXPECT_TRUE(t[0].contains("create trigger t_registrar_mv after insert     on     public.pag for each row "
                              "execute procedure ft_registrar_mv();"));
    for (int i = 0; i < kTabelas.size(); ++i)
        EXPECT_TRUE(t[i + 1].startsWith("ALTER TABLE public." + kTabelas[i] + " ADD COLUMN IF NOT EXISTS"))
            << kTabelas[i].toStdString();
    // Index 19 is `pdv` (`kTabelas[18]`) and index 2 is `bal` (`kTabelas[1]`).
    EXPECT_TRUE(t[19].contains("ALTER TABLE public.pdv ALTER COLUMN pdvtefrede TYPE bpchar(25) USING pdvtefrede::bpchar;"));
    EXPECT_TRUE(t[2].contains("ALTER TABLE public.bal ADD COLUMN IF NOT EXISTS balporta varchar(80) NULL;"));
}

TEST(ValidaBanco, BancoAtualizadoNaoMuda)
{
    TestDb db(TestDb::Modelo::Instalado);
    Connection c;
    db.conectar(c);
    const QStringList antes = catalogo(c);
    QStringList mensagens;
    // On a current database the only message is the opening progress line: no table or column is
    // reported as added.
    ValidaBanco(c, [&](const QString& m) { mensagens << m; });
    EXPECT_EQ(mensagens, QStringList{"Conferindo tabelas..."});
    EXPECT_EQ(catalogo(c), antes);
    EXPECT_EQ(EncontraValor(c, "select count(*) from pg_trigger where tgname in "
                               "('t_cancelar_cupom','t_cancelar_pag','t_registrar_mv')", "").toInt(), 3);
}

TEST(ValidaBanco, EsquemaVazioGanhaTodasAsTabelasEColunas)
{
    TestDb db(TestDb::Modelo::Vazio);
    Connection c;
    db.conectar(c);
    // The install functions must exist first, because the first text creates triggers that call
    // them.
    c.exec(lerArquivo("src/db/install/010_funcoes.sql"));
    ASSERT_EQ(tabelas(c), 0);
    ValidaBanco(c);
    EXPECT_EQ(tabelas(c), kTabelas.size());

    // Every ADD COLUMN in every text is checked against the catalogue. The count above 350 guards
    // against a pattern that silently matches nothing.
    QRegularExpression re("ALTER TABLE public\\.(\\w+) ADD COLUMN IF NOT EXISTS (\\w+)");
    int colunas = 0;
    for (const QString& texto : TextosValidaBanco()) {
        for (auto m = re.globalMatch(texto); m.hasNext();) {
            auto mm = m.next();
            ++colunas;
            EXPECT_TRUE(Encontrou(c, "select 1 from information_schema.columns where table_name=:0 and column_name=:1",
                                  {mm.captured(1), mm.captured(2)}))
                << mm.captured(0).toStdString();
        }
    }
    EXPECT_GT(colunas, 350);
    EXPECT_EQ(EncontraValor(c, "select character_maximum_length from information_schema.columns "
                               "where table_name='pdv' and column_name='pdvtefrede'", "").toInt(), 25);
}

TEST(ValidaBanco, ColunaQueFaltaEAcrescentadaComPadrao)
{
    TestDb db(TestDb::Modelo::Instalado);
    Connection c;
    db.conectar(c);
    // `pdv` is emptied before the drop, and one row is inserted after, so the re-added column must
    // fill an existing row with its default 'N'.
    c.exec("delete from pdv; alter table pdv drop column pdv_usa_fech_cego; insert into pdv (pdvcod) values (1)");
    // a column already there with another type is left alone
    c.exec("alter table cupom alter column cupsta type text");
    ValidaBanco(c);
    EXPECT_EQ(EncontraValor(c, "select pdv_usa_fech_cego from pdv", "").toString(), "N");
    EXPECT_EQ(EncontraValor(c, "select data_type from information_schema.columns where table_name='cupom' "
                               "and column_name='cupsta'", "").toString(), "text");
}

// Without the trigger functions, the failure names the missing function and leaves no table
// behind, so the whole run is undone together.
TEST(ValidaBanco, SemFuncaoDeGatilhoFalhaSemCriarNada)
{
    TestDb db(TestDb::Modelo::Vazio);
    Connection c;
    db.conectar(c);
    try {
        ValidaBanco(c);
        FAIL() << "devia falhar sem as funções da instalação";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.texto().contains("ft_cancelar_cupom")) << e.what();
    }
    EXPECT_EQ(tabelas(c), 0);
}
