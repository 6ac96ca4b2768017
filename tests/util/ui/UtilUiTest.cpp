// The real Qt dialogs, offscreen.
#include "ScriptedOperator.h"
#include "util/FormInput.h"
#include "util/FormStatus.h"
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

#include <functional>

#include "Widgets.h"

namespace {

// Runs `acao` on the modal dialog once it is up (exec() is running).
void quandoModal(std::function<void(QWidget*)> acao)
{
    // singleShot(0) queues the lambda, so it runs inside the event loop that exec() starts. The
    // assignment inside the check keeps the modal widget it found and passes it to acao.
    QTimer::singleShot(0, [acao] {
        QWidget* w = nullptr;
        ESPERAR_TRUE_EM((w = QApplication::activeModalWidget()) != nullptr, 2000);
        acao(w);
    });
}

// Types text as key presses, non-ASCII included (QTest::keyClicks is ASCII only).
void digitar(QWidget* w, const QString& texto)
{
    // Each character goes as a press and release carrying its own text, with the key code from the
    // upper-case form. Accented letters therefore reach the widget's filters as typed text.
    for (QChar c : texto)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
}

// Key clicks reach the focused widget only in an active window, so callers assert on this result
// before sending keys.
bool mostrarAtivo(QWidget& w)
{
    w.show();
    w.activateWindow();
    return QTest::qWaitForWindowActive(&w);
}

} // namespace

// The money filter reads the system locale; the test runs in pt-BR.
TEST(UtilUi, LocalDoSistemaEmPortugues)
{
    // The money and number filters below expect a comma as the decimal point.
    ASSERT_EQ(QLocale::system().decimalPoint(), QStringLiteral(","));
}

// enter is the result expected when Return is pressed on the widget that starts focused.
struct CasoLayout {
    const char* nome;
    unsigned tipos;
    QString caption;
    QStringList botoes;   // visible buttons "objectName:caption:left", in left-to-right order
    QString foco;
    int enter;
};
// The case's name in the test list.
void PrintTo(const CasoLayout& c, std::ostream* os) { *os << c.nome; }

class LayoutDaMensagem : public testing::TestWithParam<CasoLayout> {};

// 441 is the rightmost button slot, with 312 and 183 further left; hidden buttons are absent from
// the lists. Across these tables, results are 1 for OK, 2 for Cancelar, 6 for Sim and 7 for Não.
INSTANTIATE_TEST_SUITE_P(Tipos, LayoutDaMensagem, testing::Values(
    CasoLayout{"tmExclusao", unsigned(tmExclusao), "Mensagem Confirma Exclusão",
               QStringList{"btnSim:&Sim:312", "btnNao:&Não:441"}, "btnNao", 7},
    CasoLayout{"tmGravacao", unsigned(tmGravacao), "Mensagem Confirma Gravação",
               QStringList{"btnSim:&Sim:183", "btnNao:&Não:312", "btnCancelar:&Cancelar:441"}, "btnCancelar", 2},
    CasoLayout{"tmAdvertencia", unsigned(tmAdvertencia), "Mensagem de Advertência",
               QStringList{"btnOK:&OK:441"}, "btnOK", 1},
    CasoLayout{"tmInformacao", unsigned(tmInformacao), "Mensagem de Informação",
               QStringList{"btnOK:&OK:441"}, "btnOK", 1},
    CasoLayout{"tmConfirmacao", unsigned(tmConfirmacao), "Mensagem de Confirmação",
               QStringList{"btnSim:&Sim:312", "btnNao:&Não:441"}, "btnNao", 7},
    CasoLayout{"tmResAC", unsigned(tmResAC), "Atenção",
               QStringList{"btnSim:&Alterar:312", "btnCancelar:&Cancelar:441"}, "btnCancelar", 2},
    CasoLayout{"tmResAEC", unsigned(tmResAEC), "Atenção",
               QStringList{"btnSim:&Alterar:183", "btnNao:&Excluir:312", "btnCancelar:&Cancelar:441"}, "btnSim", 6},
    // OK or Cancelar, the safe answer focused
    CasoLayout{"tmOkCancelar", unsigned(tmOkCancelar), "Mensagem de Confirmação",
               QStringList{"btnCancelar:&Cancelar:441", "btnOK:&OK:312"}, "btnCancelar", 2},
    // tmErro selects no layout: no button, Enter clicks the hidden OK.
    CasoLayout{"tmErro", unsigned(tmErro), "Mensagem", QStringList{}, "Memo", 1},
    // Several kinds apply in table order: the last one sets caption and focus.
    CasoLayout{"tmExclusao+tmInformacao", unsigned(tmExclusao | tmInformacao), "Mensagem de Informação",
               QStringList{"btnSim:&Sim:312", "btnNao:&Não:441", "btnOK:&OK:441"}, "btnOK", 1}));

TEST_P(LayoutDaMensagem, BotoesFocoEEnter)
{
    const unsigned tipos = GetParam().tipos;
    const QString caption = GetParam().caption, foco = GetParam().foco;
    const QStringList botoes = GetParam().botoes;
    const int enter = GetParam().enter;

    // preparar sets text, caption, buttons and focus before the box is shown.
    TFormMens f;
    f.preparar(QStringLiteral("Texto da mensagem"), tipos);
    ASSERT_TRUE(mostrarAtivo(f));

    // Size, text area and icon position are the same for every kind; only the buttons change.
    ASSERT_EQ(f.size(), QSize(572, 210));
    ASSERT_EQ(f.windowTitle(), caption);
    ASSERT_EQ(f.Memo->geometry(), QRect(48, 32, 505, 113));
    ASSERT_TRUE(f.Memo->isReadOnly());
    ASSERT_EQ(f.Memo->toPlainText(), QStringLiteral("Texto da mensagem"));
    ASSERT_EQ(f.Imagem->pos(), QPoint(8, 33));
    // The one-second timer runs while the box is open and must be stopped once it closes.
    ASSERT_TRUE(f.Timer->isActive());
    ASSERT_EQ(f.Timer->interval(), 1000);

    QStringList vistos;
    for (QPushButton* b : {f.btnSim, f.btnNao, f.btnCancelar, f.btnOK}) {
        ASSERT_EQ(b->size(), QSize(114, 36));
        ASSERT_EQ(b->y(), 158);
        if (b->isVisible()) vistos << QStringLiteral("%1:%2:%3").arg(b->objectName(), b->text()).arg(b->x());
    }
    ASSERT_EQ(vistos, botoes);
    ASSERT_TRUE(f.focusWidget());
    ASSERT_EQ(f.focusWidget()->objectName(), foco);

    // Return clicks the focused button, so the initial focus decides what Enter answers.
    QTest::keyClick(f.focusWidget(), Qt::Key_Return);
    ASSERT_EQ(f.result(), enter);
    ASSERT_TRUE(!f.isVisible());
    ASSERT_TRUE(!f.Timer->isActive());

    // A fresh box tests Escape, since the first one is already closed. Escape gives 2 for every
    // kind, even those without a Cancelar button.
    TFormMens g;
    g.preparar(QStringLiteral("Outra"), tipos);
    ASSERT_TRUE(mostrarAtivo(g));
    QTest::keyClick(g.focusWidget(), Qt::Key_Escape);
    ASSERT_EQ(g.result(), 2);
    ASSERT_TRUE(!g.isVisible());
}

TEST(UtilUi, GravacaoEnterNoTextoRespondeSim)
{
    TFormMens f;
    f.preparar(QStringLiteral("Gravar as alterações?"), tmGravacao);
    ASSERT_TRUE(mostrarAtivo(f));
    ASSERT_EQ(f.focusWidget(), f.btnCancelar);
    // A click on the text moves focus off Cancelar. Return typed there then answers Sim (6), not
    // the default Cancelar.
    QTest::mouseClick(f.Memo->viewport(), Qt::LeftButton);
    ASSERT_EQ(f.focusWidget(), f.Memo);
    QTest::keyClick(f.Memo, Qt::Key_Return);
    ASSERT_EQ(f.result(), 6);

    // Without Sim, Enter in the text area answers OK.
    TFormMens g;
    g.preparar(QStringLiteral("Aviso"), tmInformacao);
    ASSERT_TRUE(mostrarAtivo(g));
    // With no Sim button, keypad Enter in the text answers OK (1), just as Return would.
    g.Memo->setFocus();
    QTest::keyClick(g.Memo, Qt::Key_Enter);
    ASSERT_EQ(g.result(), 1);
}

// Qt enums are stored as ints so the brace-initialised table can hold them.
struct CasoLetra {
    const char* nome;
    int tipos;
    int tecla;
    int modificadores;
    int resultado;   // 0: the box stays open
};
void PrintTo(const CasoLetra& c, std::ostream* os) { *os << c.nome; }

class LetraSublinhada : public testing::TestWithParam<CasoLetra> {};

// Letters answer without Alt and regardless of Shift, but only for a button the kind shows: S in
// an information box does nothing.
INSTANTIATE_TEST_SUITE_P(Teclas, LetraSublinhada, testing::Values(
    CasoLetra{"S responde Sim", int(tmConfirmacao), int(Qt::Key_S), 0, 6},
    CasoLetra{"N responde Não", int(tmConfirmacao), int(Qt::Key_N), 0, 7},
    CasoLetra{"maiúscula também", int(tmConfirmacao), int(Qt::Key_S), int(Qt::ShiftModifier), 6},
    CasoLetra{"O no aviso", int(tmInformacao), int(Qt::Key_O), 0, 1},
    CasoLetra{"C na gravação", int(tmGravacao), int(Qt::Key_C), 0, 2},
    CasoLetra{"letra sem botão", int(tmConfirmacao), int(Qt::Key_X), 0, 0},
    CasoLetra{"S sem o botão Sim", int(tmInformacao), int(Qt::Key_S), 0, 0},
    CasoLetra{"Enter: o botão em foco", int(tmConfirmacao), int(Qt::Key_Return), 0, 7},
    CasoLetra{"Esc cancela", int(tmConfirmacao), int(Qt::Key_Escape), 0, 2}));

TEST_P(LetraSublinhada, RespondeSemAlt)
{
    const int tipos = GetParam().tipos, tecla = GetParam().tecla, modificadores = GetParam().modificadores,
              resultado = GetParam().resultado;
    TFormMens f;
    f.preparar(QStringLiteral("Confirma?"), TTipoMensagens(tipos));
    ASSERT_TRUE(mostrarAtivo(f));
    QTest::keyClick(f.focusWidget(), Qt::Key(tecla), Qt::KeyboardModifiers(modificadores));
    // A box that stays open has no result to check.
    if (resultado == 0) {
        ASSERT_TRUE(f.isVisible());
    } else {
        ASSERT_TRUE(!f.isVisible());
        ASSERT_EQ(f.result(), resultado);
    }
}

TEST(UtilUi, BarraDeRolagemComOitoLinhas)
{
    // Lines are split on carriage returns, and empty lines between them still count as blocks.
    // Seven lines keep the vertical bar off; eight turn it on.
    const QString sete = QStringLiteral("1\r2\r3\r4\r5\r6\r7");
    const QString oito = QStringLiteral("Erro na abertura da tabela\r\rfalha\r\rselect *\rfrom x\rwhere y\rorder by z");
    TFormMens f;
    f.preparar(sete, tmAdvertencia);
    ASSERT_EQ(f.Memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    ASSERT_EQ(f.Memo->document()->blockCount(), 7);
    // Preparing the same form again recalculates the scroll policy instead of keeping the first
    // one.
    f.preparar(oito, tmAdvertencia);
    ASSERT_EQ(f.Memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    ASSERT_EQ(f.Memo->document()->blockCount(), 8);
    ASSERT_EQ(f.Memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(UtilUi, MensagemModalPelaPorta)
{
    // With the Qt port installed, Mensagem shows a real modal box and blocks until it closes. The
    // key action must therefore be queued before the call.
    QtOperatorPort porta;
    ScopedOperatorPort instalada(porta);
    QString titulo;
    quandoModal([&titulo](QWidget* w) {
        titulo = w->windowTitle();
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
    });
    // Return answers the focused Não (7), and the captured title shows the kind reached the
    // dialog.
    ASSERT_EQ(Mensagem(QStringLiteral("Confirma o cancelamento?"), tmConfirmacao), 7);
    ASSERT_EQ(titulo, QStringLiteral("Mensagem de Confirmação"));

    quandoModal([](QWidget* w) { QTest::keyClick(w->focusWidget(), Qt::Key_Escape); });
    ASSERT_EQ(Mensagem(QStringLiteral("Excluir?"), tmExclusao), 2);
}

TEST(UtilUi, FormInputPesoQtde)
{
    // ScriptedOperator answers the messages the dialog raises, in the order listed. verifyDone at
    // the end checks that both were raised.
    ScriptedOperator op;
    op.expectMessage(QStringLiteral("Digite o valor corretamente."), mrOk, tmInformacao)
        .expectMessage(QStringLiteral("Digite o valor corretamente."), mrOk, tmInformacao);
    ScopedOperatorPort porta(op);

    TFormInput form;
    form.Titulo = QStringLiteral("Informe o peso");
    form.Acao = QStringLiteral("PESO_QTDE");
    TFormInputDialog dlg(form);
    ASSERT_TRUE(mostrarAtivo(dlg));
    ASSERT_EQ(dlg.size(), QSize(636, 223));
    ASSERT_TRUE(dlg.windowFlags() & Qt::FramelessWindowHint);
    ASSERT_EQ(dlg.PanelTitulo->text(), form.Titulo);

    // Zero is refused: the message appears and the dialog stays open. The text is selected so the
    // next typing replaces it.
    digitar(dlg.EditInput, QStringLiteral("0"));
    QTest::keyClick(dlg.EditInput, Qt::Key_Return);
    ASSERT_TRUE(dlg.isVisible());
    ASSERT_EQ(dlg.EditInput->selectedText(), QStringLiteral("0"));

    // Typing over the selection.
    digitar(dlg.EditInput, QStringLiteral("9876543"));
    QTest::keyClick(dlg.EditInput, Qt::Key_Return);
    ASSERT_TRUE(dlg.isVisible());
    // Refused the same way, with the second scripted message; the selection again covers the whole
    // text.
    ASSERT_EQ(dlg.EditInput->selectedText(), QStringLiteral("9876543"));

    // A comma-decimal value is accepted. The dialog closes as Accepted, sets Selecionou, and hands
    // back the raw typed text.
    digitar(dlg.EditInput, QStringLiteral("1,250"));
    QTest::keyClick(dlg.EditInput, Qt::Key_Return);
    ASSERT_TRUE(!dlg.isVisible());
    ASSERT_EQ(dlg.result(), int(QDialog::Accepted));
    ASSERT_TRUE(form.Selecionou);
    ASSERT_EQ(form.EditInput, QStringLiteral("1,250"));
    op.verifyDone();
}

TEST(UtilUi, FormInputEsc)
{
    ScriptedOperator op;
    const QString desistir = QStringLiteral("Tem certeza que deseja desistir da operação?");
    // The first Escape asks for confirmation, and the scripted No keeps the dialog open. The
    // second gets Yes and closes it as Rejected.
    op.expectMessage(desistir, mrNo, tmConfirmacao).expectMessage(desistir, mrYes, tmConfirmacao);
    ScopedOperatorPort porta(op);

    TFormInput form;
    form.Acao = QStringLiteral("NSU");
    TFormInputDialog dlg(form);
    ASSERT_TRUE(mostrarAtivo(dlg));
    QTest::keyClick(dlg.EditInput, Qt::Key_Escape);
    ASSERT_TRUE(dlg.isVisible());
    QTest::keyClick(dlg.EditInput, Qt::Key_Escape);
    ASSERT_TRUE(!dlg.isVisible());
    ASSERT_EQ(dlg.result(), int(QDialog::Rejected));
    ASSERT_TRUE(!form.Selecionou);
    op.verifyDone();
}

TEST(UtilUi, FormStatus)
{
    QtOperatorPort porta;
    ScopedOperatorPort instalada(porta);
    TFormStatus st;
    // TFormStatus reaches its window through the installed port. The title is fixed, and only the
    // status line carries the given text.
    st.mostrar(QStringLiteral("Enviando NFC-e"));
    TFormStatusWindow* w = porta.statusWindow();
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->isVisible());
    ASSERT_EQ(w->size(), QSize(481, 45));
    ASSERT_EQ(w->LabelTitulo->text(), QStringLiteral("Comunicando com SEFAZ"));
    ASSERT_EQ(w->LabelStatus->text(), QStringLiteral("Enviando NFC-e"));
    ASSERT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    ASSERT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    // esconder hides the window; w is still read afterwards.
    st.esconder();
    ASSERT_TRUE(!w->isVisible());
}

TEST(UtilUi, CompCtrlCores)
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
    // A new TCompCtrl keeps the widget it was given and starts with no input filter.
    ASSERT_EQ(c1->fComponente, static_cast<QWidget*>(e1));
    ASSERT_TRUE(!c1->fComoMoeda && !c1->fComoNumero && !c1->fComoTexto && !c1->fComoLetras);
    ASSERT_TRUE(mostrarAtivo(janela));

    e1->setFocus();
    // When focused, the edit gets a blue base and white bold text. On losing focus it returns to a
    // white base and normal black text.
    ESPERAR_EQ(e1->palette().color(QPalette::Base), QColor(0, 128, 192));
    ASSERT_EQ(e1->palette().color(QPalette::Text), QColor(Qt::white));
    ASSERT_TRUE(e1->font().bold());

    e2->setFocus();
    ESPERAR_EQ(e1->palette().color(QPalette::Base), QColor(Qt::white));
    ASSERT_EQ(e1->palette().color(QPalette::Text), QColor(Qt::black));
    ASSERT_TRUE(!e1->font().bold());

    cb->setFocus();
    // A combo box is highlighted through its Button colour role.
    ESPERAR_EQ(cb->palette().color(QPalette::Button), QColor(0, 128, 192));
    ASSERT_TRUE(cb->font().bold());

    // A single-line edit disabled while focused keeps its colours.
    e1->setFocus();
    ESPERAR_EQ(e1->palette().color(QPalette::Base), QColor(0, 128, 192));
    // Disabling the edit takes its focus away, yet it keeps the focused colours and bold font.
    e1->setEnabled(false);
    ESPERAR_TRUE(!e1->hasFocus());
    ASSERT_EQ(e1->palette().color(QPalette::Base), QColor(0, 128, 192));
    ASSERT_TRUE(e1->font().bold());
}

TEST(UtilUi, CompCtrlFiltros)
{
    QWidget janela;
    auto* lay = new QVBoxLayout(&janela);
    QLineEdit* e[4];
    for (auto*& x : e) lay->addWidget(x = new QLineEdit);
    // Each agirComo call returns its TCompCtrl, which allows chaining, as in the last check.
    auto* moeda = (new TCompCtrl(e[0]))->agirComoMoeda();
    ASSERT_TRUE(moeda->fComoMoeda);
    (new TCompCtrl(e[1]))->agirComoNumero();
    (new TCompCtrl(e[2]))->agirComoTexto();
    (new TCompCtrl(e[3]))->agirComoLetras();
    ASSERT_TRUE(mostrarAtivo(janela));

    // Money filter: letters and '-' are dropped, '.' becomes ',', and a second comma is refused,
    // so '12a.5,3-' gives '12,53'.
    digitar(e[0], QStringLiteral("12a.5,3-"));
    ASSERT_EQ(e[0]->text(), QStringLiteral("12,53"));
    QTest::keyClick(e[0], Qt::Key_Backspace);
    ASSERT_EQ(e[0]->text(), QStringLiteral("12,5"));

    // Number filter: '1a,2.-' gives '1,2', because the dot, turned into a second comma, is
    // refused.
    digitar(e[1], QStringLiteral("1a,2.-"));
    ASSERT_EQ(e[1]->text(), QStringLiteral("1,2"));

    // Text filter: letters are upper-cased with accents removed, apostrophe and tilde are dropped,
    // and spaces are kept.
    digitar(e[2], QStringLiteral("ação d'água~"));
    ASSERT_EQ(e[2]->text(), QStringLiteral("ACAO DAGUA"));

    // Letters filter: only plain letters pass, with their case unchanged; digits, '-', 'ç' and the
    // space are dropped.
    digitar(e[3], QStringLiteral("a1B-ç z"));
    ASSERT_EQ(e[3]->text(), QStringLiteral("aBz"));
    // Keys that type nothing still work.
    QTest::keyClick(e[3], Qt::Key_Home);
    // Home and Delete type nothing and still work, so the first letter, 'a', is deleted.
    QTest::keyClick(e[3], Qt::Key_Delete);
    ASSERT_EQ(e[3]->text(), QStringLiteral("Bz"));

    // Several flags apply in order: money then number ("." becomes "," first).
    QLineEdit duplo;
    (new TCompCtrl(&duplo))->agirComoMoeda()->agirComoNumero();
    // The money filter turns '.' into ',', which the number filter then accepts, giving '3,5'.
    digitar(&duplo, QStringLiteral("3.5"));
    ASSERT_EQ(duplo.text(), QStringLiteral("3,5"));
}
