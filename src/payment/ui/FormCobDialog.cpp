/*
 * Dialog that lists TFormCob's charge options and keeps the form's selection in step with the
 * highlighted row. Enter calls form_.Enter and then accepts the dialog. Esc or the close button
 * calls form_.Esc and then rejects it.
 */
#include "payment/ui/FormCobDialog.h"
#include "util/ui/Faixa.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

FormCobDialog::FormCobDialog(TFormCob& form, QWidget* parent) : QDialog(parent), form_(form)
{
    setObjectName(QStringLiteral("FormCob"));
    setWindowTitle(TFormCob::Caption());
    resize(480, 320);

    PanelTitulo = Faixa{.texto = TFormCob::Titulo(), .pontos = 16, .alturaMinima = 50}.criar(this);

    GridCob = new QListWidget(this);
    GridCob->setObjectName(QStringLiteral("GridCob"));
    QFont fg = GridCob->font();
    fg.setPointSize(14);
    GridCob->setFont(fg);
    for (const OpcaoCobranca& o : form_.opcoes) GridCob->addItem(o.coddes);
    // Runs before the connect below, so the starting row does not call selecionar.
    GridCob->setCurrentRow(form_.atual);
    // Enter is caught here before QListWidget or the dialog's default-button handling can use it.
    GridCob->installEventFilter(this);
    connect(GridCob, &QListWidget::currentRowChanged, this, [this](int r) {
        // currentRowChanged reports -1 when no row is current; that case is not passed to the
        // form.
        if (r >= 0) form_.selecionar(r);
    });

    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(PanelTitulo);
    l->addWidget(GridCob, 1);
    GridCob->setFocus(Qt::OtherFocusReason);
}

void FormCobDialog::reject()
{
    form_.Esc();
    QDialog::reject();
}

bool FormCobDialog::eventFilter(QObject* o, QEvent* e)
{
    if (o == GridCob && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            form_.Enter();
            accept();
            // Consumed so the key is not also processed as a dialog accept by the default
            // handling.
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}
