/*
 * Builds a message box of fixed size with a read-only text area, an icon for the kind and four
 * buttons, whose captions, positions, visibility, results and focus come from LayoutMensagem. The
 * constructor lays out the kind-0 layout; preparar then applies the text and the requested kinds,
 * and executar runs both and returns what exec returns. Every key press from the box, its text
 * area or a button goes through tecla, which answers Esc, an underlined letter or Enter. While the
 * box is shown, a one-second timer keeps asking for the window manager's attention.
 */
#include "util/ui/FormMens.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

namespace {

// An icon name the chain does not know gives a null icon, so the label shows no picture.
QIcon iconeDoTipo(const QString& nome, QStyle* estilo)
{
    QStyle::StandardPixmap p;
    if (nome == QLatin1String("exclusao")) p = QStyle::SP_TrashIcon;
    else if (nome == QLatin1String("gravacao")) p = QStyle::SP_DialogSaveButton;
    else if (nome == QLatin1String("advertencia")) p = QStyle::SP_MessageBoxWarning;
    else if (nome == QLatin1String("informacao")) p = QStyle::SP_MessageBoxInformation;
    else if (nome == QLatin1String("confirmacao")) p = QStyle::SP_MessageBoxQuestion;
    else if (nome == QLatin1String("resposta")) p = QStyle::SP_BrowserReload;
    else return QIcon();
    return estilo->standardIcon(p);
}

bool ehEnter(const QKeyEvent* e)
{
    return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
}

} // namespace

TFormMens::TFormMens(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    // The box's size comes only from the kind-0 layout; preparar moves the buttons but never
    // resizes the box.
    const MensagemLayout base = LayoutMensagem(0);
    setFixedSize(base.width, base.height);
    setWindowTitle(base.caption);

    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    Memo->setFrameShape(QFrame::NoFrame);
    Memo->setGeometry(base.textArea);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Read-only but still reachable with the keyboard, so Enter works in it.
    Memo->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    Memo->setFocusPolicy(Qt::StrongFocus);
    QPalette pal = Memo->palette();
    // The text area takes the dialog's window colour so it reads as part of the box.
    pal.setColor(QPalette::Base, palette().color(QPalette::Window));
    Memo->setPalette(pal);
    Memo->installEventFilter(this);

    Imagem = new QLabel(this);
    Imagem->setObjectName(QStringLiteral("Imagem"));
    Imagem->setGeometry(base.iconPos.x(), base.iconPos.y(), 32, 32);

    const char* nomes[4] = {"btnSim", "btnNao", "btnCancelar", "btnOK"};
    for (int i = 0; i < 4; ++i) {
        const BotaoMensagem& b = base.botoes[size_t(i)];
        auto* btn = new QPushButton(b.caption, this);
        btn->setObjectName(QLatin1String(nomes[i]));
        btn->setGeometry(b.left, b.top, b.width, b.height);
        btn->setVisible(b.visible);
        // Enter is handled here, not by QDialog's default-button logic.
        btn->setAutoDefault(false);
        btn->installEventFilter(this);
        const int resultado = b.result;
        // The result is copied for each button, so each click closes the box with that button's
        // own value.
        connect(btn, &QPushButton::clicked, this, [this, resultado] { done(resultado); });
        botoes_[i] = btn;
    }
    btnSim = botoes_[MensagemLayout::Sim];
    btnNao = botoes_[MensagemLayout::Nao];
    btnCancelar = botoes_[MensagemLayout::Cancelar];
    btnOK = botoes_[MensagemLayout::OK];

    Timer = new QTimer(this);
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, [this] { QApplication::alert(this); });

    // Kept so showEvent has a focus index even if preparar is never called.
    layout_ = base;
}

void TFormMens::preparar(const QString& texto, TTipoMensagens tipos)
{
    QString t = texto;
    // CR LF pairs go first: replacing lone CR first would turn each pair into two breaks, e.g.
    // "a\r\nb" into "a\n\nb".
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    Memo->setPlainText(t);
    Memo->setVerticalScrollBarPolicy(MensagemComRolagem(texto) ? Qt::ScrollBarAlwaysOn
                                                               : Qt::ScrollBarAlwaysOff);

    layout_ = LayoutMensagem(tipos);
    setWindowTitle(layout_.caption);
    Imagem->setPixmap(iconeDoTipo(layout_.icon, style()).pixmap(32, 32));
    for (int i = 0; i < 4; ++i) {
        const BotaoMensagem& b = layout_.botoes[size_t(i)];
        QPushButton* btn = botoes_[i];
        btn->setText(b.caption);
        btn->setGeometry(b.left, b.top, b.width, b.height);
        btn->setVisible(b.visible);
    }
}

int TFormMens::executar(const QString& texto, TTipoMensagens tipos, QWidget* parent)
{
    TFormMens f(parent);
    f.preparar(texto, tipos);
    return f.exec();
}

void TFormMens::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    // A negative index or a hidden button leaves the focus on the text area, where Enter still
    // answers.
    if (layout_.focused >= 0 && !botoes_[layout_.focused]->isHidden())
        botoes_[layout_.focused]->setFocus(Qt::OtherFocusReason);
    else
        Memo->setFocus(Qt::OtherFocusReason);
    Timer->start();
}

void TFormMens::hideEvent(QHideEvent* e)
{
    // Stopped before the hide so no alert fires while the box is gone.
    Timer->stop();
    QDialog::hideEvent(e);
}

void TFormMens::reject()
{
    // Ends with mrCancel rather than QDialog's Rejected value.
    done(mrCancel);
}

bool TFormMens::tecla(QObject* alvo, QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        done(mrCancel);
        return true;
    }
    // The underlined letter answers on its own, as on keyboard-only terminals.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if ((mods == Qt::NoModifier || mods == Qt::ShiftModifier) && e->text().size() == 1 && e->text().at(0).isLetter()) {
        const QChar letra = e->text().at(0).toUpper();
        for (QPushButton* b : botoes_) {
            const QString t = b->text();
            const qsizetype amp = t.indexOf(QLatin1Char('&'));
            // For "&Sim" the ampersand sits at 0 and S is the hot letter; hidden buttons, captions
            // without an ampersand and a trailing ampersand are skipped.
            if (b->isHidden() || amp < 0 || amp + 1 >= t.size()) continue;
            if (t.at(amp + 1).toUpper() == letra) {
                b->click();
                return true;
            }
        }
    }
    // Enter on a button clicks that very button.
    if (!ehEnter(e)) return false;
    for (QPushButton* b : botoes_) {
        if (alvo == b) {
            b->click();
            return true;
        }
    }
    // Text area (or the form itself): Sim when shown, otherwise OK.
    (btnSim->isHidden() ? btnOK : btnSim)->click();
    return true;
}

void TFormMens::keyPressEvent(QKeyEvent* e)
{
    if (!tecla(this, e)) QDialog::keyPressEvent(e);
}

bool TFormMens::eventFilter(QObject* o, QEvent* e)
{
    // Keys that tecla handles are consumed, so the child widget never sees them.
    if (e->type() == QEvent::KeyPress && tecla(o, static_cast<QKeyEvent*>(e))) return true;
    return QDialog::eventFilter(o, e);
}
