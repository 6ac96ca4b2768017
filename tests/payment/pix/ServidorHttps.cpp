/*
 * Runs a small TLS test server on a free loopback port and makes the keys and certificates it
 * needs. CriarCA makes a self-signed P-256 CA, and CriarCertificadoServidor makes a leaf
 * certificate signed by that CA; both go through novoCertificado. GravarPem writes a certificate
 * to a file so a client can trust it. The constructor sets up the TLS context and the listening
 * socket, then starts a thread running laco, which serves one connection at a time through atender
 * until the destructor sets parar_. Each parsed request is stored in pedidos_ and passed to the
 * handler under m_, so pedidos() shares that lock with the handler.
 */
#include "ServidorHttps.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QFile>
#include <stdexcept>

namespace {

// When emissor is given, the issuer name, the signing key and the v3 extension context come from
// it; otherwise they come from the certificate itself, which makes it self-signed.
std::shared_ptr<x509_st> novoCertificado(EVP_PKEY* chave, const char* cn, const ParTls* emissor, bool ca)
{
    // Every certificate in the process shares this counter; because it is pre-incremented, the
    // first certificate gets serial 1001.
    static std::atomic<long> serie{1000};
    X509* x = X509_new();
    // Value 2 selects X.509 v3, which the extensions below need.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), ++serie);
    // The certificate is valid from one hour before now to one day after, so small clock
    // differences don't reject it.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, chave);
    X509_NAME* nome = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(x, emissor ? X509_get_subject_name(emissor->cert.get()) : nome);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, emissor ? emissor->cert.get() : x, x, nullptr, nullptr, 0);
    auto ext = [&](int nid, const char* valor) {
        X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &v3, nid, valor);
        X509_add_ext(x, e, -1);
        X509_EXTENSION_free(e);
    };
    if (ca) {
        ext(NID_basic_constraints, "critical,CA:TRUE");
        ext(NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ext(NID_basic_constraints, "CA:FALSE");
        ext(NID_ext_key_usage, "serverAuth");
        ext(NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    X509_sign(x, emissor ? emissor->chave.get() : chave, EVP_sha256());
    return {x, X509_free};
}

}  // namespace

ParTls CriarCA(const char* cn)
{
    ParTls p;
    p.chave.reset(EVP_EC_gen("P-256"), EVP_PKEY_free);
    p.cert = novoCertificado(p.chave.get(), cn, nullptr, true);
    return p;
}

ParTls CriarCertificadoServidor(const ParTls& ca)
{
    ParTls p;
    p.chave.reset(EVP_EC_gen("P-256"), EVP_PKEY_free);
    p.cert = novoCertificado(p.chave.get(), "127.0.0.1", &ca, false);
    return p;
}

void GravarPem(x509_st* cert, const QString& arquivo)
{
    FILE* f = fopen(QFile::encodeName(arquivo).constData(), "w");
    if (!f) throw std::runtime_error("não gravou o PEM");
    PEM_write_X509(f, cert);
    fclose(f);
}

ServidorHttps::ServidorHttps(const ParTls& servidor, Tratador tratador, x509_st* caClientes)
    : tratador_(std::move(tratador))
{
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate(ctx_, servidor.cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx_, servidor.chave.get()) != 1)
        throw std::runtime_error("certificado do servidor de teste recusado");
    // With a client CA, the handshake demands a client certificate that chains to this CA;
    // failures are counted in recusados_.
    if (caClientes) {
        X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx_), caClientes);
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int um = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address was zeroed, so port 0 asks the kernel for a free port, which getsockname reads
    // back below.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 8) != 0)
        throw std::runtime_error("servidor de teste sem porta");
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    porta_ = ntohs(a.sin_port);
    // The thread is started last, after porta_ and ctx_ are ready.
    thread_ = std::thread([this] { laco(); });
}

ServidorHttps::~ServidorHttps()
{
    // Between connections laco checks parar_ at least every 50 ms, so join waits for that plus any
    // connection still being served.
    parar_ = true;
    thread_.join();
    close(fd_);
    SSL_CTX_free(ctx_);
}

std::vector<PedidoHttp> ServidorHttps::pedidos() const
{
    std::lock_guard<std::mutex> l(m_);
    return pedidos_;
}

void ServidorHttps::laco()
{
    while (!parar_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        // Five-second send and receive timeouts make a silent client end SSL_read with an error
        // instead of blocking the thread forever.
        timeval tv{5, 0};
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        atender(c);
        close(c);
    }
}

void ServidorHttps::atender(int fd)
{
    std::unique_ptr<SSL, void (*)(SSL*)> ssl(SSL_new(ctx_), SSL_free);
    SSL_set_fd(ssl.get(), fd);
    if (SSL_accept(ssl.get()) != 1) {
        // A handshake failure counts as refused, and so does a failure of the first read below.
        ++recusados_;
        return;
    }
    QByteArray bruto;
    char buf[4096];
    int fim = -1;
    while ((fim = bruto.indexOf("\r\n\r\n")) < 0) {
        int n = SSL_read(ssl.get(), buf, sizeof buf);
        if (n <= 0) {
            // TLS 1.3: a missing client certificate shows up here
            ++recusados_;
            return;
        }
        bruto.append(buf, n);
    }
    PedidoHttp p;
    // Lines are split on '\n' and trimmed, which drops the '\r'; a first line "POST /cob HTTP/1.1"
    // gives metodo "POST" and alvo "/cob".
    const QList<QByteArray> linhas = bruto.left(fim).split('\n');
    const QList<QByteArray> primeira = linhas.value(0).trimmed().split(' ');
    p.metodo = primeira.value(0);
    p.alvo = primeira.value(1);
    for (qsizetype i = 1; i < linhas.size(); ++i) {
        int dp = linhas[i].indexOf(':');
        // Header names are lower-cased and a repeated header keeps its last value; a line with no
        // colon, or one that starts with a colon, is skipped.
        if (dp > 0) p.cabecalhos[linhas[i].left(dp).trimmed().toLower()] = linhas[i].mid(dp + 1).trimmed();
    }
    p.corpo = bruto.mid(fim + 4);
    // With no Content-Length the size is 0 and nothing more is read. With "Content-Length: 10" and
    // 4 body bytes already in hand, reads go on until at least 10 bytes are held.
    const qsizetype tamanho = p.cabecalho("content-length").toLongLong();
    while (p.corpo.size() < tamanho) {
        int n = SSL_read(ssl.get(), buf, sizeof buf);
        // If the connection is cut before the whole body arrives, the request is never recorded or
        // handled.
        if (n <= 0) return;
        p.corpo.append(buf, n);
    }
    if (X509* cliente = SSL_get1_peer_certificate(ssl.get())) {
        char cn[256] = {};
        X509_NAME_get_text_by_NID(X509_get_subject_name(cliente), NID_commonName, cn, sizeof cn);
        p.clienteCN = QString::fromUtf8(cn);
        X509_free(cliente);
    }
    RespostaHttp r;
    {
        std::lock_guard<std::mutex> l(m_);
        pedidos_.push_back(p);
        // The handler runs under m_, after the request is stored, so a concurrent pedidos() call
        // waits until the handler returns.
        r = tratador_(p);
    }
    if (r.calar) {
        // until the client gives up
        while (!parar_ && SSL_read(ssl.get(), buf, sizeof buf) > 0) {}
        return;
    }
    // The reason phrase is fixed. Connection: close matches the socket being closed after each
    // request.
    QByteArray saida = "HTTP/1.1 " + QByteArray::number(r.status) + " Teste\r\n";
    if (!r.tipo.isEmpty()) saida += "Content-Type: " + r.tipo + "\r\n";
    saida += "Content-Length: " + QByteArray::number(r.corpo.size()) + "\r\nConnection: close\r\n\r\n" + r.corpo;
    SSL_write(ssl.get(), saida.constData(), int(saida.size()));
    SSL_shutdown(ssl.get());
}
