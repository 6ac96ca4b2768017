/*
 * Turns key presses into the characters the key filters expect, applies a filter to a QLineEdit,
 * and attaches TCompCtrl to a control. TCompCtrl watches its own component through an event
 * filter. FocusIn and FocusOut recolour it, and KeyPress runs the filters switched on by the
 * agirComo calls, chained in the order money, number, text, letters. The filter objects are
 * children of their control, so Qt deletes them with it.
 */
#include "util/ui/CompCtrl.h"

#include "util/FiltrosTeclado.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

QChar caractereDaTecla(const QKeyEvent* k)
{
    switch (k->key()) {
    // These keys map to control codes instead of their event text; Tab, Backtab and Delete give
    // null so they pass untouched.
    case Qt::Key_Backspace: return QChar(8);
    case Qt::Key_Return:
    case Qt::Key_Enter: return QChar(13);
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete: return QChar();
    default: break;
    }
    // Shortcuts are checked before the text, so Ctrl+V reaches the filters as 22.
    if (k->matches(QKeySequence::Copy)) return QChar(3);
    if (k->matches(QKeySequence::Paste)) return QChar(22);
    if (k->matches(QKeySequence::Cut)) return QChar(24);
    if (k->matches(QKeySequence::Undo)) return QChar(26);
    const QString t = k->text();
    // DEL (127) types nothing for the filters.
    if (t.isEmpty() || t.at(0) == QChar(127)) return QChar();
    return t.at(0);
}

bool filtrarTecla(QLineEdit* edit, QKeyEvent* k, const FiltroTecla& filtro)
{
    const QChar c = caractereDaTecla(k);
    // A key that types nothing is left to the edit.
    if (c.isNull()) return false;
    const QChar r = filtro(c, edit->text());
    // The filter cancelled the key, so the event is consumed.
    if (r.isNull()) return true;
    if (r == c) return false;
    // Replaced: type the new character ourselves.
    if (r.unicode() >= 32) edit->insert(QString(r));
    return true;
}

namespace {

class FiltroTeclasObj : public QObject {
public:
    // Parented to the edit, so it is deleted with it.
    FiltroTeclasObj(QLineEdit* edit, FiltroTecla f) : QObject(edit), edit_(edit), f_(std::move(f)) {}

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == edit_ && e->type() == QEvent::KeyPress)
            return filtrarTecla(edit_, static_cast<QKeyEvent*>(e), f_);
        return false;
    }

private:
    QLineEdit* edit_;
    FiltroTecla f_;
};

} // namespace

QObject* instalarFiltroTeclas(QLineEdit* edit, FiltroTecla filtro)
{
    auto* f = new FiltroTeclasObj(edit, std::move(filtro));
    edit->installEventFilter(f);
    return f;
}

TCompCtrl::TCompCtrl(QWidget* componente)
    : QObject(componente)
    , fComponente(componente)
{
    // Only these widget types get focus colours; key filtering also needs a QLineEdit.
    serveFoco_ = qobject_cast<QLineEdit*>(componente) || qobject_cast<QComboBox*>(componente)
        || qobject_cast<QPlainTextEdit*>(componente) || qobject_cast<QTextEdit*>(componente)
        || qobject_cast<QDateTimeEdit*>(componente);
    componente->installEventFilter(this);
}

TCompCtrl* TCompCtrl::agirComoMoeda()
{
    fComoMoeda = true;
    return this;
}

TCompCtrl* TCompCtrl::agirComoNumero()
{
    fComoNumero = true;
    return this;
}

TCompCtrl* TCompCtrl::agirComoTexto()
{
    fComoTexto = true;
    return this;
}

TCompCtrl* TCompCtrl::agirComoLetras()
{
    fComoLetras = true;
    return this;
}

void TCompCtrl::colorir(const QColor& fundo, const QColor& texto, bool negrito)
{
    QPalette pal = fComponente->palette();
    // Sets both the editing and the button-like roles so one call colours every supported widget
    // type.
    for (auto papel : {QPalette::Base, QPalette::Button, QPalette::Window})
        pal.setColor(papel, fundo);
    for (auto papel : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        pal.setColor(papel, texto);
    fComponente->setPalette(pal);
    QFont f = fComponente->font();
    f.setBold(negrito);
    fComponente->setFont(f);
}

void TCompCtrl::entrar()
{
    colorir(corFoco(), Qt::white, true);
}

void TCompCtrl::sair()
{
    // A disabled single-line edit keeps the colours it has.
    if (qobject_cast<QLineEdit*>(fComponente) && !fComponente->isEnabled()) return;
    colorir(Qt::white, Qt::black, false);
}

bool TCompCtrl::teclar(QKeyEvent* k)
{
    auto* edit = qobject_cast<QLineEdit*>(fComponente);
    // Without a single-line edit or any filter switched on, the key passes through.
    if (!edit || !(fComoMoeda || fComoNumero || fComoTexto || fComoLetras)) return false;
    return filtrarTecla(edit, k, [this](QChar c, const QString& texto) {
        // Each filter receives the previous one's output, and a null stops the chain.
        if (fComoMoeda && !c.isNull()) c = OnKeyPressDoEditMoeda(c, texto, false, false);
        if (fComoNumero && !c.isNull()) c = OnKeyPressDosNumeros(c);
        if (fComoTexto && !c.isNull()) c = OnKeyPressDosTextos(c);
        if (fComoLetras && !c.isNull()) c = OnKeyPressDasLetras(c);
        return c;
    });
}

bool TCompCtrl::eventFilter(QObject* o, QEvent* e)
{
    if (o != fComponente) return false;
    switch (e->type()) {
    case QEvent::FocusIn:
        if (serveFoco_) entrar();
        break;
    case QEvent::FocusOut:
        if (serveFoco_) sair();
        break;
    case QEvent::KeyPress:
        // True keeps the key from the edit.
        return teclar(static_cast<QKeyEvent*>(e));
    default:
        break;
    }
    return false;
}
