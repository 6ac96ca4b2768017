/*
 * Runs a TLS server on POSIX sockets and OpenSSL. iniciar builds the SSL_CTX, binds, listens and
 * starts one accept thread. aceitar polls the listening socket and an eventfd and starts a thread
 * per connection; that thread runs servir, which does the handshake and hands the SSL to the
 * handler. Connection threads sit in conexoes_ under mConexoes_; each sets fim when done, and the
 * accept loop joins and erases it. parar wakes and joins the loop, shuts open sockets down so
 * blocked handlers return, joins them, and frees the context last.
 */
#include "comum/EscutaTls.h"

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>

#include <cstring>
#include <stdexcept>

namespace {

// On any failure the context is freed and the OpenSSL error queue cleared before throwing, so no
// stale error is left for a later call.
SSL_CTX* criarContexto(const OpcoesEscutaTls& op)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) throw std::runtime_error("falha ao criar o contexto TLS");
    // Handshakes below TLS 1.2 are refused.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    QByteArray cert = QFile::encodeName(op.certificado), chave = QFile::encodeName(op.chave);
    // The chain file may carry intermediates after the leaf; check_private_key rejects a key that
    // does not match the certificate.
    if (SSL_CTX_use_certificate_chain_file(ctx, cert.constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, chave.constData(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        SSL_CTX_free(ctx);
        ERR_clear_error();
        throw std::runtime_error("certificado ou chave do servidor inválidos: " + op.certificado.toStdString());
    }
    // With peer verification on, OpenSSL refuses resumed sessions unless a session id context is
    // set.
    SSL_CTX_set_session_id_context(ctx, reinterpret_cast<const unsigned char*>(op.idSessao.constData()),
                                   unsigned(op.idSessao.size()));
    if (!op.caClientes.isEmpty()) {
        QByteArray ca = QFile::encodeName(op.caClientes);
        if (SSL_CTX_load_verify_locations(ctx, ca.constData(), nullptr) != 1) {
            SSL_CTX_free(ctx);
            ERR_clear_error();
            throw std::runtime_error("AC dos clientes inválida: " + op.caClientes.toStdString());
        }
        // The same CA file is both the trust store for client chains and the list of acceptable CA
        // names sent to clients.
        SSL_CTX_set_client_CA_list(ctx, SSL_load_client_CA_file(ca.constData()));
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    } else if (op.exigirCliente) {
        // A client certificate must still be sent, but this callback returns 1 for every chain, so
        // verification never fails.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, [](int, X509_STORE_CTX*) { return 1; });
    }
    return ctx;
}

}  // namespace

// Advances by what each SSL_write reports. A zero or negative result returns false with no retry.
bool EscreverTls(SSL* ssl, const char* p, size_t n)
{
    while (n > 0) {
        int w = SSL_write(ssl, p, int(n));
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

int EscutaTls::iniciar(const OpcoesEscutaTls& op, int porta, Atender atender)
{
    if (rodando()) throw std::logic_error("EscutaTls já iniciada");
    // a client that gives up must not kill the process with SIGPIPE
    ::signal(SIGPIPE, SIG_IGN);
    SSL_CTX* ctx = criarContexto(op);

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int um = 1;
    // SO_REUSEADDR lets a restart bind the port while old connections linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(porta));
    // endereco must be an IPv4 literal; a host name fails inet_pton. errno is saved before close
    // can change it.
    if (inet_pton(AF_INET, op.endereco.toLatin1().constData(), &a.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        int e = errno;
        ::close(fd);
        SSL_CTX_free(ctx);
        throw std::runtime_error("não foi possível escutar em " + op.endereco.toStdString() + ":" +
                                 std::to_string(porta) + ": " + std::strerror(e));
    }
    socklen_t tam = sizeof a;
    // With porta 0 the kernel picks the port, and getsockname reads back which one.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &tam);
    op_ = op;
    atender_ = std::move(atender);
    ctx_ = ctx;
    escuta_ = fd;
    acordar_ = ::eventfd(0, EFD_CLOEXEC);
    porta_ = ntohs(a.sin_port);
    parar_ = false;
    // Every field aceitar reads is set before its thread starts.
    aceitador_ = std::thread([this] { aceitar(); });
    return porta_;
}

void EscutaTls::parar()
{
    if (!rodando()) return;
    parar_ = true;
    uint64_t um = 1;
    if (::write(acordar_, &um, sizeof um) < 0) {
        // the loop still sees parar_ within a second
    }
    // The loop is joined before its descriptors are closed, so it never polls a closed fd.
    aceitador_.join();
    ::close(escuta_);
    ::close(acordar_);
    escuta_ = -1;
    acordar_ = -1;
    {
        // This runs under the lock because a finishing thread closes its fd and sets it to -1
        // under the same lock. shutdown, not close, wakes a blocked read while the thread still
        // owns the descriptor.
        std::lock_guard<std::mutex> t(mConexoes_);
        for (auto& c : conexoes_)
            if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
    }
    // Joined outside the lock, since ending threads take mConexoes_. The accept thread is gone, so
    // nothing else changes the list.
    for (auto& c : conexoes_) c.t.join();
    conexoes_.clear();
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
}

void EscutaTls::servir(int fd)
{
    // The ten-second receive and send timeouts bound how long a silent peer holds a handler
    // thread.
    timeval tv{10, 0};
    if (op_.semAtrasoTcp) {
        int um = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
    }
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    // The OpenSSL error queue is per thread, so the reason is read and the queue cleared here.
    if (SSL_accept(ssl) <= 0) {
        char det[256] = {0};
        ERR_error_string_n(ERR_get_error(), det, sizeof det);
        if (log) log(QString("conexão TLS recusada: %1").arg(det));
        ERR_clear_error();
        SSL_free(ssl);
        // let the alert reach the client: closing with its bytes unread would reset the connection
        ::shutdown(fd, SHUT_WR);
        // Reads what the client still sends, waiting 300 ms per read, until it stops or parar
        // begins.
        timeval curto{0, 300000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &curto, sizeof curto);
        char resto[4096];
        while (!parar_ && ::recv(fd, resto, sizeof resto, 0) > 0) {
        }
        return;
    }
    // The handler runs with the socket open. Closing the fd is left to the thread body in aceitar.
    atender_(ssl);
    SSL_shutdown(ssl);
    SSL_free(ssl);
}

void EscutaTls::aceitar()
{
    while (!parar_) {
        // The one-second timeout lets the loop see parar_ and reap finished threads even when
        // nothing arrives.
        pollfd pf[2] = {{escuta_, POLLIN, 0}, {acordar_, POLLIN, 0}};
        int r = ::poll(pf, 2, 1000);
        {
            // finished connections leave
            std::lock_guard<std::mutex> t(mConexoes_);
            for (auto it = conexoes_.begin(); it != conexoes_.end();) {
                if (it->fim) {
                    it->t.join();
                    it = conexoes_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // A timeout, an eventfd wake-up or a poll error skips accept, and the while condition then
        // checks parar_.
        if (r <= 0 || !(pf[0].revents & POLLIN)) continue;
        int fd = ::accept4(escuta_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> t(mConexoes_);
        // std::list keeps c at a fixed address while other entries are added or erased, so the
        // thread can hold a reference to it.
        Conexao& c = conexoes_.emplace_back();
        c.fd = fd;
        c.t = std::thread([this, &c] {
            servir(c.fd);
            {
                std::lock_guard<std::mutex> t2(mConexoes_);
                ::close(c.fd);
                c.fd = -1;
            }
            // fim is set only after the fd is closed, so the reaper joins a thread that has
            // nothing left but to return.
            c.fim = true;
        });
    }
}
