#pragma once
// Every question the program asks the operator goes through one port. The
// program installs a port that opens Qt modal dialogs; tests install a
// scripted operator that answers in order and fails on anything unexpected.
#include <QString>
#include <QStringList>

// Message kinds; bit values as stored by callers.
enum TTipoMensagem : unsigned {
    tmExclusao = 1,
    tmGravacao = 2,
    tmAdvertencia = 4,
    tmInformacao = 8,
    tmConfirmacao = 16,
    tmResAC = 32,
    tmResAEC = 64,
    tmErro = 128,
    // A question answered OK or Cancelar (a step the operator may go back on).
    tmOkCancelar = 256,
};
using TTipoMensagens = unsigned;

// Modal results.
enum : int { mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

class TFormInput;

// A modal window with logic of its own (logins, the payment screen, cash
// dialogs, the management menu). The subclass holds what the window does;
// the port shows it and returns once the form has closed itself.
class FormModal {
public:
    virtual ~FormModal() = default;
    // Selects the view the port shows, e.g. "TFormAcesso".
    virtual QString nomeForm() const = 0;
    int ModalResult = 0;
    bool fechado() const { return ModalResult != 0; }
    void fechar(int resultado = 1) { ModalResult = resultado; }
};

class OperatorPort {
public:
    virtual ~OperatorPort() = default;
    // Shows the message box and returns the modal result (6, 7, 1 or 2).
    virtual int mensagem(const QString& texto, TTipoMensagens tipos) = 0;
    // Runs the one-field prompt modally until it closes; the form's own
    // checks (TFormInput::enter/escape) decide when that is.
    virtual void input(TFormInput& form) = 0;
    // Runs a modal form until it closes (ModalResult set).
    virtual void executar(FormModal& form) = 0;
    // Non-modal status window: show/update and hide.
    virtual void status(const QString& titulo, const QString& linha) = 0;
    virtual void statusHide() = 0;
    // Lets the screen repaint during long operations (no-op headless).
    virtual void processEvents() {}
    // A form shown without waiting for it to close (the card terminal's QR
    // code while its library keeps working), and taken down again. The form
    // stays the caller's: ocultar before it goes away. Headless: nothing.
    virtual void exibir(FormModal& form) { (void)form; }
    virtual void ocultar(FormModal& form) { (void)form; }
};

// The port in use by this process (set by main or by a test fixture).
OperatorPort& operatorPort();
void setOperatorPort(OperatorPort* port);

// Shows a message through the process port.
int Mensagem(const QString& texto, TTipoMensagens tipos);

// The silent abort of a command: caught at the key dispatcher only.
struct EAbort {};

// The installed port, or nullptr (operatorPort() throws std::logic_error then).
OperatorPort* currentOperatorPort();

// Installs a port for a scope and puts the previous one back.
class ScopedOperatorPort {
public:
    explicit ScopedOperatorPort(OperatorPort& port) : previous_(currentOperatorPort())
    {
        setOperatorPort(&port);
    }
    ~ScopedOperatorPort() { setOperatorPort(previous_); }
    ScopedOperatorPort(const ScopedOperatorPort&) = delete;
    ScopedOperatorPort& operator=(const ScopedOperatorPort&) = delete;

private:
    OperatorPort* previous_;
};
