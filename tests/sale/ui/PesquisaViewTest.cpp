// The search and price-check windows over the demo database: keys typed on
// the grid reach the search, the grid's column is the search column, Enter
// chooses; the price check shows what its input line reads.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "TestDb.h"
#include "core/TDM.h"
#include "sale/ConsultaPreco.h"
#include "sale/Pesquisa.h"
#include "sale/TFormPrincipal.h"
#include "sale/ui/Views.h"
#include "util/ui/QtOperatorPort.h"

class TstPesquisaView : public QObject {
    Q_OBJECT
private:
    // Runs `acao` on the window once the port has shown it.
    static void quandoAberta(const std::function<void(QWidget*)>& acao)
    {
        QTimer::singleShot(0, [acao] {
            QWidget* w = QApplication::activeModalWidget();
            QVERIFY(w);
            acao(w);
            // a check that failed half-way leaves the window open
            if (QApplication::activeModalWidget() == w) w->close();
        });
    }

private slots:
    void initTestCase() { RegistrarViewsVenda(); }

    void produtoDigitadoNaGradeEscolhido()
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
            QVERIFY(grade);
            QCOMPARE(w->findChild<QLabel*>("LabelBusca")->text(), QString("PRODUTO"));
            QCOMPARE(grade->rowCount(), TFormPesquisa::kPagina);
            QTest::keyClicks(grade, " cafe");
            // the keys typed in a row are searched once the window is idle
            QCOMPARE(w->findChild<QLineEdit*>("EditBusca")->text(), QString("CAFE"));
            QCOMPARE(grade->rowCount(), TFormPesquisa::kPagina);
            QCoreApplication::processEvents();
            QCOMPARE(w->findChild<QLineEdit*>("EditBusca")->text(), QString("CAFE"));
            QVERIFY(grade->rowCount() > 0 && grade->rowCount() < TFormPesquisa::kPagina);
            for (int l = 0; l < grade->rowCount(); ++l) QVERIFY(grade->item(l, 2)->text().contains("CAFE"));
            // another column starts the search over
            grade->setCurrentCell(1, 0);
            QCOMPARE(w->findChild<QLabel*>("LabelBusca")->text(), QString("CÓDIGO"));
            QCOMPARE(w->findChild<QLineEdit*>("EditBusca")->text(), QString());
            QCOMPARE(f.Linha, 1);
            QTest::keyClick(grade, Qt::Key_Down);
            QCOMPARE(f.Linha, 2);
            QTest::keyClick(grade, Qt::Key_Return);
        });
        porta.executar(f);
        QVERIFY(f.ProdutoSelecionado);
        QVERIFY(f.campo("prodes").toString().contains("CAFE"));
    }

    void clienteEscSai()
    {
        TestDb db(TestDb::Modelo::Demo);
        Connection c;
        db.conectar(c);
        TFormCli f(c);
        f.FormShow();
        QtOperatorPort porta;
        quandoAberta([&](QWidget* w) {
            auto* grade = w->findChild<QTableWidget*>("DBGrid1");
            QCOMPARE(grade->rowCount(), 21);
            QCOMPARE(w->findChild<QLabel*>("LabelBusca")->text(), QString("FANTASIA"));
            QTest::keyClick(grade, Qt::Key_Escape);
        });
        porta.executar(f);
        QVERIFY(!f.ClienteSelecionado);
        QCOMPARE(f.ModalResult, int(mrCancel));
    }

    void consultaPrecoMostraOProduto()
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
            QVERIFY(entrada);
            QTest::keyClicks(entrada, "2x7891234000019");
            QTest::keyClick(entrada, Qt::Key_Return);
            QCOMPARE(w->findChild<QLabel*>("MemoPainel")->text(), des);
            QCOMPARE(w->findChild<QLineEdit*>("EditQtde")->text(), QString("2,000"));
            QCOMPARE(entrada->text(), QString());
            QTest::keyClick(entrada, Qt::Key_Escape);
        });
        porta.executar(f);
        QVERIFY(f.fechado());
    }
};

QTEST_MAIN(TstPesquisaView)
#include "tst_PesquisaView.moc"
