/*
 * Shows a frameless prompt of fixed size, with a title band and one line edit, both driven by a
 * TFormInput held by reference, so the form must outlive the dialog. The field starts with
 * form_.EditInput, and the title is copied from form_.Titulo each time the dialog is shown. Enter
 * asks form_.enter to accept the text, and Esc asks form_.escape whether to close.
 */
#include "util/ui/FormInputDialog.h"
#include "util/ui/Faixa.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

TFormInputDialog::TFormInputDialog(TFormInput& form, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , form_(form)
{
    setFixedSize(636, 223);
    setObjectName(QStringLiteral("FormInput"));

    PanelTitulo = Faixa{.texto = QString(), .pontos = 16, .alturaMinima = 0, .quebrarLinhas = true}.criar(this);
    PanelTitulo->setGeometry(0, 0, 636, 90);

    EditInput = new QLineEdit(this);
    EditInput->setObjectName(QStringLiteral("EditInput"));
    EditInput->setGeometry(40, 125, 556, 50);
    QFont fe = EditInput->font();
    fe.setPointSize(20);
    EditInput->setFont(fe);
    EditInput->setText(form_.EditInput);
    EditInput->installEventFilter(this);
}

void TFormInputDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    PanelTitulo->setText(form_.Titulo);
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    EditInput->setFocus(Qt::OtherFocusReason);
}

void TFormInputDialog::reject()
{
    if (form_.escape()) QDialog::reject();
}

bool TFormInputDialog::eventFilter(QObject* o, QEvent* e)
{
    if (o == EditInput && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // A refused entry keeps the dialog open; the key is consumed either way, so no default
            // button also reacts to it.
            if (form_.enter(EditInput->text())) {
                accept();
            } else {
                if (form_.SelecionarTexto) EditInput->selectAll();
                EditInput->setFocus(Qt::OtherFocusReason);
            }
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}
