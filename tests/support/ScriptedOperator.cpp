#include "ScriptedOperator.h"

#include "util/FormInput.h"
#include "util/MensagemLayout.h"

#include <algorithm>

namespace {

QString nomeTipos(TTipoMensagens t)
{
    static const char* nomes[] = {"tmExclusao", "tmGravacao", "tmAdvertencia", "tmInformacao",
                                  "tmConfirmacao", "tmResAC", "tmResAEC", "tmErro", "tmOkCancelar"};
    QStringList r;
    for (int i = 0; i < 9; ++i)
        if (t & (1u << i)) r << QLatin1String(nomes[i]);
    return r.isEmpty() ? QStringLiteral("[]") : r.join(QLatin1Char('+'));
}

} // namespace

QString ScriptedOperator::Step::describe() const
{
    switch (kind) {
    case Kind::Message:
        return QStringLiteral("mensagem contendo \"%1\"%2").arg(contains,
            tipos ? QStringLiteral(" (%1)").arg(nomeTipos(tipos)) : QString());
    case Kind::Input:
        return QStringLiteral("input Acao \"%1\"").arg(acao);
    case Kind::Other:
        return QStringLiteral("%1 contendo \"%2\"").arg(acao, contains);
    case Kind::Form:
        return QStringLiteral("formulário %1").arg(acao);
    }
    return {};
}

ScriptedOperator& ScriptedOperator::expectMessage(const QString& contains, int answer, TTipoMensagens tipos)
{
    Step s{Kind::Message, contains, tipos, answer, {}, {}, {}};
    steps_.push_back(std::move(s));
    return *this;
}

ScriptedOperator& ScriptedOperator::expectInput(const QString& acao, std::vector<InputAttempt> attempts,
                                                const QString& tituloContains)
{
    Step s{Kind::Input, tituloContains, 0, 0, acao, std::move(attempts), {}};
    steps_.push_back(std::move(s));
    return *this;
}

ScriptedOperator& ScriptedOperator::expectPrompt(const QString& kind, const QString& contains,
                                                 const QVariant& answer)
{
    Step s{Kind::Other, contains, 0, 0, kind, {}, answer};
    steps_.push_back(std::move(s));
    return *this;
}

void ScriptedOperator::fail(const QString& texto)
{
    const QString msg = texto + QStringLiteral("\nPrompts até aqui:\n") + transcript();
    failures_ << msg;
    throw ScriptError(msg);
}

ScriptedOperator::Step ScriptedOperator::next(const QString& shown)
{
    if (steps_.empty()) fail(QStringLiteral("Prompt inesperado (roteiro esgotado): ") + shown);
    Step s = std::move(steps_.front());
    steps_.pop_front();
    return s;
}

int ScriptedOperator::mensagem(const QString& texto, TTipoMensagens tipos)
{
    Prompt p;
    p.kind = Kind::Message;
    p.text = texto;
    p.tipos = tipos;
    const QString shown = QStringLiteral("mensagem \"%1\" (%2)").arg(texto, nomeTipos(tipos));
    prompts_.push_back(p);
    Step s = next(shown);
    if (s.kind != Kind::Message || !texto.contains(s.contains) || (s.tipos && s.tipos != tipos))
        fail(QStringLiteral("Prompt inesperado: %1; o roteiro esperava %2").arg(shown, s.describe()));
    const auto possiveis = LayoutMensagem(tipos).possibleResults();
    if (std::find(possiveis.begin(), possiveis.end(), s.answer) == possiveis.end())
        fail(QStringLiteral("Resposta %1 impossível para %2").arg(s.answer).arg(shown));
    prompts_.back().answer = s.answer;
    return s.answer;
}

void ScriptedOperator::input(TFormInput& form)
{
    Prompt p;
    p.kind = Kind::Input;
    p.text = form.Titulo;
    p.acao = form.Acao;
    const QString shown = QStringLiteral("input \"%1\" Acao \"%2\"").arg(form.Titulo, form.Acao);
    prompts_.push_back(p);
    const size_t indice = prompts_.size() - 1;
    Step s = next(shown);
    if (s.kind != Kind::Input || s.acao != form.Acao || !form.Titulo.contains(s.contains))
        fail(QStringLiteral("Prompt inesperado: %1; o roteiro esperava %2").arg(shown, s.describe()));

    bool fechou = false;
    for (const InputAttempt& a : s.attempts) {
        if (fechou)
            fail(QStringLiteral("O prompt %1 fechou antes da tentativa \"%2\"")
                     .arg(shown, a.esc ? QStringLiteral("<Esc>") : a.text));
        prompts_[indice].typed << (a.esc ? QStringLiteral("<Esc>") : a.text);
        fechou = a.esc ? form.escape() : form.enter(a.text);
    }
    if (!fechou) fail(QStringLiteral("O prompt %1 continua aberto após as tentativas do roteiro").arg(shown));
    prompts_[indice].selecionou = form.Selecionou;
}

QVariant ScriptedOperator::prompt(const QString& kind, const QString& text)
{
    Prompt p;
    p.kind = Kind::Other;
    p.text = text;
    p.acao = kind;
    const QString shown = QStringLiteral("%1 \"%2\"").arg(kind, text);
    prompts_.push_back(p);
    Step s = next(shown);
    if (s.kind != Kind::Other || s.acao != kind || !text.contains(s.contains))
        fail(QStringLiteral("Prompt inesperado: %1; o roteiro esperava %2").arg(shown, s.describe()));
    prompts_.back().otherAnswer = s.otherAnswer;
    return s.otherAnswer;
}

ScriptedOperator& ScriptedOperator::expectForm(const QString& nome, std::function<void(FormModal&)> acao)
{
    Step s{Kind::Form, {}, 0, 0, nome, {}, {}};
    s.formAcao = std::move(acao);
    steps_.push_back(std::move(s));
    return *this;
}

void ScriptedOperator::executar(FormModal& form)
{
    Prompt p;
    p.kind = Kind::Form;
    p.acao = form.nomeForm();
    const QString shown = QStringLiteral("formulário %1").arg(p.acao);
    prompts_.push_back(p);
    const size_t indice = prompts_.size() - 1;
    Step s = next(shown);
    if (s.kind != Kind::Form || s.acao != p.acao)
        fail(QStringLiteral("Prompt inesperado: %1; o roteiro esperava %2").arg(shown, s.describe()));
    if (s.formAcao) s.formAcao(form);
    if (!form.fechado()) fail(QStringLiteral("O %1 continua aberto após o roteiro").arg(shown));
    prompts_[indice].answer = form.ModalResult;
}

void ScriptedOperator::status(const QString& titulo, const QString& linha)
{
    status_.push_back({false, titulo, linha});
}

void ScriptedOperator::exibir(FormModal& form)
{
    janelas_ << "exibir " + form.nomeForm();
    if (std::find(exibidas_.begin(), exibidas_.end(), &form) == exibidas_.end()) exibidas_.push_back(&form);
}

void ScriptedOperator::ocultar(FormModal& form)
{
    const auto it = std::find(exibidas_.begin(), exibidas_.end(), &form);
    if (it == exibidas_.end()) return;
    janelas_ << "ocultar " + form.nomeForm();
    exibidas_.erase(it);
}

void ScriptedOperator::statusHide()
{
    status_.push_back({true, {}, {}});
}

void ScriptedOperator::verifyDone() const
{
    if (!failures_.isEmpty()) throw ScriptError(failures_.first());
    if (!steps_.empty()) {
        QStringList faltam;
        for (const Step& s : steps_) faltam << s.describe();
        throw ScriptError(QStringLiteral("Roteiro não usado até o fim; faltam:\n  ") + faltam.join(QStringLiteral("\n  "))
                          + QStringLiteral("\nPrompts mostrados:\n") + transcript());
    }
}

QString ScriptedOperator::transcript() const
{
    QStringList linhas;
    for (const Prompt& p : prompts_) {
        switch (p.kind) {
        case Kind::Message:
            linhas << QStringLiteral("  mensagem \"%1\" (%2) -> %3").arg(p.text, nomeTipos(p.tipos)).arg(p.answer);
            break;
        case Kind::Input:
            linhas << QStringLiteral("  input \"%1\" Acao \"%2\" digitado [%3]")
                          .arg(p.text, p.acao, p.typed.join(QStringLiteral(", ")));
            break;
        case Kind::Other:
            linhas << QStringLiteral("  %1 \"%2\" -> %3").arg(p.acao, p.text, p.otherAnswer.toString());
            break;
        case Kind::Form:
            linhas << QStringLiteral("  formulário %1 -> %2").arg(p.acao).arg(p.answer);
            break;
        }
    }
    return linhas.join(QLatin1Char('\n'));
}
