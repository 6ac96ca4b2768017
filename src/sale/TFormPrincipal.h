#pragma once
// The sale screen's logic: start-up and activation, the sale state and the
// key map. It owns the screen state (TelaVenda) and never touches a widget.
#include <QString>
#include <functional>

#include "app/Contexto.h"
#include "app/TDM.h"
#include "sale/TelaVenda.h"

class TFormPrincipal {
public:
    TFormPrincipal(Contexto& ctx, TDM& dm);

    Contexto& ctx;
    TDM& DM;
    TelaVenda tela;
    TelaObserver observer;
    bool EmTeste = true;
    bool iniciado = false;   // the start-up sequence ran

    // Scale activation (true = active); installed by the device layer.
    std::function<bool(const QString& porta, int modelo, int baud)> ativarBalanca;
    // The program asks the window to close (Esc in "LIVRE").
    std::function<void()> fecharJanela;

    void FormCreate();
    // Start-up sequence; throws EEncerrar when the program must end.
    void FormShow();
    void FormActivate() { MeuAtivar(); }
    void MeuAtivar();
    // Asks for confirmation; false keeps the program open.
    bool FormClose();
    // Dispatches one key; returns true when it was handled.
    bool FormKeyDown(int key, Qt::KeyboardModifiers mods);

    QString MeuEstado() const;
    void AtualizarMeuEstado(const QString& Estado);
    void MeuColocarCaixaLivre();

    // screen helpers
    void setEditMens(const QString& t);
    void setPainel(const QString& t);
    void addPainel(const QString& t);
    void addBobina(const QString& t, bool negrito = false, int tamanho = 0);
    void limparBobina();
    void notificar() { if (observer) observer(); }
    // Shows an unexpected error the way the application's error display does.
    void exibirErro(const QString& texto);
};
