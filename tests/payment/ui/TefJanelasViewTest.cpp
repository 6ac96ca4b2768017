// The card terminal's windows on screen, through the program's port: keys
// typed in the field go through the logic, and a timed message closes itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "payment/QrCode.h"
#include "payment/TefJanelas.h"
#include "payment/ui/Views.h"
#include "util/ui/QtOperatorPort.h"

TEST(TefJanelasView, CampoDeValorFormataAoDigitar)
{
    RegistrarViewsTEF();
    QtOperatorPort porta;
    TFormObtemCampo f;
    f.Titulo = "VALOR DO SAQUE\nDIGITE O VALOR";
    f.Tipo = tcoCurrency;
    QString visto;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        auto* e = d->findChild<QLineEdit*>("EditResposta");
        QTest::keyClicks(e, "12a3456");
        QTest::keyClick(e, Qt::Key_Backspace);
        visto = e->text();
        QTest::keyClick(e, Qt::Key_Return);
    });
    porta.executar(f);
    EXPECT_EQ(visto, "R$ 123,45");
    EXPECT_EQ(f.ModalResult, mrOk);
    EXPECT_EQ(f.Resposta(), "123.45");
}

TEST(TefJanelasView, MensagemComTempoFechaSozinha)
{
    RegistrarViewsTEF();
    QtOperatorPort porta;
    TFormExibeMensagem f;
    f.Mensagem = "RETIRE O CARTAO";
    f.TempoEspera = 1200;
    QString botao;
    QTimer::singleShot(0, [&] {
        auto* d = QApplication::activeModalWidget();
        ASSERT_NE(d, nullptr);
        botao = d->findChild<QPushButton*>("BtOK")->text();
    });
    QElapsedTimer t;
    t.start();
    porta.executar(f);
    EXPECT_EQ(botao, "OK (2)");
    EXPECT_EQ(f.ModalResult, mrOk);
    EXPECT_GE(t.elapsed(), 1100);
    EXPECT_LT(t.elapsed(), 5000);
}

// The card terminal's QR code: the QR window shown without a loop of its own
// (the caller goes on at once), its Esc handed to the transaction, and gone
// when taken down.
TEST(TefJanelasView, QrCodeDoCartaoSemEsperarAJanela)
{
    RegistrarViewQrCode();
    QtOperatorPort porta;
    TFormQrCode q;
    q.CopiaECola = "PIX-CARTAO-0001";
    q.Matriz = MatrizQRCode(q.CopiaECola);
    int escs = 0;
    q.aoEsc = [&] { ++escs; };
    const auto janela = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "TFormQrCode" && w->isVisible()) return w;
        return static_cast<QWidget*>(nullptr);
    };
    porta.exibir(q);   // returns: no modal loop
    QWidget* w = janela();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_EQ(escs, 1);
    EXPECT_NE(janela(), nullptr);   // Esc asks; the transaction decides
    porta.ocultar(q);
    EXPECT_EQ(janela(), nullptr);
    porta.ocultar(q);   // twice is harmless
}
