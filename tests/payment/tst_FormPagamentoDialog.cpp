// The payment windows on screen: typing reaches the logic, keys are handed
// over before the controls see them, and the window closes with the logic.
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "Caixa.h"
#include "payment/ui/FormCobDialog.h"
#include "payment/ui/FormPagamentoDialog.h"

TEST(FormPagamentoDialog, DigitarETeclarPagaEFecha)
{
    Caixa cx("37.40");
    TFormPagamento f(cx.frm);
    FormPagamentoDialog dlg(f);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.EditRestante->text(), "37,40");
    EXPECT_EQ(dlg.EditRestante->selectedText(), "37,40");

    // Esc with nothing paid asks first; "Não" keeps the window
    cx.op.expectMessage("desistir do pagamento", mrNo, tmConfirmacao);
    QTest::keyClick(dlg.EditRestante, Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible());

    dlg.EditRestante->selectAll();
    QTest::keyClicks(dlg.EditRestante, "50,00");
    EXPECT_EQ(f.EditRestante, "50,00");
    QTest::keyClick(dlg.EditRestante, Qt::Key_F1);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), mrOk);
    EXPECT_EQ(cx.valor("select pagtroco from pag where pagcupcod = :0").toDecimal(), D("12.60"));
    cx.op.verifyDone();
}

TEST(FormCobDialog, SetasEEnterEscolhemAOpcao)
{
    QVector<OpcaoCobranca> opcoes(3);
    opcoes[0].coddes = "CHEQUE A VISTA";
    opcoes[1].coddes = "CHEQUE PRE-DATADO - 30 DIAS";
    opcoes[2].coddes = "CHEQUE PRE-DATADO - 2 PARC(30/60)";
    int atual = 0;
    TFormCob f(opcoes, atual);
    FormCobDialog dlg(f);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.windowTitle(), "Cobrança");
    EXPECT_EQ(dlg.GridCob->count(), 3);
    QTest::keyClick(dlg.GridCob, Qt::Key_Down);
    QTest::keyClick(dlg.GridCob, Qt::Key_Return);
    EXPECT_EQ(atual, 1);
    EXPECT_EQ(f.ModalResult, mrOk);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
