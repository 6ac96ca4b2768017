// Lookups of the sale screen: the product and customer searches, selling
// from the product search, the customer on the receipt, the consumer's CPF
// and the price check.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <variant>

#include "Terminal.h"
#include "sale/ConsultaPreco.h"
#include "sale/IndiceBusca.h"
#include "sale/Pesquisa.h"

namespace {

// Types text into a search window key by key, as its view hands keys over.
void digitar(TFormPesquisa& f, const QString& texto)
{
    for (QChar ch : texto) f.FormKeyDown(ch.toUpper().unicode(), Qt::NoModifier, QString(ch));
}
bool tecla(TFormPesquisa& f, int key) { return f.FormKeyDown(key, Qt::NoModifier, QString()); }

// One column of every row the list holds.
QStringList coluna(TFormPesquisa& f, const QString& campo)
{
    QStringList r;
    const int atual = f.Linha;
    for (f.Linha = 0; f.Linha < f.linhas(); ++f.Linha) r << f.campo(campo).toString();
    f.Linha = atual;
    return r;
}

std::set<int> codigos(TFormPesquisa& f, const QString& campo = "procod")
{
    std::set<int> s;
    for (const QString& c : coluna(f, campo)) s.insert(c.toInt());
    return s;
}

// Active products whose column, as text, contains `texto` in any case:
// worked out here, apart from the database's own matching.
std::set<int> esperados(Connection& c, const QString& campo, const QString& texto)
{
    Result r = c.exec("select procod, " + campo + "::text from pro where prosta='A'");
    std::set<int> s;
    for (int i = 0; i < r.rows(); ++i)
        if (!r.isNull(i, 1) && r.text(i, 1).contains(texto, Qt::CaseInsensitive)) s.insert(r.value(i, 0).toInt());
    return s;
}

struct Banco {
    TestDb db{TestDb::Modelo::Demo};
    Connection c;
    Banco() { db.conectar(c); }
};

}  // namespace

// --- the search window on its own

TEST(BuscaProduto, ColunaInicialConformeAcao)
{
    Banco b;
    TFormPro venda(b.c);
    venda.Acao = "VENDA";
    venda.FormShow();
    EXPECT_EQ(venda.LabelBusca, "PRODUTO");
    EXPECT_EQ(venda.ColunaAtual(), 2);
    EXPECT_EQ(venda.linhas(), TFormPesquisa::kPagina);   // the first screen of ~330 active products
    EXPECT_TRUE(venda.temMais());
    const QStringList des = coluna(venda, "prodes");
    EXPECT_TRUE(std::is_sorted(des.begin(), des.end()));

    TFormPro consulta(b.c);
    consulta.Acao = "CONSULTA";
    consulta.FormShow();
    EXPECT_EQ(consulta.LabelBusca, "CÓD.BARRAS");

    TFormCli cli(b.c);
    cli.FormShow();
    EXPECT_EQ(cli.LabelBusca, "FANTASIA");
    EXPECT_EQ(cli.linhas(), 21);
    const QStringList fan = coluna(cli, "clifan");
    EXPECT_TRUE(std::is_sorted(fan.begin(), fan.end()));
}

TEST(BuscaProduto, PaginasSeguintesCompletamALista)
{
    Banco b;
    TFormPro f(b.c);
    f.Acao = "VENDA";
    f.FormShow();
    while (f.temMais()) f.carregarMais();
    EXPECT_EQ(f.linhas(), b.c.exec("select count(*) from pro where prosta='A'").value(0, 0).toInt());
    QStringList chaves;
    for (f.Linha = 0; f.Linha < f.linhas(); ++f.Linha)
        chaves << f.campo("procod").toString() + "/" + f.campo("proembcod").toString();
    chaves.removeDuplicates();
    EXPECT_EQ(chaves.size(), f.linhas());
}

// Keys typed in the product search and what the window ends up with.
struct CasoBusca {
    const char* nome;
    const char* acao;
    int coluna;                  // -1: the start column
    std::vector<std::variant<int, const char*>> teclas;   // a key, or text typed
    const char* busca;           // search text afterwards
    const char* filtro;          // the list = active products whose `campoFiltro` contains this (nullptr: unfiltered)
    const char* campoFiltro;
    bool fechado;
    bool selecionado;
};

void PrintTo(const CasoBusca& c, std::ostream* os) { *os << c.nome; }

class TeclasDaBusca : public ::testing::TestWithParam<CasoBusca> {};

TEST_P(TeclasDaBusca, ListaSegueOQueFoiDigitado)
{
    const CasoBusca& c = GetParam();
    Banco b;
    TFormPro f(b.c);
    f.Acao = c.acao;
    f.FormShow();
    if (c.coluna >= 0) f.selecionarColuna(c.coluna);
    for (const auto& t : c.teclas) {
        if (std::holds_alternative<int>(t)) tecla(f, std::get<int>(t));
        else digitar(f, QString::fromUtf8(std::get<const char*>(t)));
    }
    EXPECT_EQ(f.EditBusca, QString::fromUtf8(c.busca));
    EXPECT_EQ(f.fechado(), c.fechado);
    EXPECT_EQ(f.ProdutoSelecionado, c.selecionado);
    if (c.filtro) {
        const std::set<int> e = esperados(b.c, c.campoFiltro, QString::fromUtf8(c.filtro));
        ASSERT_LT(int(e.size()), TFormPesquisa::kPagina);
        EXPECT_EQ(codigos(f), e);
        EXPECT_FALSE(f.temMais());
    } else {
        EXPECT_EQ(f.linhas(), TFormPesquisa::kPagina);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Produto, TeclasDaBusca,
    ::testing::Values(
        CasoBusca{"QualquerCaixa", "VENDA", -1, {"cafe"}, "CAFE", "cafe", "prodes", false, false},
        CasoBusca{"MeioDaPalavra", "VENDA", -1, {"fant"}, "FANT", "FANT", "prodes", false, false},
        CasoBusca{"EspacoInicialIgnorado", "VENDA", -1, {" ", " boa mesa"}, "BOA MESA", "BOA MESA", "prodes",
                  false, false},
        CasoBusca{"Backspace", "VENDA", -1, {"cafex", Qt::Key_Backspace}, "CAFE", "CAFE", "prodes", false, false},
        CasoBusca{"BackspaceAteVazioListaTudo", "VENDA", -1, {"ca", Qt::Key_Backspace, Qt::Key_Backspace}, "",
                  nullptr, nullptr, false, false},
        // F3 empties the box and leaves the list; the next key searches anew
        CasoBusca{"F3LimpaMasNaoRefaz", "VENDA", -1, {"cafe", Qt::Key_F3}, "", "CAFE", "prodes", false, false},
        CasoBusca{"F3EDepoisOutraBusca", "VENDA", -1, {"cafe", Qt::Key_F3, "leite"}, "LEITE", "LEITE", "prodes",
                  false, false},
        CasoBusca{"ColunaCodigo", "VENDA", 0, {"28"}, "28", "28", "procod", false, false},
        CasoBusca{"ColunaBarras", "CONSULTA", -1, {"78912340001"}, "78912340001", "78912340001", "procodbar",
                  false, false},
        CasoBusca{"ColunaValor", "VENDA", 5, {"9.9"}, "9.9", "9.9", "provl", false, false},
        CasoBusca{"InativosNuncaAparecem", "VENDA", 0, {"287"}, "287", "287", "procod", false, false},
        CasoBusca{"EnterVendeFecha", "VENDA", -1, {"cafe", Qt::Key_Return}, "CAFE", "CAFE", "prodes", true, true},
        CasoBusca{"EnterSemLinhasNaoFaz", "VENDA", -1, {"zzzz", Qt::Key_Return}, "ZZZZ", "ZZZZ", "prodes", false,
                  false},
        CasoBusca{"EnterConsultaSoLimpa", "CONSULTA", 2, {"cafe", Qt::Key_Return}, "", "CAFE", "prodes", false,
                  false},
        CasoBusca{"EscSai", "CONSULTA", 2, {"cafe", Qt::Key_Escape}, "CAFE", "CAFE", "prodes", true, false}),
    [](const auto& i) { return std::string(i.param.nome); });

TEST(BuscaProduto, MudarDeColunaRecomecaABusca)
{
    Banco b;
    TFormPro f(b.c);
    f.Acao = "VENDA";
    f.FormShow();
    digitar(f, "cafe");
    f.selecionarColuna(3);
    EXPECT_EQ(f.EditBusca, "");
    EXPECT_EQ(f.LabelBusca, "EMBALAGEM");
    digitar(f, "fd");
    EXPECT_EQ(codigos(f).size(), std::min<size_t>(esperados(b.c, "proemb", "FD").size(), TFormPesquisa::kPagina));
    // the key for another column goes to the grid, not to the search
    EXPECT_FALSE(tecla(f, Qt::Key_Right));
    EXPECT_FALSE(f.FormKeyDown(Qt::Key_C, Qt::ControlModifier, "\x03"));
    EXPECT_EQ(f.EditBusca, "FD");
}

TEST(BuscaProduto, TeclasEmSequenciaFazemUmaBusca)
{
    Banco b;
    TFormPro f(b.c);
    f.Acao = "VENDA";
    f.FormShow();
    f.consultaAdiada = true;
    const int antes = f.Geracao;
    digitar(f, "cafex");
    tecla(f, Qt::Key_Backspace);
    EXPECT_EQ(f.Geracao, antes);
    EXPECT_TRUE(f.consultaPendente());
    f.consultarPendente();
    EXPECT_EQ(f.Geracao, antes + 1);
    EXPECT_EQ(codigos(f), esperados(b.c, "prodes", "CAFE"));
    // Enter runs the search that is due before choosing from it
    digitar(f, " torrado");
    tecla(f, Qt::Key_Return);
    EXPECT_EQ(f.Geracao, antes + 2);
    EXPECT_EQ(codigos(f), esperados(b.c, "prodes", "CAFE TORRADO"));
    EXPECT_TRUE(f.ProdutoSelecionado);
}

// Typed text that a statement built by hand would get wrong: it is matched
// as itself, and lists those rows and nothing else.
struct CasoTexto {
    const char* nome;
    const char* digitado;
    std::set<int> codigos;
};

void PrintTo(const CasoTexto& c, std::ostream* os) { *os << c.nome; }

class TextoDificil : public ::testing::TestWithParam<CasoTexto> {};

TEST_P(TextoDificil, ListaSoOQueContemOTexto)
{
    const CasoTexto& c = GetParam();
    Banco b;
    const std::vector<std::pair<int, const char*>> produtos{
        {9001, "COPO 50% OFF"},        {9002, "COPO 50 UNIDADES"},  {9003, "TOALHA_BANHO"},
        {9004, "TOALHA BANHO"},        {9005, "BARRA C\\D"},        {9006, "BARRA CD"},
        {9007, "COPO D'AGUA"},         {9008, "ПЕЛЬМЕНИ"},          {9009, "пельмени домашние"},
        {9010, "ΚΑΦΈΣ ΕΛΛΗΝΙΚΌΣ"},     {9011, "味噌 ラーメン"},     {9012, "AÇÚCAR CRISTAL"},
        {9013, "ALICATE 6\" PROF"},
    };
    for (const auto& [cod, des] : produtos)
        InserirProduto(b.c, {.procod = cod, .prodes = QString::fromUtf8(des)});
    // the plain list, then through the summary of the list
    for (bool resumo : {false, true}) {
        if (resumo) IndiceBusca::reconstruir(b.c);
        TFormPro f(b.c);
        f.Acao = "VENDA";
        f.FormShow();
        digitar(f, QString::fromUtf8(c.digitado));
        EXPECT_EQ(f.EditBusca, QString::fromUtf8(c.digitado).toUpper());
        EXPECT_EQ(codigos(f), c.codigos) << (resumo ? "with the summary" : "plain");
    }
    // the catalogue is untouched
    EXPECT_EQ(b.c.exec("select count(*) from pro where procod between 9001 and 9013").value(0, 0).toInt(), 13);
}

INSTANTIATE_TEST_SUITE_P(
    Produto, TextoDificil,
    ::testing::Values(CasoTexto{"Porcento", "50%", {9001}}, CasoTexto{"SoPorcento", "%", {9001}},
                      CasoTexto{"Sublinhado", "a_b", {9003}}, CasoTexto{"SoSublinhado", "_", {9003}},
                      CasoTexto{"Barra", "c\\d", {9005}}, CasoTexto{"SoBarra", "\\", {9005}},
                      CasoTexto{"Apostrofo", "d'a", {9007}}, CasoTexto{"SoApostrofo", "'", {9007}},
                      CasoTexto{"Aspas", "6\"", {9013}},
                      CasoTexto{"Injecao", "x' or '1'='1", {}}, CasoTexto{"InjecaoComentario", "%' --", {}},
                      CasoTexto{"Cirilico", "пельм", {9008, 9009}}, CasoTexto{"Grego", "καφ", {9010}},
                      CasoTexto{"Japones", "味噌", {9011}}, CasoTexto{"Acentos", "açú", {9012}}),
    [](const auto& i) { return std::string(i.param.nome); });

TEST(BuscaCliente, DigitarEEnterEscolhe)
{
    Banco b;
    TFormCli f(b.c);
    f.FormShow();
    digitar(f, "padaria");
    ASSERT_EQ(f.linhas(), 1);
    EXPECT_EQ(f.campo("clicod").toInt(), 21);
    f.selecionarColuna(3);
    EXPECT_EQ(f.LabelBusca, "RAZÃO SOCIAL");
    digitar(f, "ltda");
    ASSERT_EQ(f.linhas(), 1);
    tecla(f, Qt::Key_Return);
    EXPECT_TRUE(f.fechado());
    EXPECT_TRUE(f.ClienteSelecionado);
}

// --- on the sale screen

namespace {
// The product search of the script: types `texto`, goes to the row of
// `procod` and presses Enter.
std::function<void(TFormPro&)> escolherProduto(const QString& texto, int procod, const QString& titulo)
{
    return [=](TFormPro& f) {
        EXPECT_EQ(f.Caption, titulo);
        digitar(f, texto);
        const QStringList cods = coluna(f, "procod");
        f.Linha = int(cods.indexOf(QString::number(procod)));
        ASSERT_GE(f.Linha, 0) << texto.toStdString();
        tecla(f, Qt::Key_Return);
    };
}
}  // namespace

// The search's sale goes through the same door: no cash session, no receipt.
TEST(VendaPelaBusca, CaixaFechadoNaoAbreCupom)
{
    Terminal t(false);
    t.iniciar();
    t.op.expectForm<TFormPro>("TFormPro", escolherProduto("cafe", 53, "PRODUTO (VENDA)"))
        .expectInput("PESO_QTDE", {InputAttempt::type("2")}, "Informe a qtde do produto:");
    t.tecla(Qt::Key_F3);
    t.op.verifyDone();
    EXPECT_EQ(t.form.tela().MemoPainel, "CAIXA FECHADO");
    EXPECT_EQ(t.valor("select count(*) from cupom").toInt(), 0);
}

struct CasoVendaBusca {
    const char* nome;
    const char* busca;
    int procod;
    const char* titulo;            // of the quantity prompt
    std::vector<InputAttempt> qtde;
    const char* painel;            // panel afterwards
    const char* itemqt;            // quantity sold (nullptr: nothing sold)
    const char* itemvltotal;       // nullptr: price x quantity
};

void PrintTo(const CasoVendaBusca& c, std::ostream* os) { *os << c.nome; }

class VendaPelaBusca : public ::testing::TestWithParam<CasoVendaBusca> {};

TEST_P(VendaPelaBusca, PerguntaAQuantidadeEVende)
{
    const CasoVendaBusca& c = GetParam();
    Terminal t;
    // a deli product whose barcode is a price label
    t.sql.exec("update pro set procodbar='2200100012509' where procod=2001");
    t.iniciar();
    t.op.expectForm<TFormPro>("TFormPro", escolherProduto(c.busca, c.procod, "PRODUTO (VENDA)"))
        .expectInput("PESO_QTDE", c.qtde, QString::fromUtf8(c.titulo));
    if (c.qtde.back().esc) t.op.expectMessage("Tem certeza que deseja desistir da operação?", mrYes, tmConfirmacao);
    if (c.itemqt) t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.tecla(Qt::Key_F3);
    t.op.verifyDone();
    if (c.painel) {
        EXPECT_EQ(t.form.tela().MemoPainel, QString::fromUtf8(c.painel));
    }
    EXPECT_EQ(t.form.tela().EditMens, "");
    if (!c.itemqt) {
        EXPECT_EQ(t.valor("select count(*) from item").toInt(), 0);
        EXPECT_EQ(t.form.estadoGravado(), "LIVRE");
        return;
    }
    const Variante item = t.valor("select itemprocod, itemqt, itemvltotal from item");
    EXPECT_EQ(item[0].toInt(), c.procod);
    EXPECT_EQ(item[1].toDecimal(), *Decimal::parse(c.itemqt));
    // quantity x price in cents, ties to even
    const Decimal total = c.itemvltotal ? *Decimal::parse(c.itemvltotal)
                                        : t.valor("select provl * :0 from pro where procod=:1 and proembcod=1",
                                                  {Value(*Decimal::parse(c.itemqt)), c.procod})
                                              .toDecimal()
                                              .round(2);
    EXPECT_EQ(item[2].toDecimal(), total);
    EXPECT_EQ(t.form.estadoGravado(), "VENDA");
}

INSTANTIATE_TEST_SUITE_P(
    Produto, VendaPelaBusca,
    ::testing::Values(
        // product 53 is a coffee with a barcode
        CasoVendaBusca{"PorCodigoDeBarras", "cafe", 53, "Informe a qtde do produto:", {InputAttempt::type("2")},
                       nullptr, "2", nullptr},
        CasoVendaBusca{"PesadoSemCodigoDeBarras", "tomate", 1001, "Informe o peso do produto:",
                       {InputAttempt::type("0,750")}, "TOMATE", "0.75", "5.24"},
        CasoVendaBusca{"EtiquetaDeBalanca", "acem", 2001, "Informe o peso do produto:", {InputAttempt::type("1")},
                       "CARNE BOVINA ACEM", "0.3799", "12.5"},
        CasoVendaBusca{"QuantidadeDesistida", "cafe", 53, "Informe a qtde do produto:", {InputAttempt::escape()},
                       "PRÓXIMO PRODUTO", nullptr, nullptr}),
    [](const auto& i) { return std::string(i.param.nome); });

TEST(VendaPelaBusca, ConsultaSoNavega)
{
    Terminal t;
    t.iniciar();
    t.op.expectForm<TFormPro>("TFormPro", [](TFormPro& f) {
        EXPECT_EQ(f.Caption, "PRODUTO (CONSULTA)");
        digitar(f, "7891234");
        ASSERT_GT(f.linhas(), 0);
        tecla(f, Qt::Key_Return);
        EXPECT_FALSE(f.fechado());
        EXPECT_EQ(f.EditBusca, "");
        tecla(f, Qt::Key_Escape);
    });
    t.tecla(Qt::Key_F3, Qt::ControlModifier);
    t.op.verifyDone();
    EXPECT_EQ(t.valor("select count(*) from cupom").toInt(), 0);
    EXPECT_EQ(t.form.tela().MemoPainel, "CAIXA LIVRE");
}

// --- customer

namespace {
std::function<void(TFormCli&)> escolherCliente(const QString& texto)
{
    return [=](TFormCli& f) {
        digitar(f, texto);
        ASSERT_EQ(f.linhas(), 1);
        tecla(f, Qt::Key_Return);
    };
}
const QStringList kBlocoPadaria{"",
                                QString(48, '-'),
                                "CNPJ/CPF CONSUMIDOR: 98765432000198",
                                "NOME: PADARIA MODELO LTDA",
                                "END: RUA OSCAR FREIRE",
                                "LIMITE CRED: 3.000,00",
                                QString(48, '-'),
                                ""};
}  // namespace

TEST(Cliente, NoCaixaLivreFicaParaOProximoCupom)
{
    Terminal t;
    t.iniciar();
    t.op.expectForm<TFormCli>("TFormCli", escolherCliente("padaria"));
    t.tecla(Qt::Key_F2);
    t.op.verifyDone();
    EXPECT_EQ(t.ctx.Clicod, 21);
    EXPECT_EQ(t.ctx.CliCPF, "98765432000198");
    EXPECT_EQ(t.ctx.CliFan, "PADARIA MODELO");
    EXPECT_EQ(t.ctx.CliDes, "PADARIA MODELO LTDA");
    EXPECT_EQ(t.ctx.CliRua, "RUA OSCAR FREIRE");
    EXPECT_EQ(t.ctx.CliNum, "250");
    EXPECT_EQ(t.ctx.CliBai, "JARDIM PAULISTA");
    EXPECT_EQ(t.ctx.CliMunCod, 3550308);
    EXPECT_EQ(t.ctx.CliUF, "SP");
    EXPECT_EQ(t.ctx.CliCep, "1415000");
    EXPECT_EQ(t.ctx.CliLim, "3.000,00");
    EXPECT_EQ(t.valor("select count(*) from cupom").toInt(), 0);

    // the receipt opened next carries the customer
    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.digitar("1");
    t.op.verifyDone();
    const Variante cup = t.valor("select cupclicod, cupclicnpjcpf, cupclides, cupcliuf, cupclicep from cupom");
    EXPECT_EQ(cup[0].toInt(), 21);
    EXPECT_EQ(cup[1].toString(), "98765432000198");
    EXPECT_EQ(cup[2].toString(), "PADARIA MODELO LTDA");
    EXPECT_EQ(cup[3].toString(), "SP");
    EXPECT_EQ(cup[4].toInt(), 1415000);
}

TEST(Cliente, NaVendaGravaNoCupomENaFita)
{
    Terminal t;
    t.iniciar();
    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.digitar("1");
    const int antes = int(t.fita().size());
    t.op.expectForm<TFormCli>("TFormCli", escolherCliente("padaria"));
    t.tecla(Qt::Key_F2);
    t.op.verifyDone();
    const Variante cup = t.valor("select cupclicod, cupclicnpjcpf, cupclifan, cupcliendernum, cupclibai, cupclimun, "
                                 "cupclimuncod, cupcliuf from cupom where cupcod=:0",
                                 t.cupom());
    EXPECT_EQ(cup[0].toInt(), 21);
    EXPECT_EQ(cup[1].toString(), "98765432000198");
    EXPECT_EQ(cup[2].toString(), "PADARIA MODELO");
    EXPECT_EQ(cup[3].toString(), "250");
    EXPECT_EQ(cup[4].toString(), "JARDIM PAULISTA");
    EXPECT_EQ(cup[5].toString(), "SAO PAULO");
    EXPECT_EQ(cup[6].toInt(), 3550308);
    EXPECT_EQ(cup[7].toString(), "SP");
    EXPECT_EQ(t.fita().mid(antes), kBlocoPadaria);
}

TEST(Cliente, DesistirLimpaOCliente)
{
    Terminal t;
    t.iniciar();
    t.op.expectForm<TFormCli>("TFormCli", escolherCliente("padaria"));
    t.tecla(Qt::Key_F2);
    t.op.expectForm<TFormCli>("TFormCli", [](TFormCli& f) { tecla(f, Qt::Key_Escape); });
    t.tecla(Qt::Key_F2);
    t.op.verifyDone();
    EXPECT_EQ(t.ctx.Clicod, 0);
    for (const QString& s : {t.ctx.CliCPF, t.ctx.CliDes, t.ctx.CliFan, t.ctx.CliRua, t.ctx.CliLim})
        EXPECT_EQ(s, "NAO OBTIDO");
}

TEST(Cliente, ForaDeLivreEVendaNadaAcontece)
{
    Terminal t;
    t.iniciar();
    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.digitar("1");
    t.form.AtualizarMeuEstado(EstadoVenda::Pagamento);
    t.tecla(Qt::Key_F2);   // the script fails on any window
    t.form.AtualizarMeuEstado(EstadoVenda::Gaveta);
    t.tecla(Qt::Key_F11);
    t.tecla(Qt::Key_F3, Qt::ControlModifier);
    t.op.verifyDone();
}

// --- consumer CPF

TEST(CPF, ComClienteNaoPergunta)
{
    Terminal t;
    t.iniciar();
    t.op.expectForm<TFormCli>("TFormCli", escolherCliente("padaria"));
    t.tecla(Qt::Key_F2);
    t.op.expectMessage("Nota legal?", mrYes, tmConfirmacao);
    t.digitar("1");
    t.op.verifyDone();
    EXPECT_EQ(t.ctx.NotaLegal, "S");
    EXPECT_EQ(t.valor("select cupnotalegal from cupom").toString(), "S");
    t.tecla(Qt::Key_F9);
    t.op.verifyDone();
    EXPECT_EQ(t.valor("select cupclicnpjcpf from cupom").toString(), "98765432000198");
}

TEST(CPF, NaVendaRecusaInvalidoEGravaOValido)
{
    Terminal t;
    t.iniciar();
    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.digitar("1");
    EXPECT_EQ(t.ctx.NotaLegal, "N");
    const QString cpf = t.valor("select clicnpjcpf from cli where clicod=1").toString();
    t.op.expectInput("CPF", {InputAttempt::type("12345678900"), InputAttempt::type(cpf)},
                     "Informe o CNPJ/CPF para Nota Legal:")
        .expectMessage("CNPJ/CPF inválido.", mrOk, tmInformacao);
    const int antes = int(t.fita().size());
    t.tecla(Qt::Key_F9);
    t.op.verifyDone();
    EXPECT_EQ(t.ctx.NotaLegal, "S");
    EXPECT_EQ(t.valor("select cupclicnpjcpf from cupom").toString(), cpf);
    EXPECT_EQ(t.fita().mid(antes), (QStringList{QString(48, '-'), "CNPJ/CPF CONSUMIDOR: " + cpf, QString(48, '-')}));

    // an empty CPF is accepted and written as empty text
    t.op.expectInput("CPF", {InputAttempt::type("")});
    t.tecla(Qt::Key_F9);
    t.op.verifyDone();
    EXPECT_EQ(t.valor("select cupclicnpjcpf from cupom").toString(), "");
}

TEST(CPF, NaAberturaFicaParaOCupom)
{
    Terminal t;
    t.iniciar();
    const QString cpf = t.valor("select clicnpjcpf from cli where clicod=2").toString();
    t.op.expectMessage("Nota legal?", mrYes, tmConfirmacao).expectInput("CPF", {InputAttempt::type(cpf)});
    t.digitar("1");
    t.op.verifyDone();
    EXPECT_EQ(t.valor("select cupclicnpjcpf || '/' || cupnotalegal from cupom").toString(), cpf + "/S");
    EXPECT_TRUE(t.fita().contains("CNPJ/CPF CONSUMIDOR: " + cpf));
}

// --- price check

namespace {
struct Passo {
    const char* linha;            // typed in the price check's input line
    const char* painel;
    const char* qtde;
    const char* unit;
    const char* total;
    const char* sobra;            // what stays in the input line
};

void conferir(TFormConsultaPreco& f, const Passo& p)
{
    f.EditMens = QString::fromUtf8(p.linha);
    EXPECT_TRUE(f.FormKeyDown(Qt::Key_Return, Qt::NoModifier));
    const std::string onde = p.linha;
    EXPECT_EQ(f.Painel, QString::fromUtf8(p.painel)) << onde;
    EXPECT_EQ(f.EditQtde, QString::fromUtf8(p.qtde)) << onde;
    EXPECT_EQ(f.EditVlUnit, QString::fromUtf8(p.unit)) << onde;
    EXPECT_EQ(f.EditSubTotal, QString::fromUtf8(p.total)) << onde;
    EXPECT_EQ(f.EditMens, QString::fromUtf8(p.sobra)) << onde;
}
}  // namespace

TEST(ConsultaPreco, MostraSemVender)
{
    Terminal t;
    t.iniciar();
    // description, unit price and `qt` times the price of a product, as shown
    auto produto = [&](int procod, int qt) {
        const Variante v = t.valor("select prodes, provl, provl * :0 from pro where procod=:1 and proembcod=1",
                                   {qt, procod});
        return std::array<std::string, 3>{v[0].toString().toStdString(),
                                          FormatFloat("#,##0.00", v[1].toDecimal()).toStdString(),
                                          FormatFloat("#,##0.00", v[2].toDecimal()).toStdString()};
    };
    const auto p1 = produto(1, 1), p2 = produto(2, 3);
    t.op.expectForm<TFormConsultaPreco>("TFormConsultaPreco", [&](TFormConsultaPreco& f) {
        EXPECT_EQ(f.Painel, "");
        const Passo passos[] = {
            {"7891234000019", p1[0].c_str(), "1,000", p1[1].c_str(), p1[2].c_str(), ""},
            {"3X2", p2[0].c_str(), "3,000", p2[1].c_str(), p2[2].c_str(), ""},
            // missing product: no text, the previous description stays
            {"999999", p2[0].c_str(), "3,000", "", "", ""},
            // missing tax rule: the typed line stays
            {"289", p2[0].c_str(), "3,000", "", "", "289"},
            {"2200100012509", "CARNE BOVINA ACEM", "0,380", "32,90", "12,50", ""},
        };
        for (const Passo& p : passos) conferir(f, p);
        // Ctrl+Enter is not the price check's
        f.EditMens = "1";
        EXPECT_FALSE(f.FormKeyDown(Qt::Key_Return, Qt::ControlModifier));
        EXPECT_TRUE(f.FormKeyDown(Qt::Key_Escape, Qt::NoModifier));
        EXPECT_TRUE(f.fechado());
    });
    t.tecla(Qt::Key_F11);
    t.op.verifyDone();
    EXPECT_EQ(t.valor("select count(*) from cupom").toInt(), 0);
    EXPECT_EQ(t.form.estadoGravado(), "LIVRE");
    EXPECT_EQ(t.form.tela().MemoPainel, "CAIXA LIVRE");
}

TEST(ConsultaPreco, PesadoComBalancaDesligada)
{
    Terminal t;
    t.iniciar();
    t.sql.exec("update pdv set pdvusabalanca='S'");   // the scale never answers
    t.op.expectForm<TFormConsultaPreco>("TFormConsultaPreco", [](TFormConsultaPreco& f) {
            // "Não": the weight is typed
            // 3,495 charged as 3,50, as the sale would
            conferir(f, {"1001", "TOMATE", "0,500", "6,99", "3,50", ""});
            // any other answer tries once more, then the weight is typed; given up it is 0
            conferir(f, {"1002", "BANANA PRATA", "0,000", "5,49", "0,00", ""});
            f.fechar(mrCancel);
        })
        .expectMessage("Balança sem comunicação. Tentar novamente?", mrNo, tmConfirmacao)
        .expectInput("PESO_QTDE", {InputAttempt::type("0,5")}, "Informe o peso:")
        .expectMessage("Balança sem comunicação. Tentar novamente?", mrYes, tmConfirmacao)
        .expectInput("PESO_QTDE", {InputAttempt::escape()}, "Informe o peso:")
        .expectMessage("Tem certeza que deseja desistir da operação?", mrYes, tmConfirmacao);
    t.tecla(Qt::Key_F11);
    t.op.verifyDone();
    EXPECT_EQ(t.valor("select count(*) from item").toInt(), 0);
}
