#include "util/ui/QtOperatorPort.h"

#include "util/ui/FormInputDialog.h"
#include "util/ui/FormMens.h"
#include "util/ui/FormStatusWindow.h"

#include <QCoreApplication>

QtOperatorPort::QtOperatorPort(QWidget* parent)
    : parent_(parent)
{
}

QtOperatorPort::~QtOperatorPort() = default;

int QtOperatorPort::mensagem(const QString& texto, TTipoMensagens tipos)
{
    return TFormMens::executar(texto, tipos, parent_);
}

void QtOperatorPort::input(TFormInput& form)
{
    TFormInputDialog dlg(form, parent_);
    dlg.exec();
}

void QtOperatorPort::status(const QString& titulo, const QString& linha)
{
    if (!status_) status_ = std::make_unique<TFormStatusWindow>();
    status_->mostrar(titulo, linha);
    QCoreApplication::processEvents();
}

void QtOperatorPort::statusHide()
{
    if (status_) status_->hide();
}

void QtOperatorPort::processEvents()
{
    QCoreApplication::processEvents();
}
