// The payment windows on screen: typing reaches the logic, keys are handed
// over before the controls see them, and the window closes with the logic.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "Caixa.h"
#include "LeituraQr.h"
#include "payment/QrCode.h"
#include "payment/ui/FormCobDialog.h"
#include "payment/ui/FormPagamentoDialog.h"
#include "payment/ui/Views.h"
#include "util/ui/QtOperatorPort.h"

TEST(FormPagamentoDialog, DigitarETeclarPagaEFecha)
{
    Caixa cx("37.40");
    TFormPagamento f(cx.frm, cx.frm.ctx, cx.frm.DM, cx.frm.passosPagamento());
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

// Settled while it opened (a PIX charge found paid): the window does not
// stay up waiting for a key.
TEST(FormPagamentoDialog, PagaAoAbrirFechaSozinha)
{
    Caixa cx("37.40");
    TFormPagamento f(cx.frm, cx.frm.ctx, cx.frm.DM, cx.frm.passosPagamento());
    f.fechar(mrOk);
    FormPagamentoDialog dlg(f);
    QTimer::singleShot(5000, &dlg, [&] { dlg.done(99); });
    EXPECT_EQ(dlg.exec(), mrOk);
}

// The QR window as a payer's phone sees it: the picture on the screen reads
// as the BR Code alone, and the copy-and-paste text is the same code.
TEST(QrCodeView, ImagemNaTelaLidaComoOBrCode)
{
    RegistrarViewQrCode();
    QtOperatorPort porta;
    ComponentePIX pix;
    pix.Recebedor.Nome = "MERCADO VELMORA";
    pix.Recebedor.Cidade = "SAO PAULO";
    const QString br = pix.GerarQRCodeDinamico("localhost:55444/qr/v2/0123456789abcdef0123456789abcdef");
    TFormQrCode f;
    f.CopiaECola = br;
    f.Matriz = MatrizQRCode(br);
    QByteArray lido;
    QString texto;
    QTimer::singleShot(0, [&] {
        f.fechar(mrCancel);   // the window goes at its next tick, after this look
        QWidget* d = QApplication::activeModalWidget();
        ASSERT_NE(d, nullptr);
        QImage img = d->findChild<QLabel*>("imgQRCode")->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
        std::vector<unsigned char> cinza;
        for (int y = 0; y < img.height(); ++y)
            cinza.insert(cinza.end(), img.constScanLine(y), img.constScanLine(y) + img.width());
        lido = LerQrCode(cinza, img.width(), img.height());
        texto = d->findChild<QTextEdit*>("RECopiaECola")->toPlainText();
    });
    porta.executar(f);
    EXPECT_EQ(lido.toStdString(), br.toStdString());
    EXPECT_EQ(ErroBrCode(lido).toStdString(), "");
    EXPECT_EQ(texto.toStdString(), br.toStdString());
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
