#include "scale/FakeScale.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr char STX = 0x02, ETX = 0x03, ENQ = 0x05, CR = 0x0D;

void escrever(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && (errno == EINTR || errno == EAGAIN)) { ::usleep(1000); continue; }
        if (w <= 0) return;
        p += w;
        n -= size_t(w);
    }
}
} // namespace

FakeScale::FakeScale() : FakeScale(Config{}) {}

FakeScale::FakeScale(Config config) : config_(std::move(config))
{
    instavelRestante_ = config_.instavel;
    mestre_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (mestre_ < 0 || ::grantpt(mestre_) != 0 || ::unlockpt(mestre_) != 0) {
        const std::string e = std::strerror(errno);
        if (mestre_ >= 0) ::close(mestre_);
        throw std::runtime_error("pseudo-terminal: " + e);
    }
    char nome[128];
    if (::ptsname_r(mestre_, nome, sizeof nome) != 0) {
        ::close(mestre_);
        throw std::runtime_error("ptsname failed");
    }
    porta_ = QString::fromLocal8Bit(nome);
    escravo_ = ::open(nome, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (escravo_ < 0) {
        ::close(mestre_);
        throw std::runtime_error(std::string("open ") + nome + ": " + std::strerror(errno));
    }
    // no echo and no line editing until the client sets its own mode
    termios t{};
    ::tcgetattr(escravo_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(escravo_, TCSANOW, &t);
    thread_ = std::thread([this] { executar(); });
}

FakeScale::~FakeScale()
{
    parar_ = true;
    if (thread_.joinable()) thread_.join();
    if (escravo_ >= 0) ::close(escravo_);
    if (mestre_ >= 0) ::close(mestre_);
}

void FakeScale::configurar(const Config& config)
{
    std::lock_guard lock(mutex_);
    config_ = config;
    instavelRestante_ = config.instavel;
}

QByteArray FakeScale::quadro(const Config& c, bool instavel)
{
    const int largura = c.comPonto ? c.digitos + 1 : c.digitos;
    QByteArray campo;
    if (instavel) campo = QByteArray(largura, 'I');
    else if (c.resposta == Resposta::Negativo) campo = QByteArray(largura, 'N');
    else if (c.resposta == Resposta::Sobrecarga) campo = QByteArray(largura, 'S');
    else if (c.comPonto) campo = QByteArray::fromStdString(c.pesoKg.toString(3)).rightJustified(largura, '0');
    else campo = QByteArray::number(qlonglong(c.pesoKg.round(3).raw() / 10)).rightJustified(largura, '0');

    QByteArray q = c.lixo;
    q += STX;
    q += campo;
    if (c.protocolo == Protocolo::ToledoC) {
        if (c.sufixoKg) q += " kg";
        q += CR;
    } else {
        q += ETX;
    }
    return q;
}

void FakeScale::responder()
{
    Config c;
    bool instavel = false;
    {
        std::lock_guard lock(mutex_);
        c = config_;
        if (instavelRestante_ > 0) { instavel = true; --instavelRestante_; }
    }
    if (c.resposta == Resposta::Mudo) return;
    if (c.atrasoMs > 0) ::usleep(useconds_t(c.atrasoMs) * 1000);
    const QByteArray q = quadro(c, instavel);
    if (!c.aosPoucos) { escrever(mestre_, q.constData(), size_t(q.size())); return; }
    for (char b : q) {
        escrever(mestre_, &b, 1);
        ::usleep(2000);
    }
}

void FakeScale::executar()
{
    while (!parar_) {
        pollfd pfd{mestre_, POLLIN, 0};
        const int pr = ::poll(&pfd, 1, 50);
        if (pr <= 0) continue;
        char buf[64];
        const ssize_t n = ::read(mestre_, buf, sizeof buf);
        if (n <= 0) { ::usleep(10000); continue; }
        for (ssize_t k = 0; k < n; ++k) {
            if (buf[k] != ENQ) continue;
            ++pedidos_;
            responder();
        }
    }
}
