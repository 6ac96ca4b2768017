#pragma once
// The three windows the card terminal asks for during a transaction: a menu,
// one field to fill and a message. The logic lives here; the Qt views only
// show it and feed it the operator's keys and clicks.
#include <QString>
#include <QStringList>

#include "util/OperatorPort.h"

// Modal result of the "Voltar" button (back to the terminal's previous menu).
inline constexpr int mrVoltar = 4;

// Line breaks in a text ("\r\n", "\n" or "\r" count one each): the windows
// grow one text line per break.
int ContarQuebrasLinha(const QString& texto);

class TFormMenuTEF : public FormModal {
public:
    QString nomeForm() const override { return QStringLiteral("TFormMenuTEF"); }
    static QString Caption() { return QStringLiteral("Selecione uma opção"); }

    QString Titulo;
    QStringList Opcoes;
    QString Memo;                   // shown at the right only when not empty
    bool UsaBotaoVoltar = false;
    bool UsaTeclasDeAtalho = false; // options read "1 - ...", "2 - ..."
    int ItemSelecionado = 0;        // the first option is selected on show

    // Moves the selection (ignored outside the list).
    void selecionar(int indice);
    // OK needs a selected option.
    bool ok();
    void cancelar() { fechar(mrCancel); }
    // Only when the button is in use.
    bool voltar();
    // A typed character: with shortcut digits on, the option starting with
    // "<digit> - " is selected and the window closes with OK.
    bool teclaDigito(QChar c);
};

enum TTipoCampo { tcoString, tcoNumeric, tcoCurrency, tcoAlfa, tcoAlfaNum, tcoDecimal };

class TFormObtemCampo : public FormModal {
public:
    QString nomeForm() const override { return QStringLiteral("TFormObtemCampo"); }
    static QString Caption() { return QStringLiteral("Entre com a Informação"); }

    // Set before the window runs.
    QString Titulo;
    int TamanhoMinimo = 0;          // 0: none
    int TamanhoMaximo = 0;          // 0: no limit
    QString Mascara;                // "*" one input position, anything else a literal
    bool Ocultar = false;
    TTipoCampo Tipo = tcoString;
    QString ValorInicial;
    bool UsaBotaoVoltar = false;

    // Typed text, character by character: refused characters are dropped
    // and typing stops at the maximum length.
    void digitar(const QString& texto);
    // Backspace: the last input character.
    void apagar();
    void limpar();

    // What the edit shows: the amount formatted, the mask filled in, or one
    // "*" per character when hidden.
    QString textoExibido() const;
    // The answer: amounts as "1234.56", masked fields as shown.
    QString Resposta() const;
    // Length counted against the limits: input characters; for amounts the
    // digits with the decimal comma ("0,05" is 4).
    int tamanho() const;
    int tamanhoMinimo() const;
    int tamanhoMaximo() const;      // 0: no limit

    // Refused with a message outside the limits; the window stays open.
    bool ok();
    void cancelar() { fechar(mrCancel); }
    bool voltar();
    // Enter is ignored below the minimum length, otherwise it is OK.
    bool enter();

private:
    void preparar() const;
    bool valor() const { return Tipo == tcoCurrency || Tipo == tcoDecimal; }
    bool aceita(QChar c) const;
    void acrescentar(QChar c);
    QString textoClaro() const;

    // Input characters: the amount's digits, or the characters typed
    // without the mask's literals.
    mutable QString entrada_;
    mutable bool preparado_ = false;
};

class TFormExibeMensagem : public FormModal {
public:
    QString nomeForm() const override { return QStringLiteral("TFormExibeMensagem"); }

    QString Mensagem;
    int TempoEspera = 0;            // ms; 1 or more closes the window by itself

    // Time going by (the view's timer); closes the window at the end.
    void passar(int ms);
    // "OK (<seconds left>)" while counting down, else "OK".
    QString textoBotao() const;
    bool contando() const;
    // A click on the window or a key on OK.
    void pararContagem() { parado_ = true; }
    void ok() { fechar(mrOk); }

private:
    int decorrido_ = 0;
    bool parado_ = false;
};

// PayGo Web masks use "@" for one input position; the window uses "*".
QString MascaraPayGoParaJanela(const QString& mascaraPayGo);
// Field kind of a PayGo Web capture: an amount mask gives currency, else the
// definition's type (0 text, 1 numeric or decimal, 2 letters, 3 letters and
// digits).
TTipoCampo TipoCampoPayGo(const QString& mascaraPayGo, int tipoDefinicao);
