#pragma once
// The one-field prompt: the caller sets Titulo and Acao, runs it, then reads
// Selecionou and EditInput. Acao selects the check made on Enter.
#include <QString>

class TFormInput {
public:
    QString Titulo;
    QString Acao;        // "CPF", "PESO_QTDE", "VENDEDOR", "CANCELAR_ITEM", "CONFIG", "NSU"
    bool Selecionou = false;
    QString EditInput;   // the typed text

    // Set by a refused Enter: the dialog selects the whole text.
    bool SelecionarTexto = false;

    // Enter with `text` in the edit box. Runs the check of Acao; a refusal
    // is told through Mensagem and returns false (the prompt stays open).
    // True means Selecionou is true and the prompt closes.
    bool enter(const QString& text);
    // Esc: asks for confirmation; true (Selecionou false) closes the prompt.
    bool escape();

    // Runs the prompt modally through the operator port; returns Selecionou.
    bool executar();
};
