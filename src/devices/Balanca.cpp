/*
 * Reads the weight from a serial scale over a raw termios port. Ativar checks the settings, opens
 * and configures the line as 8N1 and non-blocking, and keeps the descriptor in Porta_, owned by
 * p_. LePeso times and logs lerPeso. lerPeso sends ENQ, collects bytes with poll and read within a
 * per-request window, and re-parses everything received through Interpretar until a frame
 * completes. Interpretar is static and pure, so it can parse any byte buffer. A stable answer
 * gives the weight; negative, overload or error give zero; an unstable answer or silence is asked
 * again until the deadline.
 */
#include "devices/Balanca.h"
#include "devices/Registro.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// ENQ is the request byte; a reply frame opens with STX and closes with ETX or CR.
constexpr char STX = 0x02, ETX = 0x03, ENQ = 0x05, CR = 0x0D;
// the longest wait for one answer before asking again
constexpr int kJanelaRespostaMs = 500;
// pause before asking again while the weight settles
constexpr int kPausaInstavelMs = 100;

using Relogio = std::chrono::steady_clock;

// Only these rates map to a termios constant; any other, such as 14400, gives B0, which Ativar
// rejects.
speed_t velocidade(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

// Clamped at zero so poll never gets a negative timeout, which would wait forever: a deadline
// passed 30 ms ago gives -30, then 0, and poll returns at once.
int restanteMs(Relogio::time_point limite)
{
    const auto r = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Relogio::now()).count();
    return int(std::max<long long>(r, 0));
}

} // namespace

// The destructor closes the descriptor, so both Desativar and an exception thrown midway through
// Ativar (the local unique_ptr unwinding) release the port.
struct Balanca::Porta_ {
    int fd = -1;
    ~Porta_() { if (fd >= 0) ::close(fd); }
};

Balanca::Balanca() = default;
Balanca::~Balanca() = default;

bool Balanca::Ativo() const { return p_ != nullptr; }

void Balanca::Ativar()
{
    // Closing first means a failed reactivation leaves the scale inactive rather than on the old
    // port.
    Desativar();
    if (Modelo <= ModeloNenhum) throw BalancaErro("Modelo de balança não definido");
    const speed_t v = velocidade(Baud);
    if (v == B0) throw BalancaErro(("Velocidade da balança inválida: " + std::to_string(Baud)).c_str());

    auto porta = std::make_unique<Porta_>();
    // Non-blocking so the open cannot hang waiting for carrier; reads later rely on poll instead.
    porta->fd = ::open(QFile::encodeName(Porta).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (porta->fd < 0)
        throw BalancaErro(("Não foi possível abrir a porta da balança " + Porta + ": " + QString::fromLocal8Bit(std::strerror(errno))).toStdString());
    termios t{};
    if (::tcgetattr(porta->fd, &t) != 0)
        throw BalancaErro(("A porta da balança " + Porta + " não é uma porta serial").toStdString());
    ::cfmakeraw(&t);
    // CSIZE is cleared before CS8 is set; parity, two stop bits and RTS/CTS go off, and CLOCAL
    // ignores the modem lines.
    t.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With VMIN and VTIME at zero, read returns immediately with whatever is buffered.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, v);
    ::cfsetospeed(&t, v);
    if (::tcsetattr(porta->fd, TCSANOW, &t) != 0)
        throw BalancaErro(("Não foi possível configurar a porta da balança " + Porta).toStdString());
    ::tcflush(porta->fd, TCIOFLUSH);
    // p_ is set only after every step succeeded, so Ativo is true only for a configured port.
    p_ = std::move(porta);
    qCInfo(lcDevices, "balança ativada em %s, modelo %d, %d bps", qUtf8Printable(Porta), Modelo, Baud);
}

void Balanca::Desativar() { p_.reset(); }

// Example: bytes "xx" STX STX "01500" ETX give inicio 3 and fim 9, so the field is "01500": no
// point, five digits, weight 1.500 with three decimals.
LeituraBalanca Balanca::Interpretar(const QByteArray& recebido)
{
    LeituraBalanca r;
    // the frame: from the last STX before the first terminator that follows one
    qsizetype inicio = -1, fim = -1;
    for (qsizetype k = 0; k < recebido.size(); ++k) {
        const char c = recebido[k];
        if (c == STX) inicio = k;
        else if ((c == ETX || c == CR) && inicio >= 0) { fim = k; break; }
    }
    // No terminator after an STX: the result stays Incompleta, which keeps lerPeso reading.
    if (fim < 0) return r;

    // Example: " 1.250 kg" trims to "1.250 kg"; the case-insensitive "kg" suffix is then cut,
    // leaving "1.250".
    QByteArray campo = recebido.mid(inicio + 1, fim - inicio - 1).trimmed();
    if (campo.toLower().endsWith("kg")) campo = campo.left(campo.size() - 2).trimmed();
    // From here on, every early return reports a complete frame that is not a weight, such as an
    // empty one.
    r.situacao = LeituraBalanca::Invalida;
    if (campo.isEmpty()) return r;
    switch (campo[0]) {
    case 'I': case 'C': r.situacao = LeituraBalanca::Instavel; return r;
    case 'N': case '-': r.situacao = LeituraBalanca::Negativo; return r;
    case 'S': r.situacao = LeituraBalanca::Sobrecarga; return r;
    case 'E': r.situacao = LeituraBalanca::Erro; return r;
    default: break;
    }
    // A comma counts as the decimal point and is rewritten as a dot before parsing, so "1,25"
    // reads as 1.250.
    const bool comPonto = campo.contains('.') || campo.contains(',');
    if (comPonto) {
        std::optional<Decimal> v;
        try {
            v = Decimal::parse(campo.replace(',', '.').toStdString());
        } catch (const std::overflow_error&) {
            return r;  // digits no scale weighs: an invalid reading like any other noise
        }
        // An empty optional is a field that does not parse as a number.
        if (!v) return r;
        r.peso = v->round(3);
    } else {
        // Up to nine digits always fit in toLongLong; "12a45" or a ten-digit field is Invalida.
        if (campo.size() > 9 || !std::all_of(campo.begin(), campo.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return r;
        r.peso = Decimal::deUnidades(campo.toLongLong(), 3);  // grams -> kg
    }
    r.situacao = LeituraBalanca::Estavel;
    return r;
}

namespace {
// The default case covers Incompleta, the state left when nothing complete arrived.
const char* nomeLeitura(LeituraBalanca::Situacao s)
{
    switch (s) {
    case LeituraBalanca::Estavel: return "estável";
    case LeituraBalanca::Instavel: return "instável";
    case LeituraBalanca::Negativo: return "negativo";
    case LeituraBalanca::Sobrecarga: return "sobrecarga";
    case LeituraBalanca::Erro: return "erro";
    case LeituraBalanca::Invalida: return "resposta inválida";
    default: break;
    }
    return "sem resposta";
}
}  // namespace

Decimal Balanca::LePeso(int timeoutMs)
{
    // An inactive scale returns zero without touching any port.
    if (!Ativo()) return Decimal();
    QElapsedTimer relogio;
    relogio.start();
    LeituraBalanca ultima;
    const Decimal peso = lerPeso(timeoutMs, ultima);
    qCInfo(lcDevices, "balança %s: %lld ms, %s, %s kg", qUtf8Printable(Porta), relogio.elapsed(),
           nomeLeitura(ultima.situacao), peso.toString(3).c_str());
    return peso;
}

Decimal Balanca::lerPeso(int timeoutMs, LeituraBalanca& leitura)
{
    const int fd = p_->fd;
    // A negative timeout counts as zero, but the do-while still makes one request.
    const auto limite = Relogio::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    do {
        ::tcflush(fd, TCIFLUSH);  // an old answer must not pass for this one
        // EAGAIN means the output buffer is full; the code goes on waiting for an answer rather
        // than giving up.
        if (::write(fd, &ENQ, 1) != 1 && errno != EAGAIN) return Decimal();

        QByteArray recebido;
        // Reset for each request, so an Instavel result from the last round does not end the inner
        // loop at once.
        leitura = LeituraBalanca{};
        // Each request waits at most kJanelaRespostaMs, never past the overall deadline.
        const auto janela = std::min(limite, Relogio::now() + std::chrono::milliseconds(kJanelaRespostaMs));
        while (leitura.situacao == LeituraBalanca::Incompleta) {
            pollfd pfd{fd, POLLIN, 0};
            const int pr = ::poll(&pfd, 1, restanteMs(janela));
            if (pr < 0 && errno == EINTR) continue;
            // A poll timeout (0) or a real error ends this window; EINTR was retried above.
            if (pr <= 0) break;
            char buf[256];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            // A zero-byte read after POLLIN pauses briefly so the loop does not spin.
            if (n <= 0) { std::this_thread::sleep_for(std::chrono::milliseconds(10)); continue; }
            recebido.append(buf, n);
            // The whole accumulated buffer is parsed again, so a frame split across several reads
            // is still found.
            leitura = Interpretar(recebido);
        }

        switch (leitura.situacao) {
        case LeituraBalanca::Estavel: return leitura.peso;
        case LeituraBalanca::Negativo:
        case LeituraBalanca::Sobrecarga:
        case LeituraBalanca::Erro: return Decimal();
        case LeituraBalanca::Instavel:
            // The pause is capped at the remaining time, so it cannot overshoot the deadline.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kPausaInstavelMs, restanteMs(limite))));
            break;
        default: break;  // no answer or a bad frame: ask again
        }
    } while (Relogio::now() < limite);
    // Reached when the deadline passed after an unstable, silent or invalid last answer; the
    // caller sees the same zero as for a rejected weight.
    return Decimal();
}
