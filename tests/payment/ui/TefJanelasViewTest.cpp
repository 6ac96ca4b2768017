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
