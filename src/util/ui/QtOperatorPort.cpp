/*
 * Implements the operator port with Qt dialogs: messages and prompts run TFormMens and
 * TFormInputDialog modally, and other forms get views built by factories registered by form name
 * in one static table shared by all ports. Non-modal views are kept per form in exibidas_ until
 * ocultar hides and destroys them; the status window is created on first use and reused.
 */
#include <QDialog>
#include <QHash>
#include <stdexcept>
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

namespace {
QHash<QString, QtOperatorPort::FabricaView>& views()
{
    static QHash<QString, QtOperatorPort::FabricaView> v;
    return v;
}
}

void QtOperatorPort::registrarView(const QString& nomeForm, FabricaView fabrica)
{
    views().insert(nomeForm, std::move(fabrica));
}

void QtOperatorPort::executar(FormModal& form)
{
    auto it = views().constFind(form.nomeForm());
    if (it == views().constEnd())
        throw std::logic_error(("Tela não disponível: " + form.nomeForm()).toStdString());
    // The dialog is deleted when this scope ends, after exec returns.
    std::unique_ptr<QDialog> d((*it)(form, parent_));
    d->exec();
    // a view closed by the window manager still leaves the form closed
    if (!form.fechado()) form.fechar(mrCancel);
}

void QtOperatorPort::exibir(FormModal& form)
{
    // operator[] adds an empty entry for a new form; it is erased again when no view is
    // registered.
    auto& d = exibidas_[&form];
    if (!d) {
        auto it = views().constFind(form.nomeForm());
        if (it == views().constEnd()) {
            exibidas_.erase(&form);
            throw std::logic_error(("Tela não disponível: " + form.nomeForm()).toStdString());
        }
        d.reset((*it)(form, parent_));
    }
    d->show();
    d->raise();
    // Pending events are run so the view appears before the caller goes on.
    QCoreApplication::processEvents();
}

void QtOperatorPort::ocultar(FormModal& form)
{
    auto it = exibidas_.find(&form);
    if (it == exibidas_.end()) return;
    it->second->hide();
    exibidas_.erase(it);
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
