// The program's log: the file beside the program rotates at its size limit
// and keeps only so many old ones, owner-only; the handler writes one line
// per message with its category and never a registered secret; an error
// knows the line that threw it.
#include "util/Erro.h"
#include "util/RegistroArquivo.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {
Q_LOGGING_CATEGORY(lcTeste, "pdv.teste", QtInfoMsg)

mode_t modo(const QString& caminho)
{
    struct stat st {};
    if (::stat(QFile::encodeName(caminho).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

QByteArray ler(const QString& caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

TEST(RegistroArquivo, GiraNoLimiteGuardaOsAntigosSoParaODono)
{
    QTemporaryDir dir;
    const QString pasta = dir.filePath("log");
    OpcoesRegistro o;
    o.tamanhoMaximo = 1000;
    o.arquivosAntigos = 2;
    {
        RegistroArquivo r(pasta, "pdv.log", o);
        ASSERT_TRUE(r.aberto()) << r.erro().toStdString();
        // 100 lines of 100 bytes: ten files' worth, of which three stay
        for (int i = 0; i < 100; ++i)
            r.escrever(QByteArray::number(i).rightJustified(4, '0') + ' ' + QByteArray(94, 'x'));
    }
    EXPECT_EQ(modo(pasta), mode_t(0700));
    const QStringList arquivos = QDir(pasta).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(arquivos, (QStringList{"pdv.log", "pdv.log.1", "pdv.log.2"}));
    qint64 total = 0;
    for (const QString& a : arquivos) {
        const QString c = pasta + '/' + a;
        EXPECT_EQ(modo(c), mode_t(0600)) << a.toStdString();
        EXPECT_LE(QFileInfo(c).size(), o.tamanhoMaximo) << a.toStdString();
        EXPECT_EQ(QFileInfo(c).size() % 100, 0) << "a line split across files: " << a.toStdString();
        total += QFileInfo(c).size();
    }
    EXPECT_LE(total, 3 * o.tamanhoMaximo);
    // newest in the current file, the one before in .1, then .2
    EXPECT_TRUE(ler(pasta + "/pdv.log").endsWith("0099 " + QByteArray(94, 'x') + '\n'));
    EXPECT_TRUE(ler(pasta + "/pdv.log").startsWith("0090 "));
    EXPECT_TRUE(ler(pasta + "/pdv.log.1").startsWith("0080 "));
    EXPECT_TRUE(ler(pasta + "/pdv.log.2").startsWith("0070 "));

    // a new run appends, counting what is there, and rotates on time
    {
        RegistroArquivo r(pasta, "pdv.log", o);
        r.escrever(QByteArray(99, 'y'));
    }
    EXPECT_EQ(ler(pasta + "/pdv.log"), QByteArray(99, 'y') + '\n');
    EXPECT_TRUE(ler(pasta + "/pdv.log.1").startsWith("0090 "));
    EXPECT_TRUE(ler(pasta + "/pdv.log.2").startsWith("0080 "));
    EXPECT_FALSE(QFile::exists(pasta + "/pdv.log.3"));
}

TEST(RegistroArquivo, PastaEArquivoAbertosDemaisFicamSoDoDono)
{
    QTemporaryDir dir;
    const QString pasta = dir.filePath("log");
    ASSERT_TRUE(QDir().mkpath(pasta));
    ::chmod(QFile::encodeName(pasta).constData(), 0755);
    {
        QFile f(pasta + "/pdv.log");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("antes\n");
    }
    ::chmod(QFile::encodeName(pasta + "/pdv.log").constData(), 0644);
    RegistroArquivo r(pasta, "pdv.log");
    ASSERT_TRUE(r.aberto());
    r.escrever("depois");
    EXPECT_EQ(modo(pasta), mode_t(0700));
    EXPECT_EQ(modo(pasta + "/pdv.log"), mode_t(0600));
    EXPECT_EQ(ler(pasta + "/pdv.log"), "antes\ndepois\n");
}

TEST(RegistroArquivo, PastaQueNaoPodeSerCriadaEErroNaoQueda)
{
    QTemporaryDir dir;
    QFile arquivo(dir.filePath("ocupado"));
    ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly));   // a file where the folder should be
    arquivo.close();
    RegistroArquivo r(dir.filePath("ocupado/log"), "pdv.log");
    EXPECT_FALSE(r.aberto());
    EXPECT_FALSE(r.erro().isEmpty());
    r.escrever("nada");   // no crash, nothing written
}

TEST(Registro, ManipuladorEscreveUmaLinhaPorMensagemSemSegredos)
{
    QTemporaryDir dir;
    OpcoesRegistro o;
    o.paraStderr = false;
    ASSERT_TRUE(InstalarRegistro(dir.path(), o)) << erroRegistro().toStdString();
    EsconderNoRegistro("Segredo#Da-Loja-42");
    EsconderNoRegistro("abc");   // too short to hide: ordinary words would go
    qCInfo(lcTeste, "conectado com Segredo#Da-Loja-42 no meio");
    qCWarning(lcTeste, "primeira linha\nsegunda linha\r\nterceira");
    qCDebug(lcTeste, "depuração desligada por padrão");
    qWarning("sem categoria abc");
    DesinstalarRegistro();
    qCWarning(lcTeste, "depois de desinstalado: no stderr só");

    const QString arquivo = dir.filePath("log/velmora-pdv.log");
    EXPECT_EQ(modo(dir.filePath("log")), mode_t(0700));
    EXPECT_EQ(modo(arquivo), mode_t(0600));
    const QList<QByteArray> linhas = ler(arquivo).split('\n');
    ASSERT_EQ(linhas.size(), 4) << ler(arquivo).toStdString();   // three lines and the final break
    EXPECT_TRUE(linhas[0].contains(" I pdv.teste: conectado com *** no meio")) << linhas[0].toStdString();
    EXPECT_FALSE(linhas[0].contains("Segredo"));
    EXPECT_TRUE(linhas[1].contains(" W pdv.teste: primeira linha | segunda linha | terceira"))
        << linhas[1].toStdString();
    EXPECT_TRUE(linhas[2].contains(" W default: sem categoria abc")) << linhas[2].toStdString();
    EXPECT_TRUE(linhas[3].isEmpty());
}

TEST(Erro, SabeALinhaQueOLancou)
{
    int linha = 0;
    try {
        linha = __LINE__ + 1;
        throw ErroProgramacao("chamada fora de ordem");
    } catch (const Erro& e) {
        EXPECT_EQ(e.texto(), "chamada fora de ordem");
        EXPECT_EQ(int(e.onde().line()), linha);
        EXPECT_TRUE(e.origem().startsWith("tests/util/RegistroTest.cpp:" + QString::number(linha) + ' '))
            << e.origem().toStdString();
        EXPECT_EQ(DescreverErro(e), "chamada fora de ordem [" + e.origem() + ']');
    }
    // a std exception has no origin: its text alone
    EXPECT_EQ(DescreverErro(std::runtime_error("a\r\rb")), "a b");
    try {
        throw 42;
    } catch (...) {
        EXPECT_EQ(DescreverErroAtual(), "exceção sem texto");
    }
}
