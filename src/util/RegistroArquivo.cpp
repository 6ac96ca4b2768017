/*
 * Sends every Qt message, with registered secrets masked, to an owner-only rotating file and
 * optionally to stderr. InstalarRegistro creates the RegistroArquivo and installs tratar once as
 * the message handler. tratar formats each message with FormatarLinhaRegistro and passes it to
 * escrever, which calls girar first when the line would pass the size limit. All shared state sits
 * in one Estado that is never freed, behind a recursive mutex that every entry point locks.
 */
#include "util/RegistroArquivo.h"
#include "util/Registro.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRecursiveMutex>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString textoErrno() { return QString::fromLocal8Bit(std::strerror(errno)); }

void escreverTudo(int fd, const char* p, qint64 n)
{
    while (n > 0) {
        // A short write loops to send the rest, and an interrupted one is retried.
        const ssize_t w = ::write(fd, p, size_t(n));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;   // a full disk must not stop the sale
        p += w;
        n -= w;
    }
}
}  // namespace

RegistroArquivo::RegistroArquivo(const QString& pasta, const QString& nome, OpcoesRegistro opcoes)
    : pasta_(pasta), nome_(nome), opcoes_(opcoes)
{
    abrir();
}

RegistroArquivo::~RegistroArquivo()
{
    if (fd_ >= 0) ::close(fd_);
}

QString RegistroArquivo::caminho() const { return pasta_ + '/' + nome_; }

bool RegistroArquivo::abrir()
{
    // the log says what the terminal did: only its own user reads it
    const QByteArray pasta = QFile::encodeName(pasta_);
    // EEXIST is accepted so an existing folder is reused, and the chmod below forces 0700 on it as
    // well. Only the last level is created: a missing parent fails here and the reason goes into
    // erro_.
    if (::mkdir(pasta.constData(), 0700) != 0 && errno != EEXIST) {
        erro_ = "Não foi possível criar a pasta do log " + pasta_ + ": " + textoErrno();
        return false;
    }
    if (::chmod(pasta.constData(), 0700) != 0) {
        erro_ = "Não foi possível proteger a pasta do log " + pasta_ + ": " + textoErrno();
        return false;
    }
    const QByteArray arquivo = QFile::encodeName(caminho());
    // The 0600 mode applies only when the file is created, hence the fchmod for a file that
    // already exists. O_APPEND puts each write at the end.
    fd_ = ::open(arquivo.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        erro_ = "Não foi possível abrir o log " + caminho() + ": " + textoErrno();
        return false;
    }
    struct stat st {};
    ::fchmod(fd_, 0600);
    // Starts from the existing size so earlier runs count towards rotation; it is 0 when fstat
    // fails.
    tamanho_ = ::fstat(fd_, &st) == 0 ? qint64(st.st_size) : 0;
    erro_.clear();
    return true;
}

void RegistroArquivo::girar()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    const QString base = caminho();
    // With n=4: .4 is deleted, .3 becomes .4, .2 becomes .3, .1 becomes .2, the current file
    // becomes .1, and abrir creates a new one. With n=0 or less, the current file is simply
    // deleted.
    const int n = std::max(0, opcoes_.arquivosAntigos);
    QFile::remove(base + '.' + QString::number(n));
    for (int i = n - 1; i >= 1; --i)
        ::rename(QFile::encodeName(base + '.' + QString::number(i)).constData(),
                 QFile::encodeName(base + '.' + QString::number(i + 1)).constData());
    if (n > 0)
        ::rename(QFile::encodeName(base).constData(), QFile::encodeName(base + ".1").constData());
    else
        QFile::remove(base);
    // If reopening fails, fd_ stays -1, this line is dropped, and the next escrever tries abrir
    // again.
    abrir();
}

void RegistroArquivo::escrever(const QByteArray& linha)
{
    if (fd_ < 0 && !abrir()) return;
    const qint64 n = linha.size() + 1;
    // The tamanho_ > 0 test stops an over-long line from rotating forever. A 2 MB line going into
    // an empty file is written whole, and the next line rotates.
    if (tamanho_ > 0 && tamanho_ + n > opcoes_.tamanhoMaximo) {
        girar();
        if (fd_ < 0) return;
    }
    QByteArray l = linha;
    l += '\n';
    escreverTudo(fd_, l.constData(), l.size());
    tamanho_ += l.size();
}

QByteArray FormatarLinhaRegistro(QtMsgType tipo, const char* categoria, const QString& texto)
{
    // A type not listed stays 'I'.
    char letra = 'I';
    switch (tipo) {
    case QtDebugMsg: letra = 'D'; break;
    case QtInfoMsg: letra = 'I'; break;
    case QtWarningMsg: letra = 'W'; break;
    case QtCriticalMsg: letra = 'E'; break;
    case QtFatalMsg: letra = 'F'; break;
    }
    QString t = texto;
    // one event, one line: a text with breaks would look like several
    t.replace(QLatin1String("\r\n"), QLatin1String(" | ")).replace('\r', QLatin1String(" | ")).replace('\n', QLatin1String(" | "));
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1() + ' ' + letra +
           ' ' + QByteArray(categoria && *categoria ? categoria : "default") + ": " + t.toUtf8();
}

namespace {
struct Estado {
    QRecursiveMutex m;   // a message raised while writing one must not hang
    std::unique_ptr<RegistroArquivo> arquivo;
    OpcoesRegistro opcoes;
    QStringList segredos;
    QString erro;
    QtMessageHandler anterior = nullptr;
    bool instalado = false;
};

Estado& estado()
{
    static Estado* e = new Estado;   // outlives every static that may still log at exit
    return *e;
}

void tratar(QtMsgType tipo, const QMessageLogContext& contexto, const QString& mensagem)
{
    Estado& e = estado();
    QByteArray linha;
    {
        QMutexLocker trava(&e.m);
        QString texto = mensagem;
        // Every occurrence of every registered secret becomes "***" before the line is built.
        for (const QString& s : std::as_const(e.segredos)) texto.replace(s, QLatin1String("***"));
        linha = FormatarLinhaRegistro(tipo, contexto.category, texto);
        if (e.arquivo) e.arquivo->escrever(linha);
        // The file's escrever adds its own break, so the newline is appended only for stderr,
        // after the file write.
        if (e.opcoes.paraStderr) {
            linha += '\n';
            escreverTudo(STDERR_FILENO, linha.constData(), linha.size());
        }
    }
    // Aborts only after the line is out and the lock released.
    if (tipo == QtFatalMsg) std::abort();
}
}  // namespace

bool InstalarRegistro(const QString& pastaPrograma, OpcoesRegistro opcoes)
{
    Estado& e = estado();
    {
        QMutexLocker trava(&e.m);
        e.opcoes = opcoes;
        // Calling it again replaces the file object, whose destructor closes the old descriptor.
        e.arquivo = std::make_unique<RegistroArquivo>(QDir(pastaPrograma).filePath("log"), "velmora-pdv.log", opcoes);
        e.erro = e.arquivo->erro();
        // A file that failed to open is dropped, so tratar writes to stderr only. The reason is
        // logged after the lock is released, through tratar itself.
        if (!e.arquivo->aberto()) e.arquivo.reset();
        // The handler is installed only once, so anterior keeps the handler from before the first
        // install and never tratar itself.
        if (!e.instalado) e.anterior = qInstallMessageHandler(tratar);
        e.instalado = true;
    }
    if (!e.erro.isEmpty()) qCWarning(lcUtil, "%s", qUtf8Printable(e.erro));
    return e.erro.isEmpty();
}

void DesinstalarRegistro()
{
    Estado& e = estado();
    QMutexLocker trava(&e.m);
    // Puts the previous handler back only while installed, so calling it twice does no harm.
    if (e.instalado) qInstallMessageHandler(e.anterior);
    e.instalado = false;
    e.anterior = nullptr;
    e.arquivo.reset();
}

QString erroRegistro()
{
    Estado& e = estado();
    QMutexLocker trava(&e.m);
    return e.erro;
}

void EsconderNoRegistro(const QString& segredo)
{
    if (segredo.size() < 4) return;
    Estado& e = estado();
    QMutexLocker trava(&e.m);
    // The same secret registered twice is kept once.
    if (!e.segredos.contains(segredo)) e.segredos << segredo;
}
