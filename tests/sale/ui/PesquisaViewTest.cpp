// The search and price-check windows over the demo database: keys typed on
// the grid reach the search, the grid's column is the search column, Enter
// chooses; the price check shows what its input line reads.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>

#include "TestDb.h"
#include "Widgets.h"
#include "core/TDM.h"
#include "sale/ConsultaPreco.h"
#include "sale/Pesquisa.h"
#include "sale/TFormPrincipal.h"
#include "sale/ui/Views.h"
#include "util/ui/QtOperatorPort.h"

// The sale screen's views registered with the program's port, as main() does.
class PesquisaView : public ::testing::Test {
protected:
    void SetUp() override { RegistrarViewsVenda(); }

    // Runs `acao` on the window once the port has shown it.
    static void quandoAberta(const std::function<void(QWidget*)>& acao)
    {
        QTimer::singleShot(0, [acao] {
            QWidget* w = QApplication::activeModalWidget();
            ASSERT_TRUE(w);
            acao(w);
            // a check that failed half-way leaves the window open
            if (QApplication::activeModalWidget() == w) w->close();
        });
    }
};

TEST_F(PesquisaView, ProdutoDigitadoNaGradeEscolhido)
{
    TestDb db(TestDb::Modelo::Demo);
    Connection c;
    db.conectar(c);
    TFormPro f(c);
    f.Acao = "VENDA";
    f.Caption = "PRODUTO (VENDA)";
    f.FormShow();
    QtOperatorPort porta;
    quandoAberta([&](QWidget* w) {
        auto* grade = w->findChild<QTableWidget*>("DBGrid1");
        ASSERT_TRUE(grade);
        ASSERT_EQ(w->findChild<QLabel*>("LabelBusca")->text(), QString("PRODUTO"));
        ASSERT_EQ(grade->rowCount(), TFormPesquisa::kPagina);
        QTest::keyClicks(grade, " cafe");
        // the keys typed in a row are searched once the window is idle
        ASSERT_EQ(w->findChild<QLineEdit*>("EditBusca")->text(), QString("CAFE"));
        ASSERT_EQ(grade->rowCount(), TFormPesquisa::kPagina);
        QCoreApplication::processEvents();
        ASSERT_EQ(w->findChild<QLineEdit*>("EditBusca")->text(), QString("CAFE"));
        ASSERT_TRUE(grade->rowCount() > 0 && grade->rowCount() < TFormPesquisa::kPagina);
        for (int l = 0; l < grade->rowCount(); ++l) ASSERT_TRUE(grade->item(l, 2)->text().contains("CAFE"));
        // another column starts the search over
        grade->setCurrentCell(1, 0);
        ASSERT_EQ(w->findChild<QLabel*>("LabelBusca")->text(), QString("CÓDIGO"));
        ASSERT_EQ(w->findChild<QLineEdit*>("EditBusca")->text(), QString());
        ASSERT_EQ(f.Linha, 1);
        QTest::keyClick(grade, Qt::Key_Down);
        ASSERT_EQ(f.Linha, 2);
        QTest::keyClick(grade, Qt::Key_Return);
    });
    porta.executar(f);
    ASSERT_TRUE(f.ProdutoSelecionado);
    ASSERT_TRUE(f.campo("prodes").toString().contains("CAFE"));
}

TEST_F(PesquisaView, ClienteEscSai)
{
    TestDb db(TestDb::Modelo::Demo);
    Connection c;
    db.conectar(c);
    TFormCli f(c);
    f.FormShow();
    QtOperatorPort porta;
    quandoAberta([&](QWidget* w) {
        auto* grade = w->findChild<QTableWidget*>("DBGrid1");
        ASSERT_EQ(grade->rowCount(), 21);
        ASSERT_EQ(w->findChild<QLabel*>("LabelBusca")->text(), QString("FANTASIA"));
        QTest::keyClick(grade, Qt::Key_Escape);
    });
    porta.executar(f);
    ASSERT_TRUE(!f.ClienteSelecionado);
    ASSERT_EQ(f.ModalResult, int(mrCancel));
}

TEST_F(PesquisaView, ConsultaPrecoMostraOProduto)
{
    TestDb db(TestDb::Modelo::Demo);
    Contexto ctx;
    TDM dm(ctx);
    db.conectar(dm.FDConnection1);
    TFormPrincipal principal(ctx, dm);
    TFormConsultaPreco f(principal);
    f.FormShow();
    const QString des = EncontraValor(dm.FDConnection1, "select prodes from pro where procod=1 and proembcod=1")
                            .toString();
    QtOperatorPort porta;
    quandoAberta([&](QWidget* w) {
        auto* entrada = w->findChild<QLineEdit*>("EditMens");
        ASSERT_TRUE(entrada);
        QTest::keyClicks(entrada, "2x7891234000019");
        QTest::keyClick(entrada, Qt::Key_Return);
        ASSERT_EQ(w->findChild<QLabel*>("MemoPainel")->text(), des);
        ASSERT_EQ(w->findChild<QLineEdit*>("EditQtde")->text(), QString("2,000"));
        ASSERT_EQ(entrada->text(), QString());
        QTest::keyClick(entrada, Qt::Key_Escape);
    });
    porta.executar(f);
    ASSERT_TRUE(f.fechado());
}

