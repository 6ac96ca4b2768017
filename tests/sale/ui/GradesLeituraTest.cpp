// The lookup grids read whole: the description column takes the width the
// others leave and never cuts its text, amounts are right-aligned, and a
// change of window size goes to the description alone.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>
#include <functional>

#include "TestDb.h"
#include "Widgets.h"
#include "cash/TFormFechCX.h"
#include "cash/ui/FormFechCXDialog.h"
#include "core/TDM.h"
#include "db/Query.h"
#include "sale/ConsultaPreco.h"
#include "sale/Pesquisa.h"
#include "sale/TFormPrincipal.h"
#include "sale/ui/Views.h"
#include "util/ui/QtOperatorPort.h"

namespace {

const QString kLonga = QStringLiteral("ABACAXI PEROLA EM CALDA LATA 400G EMBALAGEM ECONOMICA DONA CLARA");

// Shows the window holding the grid and runs the check on it.
using Verificar = std::function<void(QWidget* janela, QTableWidget* grade)>;

struct Grade {
    const char* nome;
    int descricao;              // column holding kLonga
    QList<int> valores;         // amount columns
    std::function<void(const Verificar&)> abrir;
};

// A search window over the demo database whose description `sql` makes
// kLonga; the check runs once the port has shown it.
void abrirPesquisa(const QString& sql, bool produtos, const Verificar& v)
{
    RegistrarViewsVenda();
    TestDb db(TestDb::Modelo::Demo);
    Connection c;
    db.conectar(c);
    ExecutaQuery(c, sql, kLonga);
    TFormPro pro(c);
    TFormCli cli(c);
    TFormPesquisa& f = produtos ? static_cast<TFormPesquisa&>(pro) : cli;
    pro.Acao = "VENDA";
    f.FormShow();
    QtOperatorPort porta;
    QTimer::singleShot(0, [&] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_TRUE(w);
        auto* grade = w->findChild<QTableWidget*>("DBGrid1");
        v(w, grade);
        if (grade) QTest::keyClick(grade, Qt::Key_Escape);
        if (QApplication::activeModalWidget() == w) w->close();
    });
    porta.executar(f);
}

// The closing screen without a database, its grids filled by hand.
void abrirFechamento(const char* nome, const Verificar& v)
{
    Contexto ctx;
    TDM dm(ctx);
    TFormPrincipal principal(ctx, dm);
    TFormFechCX form(principal.caixa());
    form.GridFinalizadoras = {{"DINHEIRO - DINHEIRO", "1.234,56"}, {kLonga, "10,00"}};
    form.GridCancelamentos = {{"CUPOM", "123", "45,90"}, {"ITEM", kLonga, "3,50"}};
    form.GridDescontos = {{kLonga, "0,50"}};
    FormFechCXDialog d(form);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    v(&d, d.findChild<QTableWidget*>(nome));
}

const Grade kGrades[] = {
    {"Produtos", 2, {5},
     [](const Verificar& v) { abrirPesquisa("update pro set prodes = :0 where procod = 1", true, v); }},
    {"Clientes", 3, {},
     [](const Verificar& v) { abrirPesquisa("update cli set clides = :0 where clicod = 1", false, v); }},
    {"Finalizadoras", 0, {1}, [](const Verificar& v) { abrirFechamento("GridFinalizadoras", v); }},
    {"Cancelamentos", 1, {2}, [](const Verificar& v) { abrirFechamento("GridCancelamentos", v); }},
    {"Descontos", 0, {1}, [](const Verificar& v) { abrirFechamento("GridDescontos", v); }},
};

QList<int> larguras(const QTableWidget* g)
{
    QList<int> l;
    for (int c = 0; c < g->columnCount(); ++c) l << g->columnWidth(c);
    return l;
}

int somaOutras(const QTableWidget* g, int descricao)
{
    int s = 0;
    for (int c = 0; c < g->columnCount(); ++c)
        if (c != descricao) s += g->columnWidth(c);
    return s;
}

// the case's name in the test's output
void PrintTo(const Grade& g, std::ostream* os) { *os << g.nome; }

}  // namespace

class GradesLeitura : public ::testing::TestWithParam<Grade> {};

TEST_P(GradesLeitura, DescricaoInteiraValoresADireitaLargurasMantidas)
{
    const Grade& caso = GetParam();
    bool conferido = false;
    caso.abrir([&](QWidget* janela, QTableWidget* g) {
        ASSERT_TRUE(g);
        const int d = caso.descricao;
        int linha = -1;
        for (int l = 0; l < g->rowCount(); ++l)
            if (g->item(l, d) && g->item(l, d)->text() == kLonga) linha = l;
        ASSERT_GE(linha, 0);
        // the description shown whole, and nothing left empty beside the columns
        const int texto = g->fontMetrics().horizontalAdvance(kLonga);
        ESPERAR_TRUE(g->columnWidth(d) >= texto);
        ASSERT_GE(g->columnWidth(d), g->viewport()->width() - somaOutras(g, d));
        for (int l = 0; l < g->rowCount(); ++l)
            for (int c = 0; c < g->columnCount(); ++c) {
                SCOPED_TRACE(testing::Message() << "linha " << l << " coluna " << c);
                ASSERT_EQ(bool(g->item(l, c)->textAlignment() & Qt::AlignRight), caso.valores.contains(c));
            }

        // wider, then narrower than at first: only the description moves
        const QList<int> antes = larguras(g);
        for (int delta : {300, -500}) {
            SCOPED_TRACE(testing::Message() << "delta " << delta);
            janela->resize(janela->width() + delta, janela->height());
            QCoreApplication::processEvents();
            ESPERAR_TRUE(g->columnWidth(d) >= g->viewport()->width() - somaOutras(g, d));
            ASSERT_GE(g->columnWidth(d), texto);
            for (int c = 0; c < g->columnCount(); ++c) {
                if (c == d) continue;
                ASSERT_EQ(g->columnWidth(c), antes[c]) << "coluna " << c;
            }
        }
        conferido = true;
    });
    ASSERT_TRUE(conferido);
}

INSTANTIATE_TEST_SUITE_P(Grades, GradesLeitura, ::testing::ValuesIn(kGrades),
                         [](const auto& info) { return std::string(info.param.nome); });

// The price check has no grid: its panel wraps a long description instead of
// cutting it, and its figures are right-aligned.
TEST(ConsultaPrecoLeitura, DescricaoLongaInteiraValoresADireita)
{
    RegistrarViewsVenda();
    TestDb db(TestDb::Modelo::Demo);
    Contexto ctx;
    TDM dm(ctx);
    db.conectar(dm.FDConnection1);
    // as long as a description can be
    const QString descricao = (kLonga + " " + kLonga).left(120);
    ExecutaQuery(dm.FDConnection1, "update pro set prodes = :0 where procod = 1", descricao);
    TFormPrincipal principal(ctx, dm);
    TFormConsultaPreco f(principal);
    f.FormShow();
    QtOperatorPort porta;
    bool conferido = false;
    QTimer::singleShot(0, [&] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_TRUE(w);
        auto* entrada = w->findChild<QLineEdit*>("EditMens");
        QTest::keyClicks(entrada, "7891234000019");
        QTest::keyClick(entrada, Qt::Key_Return);
        auto* painel = w->findChild<QLabel*>("MemoPainel");
        ASSERT_EQ(painel->text(), descricao);
        ESPERAR_TRUE(painel->height() >= painel->heightForWidth(painel->width()));
        for (const char* nome : {"EditQtde", "EditVlUnit", "EditSubTotal"})
            ASSERT_TRUE(w->findChild<QLineEdit*>(nome)->alignment() & Qt::AlignRight) << nome;
        conferido = true;
        QTest::keyClick(entrada, Qt::Key_Escape);
    });
    porta.executar(f);
    ASSERT_TRUE(conferido);
}
