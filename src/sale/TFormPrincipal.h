#pragma once
// The sale screen's logic: start-up and activation, the sale state and the
// key map, the receipt from first line to closing, the cash session and the
// recovery after a crash. It owns the screen state (TelaVenda) and never
// touches a widget.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "core/Contexto.h"
#include "cash/OperacoesCaixa.h"
#include "core/PortaVenda.h"
#include "core/TDM.h"
#include "db/Query.h"
#include "fiscal/emissao/EmissaoNFCe.h"
#include "fiscal/emissao/EmissaoSAT.h"
#include "fiscal/emissao/FilaContingencia.h"
#include "fiscal/gerenciador/TFormNFCe.h"
#include "payment/CartaoTEF.h"
#include "payment/CobrancasPix.h"
#include "payment/TFormPagamento.h"
#include "sync/Atualizacao.h"

// The input line read as "[quantity]X code" (dots removed): the code and
// the quantity text before the "X" (empty without one).
struct LinhaEntrada {
    QString codigo;
    QString quantidade;
};
LinhaEntrada LerLinhaEntrada(const QString& texto);

// The 20-element result of a product lookup (see ProdutoArray indices).
using ProdutoArray = Variante;

class TFormPrincipal : public PortaVenda {
    using Ocupado = PortaVenda::Ocupado;

public:
    TFormPrincipal(Contexto& ctx, TDM& dm);

    Contexto& ctx;
    TDM& DM;
    TelaObserver observer;
    QString minhamensagem;

    // The program asks the window to close (Esc in "LIVRE").
    std::function<void()> fecharJanela;

    // What the payment screen is handed: the card step, PIX and the
    // total-discount dialog.
    PassosPagamento passosPagamento();
    // The card step handed to the payment screen: the terminal's card layer
    // unless another one wraps it (null puts the card layer back).
    void trocarPassoCartao(PassoCartao* p) { passoCartao_ = p ? p : &cartao_; }

    // The subsystems the screen drives.
    CartaoTEF& cartao() { return cartao_; }
    OperacoesCaixa& caixa() { return caixa_; }
    EmissaoNFCe& emissao() { return emissao_; }
    EmissaoSAT& emissaoSAT() { return emissaoSAT_; }
    AtualizacaoConcentrador& atualizacao() { return atualizacao_; }
    CobrancasPixPendentes& cobrancasPix() { return cobrancasPix_; }

    // --- start-up, activation, keys (app core and sale screen)
    void FormCreate();
    // Start-up sequence; throws EEncerrar when the program must end.
    void FormShow();
    void FormActivate() { MeuAtivar(); }
    void MeuAtivar();
    void prepararPesquisa();
    // Asks for confirmation; false keeps the program open.
    bool FormClose();
    // Dispatches one key; returns true when it was handled. EAbort escapes.
    bool FormKeyDown(int key, Qt::KeyboardModifiers mods);

    // --- sale state, logins, free state
    std::optional<EstadoVenda> MeuEstado() const override;
    void AtualizarMeuEstado(EstadoVenda Estado, Dataset* junto = nullptr) override;
    // The word the `estado` row holds, as the screen shows it.
    QString estadoGravado() const;
    void MeuColocarCaixaLivre() override;
    void MeuEfetuarLogin();
    void MeuEfetuarLoginFiscal() override;
    void MeuAbrirMenu() { caixa_.MeuAbrirMenu(); }

    // --- receipt lifecycle
    void MeuEnter(int embcod = 0);
    void MeuCarregarProduto(const QString& Descricao, Decimal QtVen, Decimal VlUnit, Decimal VlTotal);
    void MeuNaoLocalizouProduto(const QString& ProdOuTrib);
    void MeuAbrirCupom();
    void MeuVenderItem(ProdutoArray Arr_Pro, Decimal QtVen, Decimal VlUnit, Decimal VlTotal, bool EtiquetaBalanca);
    void MeuCancelarItem();
    void MeuCancelarCupom();
    // F8: the electronic document manager, modal; the state is "LIVRE" after it.
    void MeuGerenciarDocumentos();
    // The SAT steps the document manager uses (none on an NFC-e terminal).
    AcoesSAT acoesSAT();
    void MeuInformarPagamento();
    void MeuFecharCupom();
    // (number, series)
    std::pair<int, int> MeuRetornarNumCupom(int opnf);
    void MeuImprimirPV(int cupom);
    // Product lookups: by barcode, by code, by code and packaging.
    ProdutoArray BuscarProdutoCodBar(const QString& codbar);
    ProdutoArray BuscarProdutoCod(int procod);
    ProdutoArray BuscarProdutoCodEmb(int procod, int embcod);
    // Valid (not cancelled) lines of the loaded receipt.
    int ItensValidos() const;
    // Reopens the receipt dataset on one receipt (0 = empty) and its items.
    void AbrirCupom(int cupcod);

    // --- recovery
    void RetomarVenda() override;
    void RetomarPagamento();

    // --- cash session and card terminal
    bool MeuCaixaEstaAberto() { return caixa_.MeuCaixaEstaAberto(); }
    Variante MeuSaldoEmCaixa() { return caixa_.MeuSaldoEmCaixa(); }
    bool MeuUsaGaveta() { return caixa_.MeuUsaGaveta(); }
    bool MeuUsaTEF() { return cartao_.MeuUsaTEF(); }
    void MeuAbrirGaveta2(const QString& Acao, Decimal Valor, const QString& Finalizadora)
    {
        caixa_.MeuAbrirGaveta2(Acao, Valor, Finalizadora);
    }
    void MeuAbrirGaveta() { caixa_.MeuAbrirGaveta(); }
    void MeuAdministrativoTEF() { cartao_.MeuAdministrativoTEF(); }

    // --- lookups and discounts
    void MeuBuscarCliente();
    // Copies the customer globals into the open receipt and onto the tape.
    void MeuInsereCliente();
    void MeuBuscarProduto(const QString& modo);
    void MeuConsultarProduto();
    void MeuDescontoItem();
    void inserirCPF();
    // Quantity pricing before every payment screen; false stops the payment.
    bool ValidaDescQtde();

    // --- hooks the later subsystems fill
    // Automatic upload and master-data download of the free state.
    std::function<void()> Exportar;
    std::function<void()> BuscaAtualizacao;
    // After the back office failed to answer, the automatic upload waits
    // this long before trying again (the failure itself is shown).
    int PausaRetaguardaSeg = 60;
    // The same for the download from the concentrator.
    int PausaConcentradorSeg = 60;

    // --- NFC-e (fiscal/emissao)
    void MeuCarregarNFCe(int cupom, bool offline) { emissao_.MeuCarregarNFCe(cupom, offline); }
    void MeuImprimirNFCe(int cupom, bool imprime) { emissao_.MeuImprimirNFCe(cupom, imprime); }
    void MeuImprimirNFCeCont(int cupom, bool imprime) { emissao_.MeuImprimirNFCeCont(cupom, imprime); }
    // The 30-minute timer: only in "LIVRE".
    void TimerContigenciaTimer() { emissao_.TimerContigenciaTimer(); }

    // --- the contingency backlog sent in the background (StatusContingencia.cpp)
    // Starts the sender on an NFC-e terminal; it transmits only when the
    // terminal transmits its backlog (cont "S"), else it only counts it.
    void iniciarFilaContingencia(int intervaloMs = 60000);
    void pararFilaContingencia();
    DrenoContingencia* filaContingencia() { return fila_.get(); }
    // The backlog's status-bar panel from the sender's last summary and the clock.
    void atualizarStatusContingencia();
    // The clock of the panel (tests set another).
    std::function<QDateTime()> relogioContingencia = [] { return QDateTime::currentDateTime(); };

    // --- SAT CF-e (fiscal/emissao)
    void MeuCarregarSAT(int cupom) { emissaoSAT_.MeuCarregarSAT(cupom); }
    bool MeuImprimirSAT(int cupom, bool imprime) { return emissaoSAT_.MeuImprimirSAT(cupom, imprime); }
    // The device's status report on the tape (activation).
    void MeuStatusSAT();

    // --- the screen (PortaVenda)
    TelaVenda& tela() override { return tela_; }
    const TelaVenda& tela() const { return tela_; }
    void notificar() override { if (observer) observer(); }
    void setEditMens(const QString& t) override;
    void setPainel(const QString& t) override;
    void addPainel(const QString& t);
    void addBobina(const QString& t, bool negrito = false, int tamanho = 0) override;
    void limparBobina() override;
    void exibirErro(const QString& texto) override;
    void comando(const std::function<void()>& acao) override;
    void naoDisponivel() override;
    void ocupar(const QString& aguardando) override;
    void desocupar() override;
    // The clock guard's warning into its own status-bar panel (after every
    // call of a peer and at each free state).
    void atualizarAvisoRelogio();
    bool estaOcupado() const override { return ocupado_ > 0; }
    // What the key dispatcher does with an error that escaped a command: a
    // lost database connection gets a message that says what to do.
    void tratarErro(const std::exception& e);

private:
    // "CAIXA FECHADO" and how to open it: the free state without a session,
    // and a sale refused for the same reason.
    void mostrarCaixaFechado();
    QDateTime retaguardaPausadaAte_;
    QDateTime concentradorPausadoAte_;
    // The customer globals into the receipt row being edited.
    void copiarCliente(Dataset& cup);
    // The customer block of the tape.
    void addBobinaCliente();

    TelaVenda tela_;
    bool iniciado_ = false;   // the start-up sequence ran
    // A fiscal document being sent or a peer being called (see ocupar).
    std::atomic<int> ocupado_{0};
    QString statusAntes_;
    CartaoTEF cartao_;
    OperacoesCaixa caixa_;
    EmissaoNFCe emissao_;
    EmissaoSAT emissaoSAT_;
    AtualizacaoConcentrador atualizacao_;
    CobrancasPixPendentes cobrancasPix_{*this, DM};
    PassoCartao* passoCartao_ = &cartao_;
    // last: stopped before anything it reports to goes away
    std::unique_ptr<QObject> contextoFila_;   // the screen's thread, for the sender's reports
    std::unique_ptr<DrenoContingencia> fila_;
};
