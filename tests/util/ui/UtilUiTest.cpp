// The real Qt dialogs, offscreen.
#include "util/FormInput.h"
#include "util/FormStatus.h"
#include "util/ScriptedOperator.h"
#include "util/ui/CompCtrl.h"
#include "util/ui/FormInputDialog.h"
#include "util/ui/FormMens.h"
#include "util/ui/FormStatusWindow.h"
#include "util/ui/QtOperatorPort.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>

namespace {

// Runs `acao` on the modal dialog once it is up (exec() is running).
void quandoModal(std::function<void(QWidget*)> acao)
{
    QTimer::singleShot(0, [acao] {
        QWidget* w = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((w = QApplication::activeModalWidget()) != nullptr, 2000);
        acao(w);
    });
}

// Types text as key presses, non-ASCII included (QTest::keyClicks is ASCII only).
void digitar(QWidget* w, const QString& texto)
{
    for (QChar c : texto)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
}

bool mostrarAtivo(QWidget& w)
{
    w.show();
    w.activateWindow();
    return QTest::qWaitForWindowActive(&w);
}

} // namespace

class TstUtilUi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The money filter reads the system locale; the test runs in pt-BR.
        QCOMPARE(QLocale::system().decimalPoint(), QStringLiteral(","));
    }

    void layoutDaMensagem_data();
    void layoutDaMensagem();
    void gravacaoEnterNoTextoRespondeSim();
    void letraSublinhadaRespondeSemAlt_data();
    void letraSublinhadaRespondeSemAlt();
    void barraDeRolagemComOitoLinhas();
    void mensagemModalPelaPorta();
    void formInputPesoQtde();
    void formInputEsc();
    void formStatus();
    void compCtrlCores();
    void compCtrlFiltros();
};

void TstUtilUi::layoutDaMensagem_data()
{
    QTest::addColumn<unsigned>("tipos");
    QTest::addColumn<QString>("caption");
    // visible buttons "objectName:caption:left", in left-to-right order
    QTest::addColumn<QStringList>("botoes");
    QTest::addColumn<QString>("foco");
    QTest::addColumn<int>("enter");

    QTest::newRow("tmExclusao") << unsigned(tmExclusao) << "Mensagem Confirma Exclusão"
        << QStringList{"btnSim:&Sim:312", "btnNao:&Não:441"} << "btnNao" << 7;
    QTest::newRow("tmGravacao") << unsigned(tmGravacao) << "Mensagem Confirma Gravação"
        << QStringList{"btnSim:&Sim:183", "btnNao:&Não:312", "btnCancelar:&Cancelar:441"} << "btnCancelar" << 2;
    QTest::newRow("tmAdvertencia") << unsigned(tmAdvertencia) << "Mensagem de Advertência"
        << QStringList{"btnOK:&OK:441"} << "btnOK" << 1;
    QTest::newRow("tmInformacao") << unsigned(tmInformacao) << "Mensagem de Informação"
        << QStringList{"btnOK:&OK:441"} << "btnOK" << 1;
    QTest::newRow("tmConfirmacao") << unsigned(tmConfirmacao) << "Mensagem de Confirmação"
        << QStringList{"btnSim:&Sim:312", "btnNao:&Não:441"} << "btnNao" << 7;
    QTest::newRow("tmResAC") << unsigned(tmResAC) << "Atenção"
        << QStringList{"btnSim:&Alterar:312", "btnCancelar:&Cancelar:441"} << "btnCancelar" << 2;
    QTest::newRow("tmResAEC") << unsigned(tmResAEC) << "Atenção"
        << QStringList{"btnSim:&Alterar:183", "btnNao:&Excluir:312", "btnCancelar:&Cancelar:441"} << "btnSim" << 6;
    // tmErro selects no layout: no button, Enter clicks the hidden OK.
    QTest::newRow("tmErro") << unsigned(tmErro) << "Mensagem" << QStringList{} << "Memo" << 1;
    // Several kinds apply in table order: the last one sets caption and focus.
    QTest::newRow("tmExclusao+tmInformacao") << unsigned(tmExclusao | tmInformacao) << "Mensagem de Informação"
        << QStringList{"btnSim:&Sim:312", "btnNao:&Não:441", "btnOK:&OK:441"} << "btnOK" << 1;
}

void TstUtilUi::layoutDaMensagem()
{
    QFETCH(unsigned, tipos);
    QFETCH(QString, caption);
    QFETCH(QStringList, botoes);
    QFETCH(QString, foco);
    QFETCH(int, enter);

    TFormMens f;
    f.preparar(QStringLiteral("Texto da mensagem"), tipos);
    QVERIFY(mostrarAtivo(f));

    QCOMPARE(f.size(), QSize(572, 210));
    QCOMPARE(f.windowTitle(), caption);
    QCOMPARE(f.Memo->geometry(), QRect(48, 32, 505, 113));
    QVERIFY(f.Memo->isReadOnly());
    QCOMPARE(f.Memo->toPlainText(), QStringLiteral("Texto da mensagem"));
    QCOMPARE(f.Imagem->pos(), QPoint(8, 33));
    QVERIFY(f.Timer->isActive());
    QCOMPARE(f.Timer->interval(), 1000);

    QStringList vistos;
    for (QPushButton* b : {f.btnSim, f.btnNao, f.btnCancelar, f.btnOK}) {
        QCOMPARE(b->size(), QSize(114, 36));
        QCOMPARE(b->y(), 158);
        if (b->isVisible()) vistos << QStringLiteral("%1:%2:%3").arg(b->objectName(), b->text()).arg(b->x());
    }
    QCOMPARE(vistos, botoes);
    QVERIFY(f.focusWidget());
    QCOMPARE(f.focusWidget()->objectName(), foco);

    QTest::keyClick(f.focusWidget(), Qt::Key_Return);
    QCOMPARE(f.result(), enter);
    QVERIFY(!f.isVisible());
    QVERIFY(!f.Timer->isActive());

    TFormMens g;
    g.preparar(QStringLiteral("Outra"), tipos);
    QVERIFY(mostrarAtivo(g));
    QTest::keyClick(g.focusWidget(), Qt::Key_Escape);
    QCOMPARE(g.result(), 2);
    QVERIFY(!g.isVisible());
}

void TstUtilUi::gravacaoEnterNoTextoRespondeSim()
{
    TFormMens f;
    f.preparar(QStringLiteral("Gravar as alterações?"), tmGravacao);
    QVERIFY(mostrarAtivo(f));
    QCOMPARE(f.focusWidget(), f.btnCancelar);
    QTest::mouseClick(f.Memo->viewport(), Qt::LeftButton);
    QCOMPARE(f.focusWidget(), f.Memo);
    QTest::keyClick(f.Memo, Qt::Key_Return);
    QCOMPARE(f.result(), 6);

    // Without Sim, Enter in the text area answers OK.
    TFormMens g;
    g.preparar(QStringLiteral("Aviso"), tmInformacao);
    QVERIFY(mostrarAtivo(g));
    g.Memo->setFocus();
    QTest::keyClick(g.Memo, Qt::Key_Enter);
    QCOMPARE(g.result(), 1);
}

void TstUtilUi::letraSublinhadaRespondeSemAlt_data()
{
    QTest::addColumn<int>("tipos");
    QTest::addColumn<int>("tecla");
    QTest::addColumn<int>("modificadores");
    QTest::addColumn<int>("resultado");   // 0: the box stays open
    QTest::newRow("S responde Sim") << int(tmConfirmacao) << int(Qt::Key_S) << 0 << 6;
    QTest::newRow("N responde Não") << int(tmConfirmacao) << int(Qt::Key_N) << 0 << 7;
    QTest::newRow("maiúscula também") << int(tmConfirmacao) << int(Qt::Key_S) << int(Qt::ShiftModifier) << 6;
    QTest::newRow("O no aviso") << int(tmInformacao) << int(Qt::Key_O) << 0 << 1;
    QTest::newRow("C na gravação") << int(tmGravacao) << int(Qt::Key_C) << 0 << 2;
    QTest::newRow("letra sem botão") << int(tmConfirmacao) << int(Qt::Key_X) << 0 << 0;
    QTest::newRow("S sem o botão Sim") << int(tmInformacao) << int(Qt::Key_S) << 0 << 0;
    QTest::newRow("Enter: o botão em foco") << int(tmConfirmacao) << int(Qt::Key_Return) << 0 << 7;
    QTest::newRow("Esc cancela") << int(tmConfirmacao) << int(Qt::Key_Escape) << 0 << 2;
}

void TstUtilUi::letraSublinhadaRespondeSemAlt()
{
    QFETCH(int, tipos);
    QFETCH(int, tecla);
    QFETCH(int, modificadores);
    QFETCH(int, resultado);
    TFormMens f;
    f.preparar(QStringLiteral("Confirma?"), TTipoMensagens(tipos));
    QVERIFY(mostrarAtivo(f));
    QTest::keyClick(f.focusWidget(), Qt::Key(tecla), Qt::KeyboardModifiers(modificadores));
    if (resultado == 0) {
        QVERIFY(f.isVisible());
    } else {
        QVERIFY(!f.isVisible());
        QCOMPARE(f.result(), resultado);
    }
}

void TstUtilUi::barraDeRolagemComOitoLinhas()
{
    const QString sete = QStringLiteral("1\r2\r3\r4\r5\r6\r7");
    const QString oito = QStringLiteral("Erro na abertura da tabela\r\rfalha\r\rselect *\rfrom x\rwhere y\rorder by z");
    TFormMens f;
    f.preparar(sete, tmAdvertencia);
    QCOMPARE(f.Memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(f.Memo->document()->blockCount(), 7);
    f.preparar(oito, tmAdvertencia);
    QCOMPARE(f.Memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(f.Memo->document()->blockCount(), 8);
    QCOMPARE(f.Memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

void TstUtilUi::mensagemModalPelaPorta()
{
    QtOperatorPort porta;
    ScopedOperatorPort instalada(porta);
    QString titulo;
    quandoModal([&titulo](QWidget* w) {
        titulo = w->windowTitle();
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
    });
    QCOMPARE(Mensagem(QStringLiteral("Confirma o cancelamento?"), tmConfirmacao), 7);
    QCOMPARE(titulo, QStringLiteral("Mensagem de Confirmação"));

    quandoModal([](QWidget* w) { QTest::keyClick(w->focusWidget(), Qt::Key_Escape); });
    QCOMPARE(Mensagem(QStringLiteral("Excluir?"), tmExclusao), 2);
}

void TstUtilUi::formInputPesoQtde()
{
    ScriptedOperator op;
    op.expectMessage(QStringLiteral("Digite o valor corretamente."), mrOk, tmInformacao)
        .expectMessage(QStringLiteral("Digite o valor corretamente."), mrOk, tmInformacao);
    ScopedOperatorPort porta(op);

    TFormInput form;
    form.Titulo = QStringLiteral("Informe o peso");
    form.Acao = QStringLiteral("PESO_QTDE");
    TFormInputDialog dlg(form);
    QVERIFY(mostrarAtivo(dlg));
    QCOMPARE(dlg.size(), QSize(636, 223));
    QVERIFY(dlg.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(dlg.PanelTitulo->text(), form.Titulo);

    digitar(dlg.EditInput, QStringLiteral("0"));
    QTest::keyClick(dlg.EditInput, Qt::Key_Return);
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.EditInput->selectedText(), QStringLiteral("0"));

    // Typing over the selection.
    digitar(dlg.EditInput, QStringLiteral("9876543"));
    QTest::keyClick(dlg.EditInput, Qt::Key_Return);
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.EditInput->selectedText(), QStringLiteral("9876543"));

    digitar(dlg.EditInput, QStringLiteral("1,250"));
    QTest::keyClick(dlg.EditInput, Qt::Key_Return);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QVERIFY(form.Selecionou);
    QCOMPARE(form.EditInput, QStringLiteral("1,250"));
    op.verifyDone();
}

void TstUtilUi::formInputEsc()
{
    ScriptedOperator op;
    const QString desistir = QStringLiteral("Tem certeza que deseja desistir da operação?");
    op.expectMessage(desistir, mrNo, tmConfirmacao).expectMessage(desistir, mrYes, tmConfirmacao);
    ScopedOperatorPort porta(op);

    TFormInput form;
    form.Acao = QStringLiteral("NSU");
    TFormInputDialog dlg(form);
    QVERIFY(mostrarAtivo(dlg));
    QTest::keyClick(dlg.EditInput, Qt::Key_Escape);
    QVERIFY(dlg.isVisible());
    QTest::keyClick(dlg.EditInput, Qt::Key_Escape);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QVERIFY(!form.Selecionou);
    op.verifyDone();
}

void TstUtilUi::formStatus()
{
    QtOperatorPort porta;
    ScopedOperatorPort instalada(porta);
    TFormStatus st;
    st.mostrar(QStringLiteral("Enviando NFC-e"));
    TFormStatusWindow* w = porta.statusWindow();
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QCOMPARE(w->size(), QSize(481, 45));
    QCOMPARE(w->LabelTitulo->text(), QStringLiteral("Comunicando com SEFAZ"));
    QCOMPARE(w->LabelStatus->text(), QStringLiteral("Enviando NFC-e"));
    QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
    st.esconder();
    QVERIFY(!w->isVisible());
}

void TstUtilUi::compCtrlCores()
{
    QWidget janela;
    auto* lay = new QVBoxLayout(&janela);
    auto* e1 = new QLineEdit;
    auto* e2 = new QLineEdit;
    auto* cb = new QComboBox;
    cb->addItems({"A", "B"});
    lay->addWidget(e1);
    lay->addWidget(e2);
    lay->addWidget(cb);
    auto* c1 = new TCompCtrl(e1);
    new TCompCtrl(cb);
    QCOMPARE(c1->fComponente, static_cast<QWidget*>(e1));
    QVERIFY(!c1->fComoMoeda && !c1->fComoNumero && !c1->fComoTexto && !c1->fComoLetras);
    QVERIFY(mostrarAtivo(janela));

    e1->setFocus();
    QTRY_COMPARE(e1->palette().color(QPalette::Base), QColor(0, 128, 192));
    QCOMPARE(e1->palette().color(QPalette::Text), QColor(Qt::white));
    QVERIFY(e1->font().bold());

    e2->setFocus();
    QTRY_COMPARE(e1->palette().color(QPalette::Base), QColor(Qt::white));
    QCOMPARE(e1->palette().color(QPalette::Text), QColor(Qt::black));
    QVERIFY(!e1->font().bold());

    cb->setFocus();
    QTRY_COMPARE(cb->palette().color(QPalette::Button), QColor(0, 128, 192));
    QVERIFY(cb->font().bold());

    // A single-line edit disabled while focused keeps its colours.
    e1->setFocus();
    QTRY_COMPARE(e1->palette().color(QPalette::Base), QColor(0, 128, 192));
    e1->setEnabled(false);
    QTRY_VERIFY(!e1->hasFocus());
    QCOMPARE(e1->palette().color(QPalette::Base), QColor(0, 128, 192));
    QVERIFY(e1->font().bold());
}

void TstUtilUi::compCtrlFiltros()
{
    QWidget janela;
    auto* lay = new QVBoxLayout(&janela);
    QLineEdit* e[4];
    for (auto*& x : e) lay->addWidget(x = new QLineEdit);
    auto* moeda = (new TCompCtrl(e[0]))->agirComoMoeda();
    QVERIFY(moeda->fComoMoeda);
    (new TCompCtrl(e[1]))->agirComoNumero();
    (new TCompCtrl(e[2]))->agirComoTexto();
    (new TCompCtrl(e[3]))->agirComoLetras();
    QVERIFY(mostrarAtivo(janela));

    digitar(e[0], QStringLiteral("12a.5,3-"));
    QCOMPARE(e[0]->text(), QStringLiteral("12,53"));
    QTest::keyClick(e[0], Qt::Key_Backspace);
    QCOMPARE(e[0]->text(), QStringLiteral("12,5"));

    digitar(e[1], QStringLiteral("1a,2.-"));
    QCOMPARE(e[1]->text(), QStringLiteral("1,2"));

    digitar(e[2], QStringLiteral("ação d'água~"));
    QCOMPARE(e[2]->text(), QStringLiteral("ACAO DAGUA"));

    digitar(e[3], QStringLiteral("a1B-ç z"));
    QCOMPARE(e[3]->text(), QStringLiteral("aBz"));
    // Keys that type nothing still work.
    QTest::keyClick(e[3], Qt::Key_Home);
    QTest::keyClick(e[3], Qt::Key_Delete);
    QCOMPARE(e[3]->text(), QStringLiteral("Bz"));

    // Several flags apply in order: money then number ("." becomes "," first).
    QLineEdit duplo;
    (new TCompCtrl(&duplo))->agirComoMoeda()->agirComoNumero();
    digitar(&duplo, QStringLiteral("3.5"));
    QCOMPARE(duplo.text(), QStringLiteral("3,5"));
}

QTEST_MAIN(TstUtilUi)
#include "tst_util_ui.moc"
