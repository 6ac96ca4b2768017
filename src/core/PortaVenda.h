#pragma once
// What the payment screen, the cash operations and the fiscal issuing may
// ask of the sale screen: its tape and panel, the sale state, the error
// display, a supervisor's authorisation, the free state and the resume of
// an interrupted sale. The sale screen implements it; the layers below it
// never see the sale screen itself.
#include <QString>
#include <functional>

#include "core/EstadoVenda.h"
#include "core/TelaVenda.h"

class Dataset;

class PortaVenda {
public:
    virtual ~PortaVenda() = default;

    // --- what the screen shows
    virtual TelaVenda& tela() = 0;
    // The view repaints after a change made straight on tela().
    virtual void notificar() = 0;
    virtual void setEditMens(const QString& t) = 0;
    virtual void setPainel(const QString& t) = 0;
    virtual void addBobina(const QString& t, bool negrito = false, int tamanho = 0) = 0;
    virtual void limparBobina() = 0;

    // --- sale state
    // Nothing when the stored word is empty or unknown.
    virtual std::optional<EstadoVenda> MeuEstado() const = 0;
    // Writes the sale state; with `junto`, that dataset's pending change goes
    // in the same transaction (all or nothing).
    virtual void AtualizarMeuEstado(EstadoVenda Estado, Dataset* junto = nullptr) = 0;

    // --- errors
    // Shows an unexpected error the way the application's error display does.
    virtual void exibirErro(const QString& texto) = 0;
    // Runs a button's or key's action: a silent abort ends it, any other
    // failure is shown.
    virtual void comando(const std::function<void()>& acao) = 0;
    // A key whose function arrives with a later version of this terminal.
    virtual void naoDisponivel() = 0;

    // --- operations of the sale screen the others call
    // A supervisor signs in (EAbort when nobody does).
    virtual void MeuEfetuarLoginFiscal() = 0;
    virtual void MeuColocarCaixaLivre() = 0;
    // Back to the open receipt after the payment screen gave up.
    virtual void RetomarVenda() = 0;

    // --- work that must not be entered again
    // A peer is being called: keys, the activation sequence and the
    // contingency resend wait, and the status bar says what for.
    virtual void ocupar(const QString& aguardando) = 0;
    virtual void desocupar() = 0;
    virtual bool estaOcupado() const = 0;

    class Ocupado {
    public:
        Ocupado(PortaVenda& p, const QString& aguardando) : p_(p) { p_.ocupar(aguardando); }
        ~Ocupado() { p_.desocupar(); }
        Ocupado(const Ocupado&) = delete;
        Ocupado& operator=(const Ocupado&) = delete;

    private:
        PortaVenda& p_;
    };
};
