#pragma once
// A local stand-in for the state tax authority's NFC-e web services: HTTPS
// that requires a client certificate, SOAP 1.2, the 4.00 messages. It checks
// what it receives against the official schemas and the XML signature and
// answers like the authority (authorised with a protocol, duplicate,
// rejections, lot statuses); a scenario switch adds the failures of a real
// network (slow answers, HTML pages, cut answers). Usable in process by
// tests and as the `sefaz-sim` program.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

enum class CenarioSefaz {
    Normal,        // answers as the authority
    Lento,         // processes, then answers only after atrasoMs
    PaginaHtml,    // HTTP 200 with an HTML page (a proxy or portal in the way), nothing processed
    Erro500,       // HTTP 500 with the web server's HTML error page, nothing processed
    Truncado,      // processes, sends half of the XML and closes (no Content-Length)
    Interrompido,  // processes, announces the whole answer, sends half and drops the connection
    Lote104,       // processes, answers the lot 104 without the document's protocol
    Assincrono,    // answers 103 with a receipt; the receipt query answers 105 once, then 104 + protocol
    Paralisado     // every service answers 108 (service stopped)
};

struct OpcoesSefazSim {
    QString certificado;      // server certificate (PEM; may carry the chain)
    QString chave;            // its private key (PEM)
    QString caClientes;       // client certificates must chain to these; empty = any certificate, but one is required
    QString pastaSchemas;     // official schemas; empty = the program's copy
    QString arquivoEstado;    // remembered documents survive restarts here; empty = memory only
    // optional: re-read at each request, lines "cenario <nome>", "atraso <ms>",
    // "ncm <n1> <n2>...", "relogio <seconds>"; without the file the settings made at start apply
    QString arquivoControle;
    QString endereco = "127.0.0.1";
    int ambiente = 2;         // 2 homologation (tpAmb of every message must match)
};

class SefazSimulador {
public:
    explicit SefazSimulador(OpcoesSefazSim opcoes);
    ~SefazSimulador();
    SefazSimulador(const SefazSimulador&) = delete;
    SefazSimulador& operator=(const SefazSimulador&) = delete;

    // Listens (port 0 = any free port) and returns the port. Throws
    // std::runtime_error when the certificate or the port cannot be used.
    int start(int porta = 0);
    // Stops listening and ends the open connections; start() may follow on
    // the same port (a network that comes back).
    void stop();
    int porta() const;
    bool rodando() const;

    void cenario(CenarioSefaz c);
    // The scenario for the next `vezes` requests only, then Normal.
    void cenario(CenarioSefaz c, int vezes);
    CenarioSefaz cenario() const;
    void atrasoMs(int ms);                        // for Lento
    // The authority's clock that many seconds ahead (+) or behind (-) the
    // machine's, in every reception time it answers.
    void desvioRelogioSeg(qint64 segundos);
    void ncmInexistentes(const QStringList& ncm); // NCM codes the authority does not know
    void prazoCancelamentoMin(int minutos);       // 0 = no deadline; default 30
    // The next cancellation event is registered but not linked (136): the
    // document stays authorised.
    void proximoEventoNaoVinculado();
    // Moves a held document's authorisation that many minutes into the past
    // (a cancellation past the deadline without waiting for it).
    void autorizadaHa(const QString& chave, int minutos);

    static std::optional<CenarioSefaz> cenarioPorNome(const QString& nome);
    static QString nomeCenario(CenarioSefaz c);

    // What the authority holds for one key.
    struct Nota {
        int cStat = 100;
        QString nProt, dhRecbto, digVal, nRec;
        QDateTime autorizadaEm;  // UTC
        bool cancelada = false;
        QString nProtCanc, dhCanc;
        QByteArray evento, retEvento;  // the cancellation as received and as answered
    };
    std::optional<Nota> nota(const QString& chave) const;
    // The data message (inside nfeDadosMsg) of the last request processed.
    QByteArray ultimoPedido() const;

    // One line per request (service, key, status); never any key material.
    std::function<void(const QString&)> log;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
