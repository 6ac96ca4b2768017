#pragma once
// What the message box shows for a set of message kinds, apart from any
// widget: the Qt dialog is built from it and tests read it.
#include "util/OperatorPort.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <array>
#include <vector>

struct BotaoMensagem {
    QString caption;
    int left = 0;
    int top = 158;
    int width = 114;
    int height = 36;
    bool visible = false;
    int result = 0;
};

struct MensagemLayout {
    enum Botao { Sim = 0, Nao = 1, Cancelar = 2, OK = 3 };

    int width = 572;
    int height = 210;
    QString caption = QStringLiteral("Mensagem");
    QRect textArea{48, 32, 505, 113};
    QPoint iconPos{8, 33};
    // "exclusao", "gravacao", "advertencia", "informacao", "confirmacao",
    // "resposta"; empty when no kind chose one.
    QString icon;
    std::array<BotaoMensagem, 4> botoes;
    // Button with the focus on show; -1 leaves it on the text area.
    int focused = -1;
    // The default button (Sim).
    int defaultButton = Sim;

    const BotaoMensagem& botao(Botao b) const { return botoes[size_t(b)]; }
    // Enter while the text area has the focus: Sim when visible, else OK.
    int enterResult() const;
    // Every result the box can give: visible buttons, Esc, Enter.
    std::vector<int> possibleResults() const;
};

// Applies the kinds of the set in table order (exclusion, saving, warning,
// information, confirmation, AC, AEC, OK/Cancelar); tmErro selects nothing.
MensagemLayout LayoutMensagem(TTipoMensagens tipos);

// Lines of the text as the text area splits them (CR, LF or CRLF).
int LinhasDoTexto(const QString& texto);
// The text area has a vertical scroll bar only from 8 lines on.
bool MensagemComRolagem(const QString& texto);
