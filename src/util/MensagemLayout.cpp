/*
 * Works out, apart from any widget, what the message box shows for a bit set of message kinds, and
 * what it can return. LayoutMensagem starts all four buttons hidden and then runs one block per
 * selected kind. Each block shows its buttons at new left positions and overwrites the icon,
 * caption and focused button, so when several kinds are set the last one checked wins those
 * fields. enterResult and possibleResults read the finished layout. LinhasDoTexto and
 * MensagemComRolagem decide on their own whether the text area scrolls.
 */
#include "util/MensagemLayout.h"

#include <algorithm>

int MensagemLayout::enterResult() const
{
    // Goes by visibility alone, so a layout with Sim hidden gives mrOk on Enter even when OK is
    // hidden too, as with tmErro alone.
    return botao(Sim).visible ? botao(Sim).result : botao(OK).result;
}

std::vector<int> MensagemLayout::possibleResults() const
{
    std::vector<int> r;
    auto add = [&r](int v) {
        // Keeps only the first occurrence: a confirmation gives mrYes, mrNo, mrCancel, and Enter's
        // mrYes is not listed twice.
        if (std::find(r.begin(), r.end(), v) == r.end()) r.push_back(v);
    };
    for (const auto& b : botoes)
        if (b.visible) add(b.result);
    // Esc always gives mrCancel, so it is listed even when no Cancelar button is visible.
    add(mrCancel);
    add(enterResult());
    return r;
}

MensagemLayout LayoutMensagem(TTipoMensagens tipos)
{
    MensagemLayout m;
    auto& sim = m.botoes[MensagemLayout::Sim];
    auto& nao = m.botoes[MensagemLayout::Nao];
    auto& cancelar = m.botoes[MensagemLayout::Cancelar];
    auto& ok = m.botoes[MensagemLayout::OK];
    // Every button starts hidden; these left values only matter until mostrar moves a button it
    // shows.
    sim = {QStringLiteral("&Sim"), 54, 158, 114, 36, false, mrYes};
    nao = {QStringLiteral("&Não"), 183, 158, 114, 36, false, mrNo};
    cancelar = {QStringLiteral("&Cancelar"), 312, 158, 114, 36, false, mrCancel};
    ok = {QStringLiteral("&OK"), 441, 158, 114, 36, false, mrOk};

    auto mostrar = [](BotaoMensagem& b, int left) {
        b.visible = true;
        b.left = left;
    };

    // The kinds are tested independently. tmExclusao|tmGravacao ends with Sim at 183, Nao at 312
    // and Cancelar at 441, with the "gravacao" icon and the focus on Cancelar.
    if (tipos & tmExclusao) {
        mostrar(sim, 312);
        mostrar(nao, 441);
        m.icon = QStringLiteral("exclusao");
        m.caption = QStringLiteral("Mensagem Confirma Exclusão");
        m.focused = MensagemLayout::Nao;
    }
    if (tipos & tmGravacao) {
        mostrar(sim, 183);
        mostrar(nao, 312);
        mostrar(cancelar, 441);
        m.icon = QStringLiteral("gravacao");
        m.caption = QStringLiteral("Mensagem Confirma Gravação");
        m.focused = MensagemLayout::Cancelar;
    }
    if (tipos & tmAdvertencia) {
        mostrar(ok, 441);
        m.icon = QStringLiteral("advertencia");
        m.caption = QStringLiteral("Mensagem de Advertência");
        m.focused = MensagemLayout::OK;
    }
    if (tipos & tmInformacao) {
        mostrar(ok, 441);
        m.icon = QStringLiteral("informacao");
        m.caption = QStringLiteral("Mensagem de Informação");
        m.focused = MensagemLayout::OK;
    }
    if (tipos & tmConfirmacao) {
        mostrar(sim, 312);
        mostrar(nao, 441);
        m.icon = QStringLiteral("confirmacao");
        m.caption = QStringLiteral("Mensagem de Confirmação");
        m.focused = MensagemLayout::Nao;
    }
    if (tipos & tmResAC) {
        // Alterar reuses the Sim slot, so choosing it still returns mrYes; Excluir below likewise
        // returns mrNo.
        sim.caption = QStringLiteral("&Alterar");
        mostrar(sim, 312);
        mostrar(cancelar, 441);
        m.icon = QStringLiteral("resposta");
        m.caption = QStringLiteral("Atenção");
        m.focused = MensagemLayout::Cancelar;
    }
    if (tipos & tmResAEC) {
        sim.caption = QStringLiteral("&Alterar");
        nao.caption = QStringLiteral("&Excluir");
        mostrar(sim, 183);
        mostrar(nao, 312);
        mostrar(cancelar, 441);
        m.icon = QStringLiteral("resposta");
        m.caption = QStringLiteral("Atenção");
        m.focused = MensagemLayout::Sim;
    }
    if (tipos & tmOkCancelar) {
        mostrar(ok, 312);
        mostrar(cancelar, 441);
        m.icon = QStringLiteral("confirmacao");
        m.caption = QStringLiteral("Mensagem de Confirmação");
        m.focused = MensagemLayout::Cancelar;
    }
    return m;
}

int LinhasDoTexto(const QString& texto)
{
    // Empty text has 0 lines, and a break at the very end adds none: "a\n" is 1, "a\nb" is 2,
    // "a\r\nb\r\n" is 2.
    if (texto.isEmpty()) return 0;
    int linhas = 1;
    const int n = int(texto.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = texto.at(i);
        if (c == QLatin1Char('\r')) {
            // Skips the LF of a CRLF so the pair counts as one break.
            if (i + 1 < n && texto.at(i + 1) == QLatin1Char('\n')) ++i;
            if (i + 1 < n) ++linhas;
        } else if (c == QLatin1Char('\n')) {
            if (i + 1 < n) ++linhas;
        }
    }
    return linhas;
}

bool MensagemComRolagem(const QString& texto)
{
    // Seven lines still fit without a scroll bar.
    return LinhasDoTexto(texto) >= 8;
}
