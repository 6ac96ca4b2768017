#pragma once
// A local payment service provider (PSP) speaking the Central Bank's PIX API
// v2 for immediate charges: OAuth 2.0 client credentials at /oauth/token,
// POST/GET/PATCH /api/v2/cob, RFC 7807 problems, over HTTPS (TLS 1.2+) with
// a CA of its own and, optionally, mutual TLS. Switches make it pay, refuse,
// fail or remove charges the way a real PSP and a real customer would.
// Usable in process by tests and as the `psp-sim` program (README.md).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

struct OpcoesPspSim {
    // certificates (ca.pem, ca.key, servidor.pem, servidor.key; made when
    // missing); empty = a temporary folder that goes away with the simulator
    QString pasta;
    QString clienteId = QStringLiteral("velmora-pdv");
    QString segredo = QStringLiteral("segredo-psp");
    QString chave;                    // the receiver's PIX key; a charge must carry it (empty = any key)
    QString nomeRecebedor = QStringLiteral("LOJA DEMONSTRACAO LTDA");  // BR Code field 59 (25 at most)
    QString cidadeRecebedor = QStringLiteral("SAO PAULO");             // field 60 (15 at most)
    int expiresIn = 3600;             // token lifetime, seconds
    // scopes a client may get; a token request without `scope` gets them all
    QStringList escopos = {QStringLiteral("cob.write"), QStringLiteral("cob.read"), QStringLiteral("pix.write"),
                           QStringLiteral("pix.read")};
    QString caClientes;               // non-empty = mutual TLS: a client certificate chained to this CA is required
    QString hostLocation;             // host of the locations; empty = "localhost:<port>"
    QString arquivoEstado;            // charges and tokens survive restarts here; empty = memory only
    QString arquivoControle;          // JSON with the switches' keys, re-read at each request; empty = none
    QString endereco = QStringLiteral("127.0.0.1");
};

class PspSimulador {
public:
    explicit PspSimulador(OpcoesPspSim opcoes = {});
    ~PspSimulador();
    PspSimulador(const PspSimulador&) = delete;
    PspSimulador& operator=(const PspSimulador&) = delete;

    // Listens (port 0 = any free port) and returns the port. Throws
    // std::runtime_error when the certificates or the port cannot be used.
    int start(int porta = 0);
    // Stops listening and ends open connections; start() may follow.
    void stop();
    int porta() const;
    bool rodando() const;

    QString caCertificado() const;    // PEM file a client trusts
    QString caChave() const;          // the CA's key (to issue client certificates for mutual TLS)
    QString urlBase() const;          // "https://localhost:<port>"
    QString urlToken() const;         // urlBase() + "/oauth/token"
    QString urlApi() const;           // urlBase() + "/api/v2"

    // --- switches (each also a key of the control file)
    void pagarAposConsultas(int n);   // paid on the n-th query of a charge; 0 = never
    void pagarAposMs(int ms);         // paid once that long has passed since creation; 0 = never
    void copiaEColaVazio(bool v);     // creation answers an empty pixCopiaECola
    void recusarCriacao(bool v);      // creation answers 400 CobOperacaoInvalida
    void falharConsultas(int n);      // the next n queries answer 503 ServicoIndisponivel
    void recusarRevisao(bool v);      // PATCH answers 400 CobOperacaoInvalida
    void removerPeloPsp(bool v);      // a queried ATIVA charge becomes REMOVIDA_PELO_PSP

    // The customer pays an ATIVA charge (CONCLUIDA with one pix item); false
    // when it is unknown or not ATIVA. Also POST /sim/pagar/{txid}.
    bool pagar(const QString& txid);

    // --- what happened
    struct Cobranca {
        QString txid, status, valorOriginal, location, pixCopiaECola;
        QString endToEndId;           // of the payment, once paid
        int revisao = 0;
        int consultas = 0;            // GETs answered 200
    };
    std::optional<Cobranca> cobranca(const QString& txid) const;
    QString ultimoTxid() const;       // of the last charge created
    int pedidosToken() const;         // token requests, whatever their answer
    QByteArray ultimoCorpoJson() const;  // body of the last /api request that had one

    // The BR Code of a dynamic charge (location without scheme), CRC included.
    static QString brCode(const QString& location, const QString& nome, const QString& cidade);
    // CRC-16/CCITT-FALSE as four upper-case hex digits.
    static QString crc16(const QByteArray& dados);

    // One line per request (method, path, status); never a secret or a token.
    std::function<void(const QString&)> log;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
