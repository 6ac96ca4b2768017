/*
 * Turns tagged receipt lines into printer bytes and delivers them. Tradutor scans each line,
 * flushing plain text before each tag so text and commands stay in order. It tracks the current
 * column and style flags and emits ESC/POS commands only when Modelo is not 0. Text is encoded as
 * PC860 or UTF-8. criarSaida picks a sink from the form of the port text: host:port, a path, or a
 * queue name. Each sink opens its target afresh on every verificar or enviar call. PosPrinter
 * keeps the active sink and the port it was built for, and rebuilds it when Porta changes.
 */
#include "devices/PosPrinter.h"
#include "devices/Registro.h"

#include "devices/CodePage860.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr char LF = 0x0A;
constexpr char kPaginaPc860 = 3;

// Each int is truncated to a char, so {ESC, '@'} becomes the two bytes 0x1B 0x40.
QByteArray bytes(std::initializer_list<int> v)
{
    QByteArray b;
    for (int c : v) b += char(c);
    return b;
}

// ---------------------------------------------------------------- tags

class Tradutor {
public:
    // The QR settings are copied, so <qrcode_*> tags change them only for this job, never on the
    // PosPrinter.
    explicit Tradutor(const PosPrinter& p)
        : p_(p), escpos_(p.Modelo != 0),
          qrTipo_(p.QRTipo), qrLargura_(p.QRLarguraModulo), qrErro_(p.QRErrorLevel) {}

    QByteArray traduzir(const QStringList& linhas)
    {
        // Each ESC/POS job starts with ESC @ (initialise) and then ESC t with the code page.
        if (escpos_) out_ += bytes({ESC, '@', ESC, 't', kPaginaPc860});
        for (const QString& linha : linhas) {
            // An empty line gives one line feed. A line that only held commands leaves coluna_ at
            // 0 and gets no extra feed.
            if (linha.isEmpty()) { lf(); continue; }
            if (p_.TraduzirTags) tags(linha); else texto(linha);
            if (coluna_ > 0) lf();
        }
        return out_;
    }

private:
    const PosPrinter& p_;
    const bool escpos_;
    QByteArray out_;
    // Only compared against zero; it counts QString units, not printed cells.
    int coluna_ = 0;  // characters since the last line feed
    bool negrito_ = false, expandido_ = false, alto_ = false, condensado_ = false;
    bool sublinhado_ = false, invertido_ = false;
    // -1 means no block is open; 0, 1 and 2 are left, centre and right.
    int blocoAlinhamento_ = -1;  // the open <ce>/<ad>/<ae> block, if any
    int qrTipo_, qrLargura_, qrErro_;

    // In text mode every command is dropped, so tags only affect layout through line feeds and
    // text.
    void cmd(std::initializer_list<int> v) { if (escpos_) out_ += bytes(v); }

    // A block of text may hold line breaks of its own (card vouchers).
    void texto(const QString& t)
    {
        // Example: "A\r\nB" writes "A", a line feed, then "B", leaving coluna_ at 1.
        qsizetype de = 0;
        for (;;) {
            const qsizetype quebra = t.indexOf('\n', de);
            QString parte = t.mid(de, quebra < 0 ? -1 : quebra - de);
            parte.remove('\r');
            if (!parte.isEmpty()) {
                out_ += escpos_ ? paraPc860(parte) : parte.toUtf8();
                coluna_ += parte.size();
            }
            if (quebra < 0) return;
            lf();
            de = quebra + 1;
        }
    }

    void lf() { out_ += LF; coluna_ = 0; }
    // ESC/POS alignment, cuts and QR only take effect at the start of a line
    void inicioDeLinha() { if (coluna_ > 0) lf(); }

    void alinhar(int n) { cmd({ESC, 'a', n}); }
    // 0x10 selects double width and 0x01 double height, so both together give 0x11.
    void tamanho() { cmd({GS, '!', (expandido_ ? 0x10 : 0) | (alto_ ? 0x01 : 0)}); }

    int colunas() const
    {
        // Expanded wins over condensed when both are on.
        if (expandido_) return p_.ColunasFonteExpandida;
        if (condensado_) return p_.ColunasFonteCondensada;
        return p_.ColunasFonteNormal;
    }

    void regua(QChar c)
    {
        inicioDeLinha();
        // A negative column setting is clamped to zero, giving only the line feed.
        texto(QString(std::max(colunas(), 0), c));
        lf();
    }

    void avanco()
    {
        // ESC d takes a single byte, hence the clamp; text mode writes n line feeds instead.
        const int n = std::clamp(p_.LinhasEntreCupons, 0, 255);
        if (n == 0) return;
        if (escpos_) cmd({ESC, 'd', n});
        else for (int i = 0; i < n; ++i) lf();
    }

    void corte(bool total)
    {
        inicioDeLinha();
        avanco();
        // GS V 0 cuts fully and 1 partially; with CortaPapel off only the feed is left.
        if (p_.CortaPapel) cmd({GS, 'V', total ? 0 : 1});
    }

    void zerar(bool alinhamento)
    {
        negrito_ = expandido_ = alto_ = condensado_ = sublinhado_ = invertido_ = false;
        // Clears print mode, character size and inverse in one write; alignment is reset only for
        // </zera>, not for </fn>.
        cmd({ESC, '!', 0, GS, '!', 0, GS, 'B', 0});
        if (alinhamento) { blocoAlinhamento_ = -1; alinhar(0); }
    }

    void qrcode(const QString& dados)
    {
        inicioDeLinha();
        // Text mode prints the QR data as a plain line.
        if (!escpos_) { texto(dados); lf(); return; }
        const QByteArray d = dados.toUtf8();
        // The model is 49 when qrTipo_ is 1 and 50 otherwise. Module size is clamped to 1..16 and
        // error level to 48..51.
        const int modelo = qrTipo_ == 1 ? 49 : 50;
        const int modulo = std::clamp(qrLargura_, 1, 16);
        const int nivel = 48 + std::clamp(qrErro_, 0, 3);
        // The data is capped at 7089 bytes; k adds the three header bytes and goes out
        // little-endian, so 100 bytes give k 103, that is pL 103 and pH 0.
        const int k = std::min<int>(d.size(), 7089) + 3;
        cmd({GS, '(', 'k', 4, 0, 49, 65, modelo, 0});
        cmd({GS, '(', 'k', 3, 0, 49, 67, modulo});
        cmd({GS, '(', 'k', 3, 0, 49, 69, nivel});
        cmd({GS, '(', 'k', k & 0xFF, k >> 8, 49, 80, 48});
        // The data goes out as UTF-8, not PC860. The store command is followed by the print
        // command, and the column resets because the symbol ends its own line.
        out_ += d.left(k - 3);
        cmd({GS, '(', 'k', 3, 0, 49, 81, 48});
        coluna_ = 0;
    }

    // The text of <tag>...</tag> starting at `de`; `fim` gets the position
    // after the closing tag (the end of the line when it is missing).
    static QString conteudo(const QString& linha, qsizetype de, const QString& fecha, qsizetype& fim)
    {
        // Example: "<qrcode>abc" with no closing tag returns "abc" and sets fim to the end of the
        // line.
        const qsizetype f = linha.indexOf(fecha, de, Qt::CaseInsensitive);
        if (f < 0) { fim = linha.size(); return linha.mid(de); }
        fim = f + fecha.size();
        return linha.mid(de, f - de);
    }

    // Applies one tag; false when `tag` is not one of ours.
    bool tag(const QString& tag)
    {
        // Tag names arrive lowercased from tags(), so "<N>" matches as "<n>".
        if (tag == "</zera>") zerar(true);
        else if (tag == "</fn>") zerar(false);
        else if (tag == "</ae>" || tag == "</ce>" || tag == "</ad>") {
            // "<ce>Total</ce>" centres a block and then returns to the left. A lone "</ce>"
            // centres from there on.
            const int n = tag == "</ae>" ? 0 : tag == "</ce>" ? 1 : 2;
            // closing a block returns to the left, otherwise it is the command
            if (blocoAlinhamento_ == n) { blocoAlinhamento_ = -1; alinhar(0); }
            else alinhar(n);
        }
        else if (tag == "<ae>" || tag == "<ce>" || tag == "<ad>") {
            blocoAlinhamento_ = tag == "<ae>" ? 0 : tag == "<ce>" ? 1 : 2;
            alinhar(blocoAlinhamento_);
        }
        else if (tag == "</linha_simples>") regua('-');
        else if (tag == "</linha_dupla>") regua('=');
        else if (tag == "</corte_total>") corte(true);
        else if (tag == "</corte_parcial>") corte(false);
        else if (tag == "</corte>") corte(p_.TipoCorte == PosPrinter::ctTotal);
        else if (tag == "</pular_linhas>") { inicioDeLinha(); avanco(); }
        else if (tag == "</lf>") lf();
        else if (tag == "</abre_gaveta>") { if (escpos_) out_ += PosPrinter::PulsoGaveta(1); }
        else if (tag == "</logo>" || tag == "</beep>") {}
        else if (tag == "<n>" || tag == "</n>") { negrito_ = tag == "<n>"; cmd({ESC, 'E', negrito_ ? 1 : 0}); }
        else if (tag == "<e>" || tag == "</e>") { expandido_ = tag == "<e>"; tamanho(); }
        else if (tag == "<a>" || tag == "</a>") { alto_ = tag == "<a>"; tamanho(); }
        else if (tag == "<c>" || tag == "</c>") { condensado_ = tag == "<c>"; cmd({ESC, 'M', condensado_ ? 1 : 0}); }
        else if (tag == "<s>" || tag == "</s>") { sublinhado_ = tag == "<s>"; cmd({ESC, '-', sublinhado_ ? 1 : 0}); }
        else if (tag == "<in>" || tag == "</in>") { invertido_ = tag == "<in>"; cmd({GS, 'B', invertido_ ? 1 : 0}); }
        else if (tag == "<i>" || tag == "</i>") {}
        else return false;
        return true;
    }

    void tags(const QString& linha)
    {
        // Text gathers in pendente and is flushed before each tag or QR code. A '<' with no later
        // '>' is plain text.
        QString pendente;
        qsizetype i = 0;
        while (i < linha.size()) {
            const QChar c = linha.at(i);
            const qsizetype f = c == '<' ? linha.indexOf('>', i + 1) : -1;
            if (f < 0) { pendente += c; ++i; continue; }
            const QString nome = linha.mid(i, f - i + 1).toLower();
            qsizetype fim = f + 1;
            if (nome == "<qrcode>") {
                texto(std::exchange(pendente, {}));
                qrcode(conteudo(linha, fim, "</qrcode>", fim));
            } else if (nome == "<qrcode_tipo>" || nome == "<qrcode_largura>" || nome == "<qrcode_error>") {
                // A value that is not an integer leaves the setting unchanged. Nothing is flushed,
                // because this tag prints nothing.
                const QString fecha = "</" + nome.mid(1);
                bool ok = false;
                const int v = conteudo(linha, fim, fecha, fim).trimmed().toInt(&ok);
                if (ok) (nome == "<qrcode_tipo>" ? qrTipo_ : nome == "<qrcode_largura>" ? qrLargura_ : qrErro_) = v;
            } else {
                texto(std::exchange(pendente, {}));
                // not ours: the "<" prints as written and the scan goes on
                if (!tag(nome)) { pendente = "<"; fim = i + 1; }
            }
            i = fim;
        }
        texto(pendente);
    }
};

// ---------------------------------------------------------------- sinks

QString erroSistema(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

} // namespace

// The default status only checks the sink and reports that no status answer came back.
struct PosPrinter::Saida {
    virtual ~Saida() = default;
    // Checks the sink can take a job; throws PrinterErro when it cannot.
    virtual void verificar() = 0;
    virtual void enviar(const QByteArray& job) = 0;
    // Real-time status where the sink can read the printer's answer.
    virtual StatusImpressora status()
    {
        verificar();
        return {};
    }
};

namespace {

// Appends each job to the file; the file is opened and closed on every call.
class SaidaArquivo : public PosPrinter::Saida {
public:
    explicit SaidaArquivo(QString caminho) : caminho_(std::move(caminho)) {}
    void verificar() override
    {
        QFile f(caminho_);
        abrir(f);
    }
    void enviar(const QByteArray& job) override
    {
        QFile f(caminho_);
        abrir(f);
        // A short write or a failed flush throws.
        if (f.write(job) != job.size() || !f.flush())
            throw PrinterErro(("Erro ao gravar no arquivo da impressora " + caminho_ + ": " + f.errorString()).toStdString());
    }

private:
    QString caminho_;
    void abrir(QFile& f)
    {
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            throw PrinterErro(("Não foi possível abrir o arquivo da impressora " + caminho_ + ": " + f.errorString()).toStdString());
    }
};

class SaidaDispositivo : public PosPrinter::Saida {
public:
    SaidaDispositivo(QString caminho, int timeoutMs) : caminho_(std::move(caminho)), timeoutMs_(timeoutMs) {}
    void verificar() override { ::close(abrir()); }
    void enviar(const QByteArray& job) override
    {
        // Partial writes continue from the byte where they stopped. EAGAIN waits for POLLOUT up to
        // timeoutMs_; any other error closes the descriptor and throws through falha.
        const int fd = abrir();
        qsizetype enviado = 0;
        while (enviado < job.size()) {
            const ssize_t n = ::write(fd, job.constData() + enviado, size_t(job.size() - enviado));
            if (n > 0) { enviado += n; continue; }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) { const int e = errno; ::close(fd); falha(e); }
            pollfd pfd{fd, POLLOUT, 0};
            // A poll timeout (0) or a poll error both count as no answer.
            if (::poll(&pfd, 1, timeoutMs_) <= 0) {
                ::close(fd);
                throw PrinterErro(("A impressora em " + caminho_ + " não respondeu").toStdString());
            }
        }
        // On a tty, tcdrain waits until the queued bytes have left before the close.
        if (::isatty(fd)) ::tcdrain(fd);
        ::close(fd);
    }

private:
    QString caminho_;
    int timeoutMs_;

    [[noreturn]] void falha(int e)
    {
        throw PrinterErro(("Não foi possível abrir a porta da impressora " + caminho_ + ": " + erroSistema(e)).toStdString());
    }

    int abrir()
    {
        // non-blocking so a serial line without carrier cannot hang the open
        const int fd = ::open(QFile::encodeName(caminho_).constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) falha(errno);
        termios t{};
        // Raw mode applies only to a tty; the result of tcsetattr is not checked.
        if (::isatty(fd) && ::tcgetattr(fd, &t) == 0) {
            // the bytes go out as they are: no CR added to LF
            ::cfmakeraw(&t);
            t.c_cflag |= CLOCAL;
            ::tcsetattr(fd, TCSANOW, &t);
        }
        return fd;
    }
};

class SaidaTcp : public PosPrinter::Saida {
public:
    SaidaTcp(QString host, quint16 porta, int timeoutMs) : host_(std::move(host)), porta_(porta), timeoutMs_(timeoutMs) {}
    void verificar() override
    {
        QTcpSocket s;
        conectar(s);
        s.disconnectFromHost();
    }
    void enviar(const QByteArray& job) override
    {
        QTcpSocket s;
        conectar(s);
        // port 9100 takes one job per connection: write, then close
        s.write(job);
        // Each wait is bounded by timeoutMs_, and the loop continues until Qt has handed every
        // byte to the socket.
        while (s.bytesToWrite() > 0) {
            if (!s.waitForBytesWritten(timeoutMs_))
                throw PrinterErro(("Erro ao enviar para a impressora " + endereco() + ": " + s.errorString()).toStdString());
        }
        s.disconnectFromHost();
        // Waits only when the disconnect did not finish at once.
        if (s.state() != QAbstractSocket::UnconnectedState) s.waitForDisconnected(timeoutMs_);
    }
    StatusImpressora status() override
    {
        QTcpSocket s;
        conectar(s);
        // DLE EOT 1 (printer) and DLE EOT 4 (paper roll): one byte each
        s.write(QByteArray("\x10\x04\x01\x10\x04\x04", 6));
        s.waitForBytesWritten(timeoutMs_);
        QByteArray r;
        QElapsedTimer t;
        t.start();
        // Collects the two answer bytes within a total of timeoutMs_, always giving
        // waitForReadyRead at least 1 ms.
        while (r.size() < 2 && t.elapsed() < timeoutMs_) {
            if (s.bytesAvailable() == 0 && !s.waitForReadyRead(int(std::max<qint64>(1, timeoutMs_ - t.elapsed()))))
                break;
            r += s.read(2 - r.size());
        }
        s.disconnectFromHost();
        StatusImpressora st;
        if (r.size() < 2) return st;   // reachable; it does not answer status here
        // The first byte answers the printer-status request and the second the paper request; each
        // flag comes from the masks applied below.
        const auto a = quint8(r[0]), b = quint8(r[1]);
        st.respondeu = true;
        st.offline = a & 0x08;
        st.poucoPapel = (b & 0x0C) != 0;
        st.semPapel = (b & 0x60) != 0;
        return st;
    }

private:
    QString host_;
    quint16 porta_;
    int timeoutMs_;
    QString endereco() const { return host_ + ":" + QString::number(porta_); }
    void conectar(QTcpSocket& s)
    {
        s.connectToHost(host_, porta_);
        if (!s.waitForConnected(timeoutMs_))
            throw PrinterErro(("Não foi possível conectar à impressora " + endereco() + ": " + s.errorString()).toStdString());
    }
};

class SaidaCups : public PosPrinter::Saida {
public:
    SaidaCups(QString fila, int timeoutMs) : fila_(std::move(fila)), timeoutMs_(timeoutMs) {}
    void verificar() override
    {
        // lpstat exiting with 0 means the queue exists.
        const auto r = executar("lpstat", {"-p", fila_}, {});
        if (r.codigo != 0)
            throw PrinterErro(("Fila de impressão " + fila_ + " não encontrada: " + r.erro).toStdString());
    }
    void enviar(const QByteArray& job) override
    {
        // "-o raw" asks CUPS to pass the ESC/POS bytes through without filtering.
        const auto r = executar("lp", {"-d", fila_, "-o", "raw"}, job);
        if (r.codigo != 0)
            throw PrinterErro(("Erro ao imprimir na fila " + fila_ + ": " + r.erro).toStdString());
    }

private:
    QString fila_;
    int timeoutMs_;
    struct Resultado { int codigo; QString erro; };

    // Started without a shell: the queue name is one argument.
    Resultado executar(const QString& programa, const QStringList& args, const QByteArray& entrada)
    {
        QProcess p;
        p.start(programa, args);
        if (!p.waitForStarted(timeoutMs_))
            throw PrinterErro(("Não foi possível executar " + programa + ": " + p.errorString()).toStdString());
        // The job goes to lp on standard input, and closing that input gives lp its end of file.
        if (!entrada.isEmpty()) p.write(entrada);
        p.closeWriteChannel();
        if (!p.waitForFinished(timeoutMs_)) {
            // On timeout the process is killed and given one more second to exit before the throw.
            p.kill();
            p.waitForFinished(1000);
            throw PrinterErro((programa + " não respondeu (fila " + fila_ + ")").toStdString());
        }
        QString erro = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        // An abnormal exit reports -1. An empty stderr is replaced by a message with the exit
        // code, so callers always have a reason text.
        if (p.exitStatus() != QProcess::NormalExit) return {-1, programa + " terminou de forma anormal"};
        if (erro.isEmpty()) erro = programa + " terminou com código " + QString::number(p.exitCode());
        return {p.exitCode(), erro};
    }
};

} // namespace

std::optional<PosPrinter::EnderecoRede> PosPrinter::LerEnderecoRede(const QString& texto)
{
    // Example: "[::1]:9100" gives host "::1". "printer:99999" matches but fails valido().
    // "/dev/usb/lp0" does not match, because '/' is not allowed.
    static const QRegularExpression tcp(R"(^(?:\[([0-9A-Fa-f:.]+)\]|([A-Za-z0-9.\-]+)):(\d{1,5})$)");
    const auto m = tcp.match(texto);
    if (!m.hasMatch()) return std::nullopt;
    return EnderecoRede{m.captured(1).isEmpty() ? m.captured(2) : m.captured(1), m.captured(3).toInt()};
}

namespace {

std::unique_ptr<PosPrinter::Saida> criarSaida(const QString& portaConfigurada, int timeoutMs)
{
    QString porta = portaConfigurada.trimmed();
    if (porta.startsWith("RAW:", Qt::CaseInsensitive)) porta = porta.mid(4).trimmed();
    if (porta.isEmpty()) throw PrinterErro("Porta da impressora não definida");

    // Order matters: host:port is tried first, then anything with '/', and only then a queue name.
    if (const auto e = PosPrinter::LerEnderecoRede(porta)) {
        if (!e->valido()) throw PrinterErro(("Porta TCP inválida: " + porta).toStdString());
        return std::make_unique<SaidaTcp>(e->host, quint16(e->porta), timeoutMs);
    }
    if (porta.contains('/')) {
        struct stat st{};
        const bool existe = ::stat(QFile::encodeName(porta).constData(), &st) == 0;
        // a device that is missing stays a device: never create a file in /dev
        if ((existe && S_ISCHR(st.st_mode)) || porta.startsWith("/dev/"))
            return std::make_unique<SaidaDispositivo>(porta, timeoutMs);
        return std::make_unique<SaidaArquivo>(porta);
    }
    // The first character cannot be '-', so a queue name cannot turn into an lp option.
    static const QRegularExpression fila(R"(^[A-Za-z0-9_.@][A-Za-z0-9_.@\-]*$)");
    if (!fila.match(porta).hasMatch())
        throw PrinterErro(("Nome de fila de impressão inválido: " + porta).toStdString());
    return std::make_unique<SaidaCups>(porta, timeoutMs);
}

} // namespace

// ---------------------------------------------------------------- PosPrinter

PosPrinter::PosPrinter() = default;
PosPrinter::~PosPrinter() = default;

bool PosPrinter::Ativo() const { return saida_ != nullptr; }

// Both build a temporary sink from the current Porta, separate from the active one, and close it
// when done.
void PosPrinter::Verificar(int timeoutMs) const { criarSaida(Porta, timeoutMs)->verificar(); }

StatusImpressora PosPrinter::ConsultarStatus(int timeoutMs) const { return criarSaida(Porta, timeoutMs)->status(); }

void PosPrinter::Ativar()
{
    Desativar();
    // The sink is verified before it is stored, so a failure leaves the printer inactive;
    // portaAtiva_ records which port this sink belongs to.
    auto s = criarSaida(Porta, TimeoutMs);
    s->verificar();
    saida_ = std::move(s);
    portaAtiva_ = Porta;
}

void PosPrinter::Desativar()
{
    saida_.reset();
    portaAtiva_.clear();
}

void PosPrinter::Imprimir(int copias)
{
    // Buffer is emptied up front, even when the send then throws.
    QStringList linhas = std::exchange(Buffer, {});
    if (!Marca.isEmpty()) linhas = ComMarca(linhas, Marca);
    QElapsedTimer relogio;
    relogio.start();
    try {
        // Reactivates when the printer is inactive or Porta changed since activation.
        if (!Ativo() || portaAtiva_ != Porta) Ativar();
        const QByteArray job = Traduzir(linhas);
        // A copy count below 1 prints once. Each copy is its own enviar call: a separate
        // connection, process or open.
        for (int i = 0; i < std::max(copias, 1); ++i) saida_->enviar(job);
        qCInfo(lcDevices, "impressora %s: %lld linhas, %lld bytes, %d via(s), %lld ms", qUtf8Printable(Porta),
               qlonglong(linhas.size()), qlonglong(job.size()), std::max(copias, 1), relogio.elapsed());
    } catch (const PrinterErro& e) {
        // Only PrinterErro is logged before it is rethrown; other exceptions pass through
        // unlogged.
        qCInfo(lcDevices, "impressora %s: %lld ms, falha: %s", qUtf8Printable(Porta), relogio.elapsed(), e.what());
        throw;
    }
}

// Example: ["A", "</corte>", "B"] with mark M gives ["</ce><n>M</n>", "</ae>A", "</corte>",
// "</ce><n>M</n>", "</ae>B"]. A cut followed only by blank lines adds no mark.
QStringList PosPrinter::ComMarca(const QStringList& linhas, const QString& marca)
{
    const QString linhaMarca = "</ce><n>" + marca + "</n>";
    QStringList r{linhaMarca};
    bool depoisDaMarca = true;
    for (int i = 0; i < linhas.size(); ++i) {
        // the receipt goes on aligned as it would without the mark
        r << (depoisDaMarca ? "</ae>" + linhas[i] : linhas[i]);
        depoisDaMarca = false;
        // the next copy after a cut is a receipt of its own
        const bool corte = linhas[i].contains("</corte", Qt::CaseInsensitive);
        bool resta = false;
        for (int j = i + 1; j < linhas.size() && !resta; ++j) resta = !linhas[j].trimmed().isEmpty();
        if (corte && resta) {
            r << linhaMarca;
            depoisDaMarca = true;
        }
    }
    return r;
}

void PosPrinter::AbrirGaveta(int gaveta)
{
    // Text mode returns before activating anything.
    if (Modelo == 0) return;
    if (!Ativo() || portaAtiva_ != Porta) Ativar();
    saida_->enviar(PulsoGaveta(gaveta));
    qCInfo(lcDevices, "impressora %s: gaveta %d aberta", qUtf8Printable(Porta), gaveta);
}

QByteArray PosPrinter::Traduzir(const QStringList& linhas) const
{
    // A fresh Tradutor for each call, so styles and QR settings never carry over between jobs.
    return Tradutor(*this).traduzir(linhas);
}

QString PosPrinter::ArquivoContingencia()
{
    return QDir::tempPath() + "/ecf.txt";
}

QByteArray PosPrinter::PulsoGaveta(int gaveta)
{
    // 50 ms on, 500 ms off: well under the 20 % duty the solenoids allow
    return bytes({ESC, 'p', gaveta == 2 ? 1 : 0, 25, 250});
}
