#pragma once
// An operator for tests: answers the prompts from an ordered script and
// fails loudly on anything it was not told to expect.
//
//   ScriptedOperator op;
//   op.expectInput("PESO_QTDE", {InputAttempt::type("0"), InputAttempt::type("1,250")})
//     .expectMessage("Digite o valor corretamente.", mrOk, tmInformacao);
//   ScopedOperatorPort porta(op);
//   ... code under test ...
//   op.verifyDone();
//
// Steps are listed in the order the prompts open. A message raised while an
// input prompt is open (by one of its attempts) is the next step after it.
#include "util/OperatorPort.h"

#include <QString>
#include <QVariant>

#include <deque>
#include <functional>
#include <stdexcept>
#include <vector>

// A prompt the script did not expect, a script used up, or an impossible answer.
class ScriptError : public std::logic_error {
public:
    explicit ScriptError(const QString& texto) : std::logic_error(texto.toStdString()) {}
    QString texto() const { return QString::fromUtf8(what()); }
};

// One try in an input prompt: text typed and Enter, or Esc.
struct InputAttempt {
    bool esc = false;
    QString text;
    static InputAttempt type(const QString& t) { return {false, t}; }
    static InputAttempt escape() { return {true, {}}; }
};

class ScriptedOperator : public OperatorPort {
public:
    enum class Kind { Message, Input, Other, Form };

    // What was shown, in order.
    struct Prompt {
        Kind kind = Kind::Message;
        QString text;                  // message text, prompt title, or Other's text
        TTipoMensagens tipos = 0;      // messages
        QString acao;                  // input prompts; Other's kind name
        int answer = 0;                // messages: the result given
        QStringList typed;             // input prompts: each attempt ("<Esc>" for Esc)
        bool selecionou = false;       // input prompts: Selecionou when it closed
        QVariant otherAnswer;          // Other
    };
    struct StatusCall {
        bool hide = false;
        QString titulo;
        QString linha;
    };

    ScriptedOperator() = default;

    // A message whose text contains `contains` (and, when tipos != 0, whose
    // kinds are exactly tipos), answered with `answer` (6, 7, 1 or 2; it must
    // be a result the real box can give for those kinds).
    ScriptedOperator& expectMessage(const QString& contains, int answer, TTipoMensagens tipos = 0);
    // An input prompt with this Acao; the attempts are made in order until
    // the prompt closes. A title check applies when tituloContains is given.
    ScriptedOperator& expectInput(const QString& acao, std::vector<InputAttempt> attempts,
                                  const QString& tituloContains = QString());
    // Other kinds of prompt a subsystem adds to its own port (logins, choice
    // lists...): matched by kind name and text, answered with `answer`.
    ScriptedOperator& expectPrompt(const QString& kind, const QString& contains, const QVariant& answer);

    // A modal form with this name; `acao` plays the operator on its logic
    // (and must leave it closed). Prompts it raises are the next steps.
    ScriptedOperator& expectForm(const QString& nome, std::function<void(FormModal&)> acao);
    template <class F>
    ScriptedOperator& expectForm(const QString& nome, std::function<void(F&)> acao)
    {
        return expectForm(nome, std::function<void(FormModal&)>([acao](FormModal& f) { acao(dynamic_cast<F&>(f)); }));
    }

    // OperatorPort
    void executar(FormModal& form) override;
    int mensagem(const QString& texto, TTipoMensagens tipos) override;
    void input(TFormInput& form) override;
    void status(const QString& titulo, const QString& linha) override;
    void statusHide() override;
    // Non-modal forms: recorded, never scripted ("exibir <nome>", "ocultar <nome>").
    void exibir(FormModal& form) override;
    void ocultar(FormModal& form) override;

    // For ports derived from this one: answers a prompt of another kind.
    QVariant prompt(const QString& kind, const QString& text);

    bool done() const { return steps_.empty() && failures_.empty(); }
    // Throws ScriptError when steps remain or a failure happened (even one a
    // caller swallowed).
    void verifyDone() const;

    const std::vector<Prompt>& prompts() const { return prompts_; }
    const std::vector<StatusCall>& statusCalls() const { return status_; }
    // The non-modal forms on screen now, and what was done with them so far.
    const std::vector<FormModal*>& exibidas() const { return exibidas_; }
    const QStringList& janelas() const { return janelas_; }
    const QStringList& failures() const { return failures_; }
    // The prompts shown so far, one per line, for failure messages.
    QString transcript() const;

private:
    struct Step {
        Kind kind;
        QString contains;       // message text / other text / input title
        TTipoMensagens tipos = 0;
        int answer = 0;
        QString acao;           // input Acao / Other kind name
        std::vector<InputAttempt> attempts;
        QVariant otherAnswer;
        std::function<void(FormModal&)> formAcao;
        QString describe() const;
    };

    [[noreturn]] void fail(const QString& texto);
    Step next(const QString& shown);

    std::deque<Step> steps_;
    std::vector<Prompt> prompts_;
    std::vector<StatusCall> status_;
    std::vector<FormModal*> exibidas_;
    QStringList janelas_;
    QStringList failures_;
};
