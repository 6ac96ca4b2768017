#pragma once
// The sale screen's logic: start-up and activation, the sale state and the
// key map, the receipt from first line to closing, the cash session and the
// recovery after a crash. It owns the screen state (TelaVenda) and never
// touches a widget.
#include <QString>
#include <atomic>
#include <functional>

#include "core/Contexto.h"
#include "core/TDM.h"
#include "db/Query.h"
#include "core/TelaVenda.h"

class TFormPagamento;

// The input line read as "[quantity]X code" (dots removed): the code and
// the quantity text before the "X" (empty without one).
struct LinhaEntrada {
    QString codigo;
    QString quantidade;
};
LinhaEntrada LerLinhaEntrada(const QString& texto);

// The 20-element result of a product lookup (see ProdutoArray indices).
using ProdutoArray = Variante;

class TFormPrincipal {
public:
    TFormPrincipal(Contexto& ctx, TDM& dm);

    Contexto& ctx;
    TDM& DM;
    TelaVenda tela;
    TelaObserver observer;
    bool EmTeste = true;
    bool iniciado = false;   // the start-up sequence ran
    QString minhamensagem;

    // The program asks the window to close (Esc in "LIVRE").
    std::function<void()> fecharJanela;

    // --- start-up, activation, keys (app core and sale screen)
    void FormCreate();
    // Start-up sequence; throws EEncerrar when the program must end.
    void FormShow();
    void FormActivate() { MeuAtivar(); }
    void MeuAtivar();
    void prepararPesquisa();

    // --- card payments (TEF)
    // Installs the card step of the payment screen and the card component's
    // events; called by the constructor.
    void InstalarTEF();
    bool passoCartao(TFormPagamento& f, Decimal valor);
    void depoisGravarCartao(bool gravou);
    uint32_t avaliarPendente(const RespostaTEF& pendente);
    // F10: the card terminal's administrative menu.
    void MeuAdministrativoTEF();
    // Prints the card vouchers of the current receipt still due (after the
    // fiscal document) and lets the card layer end the sale.
    void ImprimeTEF();
    // The card vouchers of a receipt kept with its payment rows: the ones
    // still due, or every one (`todos`, a reprint); each marked printed.
    void ImprimirComprovantesTEF(int cupcod, bool todos);
    // The card layer lets the ended receipt's transactions go: booked ones
    // confirmed, the rest reversed (`cancelados`: the payments were given up).
    void EncerrarCartoes(bool cancelados);
    // End of a closed receipt, whichever path closed it: the vouchers still
    // due are printed (a failure is shown and they stay due), then the cards
    // are let go.
    void FinalizarCartoesDoCupom(int cupcod);
    // One block of text on the receipt printer, cut after it.
    void AdicionarLinhaImpressao(const QString& ALinha);
    // A card transaction is running (keys wait); Esc meanwhile sets
    // CancelarPinpad, which stops the PIN-pad step.
    bool CartaoEmAndamento = false;
    bool CancelarPinpad = false;
    // How long the "tear off the copy" notice stays between two vouchers.
    int TempoDestaqueViaMs = 3000;
    // The customer globals into the receipt row being edited.
    void copiarCliente(Dataset& cup);
    // A cash movement of the session being appended to FDQueryMv with the
    // terminal, operator and supervisor filled; the caller adds the rest
    // and posts it.
    Dataset& novoMovimento(const QString& tipo, Decimal valor, const Value& abertcod);
    // The customer block of the tape.
    void addBobinaCliente();
    // Asks for confirmation; false keeps the program open.
    bool FormClose();
    // Dispatches one key; returns true when it was handled. EAbort escapes.
    bool FormKeyDown(int key, Qt::KeyboardModifiers mods);

    // --- sale state, logins, free state
    QString MeuEstado() const;
    // Writes the sale state; with `junto`, that dataset's pending change goes
    // in the same transaction (all or nothing).
    void AtualizarMeuEstado(const QString& Estado, Dataset* junto = nullptr);
    void MeuColocarCaixaLivre();
    void MeuEfetuarLogin();
    void MeuEfetuarLoginFiscal();
    void MeuAbrirMenu();

    // --- receipt lifecycle
    void MeuEnter(int embcod = 0);
    void MeuCarregarProduto(const QString& Descricao, Decimal QtVen, Decimal VlUnit, Decimal VlTotal);
    void MeuNaoLocalizouProduto(const QString& ProdOuTrib);
    void MeuAbrirCupom();
    void MeuVenderItem(ProdutoArray Arr_Pro, Decimal QtVen, Decimal VlUnit, Decimal VlTotal, bool EtiquetaBalanca);
    void MeuCancelarItem();
    void MeuCancelarCupom();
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
    void RetomarVenda();
    void RetomarPagamento();

    // --- cash session (src/cash)
    bool MeuCaixaEstaAberto();
    // valor_abertura, valor_suprimento, valor_sangria, valor_venda_dinheiro, valor_caixa, valor_saque
    Variante MeuSaldoEmCaixa();
    bool MeuUsaGaveta();
    bool MeuUsaTEF();
    void MeuAbrirGaveta2(const QString& Acao, Decimal Valor, const QString& Finalizadora);
    void MeuAbrirGaveta();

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
    // Upload of a closed session (abertcod), called by the blind closing.
    std::function<void(int)> ExportarFechamento;

    // --- NFC-e document (src/fiscal/emissao/CarregarNFCe.cpp)
    // The signed NFC-e of a closed sale as the only document of DM.ACBrNFe1:
    // reloaded when the sale row already stores one, else built (offline
    // contingency when offline or cbOffline), signed, checked against the
    // schemas and stored. A non-fiscal sale first moves to the fiscal operation.
    void MeuCarregarNFCe(int cupom, bool offline);

    // --- NFC-e transmission, contingency and printing (src/fiscal/principal)
    // Builds or reloads, transmits, records and prints the NFC-e of a closed
    // sale; anything but an authorisation ends in an offline contingency issue.
    void MeuImprimirNFCe(int cupom, bool imprime);
    void MeuImprimirNFCeCont(int cupom, bool imprime);
    // After a send with no answer: true when the authority holds the key
    // authorised (nfe.Retorno then carries its protocol).
    bool consultarAutorizacao(const QString& chave);
    // A 539 (the number authorised under another key): records that
    // document's key and protocol when the authority confirms it.
    bool registrarAutorizadaAntes(int cupom);
    // A fiscal outcome written with retries; the operator is asked before
    // giving up, and the failure is then thrown.
    void gravarComRetentativa(Connection& c, const QString& sql, const Parametro& p);
    // A printed contingency document the database refused, kept in the
    // program folder (contingencia/<cupcod>.xml) until its row takes it.
    QString guardarContingencia(int cupom, const QByteArray& xml);
    void gravarContingenciasGuardadas();
    // Transmits the contingency backlog (cont = pdv.pdvenvcont).
    void EnviarContigencia(const QString& cont);
    // The 30-minute timer: only in "LIVRE".
    void TimerContigenciaTimer();
    // Text between the markers (case ignored); pTexto keeps the rest from pStrFim on.
    static QString getValor(QString& pTexto, const QString& pStrIni, const QString& pStrFim);
    // Reason of the latest transmission error.
    QString xMotivo;
    // The document manager, when open, tells whether to show each signed XML.
    std::function<bool()> gerenciadorExibirXML;
    // Prints the document held by the NFC-e component (one copy).
    void ImprimirDANFCe();

    // --- work that must not be entered again
    // A fiscal document being sent or a peer being called: keys, the
    // activation sequence and the contingency resend wait until it ends,
    // and the status bar says what the terminal waits for.
    std::atomic<int> ocupado{0};
    class Ocupado {
    public:
        Ocupado(TFormPrincipal& f, const QString& aguardando);
        ~Ocupado();
        Ocupado(const Ocupado&) = delete;
        Ocupado& operator=(const Ocupado&) = delete;
    private:
        TFormPrincipal& f_;
        QString statusAntes_;
    };

    // --- screen helpers
    void setEditMens(const QString& t);
    void setPainel(const QString& t);
    void addPainel(const QString& t);
    void addBobina(const QString& t, bool negrito = false, int tamanho = 0);
    void limparBobina();
    void notificar() { if (observer) observer(); }
    // Shows an unexpected error the way the application's error display does.
    void exibirErro(const QString& texto);
    // Runs a button's or key's action of a window over this screen: a
    // silent abort ends it, any other failure is shown.
    void comando(const std::function<void()>& acao);
    // What the key dispatcher does with an error that escaped a command: a
    // lost database connection gets a message that says what to do.
    void tratarErro(const std::exception& e);
    // A key whose function arrives with a later version of this terminal.
    void naoDisponivel();
};
