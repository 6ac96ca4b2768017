// The cash windows draw their form and hand keys to it: the menu's pages
// and function keys, the dialogs' fields, Enter and Esc.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "cash/TFormFechCX.h"
#include "cash/TFormFechCego.h"
#include "cash/TFormMenuGeral.h"
#include "cash/TFormSangria.h"
#include "cash/ui/FormFechCXDialog.h"
#include "cash/ui/FormFechCegoDialog.h"
#include "cash/ui/FormMenuGeralDialog.h"
#include "cash/ui/FormOperacaoCaixaDialog.h"
#include "sale/TFormPrincipal.h"
#include "util/ScriptedOperator.h"

class TstCashUi : public QObject {
    Q_OBJECT

    Contexto ctx;
    TDM dm{ctx};
    TFormPrincipal principal{ctx, dm};

private slots:
    void menuTemAsQuatroPaginasEAsTeclasAgemEmQualquerPagina()
    {
        ScriptedOperator op;
        ScopedOperatorPort porta(op);
        // F5 reads the unsettled balance: without a database that is an error shown to the operator
        op.expectMessage("", mrOk, tmAdvertencia);
        TFormMenuGeral menu(principal);
        menu.FormShow();
        FormMenuGeralDialog d(menu);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.size(), QSize(1023, 829));
        QCOMPARE(d.windowTitle(), QString("Menu Fiscal"));
        QCOMPARE(d.PageControl1->count(), 4);
        const QStringList paginas{"Operações de Caixa", "Exportação", "Configurações", "Administração"};
        for (int i = 0; i < 4; ++i) QCOMPARE(d.PageControl1->tabText(i), paginas[i]);
        QCOMPARE(d.PageControl1->currentIndex(), 0);
        QStringList botoes;
        for (const char* nome : {"bbAbrir", "bbSuprimento", "bbSangria", "bbAbrirGaveta", "bbFechar", "bbCadastro"})
            botoes << d.findChild<QPushButton*>(nome)->text();
        QCOMPARE(botoes, (QStringList{"Abrir Caixa (F1)", "Suprimento (F2)", "Sangria (F3)", "Abrir Gaveta (F4)",
                                      "Fechamento Caixa (F5)", "Cadastro PDV"}));

        d.PageControl1->setCurrentIndex(2);
        QCOMPARE(menu.PageControl1, 2);
        QWidget* campo = d.findChild<QWidget*>("pdvnum");
        QVERIFY(campo && !campo->isEnabled());
        QTest::keyClick(d.PageControl1->currentWidget(), Qt::Key_F5);
        QVERIFY(d.isVisible());
        QTest::keyClick(d.PageControl1->currentWidget(), Qt::Key_Escape);
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(mrCancel));
        op.verifyDone();
    }

    void dialogoDeSangriaMostraPaineisEnterAvancaEscPergunta()
    {
        ScriptedOperator op;
        ScopedOperatorPort porta(op);
        op.expectMessage("Tem certeza que deseja desistir da operação?", mrNo, tmConfirmacao)
            .expectMessage("Tem certeza que deseja desistir da operação?", mrYes, tmConfirmacao);
        TFormSangria f(principal);
        f.paineis = {{"Fundo de caixa:", "150,00"}, {"Total disponível p/ saque:", "30,00"}};
        FormOperacaoCaixaDialog d(f);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.windowTitle(), QString("Sangria"));
        QCOMPARE(d.Banner->text(), QString("SANGRIA"));
        QStringList textos;
        for (QLabel* l : d.findChildren<QLabel*>()) textos << l->text();
        QVERIFY(textos.contains("Total disponível p/ saque:"));
        QVERIFY(textos.contains("30,00"));
        QVERIFY(textos.contains(TFormSangria::kObservacao));
        QCOMPARE(d.CBFin->currentIndex(), -1);

        QCOMPARE(QApplication::focusWidget(), d.EditValor);
        QTest::keyClicks(d.EditValor, "12,5");
        QCOMPARE(f.EditValor, QString("12,5"));
        QTest::keyClick(d.EditValor, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), d.CBFin);
        d.CBFin->setCurrentIndex(1);
        QCOMPARE(f.CBFin, 1);
        QTest::keyClick(d.CBFin, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), d.EditObs);
        QTest::keyClicks(d.EditObs, "troco");
        QCOMPARE(d.EditObs->text(), QString("TROCO"));
        QCOMPARE(f.EditObs, QString("TROCO"));

        QTest::keyClick(d.EditObs, Qt::Key_Escape);
        QVERIFY(d.isVisible());
        QTest::keyClick(d.EditObs, Qt::Key_Escape);
        QVERIFY(!d.isVisible());
        QCOMPARE(f.ModalResult, int(mrCancel));
        op.verifyDone();
    }

    void fechamentoCegoTemDezCamposDeValorECancelarPergunta()
    {
        ScriptedOperator op;
        ScopedOperatorPort porta(op);
        op.expectMessage("Tem certeza que deseja desistir da operação?", mrNo, tmConfirmacao)
            .expectMessage("Tem certeza que deseja desistir da operação?", mrYes, tmConfirmacao);
        TFormFechCego form(principal);
        FormFechCegoDialog d(form);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.findChild<QLabel*>("Banner")->text(), QString("FECHAMENTO DE CAIXA"));
        QCOMPARE(d.Campos.size(), 10);
        QStringList nomes;
        for (QLineEdit* e : d.Campos) nomes << e->objectName();
        QCOMPARE(nomes, TFormFechCego::kFinalizadoras);
        d.Campos[0]->setFocus();
        QTest::keyClicks(d.Campos[0], "1a5,5x0");
        QCOMPARE(form.Valores[0], QString("15,50"));
        QTest::keyClick(d.Campos[0], Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d.Campos[1]));
        QCOMPARE(d.bbFechar->text(), QString("Fechar"));
        d.bbCancelar->click();
        QVERIFY(d.isVisible());
        QTest::keyClick(d.Campos[1], Qt::Key_Escape);
        QVERIFY(!d.isVisible());
        op.verifyDone();
    }

    void telaDeFechamentoEscondeGavetaEAcertoSemSessaoAberta()
    {
        ScriptedOperator op;
        ScopedOperatorPort porta(op);
        op.expectMessage("Tem certeza que deseja desistir da operação?", mrYes, tmConfirmacao);
        TFormFechCX form(principal);
        FormFechCXDialog d(form);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QVERIFY(d.bbImprimir->isVisible());
        QVERIFY(!d.bbAbrirGaveta->isVisible() && !d.bbAcertar->isVisible());
        QCOMPARE(d.bbAcertar->text(), QString("Acertar (F4)"));
        QCOMPARE(d.GridCancelamentos->horizontalHeaderItem(1)->text(), QString("Cupom"));
        QTest::keyClick(d.ListaAberturas, Qt::Key_Escape);
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(mrCancel));
        op.verifyDone();
    }
};

QTEST_MAIN(TstCashUi)
#include "tst_cash_ui.moc"
