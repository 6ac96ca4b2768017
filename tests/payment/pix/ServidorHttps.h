#pragma once
// A tiny HTTPS server for the PIX tests: one connection at a time on
// 127.0.0.1, each request recorded and answered by the test's handler.
// Certificates are made at test time (a private CA and a server certificate
// for 127.0.0.1); a client CA makes it demand a client certificate.
#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct evp_pkey_st;
struct x509_st;
struct ssl_ctx_st;

struct PedidoHttp {
    QByteArray metodo, alvo, corpo;
    std::map<QByteArray, QByteArray> cabecalhos;   // names in lower case
    QString clienteCN;                              // CN of the client certificate, if one came
    QByteArray cabecalho(const QByteArray& nome) const
    {
        auto it = cabecalhos.find(nome.toLower());
        return it == cabecalhos.end() ? QByteArray() : it->second;
    }
};

struct RespostaHttp {
    int status = 200;
    QByteArray corpo;
    QByteArray tipo = "application/json";
    bool calar = false;   // read the request and never answer
};

// A key pair and its certificate.
struct ParTls {
    std::shared_ptr<evp_pkey_st> chave;
    std::shared_ptr<x509_st> cert;
};

ParTls CriarCA(const char* cn);
ParTls CriarCertificadoServidor(const ParTls& ca);   // for 127.0.0.1 and localhost
void GravarPem(x509_st* cert, const QString& arquivo);

class ServidorHttps {
public:
    using Tratador = std::function<RespostaHttp(const PedidoHttp&)>;
    ServidorHttps(const ParTls& servidor, Tratador tratador, x509_st* caClientes = nullptr);
    ~ServidorHttps();
    int porta() const { return porta_; }
    std::vector<PedidoHttp> pedidos() const;
    int handshakesRecusados() const { return recusados_; }

private:
    void laco();
    void atender(int fd);

    ssl_ctx_st* ctx_ = nullptr;
    int fd_ = -1;
    int porta_ = 0;
    Tratador tratador_;
    mutable std::mutex m_;
    std::vector<PedidoHttp> pedidos_;
    std::atomic<int> recusados_{0};
    std::atomic<bool> parar_{false};
    std::thread thread_;
};
