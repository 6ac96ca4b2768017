#pragma once
// The operator port of the program: Qt modal dialogs.
#include "util/OperatorPort.h"

#include <functional>
#include <map>
#include <memory>

class QDialog;
class QWidget;
class TFormStatusWindow;

class QtOperatorPort : public OperatorPort {
public:
    explicit QtOperatorPort(QWidget* parent = nullptr);
    ~QtOperatorPort() override;

    // Owner window of the dialogs (the main form once it exists).
    void setParent(QWidget* parent) { parent_ = parent; }

    int mensagem(const QString& texto, TTipoMensagens tipos) override;
    void input(TFormInput& form) override;
    // Shows the view registered for the form's name, modally.
    void executar(FormModal& form) override;

    // Each Qt view of a modal form registers how to build itself.
    using FabricaView = std::function<QDialog*(FormModal& form, QWidget* parent)>;
    static void registrarView(const QString& nomeForm, FabricaView fabrica);
    void status(const QString& titulo, const QString& linha) override;
    void statusHide() override;
    void processEvents() override;
    // Non-modal: the view registered for the form's name, shown until ocultar.
    void exibir(FormModal& form) override;
    void ocultar(FormModal& form) override;

    // The status window, once status() has created it.
    TFormStatusWindow* statusWindow() const { return status_.get(); }

private:
    QWidget* parent_;
    std::unique_ptr<TFormStatusWindow> status_;
    std::map<FormModal*, std::unique_ptr<QDialog>> exibidas_;
};
