#pragma once
// An operator who finishes whatever the terminal asks, the way a careful one
// would after a crash or an error: the demo logins, Yes to confirmations (No
// to one asked a third time), the rest of a payment in cash, Esc on anything
// else. Every message is kept, so a test can tell the operator was told what
// happened. A form can be played differently by naming it in `formularios`,
// an input prompt by its Acao in `entradas`.
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

#include "util/OperatorPort.h"

class TFormPrincipal;

class OperadorAutomatico : public OperatorPort {
public:
    QStringList mensagens;   // every message shown, in order
    QStringList formsAbertos;   // every form shown, by name
    std::map<QString, std::function<void(FormModal&)>> formularios;
    std::map<QString, QString> entradas;
    int respostaConfirmacao = mrYes;

    int mensagem(const QString& texto, TTipoMensagens tipos) override;
    void input(TFormInput& form) override;
    void executar(FormModal& form) override;
    void status(const QString&, const QString&) override {}
    void statusHide() override {}

    // The operator port as installed in this process is one of these.
    static OperadorAutomatico* atual();
};

// What a start-up left is finished the way the automatic operator (the port
// in use) does it: the receipt recovered paid in cash (or cancelled when
// nothing is left on it), the drawer and the document of a closed sale; then
// the contingency backlog goes out and, with `fecharCaixa`, the day ends with
// the closing screen. Errors reach the operator as the program shows them.
void ConcluirRetomada(TFormPrincipal& form, bool fecharCaixa);
