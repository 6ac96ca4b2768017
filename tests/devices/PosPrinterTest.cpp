/*
 * Tests PosPrinter across its whole path. It turns tag-marked lines into ESC/POS jobs, or into
 * plain text when Modelo is 0, and DecodificarEscPos reads those jobs back as lines. Jobs are sent
 * to files, TCP sockets, a pseudo-terminal and CUPS queues through lp. Each test sets public
 * fields such as Porta, Modelo and Buffer, then calls Ativar, Traduzir, Imprimir or AbrirGaveta.
 * The helpers build expected bytes, strip the job prefix, read the output back and print bytes in
 * hex so failures are readable.
 */
#include "devices/PosPrinter.h"
#include "printer/EscPosDecoder.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>
#include <variant>

namespace {

// Bytes from a mix of numbers and text: B({0x1B, 'a', 1, "texto"}).
QByteArray B(std::initializer_list<std::variant<int, const char*>> partes)
{
    // Each int is appended as a single char, so 0x87 becomes the byte 0x87. Each string is
    // appended up to its terminating NUL, so a zero byte must be written as the int 0, never
    // inside text.
    QByteArray b;
    for (const auto& p : partes) {
        if (std::holds_alternative<int>(p)) b += char(std::get<int>(p));
        else b += std::get<const char*>(p);
    }
    return b;
}

// Every ESC/POS job from Traduzir starts with these bytes. corpo checks for them and cuts them
// off. The text model (Modelo 0) emits no prefix.
const QByteArray kInicio = B({0x1B, '@', 0x1B, 't', 3});

// The optional ajuste runs before Traduzir, so changed settings shape the job being checked.
QByteArray corpo(const QStringList& linhas, const std::function<void(PosPrinter&)>& ajuste = {})
{
    PosPrinter p;
    if (ajuste) ajuste(p);
    const QByteArray job = p.Traduzir(linhas);
    // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function returning a
    // value. A missing prefix is recorded as a failure, and the job is still cut.
    EXPECT_TRUE(job.startsWith(kInicio)) << job.toHex(' ').toStdString();
    return job.mid(kInicio.size());
}

QByteArray ler(const QString& caminho)
{
    QFile f(caminho);
    // A file that cannot be opened reads as empty, so a missing file shows up as a mismatch in the
    // caller's check.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::string hex(const QByteArray& b) { return b.toHex(' ').toStdString(); }

} // namespace

// Each case is one line and the job body expected after the prefix. Text gets a trailing newline.
// A line made only of command tags adds none, which is why "</ae>" yields three bytes. Rules are
// 48 columns by default. Unknown or unclosed tags such as "<b>" and "<x" stay as literal text, and
// "<i>" is dropped with no command.
TEST(PosPrinter, CadaTagViraSeuComando)
{
    const QByteArray hifens(48, '-'), iguais(48, '=');
    struct Caso { QStringList linhas; QByteArray esperado; };
    const Caso casos[] = {
        {{"abc"}, "abc\n"},
        {{""}, "\n"},
        {{"</ae>"}, B({0x1B, 'a', 0})},
        {{"</ce>"}, B({0x1B, 'a', 1})},
        {{"</ad>"}, B({0x1B, 'a', 2})},
        {{"<ce>x</ce>y"}, B({0x1B, 'a', 1, "x", 0x1B, 'a', 0, "y\n"})},
        {{"</linha_simples>"}, hifens + "\n"},
        {{"</linha_dupla>"}, iguais + "\n"},
        {{"ab</linha_simples>"}, "ab\n" + hifens + "\n"},
        {{"</corte_total>"}, B({0x1B, 'd', 5, 0x1D, 'V', 0})},
        {{"</corte_parcial>"}, B({0x1B, 'd', 5, 0x1D, 'V', 1})},
        {{"fim</corte_total>"}, B({"fim\n", 0x1B, 'd', 5, 0x1D, 'V', 0})},
        {{"</pular_linhas>"}, B({0x1B, 'd', 5})},
        {{"</zera>"}, B({0x1B, '!', 0, 0x1D, '!', 0, 0x1D, 'B', 0, 0x1B, 'a', 0})},
        {{"</lf></lf>"}, "\n\n"},
        {{"a</lf>b"}, "a\nb\n"},
        {{"a\r\nb\n</corte_total>"}, B({"a\nb\n", 0x1B, 'd', 5, 0x1D, 'V', 0})},
        {{"<n>Total</n>"}, B({0x1B, 'E', 1, "Total", 0x1B, 'E', 0, "\n"})},
        {{"<N>x</N>"}, B({0x1B, 'E', 1, "x", 0x1B, 'E', 0, "\n"})},
        {{"<e>x</e>"}, B({0x1D, '!', 0x10, "x", 0x1D, '!', 0, "\n"})},
        {{"<e><a>x</a></e>"}, B({0x1D, '!', 0x10, 0x1D, '!', 0x11, "x", 0x1D, '!', 0x10, 0x1D, '!', 0, "\n"})},
        {{"<c>x</c>"}, B({0x1B, 'M', 1, "x", 0x1B, 'M', 0, "\n"})},
        {{"<s>x</s>"}, B({0x1B, '-', 1, "x", 0x1B, '-', 0, "\n"})},
        {{"<in>x</in>"}, B({0x1D, 'B', 1, "x", 0x1D, 'B', 0, "\n"})},
        {{"<i>x</i>"}, "x\n"},
        {{"</abre_gaveta>"}, B({0x1B, 'p', 0, 25, 250})},
        {{"a <b> c < d"}, "a <b> c < d\n"},
        {{"<x</n>"}, B({"<x", 0x1B, 'E', 0, "\n"})},
        // accents in PC860
        {{"Ação ÇÃO é Õ à"}, B({"A", 0x87, 0x84, "o ", 0x80, 0x8E, "O ", 0x82, " ", 0x99, " ", 0x85, "\n"})},
        // outside PC860: the plain letter, or "?"
        {{"ă€"}, "a?\n"},
        {{"<qrcode>http://x</qrcode>"},
         B({0x1D, '(', 'k', 4, 0, 49, 65, 50, 0,
            0x1D, '(', 'k', 3, 0, 49, 67, 4,
            0x1D, '(', 'k', 3, 0, 49, 69, 48,
            0x1D, '(', 'k', 11, 0, 49, 80, 48, "http://x",
            0x1D, '(', 'k', 3, 0, 49, 81, 48})},
        {{"<qrcode_tipo>1</qrcode_tipo><qrcode_largura>8</qrcode_largura><qrcode_error>3</qrcode_error><qrcode>ab</qrcode>"},
         B({0x1D, '(', 'k', 4, 0, 49, 65, 49, 0,
            0x1D, '(', 'k', 3, 0, 49, 67, 8,
            0x1D, '(', 'k', 3, 0, 49, 69, 51,
            0x1D, '(', 'k', 5, 0, 49, 80, 48, "ab",
            0x1D, '(', 'k', 3, 0, 49, 81, 48})},
    };
    for (const auto& c : casos)
        EXPECT_EQ(hex(corpo(c.linhas)), hex(c.esperado)) << c.linhas.join("|").toStdString();
}

TEST(PosPrinter, AjustesMudamOsComandos)
{
    // With CortaPapel off, only the line feed before the cut remains.
    EXPECT_EQ(hex(corpo({"</corte_total>"}, [](PosPrinter& p) { p.CortaPapel = false; })), hex(B({0x1B, 'd', 5})));
    // "</corte>" takes its cut kind from TipoCorte and its feed count from LinhasEntreCupons, here
    // a partial cut after 2 lines.
    EXPECT_EQ(hex(corpo({"</corte>"}, [](PosPrinter& p) { p.TipoCorte = PosPrinter::ctParcial; p.LinhasEntreCupons = 2; })),
              hex(B({0x1B, 'd', 2, 0x1D, 'V', 1})));
    EXPECT_EQ(corpo({"</linha_simples>"}, [](PosPrinter& p) { p.ColunasFonteNormal = 40; }), QByteArray(40, '-') + "\n");
    // Under "<c>" the rule is 64 characters instead of 48, so rule width follows the active font.
    EXPECT_EQ(corpo({"<c></linha_simples></c>"}), B({0x1B, 'M', 1}) + QByteArray(64, '-') + "\n" + B({0x1B, 'M', 0}));
    EXPECT_EQ(corpo({"<n>x</n>"}, [](PosPrinter& p) { p.TraduzirTags = false; }), "<n>x</n>\n");
    // mid(9, 16) skips the first QR command, which is 9 bytes (1D ( k 4 0 49 65 50 0). It keeps
    // the next two 8-byte commands, which carry QRLarguraModulo 6 and QRErrorLevel 2 (byte 50).
    EXPECT_EQ(hex(corpo({"<qrcode>a</qrcode>"}, [](PosPrinter& p) { p.QRLarguraModulo = 6; p.QRErrorLevel = 2; }).mid(9, 16)),
              hex(B({0x1D, '(', 'k', 3, 0, 49, 67, 6, 0x1D, '(', 'k', 3, 0, 49, 69, 50})));
}

TEST(PosPrinter, ModeloTextoSemComandos)
{
    PosPrinter p;
    p.Modelo = 0;
    p.LinhasEntreCupons = 2;
    p.ColunasFonteNormal = 10;
    const QByteArray job = p.Traduzir({"</zera></ce><n>Título</n>", "</linha_dupla>", "",
                                       "<qrcode>https://x</qrcode>", "</abre_gaveta></corte_total>"});
    // With Modelo 0, tags vanish and the double rule uses the 10 columns set. The QR code prints
    // as its text and the drawer emits nothing. The cut becomes LinhasEntreCupons (2) bare line
    // feeds.
    EXPECT_EQ(QString::fromUtf8(job), "Título\n==========\n\nhttps://x\n\n\n");
    EXPECT_FALSE(job.contains('\x1B'));
    EXPECT_FALSE(job.contains('\x1D'));
}

TEST(PosPrinter, DecodificaUmComprovante)
{
    PosPrinter p;
    p.LinhasEntreCupons = 2;
    const QStringList slip = {
        "</linha_simples>",
        "",
        "* COMPROVANTE DE CANCELAMENTO",
        "<n>Valor: R$ 10,00</n> à vista",
        "</ce><e>Obrigado, volte sempre! Ação</e>",
        "</ae>Usuário: 3",
        "</zera></ce><qrcode_largura>8</qrcode_largura><qrcode>https://q.example/x?p=1|2</qrcode></lf></lf></corte_total>",
        "</abre_gaveta>",
    };
    // Formatting reads back as bracket markers, and "</ae>" and "</zera>" leave none. The two
    // "</lf>" tags and the 2 lines before the cut decode as four empty lines before "[CORTE]".
    const QStringList esperado = {
        QString(48, '-'),
        "",
        "* COMPROVANTE DE CANCELAMENTO",
        "[N]Valor: R$ 10,00[/N] à vista",
        "[CE][E]Obrigado, volte sempre! Ação[/E]",
        "Usuário: 3",
        "[CE][QR:https://q.example/x?p=1|2]",
        "", "",
        "", "",
        "[CORTE]",
        "[GAVETA]",
    };
    EXPECT_EQ(DecodificarEscPos(p.Traduzir(slip)), esperado);

    // the text model reads back as the same lines, without markers
    p.Modelo = 0;
    EXPECT_EQ(DecodificarEscPos(p.Traduzir({"</ce>Ação", "<n>x</n>"})), (QStringList{"Ação", "x"}));
    // commands it does not know are shown, not swallowed
    EXPECT_EQ(DecodificarEscPos(B({"a\n", 0x1B, 'z', "b"})), (QStringList{"a", "[?1B 7A]", "b"}));
    // This cut form with a feed count reads as a partial cut, and the drawer command with 1 reads
    // as "[GAVETA 2]".
    EXPECT_EQ(DecodificarEscPos(B({0x1D, 'V', 66, 3, 0x1B, 'p', 1, 25, 250})), (QStringList{"[CORTE PARCIAL]", "[GAVETA 2]"}));
}

TEST(PosPrinter, ArquivoRecebeCadaCopiaNoFim)
{
    QTemporaryDir dir;
    const QString arquivo = dir.path() + "/impressora.prn";
    {
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("anterior");
    }
    PosPrinter p;
    // "RAW:" followed by a path makes the port a file. Writes append, so "anterior" survives ahead
    // of the copies.
    p.Porta = "RAW:" + arquivo;
    p.Ativar();
    EXPECT_TRUE(p.Ativo());
    p.Buffer << "Ação" << "</corte_total>";
    const QByteArray job = p.Traduzir(p.Buffer);
    // Two copies write the same job twice, and the buffer is emptied afterwards.
    p.Imprimir(2);
    EXPECT_TRUE(p.Buffer.isEmpty());
    EXPECT_EQ(ler(arquivo), "anterior" + job + job);

    // without the prefix the port is a path too, and the file is created
    PosPrinter q;
    q.Porta = dir.path() + "/novo.txt";
    q.Buffer << "x";
    q.Imprimir();
    // Imprimir works here without Ativar being called first.
    EXPECT_EQ(ler(q.Porta), kInicio + "x\n");

    // the fall-back file lives in the temp folder
    EXPECT_EQ(PosPrinter::ArquivoContingencia(), QDir::tempPath() + "/ecf.txt");
}

TEST(PosPrinter, PortaQueNaoAbreRecusaAtivar)
{
    QTemporaryDir dir;
    QTcpServer livre;
    // Listening on port 0 gets a free port from the system. Closing it right away leaves a port on
    // which nothing accepts.
    ASSERT_TRUE(livre.listen(QHostAddress::LocalHost, 0));
    const quint16 fechada = livre.serverPort();
    livre.close();

    // Covered ports: empty, an empty or blank target, a path in a missing folder, a missing
    // device, a closed TCP port, and a port number above 65535.
    const QString portas[] = {
        "", "RAW:", "RAW:   ",
        "RAW:" + dir.path() + "/nao/existe/imp.prn",
        "RAW:/dev/velmora-impressora-inexistente",
        "RAW:127.0.0.1:" + QString::number(fechada),
        "RAW:127.0.0.1:70000",
    };
    for (const QString& porta : portas) {
        PosPrinter p;
        p.Porta = porta;
        // TimeoutMs bounds each connection attempt, so the closed-port cases finish quickly.
        p.TimeoutMs = 1000;
        EXPECT_THROW(p.Ativar(), PrinterErro) << porta.toStdString();
        EXPECT_FALSE(p.Ativo());
    }
    PosPrinter p;
    p.Porta = "RAW:127.0.0.1:" + QString::number(fechada);
    try {
        p.Ativar();
        FAIL();
    } catch (const PrinterErro& e) {
        // The refusal names the host and port it tried.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("127.0.0.1:" + QString::number(fechada))) << e.what();
    }
}

TEST(PosPrinter, TcpUmaConexaoPorCopia)
{
    QTcpServer servidor;
    ASSERT_TRUE(servidor.listen(QHostAddress::LocalHost, 0));
    PosPrinter p;
    p.Porta = "RAW:127.0.0.1:" + QString::number(servidor.serverPort());
    p.Ativar();
    p.Buffer << "<n>TCP</n>" << "</corte_total>";
    const QByteArray job = p.Traduzir(p.Buffer);
    p.Imprimir(2);
    p.AbrirGaveta();

    // the check made by Ativar, two copies, the drawer: one connection each
    QList<QByteArray> recebido;
    // The loop expects four connections, stopping early if 2 s pass with none. The first
    // connection is Ativar's check, which sends nothing and so arrives empty.
    while (recebido.size() < 4 && servidor.waitForNewConnection(2000)) {
        while (QTcpSocket* s = servidor.nextPendingConnection()) {
            QByteArray dados = s->readAll();
            while (s->state() == QAbstractSocket::ConnectedState && s->waitForReadyRead(1000)) dados += s->readAll();
            dados += s->readAll();
            recebido << dados;
            delete s;
        }
    }
    EXPECT_EQ(recebido, (QList<QByteArray>{{}, job, job, PosPrinter::PulsoGaveta(1)}));
}

TEST(PosPrinter, DispositivoRecebeOsBytesSemTraducao)
{
    // a pseudo-terminal stands for a serial or USB printer
    const int mestre = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(mestre, 0);
    ASSERT_EQ(::grantpt(mestre), 0);
    ASSERT_EQ(::unlockpt(mestre), 0);
    const QString escravo = QString::fromLocal8Bit(::ptsname(mestre));
    const int aberto = ::open(::ptsname(mestre), O_RDWR | O_NOCTTY);  // keeps the line up
    ASSERT_GE(aberto, 0);

    PosPrinter p;
    p.Porta = "RAW:" + escravo;
    p.Buffer << "linha 1" << "linha 2";
    const QByteArray job = p.Traduzir(p.Buffer);
    p.Imprimir();

    QByteArray lido;
    pollfd pfd{mestre, POLLIN, 0};
    // Reading stops at the job's size or after 2 s with no data, so a short write fails the
    // comparison instead of hanging.
    while (lido.size() < job.size() && ::poll(&pfd, 1, 2000) > 0) {
        char buf[256];
        const ssize_t n = ::read(mestre, buf, sizeof buf);
        if (n <= 0) break;
        lido.append(buf, n);
    }
    EXPECT_EQ(hex(lido), hex(job));  // no CR added to the line feeds
    ::close(aberto);
    ::close(mestre);
}

TEST(PosPrinter, FilaCupsPeloLpSemShell)
{
    // stand-ins for lp and lpstat, first on the PATH
    QTemporaryDir dir;
    const QString d = dir.path();
    // Each script is an executable sh file in the temporary folder. That folder goes first on
    // PATH, so PosPrinter runs these scripts in place of the system's lp and lpstat.
    auto script = [&](const QString& nome, const QString& corpo) {
        QFile f(d + "/" + nome);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\n" + corpo).toUtf8());
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    };
    // lpstat logs its arguments. It succeeds only for "-p caixa_1.fila@loja-2"; for any other
    // queue it writes an error to stderr and exits 1.
    script("lpstat", "echo \"$*\" >> '" + d + "/lpstat.log'\n"
                     "[ \"$1\" = -p ] && [ \"$2\" = caixa_1.fila@loja-2 ] && exit 0\n"
                     "echo \"lpstat: Invalid destination name in list \\\"$2\\\"\" >&2; exit 1\n");
    // lp writes each argument on its own line and appends its standard input, which is the job, to
    // lp.dados.
    script("lp", "printf '%s\\n' \"$@\" >> '" + d + "/lp.args'\ncat >> '" + d + "/lp.dados'\n");
    const QByteArray pathAntigo = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(d) + ":" + pathAntigo);

    PosPrinter p;
    p.Porta = "RAW:caixa_1.fila@loja-2";
    p.Ativar();
    p.Buffer << "cupom";
    const QByteArray job = p.Traduzir(p.Buffer);
    p.Imprimir(2);
    EXPECT_EQ(ler(d + "/lp.dados"), job + job);
    // Each copy is a separate lp run with "-d", the queue name and "-o raw" as separate arguments.
    EXPECT_EQ(ler(d + "/lp.args"), "-d\ncaixa_1.fila@loja-2\n-o\nraw\n-d\ncaixa_1.fila@loja-2\n-o\nraw\n");

    // a queue CUPS does not know: the refusal carries lpstat's words
    p.Porta = "RAW:outra";
    try {
        p.Ativar();
        FAIL();
    } catch (const PrinterErro& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("Invalid destination")) << e.what();
    }

    // names that could smuggle arguments or commands never reach a process
    for (const char* nome : {"caixa 1", "caixa;rm -rf x", "$(id)", "-d", "fila|x", "a`b`", "c:\\temp\\ecf.txt", "fila\n2"}) {
        PosPrinter q;
        q.Porta = QString("RAW:") + nome;
        EXPECT_THROW(q.Ativar(), PrinterErro) << nome;
    }
    EXPECT_EQ(ler(d + "/lpstat.log"), "-p caixa_1.fila@loja-2\n-p outra\n");
    qputenv("PATH", pathAntigo);
}

TEST(PosPrinter, PulsoDaGaveta)
{
    QTemporaryDir dir;
    PosPrinter p;
    p.Porta = dir.path() + "/gaveta.prn";
    p.AbrirGaveta();
    p.AbrirGaveta(2);
    // The drawer number is shifted down by one in the command: AbrirGaveta() sends 0 and
    // AbrirGaveta(2) sends 1. Both pulses are appended to the same file.
    EXPECT_EQ(hex(ler(p.Porta)), hex(B({0x1B, 'p', 0, 0x19, 0xFA, 0x1B, 'p', 1, 0x19, 0xFA})));
    EXPECT_EQ(DecodificarEscPos(ler(p.Porta)), (QStringList{"[GAVETA]", "[GAVETA 2]"}));

    PosPrinter texto;
    texto.Modelo = 0;
    texto.Porta = dir.path() + "/texto.prn";
    texto.AbrirGaveta();
    // In the text model the drawer call writes nothing, not even an empty file.
    EXPECT_FALSE(QFile::exists(texto.Porta));
}
