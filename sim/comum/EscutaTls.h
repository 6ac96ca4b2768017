#pragma once
// The simulators' HTTPS transport: a TLS server that accepts on a thread of
// its own and serves each connection on another. What is said over a
// connection is the simulator's business (the handler).
#include <QByteArray>
#include <QString>
#include <openssl/ssl.h>
#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

struct OpcoesEscutaTls {
    QString endereco = QStringLiteral("127.0.0.1");
    QString certificado;         // server certificate (PEM; may carry the chain)
    QString chave;               // its private key (PEM)
    QString caClientes;          // non-empty: a client certificate chained to this CA is required
    bool exigirCliente = false;  // without caClientes: a client certificate is still required, any will do
    QByteArray idSessao;         // TLS session id context
    bool semAtrasoTcp = false;   // TCP_NODELAY on each connection
};

// Writes all `n` bytes; false once the connection fails.
bool EscreverTls(SSL* ssl, const char* p, size_t n);

class EscutaTls {
public:
    // Serves one connection, TLS already established; the connection is shut
    // down and closed when it returns.
    using Atender = std::function<void(SSL*)>;

    EscutaTls() = default;
    ~EscutaTls() { parar(); }
    EscutaTls(const EscutaTls&) = delete;
    EscutaTls& operator=(const EscutaTls&) = delete;

    // Listens on op.endereco:porta (0 = any free port) and returns the port.
    // Throws std::runtime_error when the certificate, the CA or the port
    // cannot be used.
    int iniciar(const OpcoesEscutaTls& op, int porta, Atender atender);
    // Stops accepting, ends the open connections and waits for their handlers.
    void parar();
    bool rodando() const { return escuta_ >= 0; }
    // The port listened on; kept after parar().
    int porta() const { return porta_; }
    // True from the moment parar() begins: handlers should leave.
    bool parando() const { return parar_; }

    // Refused handshakes, one line each.
    std::function<void(const QString&)> log;

private:
    void aceitar();
    void servir(int fd);

    OpcoesEscutaTls op_;
    Atender atender_;
    SSL_CTX* ctx_ = nullptr;
    int escuta_ = -1;
    int acordar_ = -1;  // eventfd: parar() wakes the accept loop at once
    std::atomic<int> porta_{0};
    std::atomic<bool> parar_{false};
    std::thread aceitador_;

    struct Conexao {
        std::thread t;
        int fd = -1;
        std::atomic<bool> fim{false};
    };
    std::mutex mConexoes_;
    std::list<Conexao> conexoes_;
};
