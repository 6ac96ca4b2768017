#pragma once
// The card-payment component the sale and the payment screen drive: card
// transactions on the PIN pad through the PayGo Web client library, their
// confirmation or reversal, and the printing of their vouchers. What the
// component needs from the program (questions to the operator, the state of
// the sale, printing) it asks through the events below; the program installs
// them (the data module) and tests install their own.
//
//     ComponenteTEF tef;
//     tef.Biblioteca = ".../PGWebLib.so"; tef.DiretorioTrabalho = ".../PGWebLib";
//     tef.Inicializar(gpPayGoWeb);
//     tef.ParametrosAdicionais[PWINFO_CARDTYPE] = "02";
//     if (tef.CRT(Decimal("10.00"), "01")) { ... tef.RespostasPendentes.back() ...; tef.ConfirmarTransacoesPendentes(); }
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "util/Decimal.h"
#include "util/Erro.h"

class PGWebLib;

// A failure of the component (not initialised, amount refused, library
// errors): its text is shown to the operator as it is.
class ErroTEF : public Erro {
public:
    explicit ErroTEF(const QString& msg, std::source_location onde = std::source_location::current())
        : Erro(msg, onde) {}
};

enum TTefTipo { gpNenhum, gpPayGoWeb };

// How the component asks to show a message.
enum TTefOperacaoMensagem { opmOK = 0, opmYesNo, opmExibirMsgOperador, opmRemoverMsgOperador, opmExibirMsgCliente,
                            opmRemoverMsgCliente, opmDestaqueVia };
// What the component asks of the (simulated) fiscal printer.
enum TTefOperacaoECF { opeAbreGerencial, opeCancelaCupom, opeFechaCupom, opeSubTotalizaCupom, opeFechaGerencial,
                       opeFechaVinculado, opePulaLinhas, opeImprimePagamentos };
enum TTefInfoECF { ineSubTotal, ineEstadoECF, ineTotalAPagar };

// One card transaction as the component keeps it until it is printed.
struct RespostaTEF {
    bool TransacaoAprovada = false;
    bool Confirmada = false;
    // Its payment row is committed: from then on it is only ever confirmed
    // (now, or by its NSU when the library next reports it pending).
    bool Registrada = false;
    Decimal ValorTotal;
    QString NSU;                          // the provider's reference (host NSU)
    QString CodigoAutorizacaoTransacao;
    QString Rede;                         // acquirer network (AUTHSYST)
    QString NomeAdministradora;           // card brand name
    QString CodigoRedeAutorizada;         // brand code: "001" Visa, "002" Mastercard, "003" Amex, "004" Sorocred, "099"
    QString CNPJCredenciadora;            // acquirer's CNPJ when the library gives it
    QString TextoEspecialOperador;        // the library's result text
    QStringList ViaCliente, ViaEstabelecimento;
    int QtdVias = 0;                      // copies to print: 0 none, 1 customer, 2 merchant, 3 both
    int Parcelas = 0;
    // references the confirmation sends back
    QString ReqNum, AutLocRef, AutExtRef, VirtMerch, AuthSyst;
};

// A captured field as the library defines it.
struct DefinicaoCampo {
    QString Titulo;
    QString MascaraDeCaptura;   // PayGo Web mask: '@' = one position
    int TamanhoMinimo = 0, TamanhoMaximo = 0;
    bool OcultarDadosDigitados = false;
    QString ValorInicial;
    int TipoDeEntrada = 0;      // allowed entry kinds of the library
    bool AceitaNulo = false;
};

class ComponenteTEF {
public:
    ComponenteTEF();
    ~ComponenteTEF();
    ComponenteTEF(const ComponenteTEF&) = delete;
    ComponenteTEF& operator=(const ComponenteTEF&) = delete;

    // --- settings
    QString Biblioteca;          // the client library file
    QString DiretorioTrabalho;   // its working folder (kept across runs)
    // Why no card library may be used (training without its own one); while
    // set, Inicializar fails with it and no library is loaded.
    QString Indisponivel;
    bool AutoEfetuarPagamento = false;
    bool AutoFinalizarCupom = false;
    bool MultiplosCartoes = false;
    int EsperaSTS = 7;
    // The card log: one line per call to the library, its answer and each
    // event, with the time; owner-only, the card number masked, never a
    // typed value, a password or a voucher. Empty: no card log.
    QString ArqLOG;
    struct {
        QString SoftwareHouse, NomeAplicacao, VersaoAplicacao, RegistroCertificacao;
    } Identificacao;
    bool SuportaViasDiferenciadas = true;
    bool UtilizaSaldoTotalVoucher = false;
    bool ConfirmarTransacoesPendentesAoIniciar = true;
    bool PerguntarCartaoDigitadoAposCancelarLeitura = false;

    // Extra PayGo Web parameters of the next transaction (id -> value).
    std::map<uint16_t, QString> ParametrosAdicionais;

    // --- life
    // Loads and starts the client library; ErroTEF with the reason otherwise.
    void Inicializar(TTefTipo tipo = gpPayGoWeb);
    void DesInicializar();
    bool Inicializado() const { return tipo_ != gpNenhum; }
    TTefTipo TipoInicializado() const { return tipo_; }

    // --- operations
    // A card payment of `valor`; true when approved (the response is the
    // last of RespostasPendentes). ErroTEF on the component's own checks.
    bool CRT(Decimal valor, const QString& indiceFPG);
    // The administrative menu of the library.
    bool ADM();
    // Data typed by the customer on the PIN pad: "F" the document number
    // (CPF). Empty when nothing came (cancelled, timed out, no support).
    QString CDP(const QString& tipo);
    std::vector<RespostaTEF> RespostasPendentes;
    // Confirms the approved transactions not yet confirmed.
    void ConfirmarTransacoesPendentes();
    // Reverses the transactions neither confirmed nor booked and drops them;
    // the confirmed and the booked ones stay.
    void CancelarTransacoesPendentes();
    // Prints the vouchers of one transaction (both copies, as its QtdVias says).
    void ImprimirComprovante(const RespostaTEF& r);
    // The sale they belonged to ended: booked transactions still unconfirmed
    // get one more confirmation, then every confirmed or booked one is let go
    // (a booked one the library still holds pending is confirmed by its NSU
    // when the library reports it). Unbooked ones are reversed. ErroTEF
    // after letting go when a confirmation failed again.
    void EncerrarVenda();
    // Confirms a booked transaction, or reverses one that never was, by its
    // references alone (it may be pending in the library since a stop; one
    // already resolved stays as it is). ErroTEF when the library refuses.
    void ConfirmarLancada(RespostaTEF& r);
    void DesfazerNaoLancada(RespostaTEF& r);
    void BloquearMouseTeclado(bool bloquear);
    bool MouseTecladoBloqueado() const { return bloqueado_; }

    // --- events (installed by the program)
    std::function<int(TTefOperacaoMensagem, const QString&)> OnExibeMsg;
    // While the library works: `arquivo` "23" = waiting for the PIN pad;
    // setting `interromper` aborts the PIN-pad step.
    std::function<void(const QString& arquivo, int segundos, bool& interromper)> OnAguardaResp;
    std::function<int(TTefOperacaoECF, const RespostaTEF*)> OnComandaECF;
    std::function<int(Decimal desconto)> OnComandaECFSubtotaliza;
    std::function<int(const QString& indice, Decimal valor)> OnComandaECFPagamento;
    std::function<int(const QString& coo, const QString& indice, Decimal valor)> OnComandaECFAbreVinculado;
    std::function<int(int via, const QStringList& linhas)> OnComandaECFImprimeVia;
    std::function<QString(TTefInfoECF)> OnInfoECF;
    std::function<void(const QString& dados)> OnExibeQRCode;
    std::function<void(bool bloquear)> OnBloqueiaMouseTeclado;
    // PayGo Web
    std::function<void()> OnAguardaPinPad;
    // A transaction left unconfirmed (a crash between approval and
    // confirmation): the status to answer it with (PWCNF_).
    std::function<uint32_t(const RespostaTEF& pendente)> OnAvaliarTransacaoPendente;
    // Message for the operator: tempo < 0 goes to the status panel.
    std::function<void(const QString& mensagem, int tempoMs)> OnExibeMensagem;
    // Menu: true with `escolhido` set, false when cancelled.
    std::function<bool(const QString& titulo, const QStringList& opcoes, int& escolhido)> OnExibeMenu;
    // Field: true with `resposta` set, false when cancelled.
    std::function<bool(const DefinicaoCampo& def, QString& resposta)> OnObtemCampo;

    // The library in use (tests).
    PGWebLib* biblioteca() const { return lib_.get(); }

    // One line of the card log (the card number masked on the way).
    void registrar(const QString& linha) const;

private:
    enum class Fim { Aprovada, Negada, Cancelada };
    Fim executar(uint8_t operacao, const std::vector<std::pair<uint16_t, QString>>& params, RespostaTEF* r);
    bool capturar(struct PW_GetData* itens, int n);
    bool pinpad(const struct PW_GetData& item, int indice);
    RespostaTEF lerResposta() const;
    void resolverPendente();
    void confirmar(RespostaTEF& r, uint32_t status);
    void mostrar(TTefOperacaoMensagem op, const QString& texto);

    std::unique_ptr<PGWebLib> lib_;
    TTefTipo tipo_ = gpNenhum;
    bool bloqueado_ = false;
    // the library answered "nothing yet" since the last line: written once
    mutable bool esperando_ = false;
};

// A card number anywhere in the text (13 to 19 digits in a row) kept as its
// first 6 and last 4 digits at most.
QString MascararCartao(const QString& texto);

// The references a confirmation sends back, as one text kept with the
// payment row, and read back from it.
QString ReferenciasTEF(const RespostaTEF& r);
RespostaTEF RespostaDasReferencias(const QString& texto);

// The brand code kept on the payment row for a card brand name.
QString CodigoBandeira(const QString& nomeBandeira);
