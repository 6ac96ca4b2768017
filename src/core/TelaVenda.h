#pragma once
// What the sale screen shows, held apart from any widget so the sale logic
// runs and is tested without a display. The widget renders this and
// forwards keys; it never decides anything.
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

struct LinhaBobina {
    QString texto;
    bool negrito = false;
    int tamanho = 0;        // font size in points; 0 = the tape's default
    QString cor;            // colour name ("red"); empty = the tape's default
    bool operator==(const LinhaBobina&) const = default;
};

struct TelaVenda {
    // header band
    QString LabelPDV;        // "PDV: " + terminal number
    QString LabelOperad;     // "Operador: " + login
    QString LabelCupom;
    QString LabelModelo;
    QString LabelEstado;
    QString LabelTreinamento;   // "TREINAMENTO" while the terminal is in training
    bool dicaDescontoHabilitada = false;   // "CTRL+F7 - Desconto"
    bool CBOp = true;
    bool CBOpHabilitado = true;
    bool cbExibirErroNFCe = false;
    bool cbOffline = false;

    QString MemoPainel;                    // centred big panel
    QString EditMens;                      // input and message line
    bool EditMensSomenteLeitura = false;   // after a sale: "F1 p/ próximo cliente"
    QString EditVolume, EditQtde, EditVlUnit, EditSubTotal;
    QVector<LinhaBobina> MemoBobina;       // receipt tape
    // Raised whenever the tape is cleared or replaced (not when lines are
    // added), so the view can append instead of redrawing.
    int MemoBobinaGeracao = 0;
    void limparBobina() { MemoBobina.clear(); ++MemoBobinaGeracao; }
    void trocarBobina(const QVector<LinhaBobina>& linhas) { MemoBobina = linhas; ++MemoBobinaGeracao; }
    bool lbTotalVisivel = false;           // "Total (R$)"
    QString EditTotal;
    QString imagem;                        // path of "pdv.png"
    QString urlSuporte;                    // page opened by "Suporte Online"
    QString statusBar;                     // panel 0: certificate expiry
    // its own panel: the terminal's clock far from the authority's
    // ("Relógio do PDV difere do da SEFAZ em +7 min"); empty hides it
    QString statusRelogio;
    // the contingency backlog's panel: its text, and 0 nothing waits,
    // 1 waiting, 2 nearing the deadline to transmit, 3 past it
    QString statusContingencia;
    int nivelContingencia = 0;
};

// Notified after each change so the widget can repaint.
using TelaObserver = std::function<void()>;
