#include <gtest/gtest.h>

#include "Terminal.h"

TEST(Login, RecusasEOperadorDeOutroCaixa)
{
    Terminal t;
    // wrong password, then a supervisor as operator, then the right one
    t.op.expectForm<TFormAcesso>("TFormAcesso", [](TFormAcesso& f) {
            f.Usuario = "operador";
            f.Senha = "errada";
            f.Ok();
            EXPECT_FALSE(f.fechado());
            f.Usuario = "fiscal";
            f.Senha = "4321";
            f.Ok();
            EXPECT_FALSE(f.fechado());
            f.Usuario = "operador";
            f.Senha = "1234";
            f.Ok();
        })
        .expectMessage("Usuário ou senha inválidos!", mrOk, tmInformacao)
        .expectMessage("Acesso permitido somente para operador.", mrOk, tmInformacao);
    t.form.FormCreate();
    t.form.FormShow();
    t.form.FormActivate();
    t.op.verifyDone();
    EXPECT_EQ(t.form.tela().LabelOperad, "Operador: operador");
    EXPECT_EQ(t.form.tela().MemoPainel, "CAIXA LIVRE");

    // operator 2 while operator 1's session is open
    Contexto ctx2;
    TFormAcesso f(ctx2, t.sql, false);
    t.op.expectMessage("Caixa aberto para usuário \"operador\"!", mrOk, tmInformacao);
    f.Usuario = "operador2";
    f.Senha = "1234";
    f.Ok();
    EXPECT_EQ(ctx2.CodigoOperadLogado, 0);
    t.op.verifyDone();
}

TEST(Login, DesistirDoLoginDeixaCaixaBloqueado)
{
    Terminal t;
    t.op.expectForm<TFormAcesso>("TFormAcesso", [](TFormAcesso& f) { f.Cancelar(); })
        .expectMessage("Tem certeza que deseja desitir da operação?", mrYes, tmConfirmacao);
    t.form.FormCreate();
    t.form.FormShow();
    EXPECT_THROW(t.form.FormActivate(), EAbort);
    EXPECT_EQ(t.form.tela().MemoPainel, "ERRO - LOGIN INVÁLIDO");
    EXPECT_EQ(t.form.tela().EditMens, "F1 p/ Login");
    // F1 asks again
    t.op.expectForm<TFormAcesso>("TFormAcesso", LoginOperador());
    t.tecla(Qt::Key_F1);
    EXPECT_EQ(t.form.tela().MemoPainel, "CAIXA LIVRE");
    t.op.verifyDone();
}

TEST(CaixaLivre, SemSessaoAbertaBloqueiaAVenda)
{
    // never opened, and opened then closed
    for (const bool fechada : {false, true}) {
        SCOPED_TRACE(fechada ? "sessão fechada" : "sem sessão");
        Terminal t(fechada);
        if (fechada) t.sql.exec("update abertura set abertfimhorario = now()");
        t.iniciar();
        EXPECT_EQ(t.form.tela().MemoPainel, "CAIXA FECHADO");
        EXPECT_EQ(t.form.tela().EditMens, "CTRL+F1 P/ ABRIR CAIXA");
        EXPECT_EQ(t.form.minhamensagem, "NECESSARIO_ABRIR_CAIXA");
        // a barcode, a code, a weighed product, a scale label: no receipt opens
        for (const char* linha : {"7891234000019", "1", "0,5X1001", "2200100012509"}) {
            SCOPED_TRACE(linha);
            t.digitar(linha);
            EXPECT_EQ(t.form.tela().MemoPainel, "CAIXA FECHADO");
            EXPECT_EQ(t.form.tela().EditMens, "CTRL+F1 P/ ABRIR CAIXA");
            EXPECT_EQ(t.form.estadoGravado(), "LIVRE");
        }
        EXPECT_EQ(t.valor("select count(*) from cupom").toInt(), 0);
        EXPECT_EQ(t.valor("select count(*) from mv where mvtipo = 'VENDA'").toInt(), 0);
        t.op.verifyDone();
    }
}

// The input line against whatever is typed.
struct CasoLinha {
    const char* digitado;
    const char* painel;  // expected panel (nullptr: not checked)
    int itens;           // item rows written
    const char* qt;      // quantity of the written item (nullptr: not checked)
};
// The case's name in the test list: what is typed.
void PrintTo(const CasoLinha& c, std::ostream* os) { *os << '"' << c.digitado << '"'; }

class LinhaDeEntrada : public ::testing::TestWithParam<CasoLinha> {};

TEST_P(LinhaDeEntrada, VendeOuRecusaSemMeiaGravacao)
{
    const CasoLinha c = GetParam();
    Terminal t;
    t.iniciar();
    t.form.tela().MemoPainel = "ANTES";
    if (c.itens > 0) t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.digitar(QString::fromUtf8(c.digitado));
    t.op.verifyDone();
    if (c.painel) EXPECT_EQ(t.form.tela().MemoPainel, QString::fromUtf8(c.painel)) << c.digitado;
    EXPECT_EQ(t.valor("select count(*) from item").toInt(), c.itens) << c.digitado;
    if (c.itens == 0) {
        EXPECT_EQ(t.valor("select count(*) from cupom").toInt(), 0) << c.digitado;
        EXPECT_EQ(t.form.estadoGravado(), "LIVRE");
    } else {
        if (c.qt)
            EXPECT_EQ(t.valor("select itemqt from item order by itemcod desc limit 1").toDecimal(),
                      *Decimal::parse(c.qt))
                << c.digitado;
        EXPECT_EQ(t.form.estadoGravado(), "VENDA");
        // the line is stored in cents, and the total is its value
        const Decimal linha = t.valor("select itemvltotal from item").toDecimal();
        EXPECT_EQ(linha, linha.round(2));
        EXPECT_EQ(t.valor("select cuptotal from cupom").toDecimal(), linha);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tabela, LinhaDeEntrada,
    ::testing::Values(
        CasoLinha{"", "ANTES", 0, nullptr}, CasoLinha{"    ", "ANTES", 0, nullptr},
        CasoLinha{"abc", "PRODUTO NÃO LOCALIZADO", 0, nullptr}, CasoLinha{"X", "PRODUTO NÃO LOCALIZADO", 0, nullptr},
        CasoLinha{"XXX", "PRODUTO NÃO LOCALIZADO", 0, nullptr},
        CasoLinha{"продукт", "PRODUTO NÃO LOCALIZADO", 0, nullptr},
        CasoLinha{"9999999", "PRODUTO NÃO LOCALIZADO", 0, nullptr},
        CasoLinha{"289", "TRIBUTAÇÃO NÃO CADASTRADA", 0, nullptr},
        CasoLinha{"290", "TRIBUTAÇÃO NÃO CADASTRADA", 0, nullptr},
        CasoLinha{"287", "PRODUTO NÃO LOCALIZADO", 0, nullptr},
        CasoLinha{"3X7891234000019", nullptr, 1, "3"}, CasoLinha{"3x7891234000019", nullptr, 1, "3"},
        CasoLinha{"1.5X7891234000019", nullptr, 1, "15"}, CasoLinha{"1,5X7891234000019", nullptr, 1, "1.5"},
        // no quantity (or less) would make a line no fiscal document can carry
        CasoLinha{"0X7891234000019", "QUANTIDADE INVÁLIDA", 0, nullptr},
        CasoLinha{"-2X7891234000019", "QUANTIDADE INVÁLIDA", 0, nullptr},
        CasoLinha{"0X1", "QUANTIDADE INVÁLIDA", 0, nullptr}, CasoLinha{"1", nullptr, 1, "1"}, CasoLinha{"2X 1 ", nullptr, 1, "2"},
        CasoLinha{"99999999999999X7891234000019", "QUANTIDADE INVÁLIDA", 0, nullptr},
        CasoLinha{"99999999999999X1", "QUANTIDADE INVÁLIDA", 0, nullptr},
        CasoLinha{"99999999999999999999X1", "QUANTIDADE INVÁLIDA", 0, nullptr},
        CasoLinha{"abcX7891234000019", nullptr, 1, "1"}, CasoLinha{"2200100012509", nullptr, 1, nullptr},
        CasoLinha{"22001001A2509", "QUANTIDADE INVÁLIDA", 0, nullptr}, CasoLinha{"0,750X1001", nullptr, 1, "0.75"}));

TEST(Conexao, PerdidaNoMeioDaVendaAvisaERetomaDepois)
{
    Terminal t;
    t.iniciar();
    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.digitar("1");
    t.digitar("2");
    const int pid = PQbackendPID(t.form.DM.FDConnection1.raw());
    t.sql.exec("select pg_terminate_backend(" + QString::number(pid) + ")");

    t.form.tela().EditMens = "3";
    try {
        t.form.FormKeyDown(Qt::Key_Return, Qt::NoModifier);
        FAIL() << "the lost connection went unnoticed";
    } catch (const std::exception& e) {
        t.op.expectMessage("A conexão com o banco de dados foi perdida", mrOk, tmAdvertencia);
        t.form.tratarErro(e);
    }
    t.op.verifyDone();
    EXPECT_EQ(t.form.tela().EditMens, QString("SEM CONEXÃO COM O BANCO DE DADOS"));

    // a new start resumes the sale with the two lines written
    Contexto ctx2;
    ctx2.pastaPrograma = t.ctx.pastaPrograma;
    TDM dm2(ctx2);
    TFormPrincipal form2(ctx2, dm2);
    t.op.expectForm<TFormAcesso>("TFormAcesso", LoginOperador());
    form2.FormCreate();
    form2.FormShow();
    form2.FormActivate();
    t.op.verifyDone();
    EXPECT_EQ(form2.estadoGravado(), "VENDA");
    EXPECT_EQ(form2.tela().EditVolume, "2");
    EXPECT_EQ(t.valor("select count(*) from item").toInt(), 2);
}
