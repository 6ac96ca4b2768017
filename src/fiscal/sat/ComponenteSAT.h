#pragma once
// The SAT component (the data module's ACBrSAT1): its settings, the device
// library, session numbers, the status report, the coupon being issued and
// the device's last answer. Every call blocks until the device answers.
//
//     sat.Config.NomeDLL = "/opt/sat/libsat.so";
//     sat.OnGetcodigoDeAtivacao = [&] { return codigo; };
//     sat.Inicializar();
//     sat.InicializaCFe();           // the identity from Config
//     ... fill sat.CFe ...
//     sat.EnviarDadosVenda();        // throws ErroSAT unless accepted (06000)
//     sat.CFe.Id, sat.CFe.DigestValue, sat.Resposta.RetornoStr
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>
#include <deque>
#include <functional>
#include <random>

#include "fiscal/sat/BibliotecaSAT.h"
#include "fiscal/sat/DadosCFe.h"
#include "fiscal/sat/ErroSAT.h"

struct ConfigSAT {
    int Modelo = 1;                 // 1 cdecl, 2 stdcall (the same on this platform), 3 MF-e
    QString NomeDLL;                // the library file
    QString ArqLOG;
    int ide_numeroCaixa = 0;
    int ide_tpAmb = 1;              // 2 homologation
    QString ide_CNPJ;               // software house
    QString emit_CNPJ, emit_IE;
    int emit_cRegTrib = 3;          // 1 Simples Nacional, 3 normal regime
    int emit_cRegTribISSQN = 1;     // municipal micro-enterprise
    QString emit_indRatISSQN = QStringLiteral("S");
    QString infCFe_versaoDadosEnt = QStringLiteral("0.07");
    int PaginaDeCodigo = 0;
    bool EhUTF8 = true;
    // attempts of a call the device answered "busy" (xx098)
    int NumeroTentativasValidarSessao = 2;
};

// The device's answer to the last call.
struct RespostaSAT {
    int numeroSessao = 0;
    int codigoDeRetorno = 0;        // EEEEE as a number (6000, 10000...)
    QString codigoMensagem;         // CCCC of a sale or cancellation: "0000", an alert or a rejection
    QString mensagemRetorno;
    QString codigoSEFAZ, mensagemSEFAZ;
    QString RetornoStr;             // the whole text as it came
    QStringList campos;             // RetornoStr split at "|"
};

// ConsultarStatusOperacional's 23 fields after the standard five.
struct StatusSAT {
    QString NSERIE, TIPO_LAN, LAN_IP, LAN_MAC, LAN_MASK, LAN_GW, LAN_DNS_1, LAN_DNS_2, STATUS_LAN, NIVEL_BATERIA,
        MT_TOTAL, MT_USADA, VER_SB, VER_LAYOUT, ULTIMO_CFe, LISTA_INICIAL, LISTA_FINAL;
    QDateTime DH_ATUAL, DH_CFe, DH_ULTIMA;
    QDate CERT_EMISSAO, CERT_VENCIMENTO;
    int ESTADO_OPERACAO = 0;        // 0 unblocked, 1 SEFAZ, 2 taxpayer, 3 autonomous, 4 deactivation
    // "DESBLOQUEADO", "BLOQUEIO SEFAZ"...
    QString estadoOperacaoTexto() const;
};

// Six digits, none repeated among the last 100 handed out.
class NumerosSessao {
public:
    explicit NumerosSessao(std::function<int()> sorteio = {});
    int proximo();
    const std::deque<int>& recentes() const { return recentes_; }

private:
    std::function<int()> sorteio_;
    std::mt19937 gerador_;
    std::deque<int> recentes_;
};

class ComponenteSAT {
public:
    ComponenteSAT();

    ConfigSAT Config;
    // The software house's signature and the activation code, asked each
    // time they are needed (secrets: never logged, never kept here).
    std::function<QByteArray()> OnGetsignAC;
    std::function<QByteArray()> OnGetcodigoDeAtivacao;

    bool Inicializado() const { return inicializado_; }
    // Loads Config.NomeDLL (again when it changed); throws ErroSAT.
    void Inicializar();
    void Desinicializar();

    // The sale being issued; after an accepted sale, the coupon returned.
    DadosCFe CFe;
    // The cancellation being sent; after an accepted one, its coupon.
    DadosCFeCanc CFeCanc;
    RespostaSAT Resposta;
    StatusSAT Status;

    // Queries the device; throws ErroSAT unless it answers 10000 (Resposta
    // holds what it did answer).
    const StatusSAT& ConsultarStatusOperacional();
    void ConsultarSAT();
    // A blank coupon with the identity of Config (software house, signAC,
    // cash register, emitter, ISSQN regime, layout version).
    void InicializaCFe();
    // Called with each session number just before the library is called
    // with it, so the caller can keep it (and what is sent) durably; an
    // exception thrown there stops the call.
    using AntesDaChamada = std::function<void(int sessao)>;
    // Sends `dadosVenda` (the current coupon's XML when empty). Accepted
    // (06000): CFe holds the coupon returned. Anything else throws ErroSAT.
    // An answer lost or unreadable (a 06000 whose coupon cannot be read too)
    // is asked again by its session number before giving up, so a coupon the
    // device issued is never issued twice.
    const RespostaSAT& EnviarDadosVenda(const QByteArray& dadosVenda = {}, const AntesDaChamada& antes = {});
    // The cancellation data of the coupon held in CFe.
    void CFe2CFeCanc();
    // Cancels the last sale (CFeCanc.chCanc); 07000 or ErroSAT. A lost
    // answer is asked again by its session, as for a sale.
    const RespostaSAT& CancelarUltimaVenda(const AntesDaChamada& antes = {});
    // The device's answer to an earlier session (ConsultarNumeroSessao), in
    // Resposta: a sale's 06000 loads its coupon into CFe, a cancellation's
    // 07000 into CFeCanc; another sale or cancellation code comes back as
    // it is. Throws ErroSAT when the device cannot tell (11003: it does not
    // know the session; RespostaInvalida: its answer unreadable or of another
    // session).
    const RespostaSAT& ConsultarNumeroSessao(int sessaoConsultada);

    // Time spent inside the library's functions since the last reset.
    std::chrono::nanoseconds tempoNaBiblioteca{0};
    NumerosSessao sessoes;

    // Splits a device answer; throws ErroSAT(RespostaInvalida) when it has
    // not the standard's shape.
    static RespostaSAT LerResposta(const QByteArray& texto);

private:
    QByteArray codigoAtivacao() const;
    QByteArray signAC() const;
    // Runs `chamada` with a fresh session number, again while the device is
    // busy, and returns its answer read.
    RespostaSAT chamar(const char* funcao, const std::function<QByteArray(int)>& chamada,
                       const AntesDaChamada& antes = {});
    // A sale's or cancellation's call, asked again by its session when its
    // answer is lost or unreadable.
    const RespostaSAT& chamarFiscal(const char* funcao, int sucesso,
                                    const std::function<QByteArray(int)>& chamada, const AntesDaChamada& antes);

    BibliotecaSAT biblioteca_;
    bool inicializado_ = false;
};
