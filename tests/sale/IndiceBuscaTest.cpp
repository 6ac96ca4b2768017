// The description search through the summary of the product list: the same
// rows in the same order as the plain statement, page after page, whatever
// changed in the list since the summary was built.
#include <gtest/gtest.h>

#include "TestDb.h"
#include "Terminal.h"
#include "sale/IndiceBusca.h"
#include "sale/Pesquisa.h"

namespace {

// 20,000 products over 20 blocks: kinds in runs, brands every few rows, a
// word in two rows of every block, lower-case and inactive rows among them.
const char* kLista = R"SQL(
insert into pro (procod, procodbar, prosta, prodes, proembcod, protipoemb, proemb, proun, provl, protribcod, probalanca)
select 100000 + g, null, case when g % 17 = 0 then 'I' else 'A' end,
       case when g % 11 = 0 then lower(d) else d end, 1, 'U', 'UN', 'UN', 1, 1, 'N'
  from (select g, (array['VINHO','ARROZ','FEIJAO','CAFE','LEITE','AÇÚCAR','OLEO','SAL','MILHO','AVEIA',
                         'BOLACHA','SUCO','AGUA','CHA','MEL','PAO','QUEIJO','IOGURTE','SABAO','ZIMBRO'])[1 + g / 1000]
                   || ' ' || (array['BRAVO','SOLAR','LUNA','NORTE','PRIMA','TERRA','VALE'])[1 + g % 7]
                   || case when g % 512 = 7 then ' RARO' else '' end || ' ' || (g % 13)::text || 'KG' as d
          from generate_series(0, 19999) g) s;
)SQL";

struct Lista {
    TestDb db{TestDb::Modelo::Demo};
    Connection c;
    Lista()
    {
        db.conectar(c);
        c.exec(kLista);
        IndiceBusca::esquecer();
        IndiceBusca::reconstruir(c);
    }
};

// The plain statement's answer: keys of every matching row, in order.
std::vector<int> esperado(Connection& c, const QString& texto)
{
    Result r = c.execParams(std::string("select procod from pro where prosta='A' and prodes ilike $1 "
                                        "order by prodes, procod, proembcod"),
                            {TFormPesquisa::padraoBusca(texto)});
    std::vector<int> v;
    for (int i = 0; i < r.rows(); ++i) v.push_back(r.value(i, 0).toInt());
    return v;
}

// Every page of the search, one after the other.
std::vector<int> paginas(Connection& c, const QString& texto, int limite)
{
    std::vector<int> v;
    auto p = IndiceBusca::buscar(c, texto, limite);
    for (int n = 0; p && n < 5000; ++n) {
        EXPECT_LE(int(p->linhas.size()), limite);
        const int procod = p->colunas.indexOf("procod");
        for (const auto& l : p->linhas) v.push_back(l[size_t(procod)].toInt());
        if (p->fim) return v;
        EXPECT_EQ(int(p->linhas.size()), limite) << "a page short of the limit ends the list";
        p = IndiceBusca::continuar(c, p->cursor, limite);
    }
    ADD_FAILURE() << "the search of \"" << texto.toStdString() << "\" did not come to an end";
    return v;
}

}  // namespace

TEST(IndiceBusca, PaginasIguaisAsDaLista)
{
    Lista l;
    ASSERT_EQ(l.c.exec("select count(*) from pro_busca_bloco").value(0, 0).toInt(), 19);
    // early and late runs, one and two letters, words in every block, a word
    // in two rows of every block (walked, then read through the trigrams),
    // spaces, case, accents, nothing
    for (const char* t : {"A", "Z", "AR", "ZI", "VINHO", "ZIMBRO", "zimbro luna", "BRAVO", "RARO", "raro 1",
                          "O RARO", "AÇÚ", "açúcar prima 1", "12KG", "XYZ", "Q", "KG", " ", "%", "ÇÚC"}) {
        const QString texto = QString::fromUtf8(t);
        const std::vector<int> e = esperado(l.c, texto);
        for (int limite : {7, 50}) EXPECT_EQ(paginas(l.c, texto, limite), e) << t << " / " << limite;
    }
}

TEST(IndiceBusca, OFormularioUsaOResumoEPagina)
{
    Lista l;
    TFormPro f(l.c);
    f.Acao = "VENDA";
    f.FormShow();
    for (QChar ch : QString("leite")) f.FormKeyDown(ch.toUpper().unicode(), Qt::NoModifier, QString(ch));
    while (f.temMais()) f.carregarMais();
    std::vector<int> v;
    for (f.Linha = 0; f.Linha < f.linhas(); ++f.Linha) v.push_back(f.campo("procod").toInt());
    EXPECT_EQ(v, esperado(l.c, "LEITE"));
    EXPECT_GT(v.size(), size_t(TFormPesquisa::kPagina));
}

TEST(IndiceBusca, ProdutoNovoOuAlteradoApareceSemRefazer)
{
    Lista l;
    EXPECT_TRUE(paginas(l.c, "KIWI", 50).empty());
    const auto alteracao = [&] { return l.c.exec("select alteracao from pro_busca_estado").value(0, 0).toInt(); };
    // a price change leaves the summary alone
    l.c.exec("update pro set provl = provl + 1 where procod between 100000 and 100500");
    EXPECT_EQ(alteracao(), 0);
    EXPECT_EQ(l.c.exec("select count(*) from pro_busca_bloco where sujo").value(0, 0).toInt(), 0);

    // new rows in the first block (before every key), in the middle and at the end
    l.c.exec("insert into pro (procod, prosta, prodes, proembcod, protipoemb, proemb, proun, provl, protribcod, "
             "probalanca) values (200001, 'A', '  KIWI PRIMEIRO', 1, 'U', 'UN', 'UN', 1, 1, 'N'), "
             "(200002, 'A', 'LEITE KIWI', 1, 'U', 'UN', 'UN', 1, 1, 'N'), "
             "(200003, 'A', 'ZZZ KIWI', 1, 'U', 'UN', 'UN', 1, 1, 'N')");
    EXPECT_GT(alteracao(), 0);
    // a description changed, a product brought back to the list
    l.c.exec("update pro set prodes = 'CAFE KIWI TORRADO' where procod = 103005");
    l.c.exec("update pro set prosta = 'A', prodes = 'MEL KIWI' where procod = 100017");
    const std::vector<int> e = esperado(l.c, "kiwi");
    EXPECT_EQ(e.size(), 5u);
    EXPECT_EQ(paginas(l.c, "kiwi", 2), e);
    // the old text is gone, a product taken off the list leaves it
    l.c.exec("update pro set prosta = 'I' where procod = 200002");
    EXPECT_EQ(paginas(l.c, "kiwi", 50), esperado(l.c, "kiwi"));
    EXPECT_EQ(paginas(l.c, "CAFE SOLAR", 50), esperado(l.c, "CAFE SOLAR"));
}

TEST(IndiceBusca, ResumoRefeitoEmOutraConexao)
{
    Lista l;
    auto p = IndiceBusca::buscar(l.c, "ARROZ", 10);
    ASSERT_TRUE(p);
    Connection outra;
    l.db.conectar(outra);
    InserirProduto(outra, {.procod = 200010, .prodes = "ARROZ AAA NOVO"});
    IndiceBusca::reconstruir(outra);
    // the new build is read again; a page of the older one cannot go on
    EXPECT_EQ(paginas(l.c, "ARROZ", 50), esperado(l.c, "ARROZ"));
    EXPECT_FALSE(IndiceBusca::continuar(l.c, p->cursor, 10));
}

TEST(IndiceBusca, ResumoDanificadoNaoEUsado)
{
    for (const char* dano : {"update pro_busca_bloco set assinatura = '\\x00' where bloco = 3",
                             "delete from pro_busca_bloco where bloco = 2",
                             "update pro_busca_bloco set prodes = null where bloco = 4",
                             "update pro_busca_estado set bits = 1000"}) {
        Lista l;
        l.c.exec(dano);
        l.c.exec("update pro_busca_estado set construcao = construcao + 1");
        EXPECT_FALSE(IndiceBusca::buscar(l.c, "LEITE", 50)) << dano;
        // the window still lists the right rows, the plain way
        TFormPro f(l.c);
        f.Acao = "VENDA";
        f.FormShow();
        for (QChar ch : QString("raro")) f.FormKeyDown(ch.toUpper().unicode(), Qt::NoModifier, QString(ch));
        std::vector<int> v;
        for (f.Linha = 0; f.Linha < f.linhas(); ++f.Linha) v.push_back(f.campo("procod").toInt());
        EXPECT_EQ(v, esperado(l.c, "RARO")) << dano;
    }
}

TEST(IndiceBusca, InicioDoProgramaRefazQuandoPreciso)
{
    {
        // the demo's few hundred products need none
        Terminal t;
        t.iniciar();
        EXPECT_EQ(t.sql.exec("select construcao from pro_busca_estado").value(0, 0).toInt64(), 0);
    }
    Terminal t;
    t.sql.exec(kLista);
    t.sql.exec("analyze pro");
    EXPECT_TRUE(IndiceBusca::precisaReconstruir(t.sql));
    t.iniciar();
    EXPECT_NE(t.sql.exec("select construcao from pro_busca_estado").value(0, 0).toInt64(), 0);
    EXPECT_FALSE(IndiceBusca::precisaReconstruir(t.sql));
    // a quarter of the blocks changed: built again at the next start
    t.sql.exec("update pro set prodes = prodes || ' X' where procod % 1000 = 0");
    EXPECT_TRUE(IndiceBusca::precisaReconstruir(t.sql));
}
