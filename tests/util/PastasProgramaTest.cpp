// Where the program's files are: beside the executable in the build tree;
// installed, the data under share/velmora-pdv and the state in the user's
// writable folder; a file of the terminal's own wins over the installed one.
#include "util/PastasPrograma.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace {
// Sets (or unsets) an environment variable for a scope.
class Ambiente {
public:
    // Records the previous value and also whether the variable was set at all, so the destructor
    // can tell an empty value from an unset one.
    Ambiente(const char* nome, std::optional<QString> valor) : nome_(nome), antes_(qEnvironmentVariable(nome))
    {
        tinha_ = qEnvironmentVariableIsSet(nome);
        if (valor) qputenv(nome, valor->toUtf8());
        else qunsetenv(nome);
    }
    ~Ambiente()
    {
        // An originally unset variable is unset again, not left holding an empty string.
        if (tinha_) qputenv(nome_, antes_.toUtf8());
        else qunsetenv(nome_);
    }
private:
    const char* nome_;
    QString antes_;
    bool tinha_ = false;
};

// section('/', 0, -2) keeps everything before the last slash, so 'a/nfce/x.json' creates folder
// 'a/nfce' first.
void criar(const QString& caminho)
{
    QDir().mkpath(caminho.section('/', 0, -2));
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}
}  // namespace

TEST(PastasPrograma, PastasConformeALocalizacaoEOAmbiente)
{
    QTemporaryDir dir;
    const QString r = dir.path();
    // In the cases, usr/bin with usr/share/velmora-pdv beside it is treated as installed.
    // build/bin has no such folder and is treated as the build tree.
    QDir().mkpath(r + "/build/bin");
    QDir().mkpath(r + "/usr/bin");
    QDir().mkpath(r + "/usr/share/velmora-pdv");
    struct Caso {
        const char* nome;
        QString exe;
        std::optional<QString> home, xdg, pdvHome;
        QString estado, dados;
    };
    // VELMORA_PDV_HOME changes only the state folder and loses its trailing slash. XDG_DATA_HOME
    // counts only when absolute; otherwise HOME/.local/share is used. The data folder follows the
    // executable alone.
    const Caso casos[] = {
        {"árvore de build", r + "/build/bin", r + "/casa", std::nullopt, std::nullopt, r + "/build/bin", r + "/build/bin"},
        {"árvore de build com VELMORA_PDV_HOME", r + "/build/bin", r + "/casa", std::nullopt, r + "/terminal",
         r + "/terminal", r + "/build/bin"},
        {"instalado, sem XDG", r + "/usr/bin", r + "/casa", std::nullopt, std::nullopt,
         r + "/casa/.local/share/velmora-pdv", r + "/usr/share/velmora-pdv"},
        {"instalado com XDG_DATA_HOME", r + "/usr/bin", r + "/casa", r + "/xdg", std::nullopt, r + "/xdg/velmora-pdv",
         r + "/usr/share/velmora-pdv"},
        {"instalado, XDG relativo ignorado", r + "/usr/bin", r + "/casa", QString("relativo"), std::nullopt,
         r + "/casa/.local/share/velmora-pdv", r + "/usr/share/velmora-pdv"},
        {"instalado com VELMORA_PDV_HOME", r + "/usr/bin", r + "/casa", r + "/xdg", r + "/terminal/",
         r + "/terminal", r + "/usr/share/velmora-pdv"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The guards live inside the loop body, so each case sees only its own environment, and
        // the old values return before the next case.
        Ambiente home("HOME", c.home), xdg("XDG_DATA_HOME", c.xdg), pdv("VELMORA_PDV_HOME", c.pdvHome);
        const PastasPrograma p = PastasDoPrograma(c.exe);
        EXPECT_EQ(p.estado, c.estado);
        EXPECT_EQ(p.dados, c.dados);
    }
}

TEST(PastasPrograma, ArquivoDoTerminalVenceOInstalado)
{
    QTemporaryDir dir;
    const QString estado = dir.filePath("estado"), dados = dir.filePath("dados");
    criar(dados + "/pdv.png");
    criar(dados + "/nfce/nfce-servicos.json");
    criar(estado + "/nfce/nfce-servicos.json");
    struct Caso {
        QString arquivo, dados, esperado;
    };
    // A copy in the state folder wins. A file missing from both folders still resolves to the
    // state path. With no data folder, everything resolves under state.
    const Caso casos[] = {
        {"pdv.png", dados, dados + "/pdv.png"},                                        // only installed
        {"nfce/nfce-servicos.json", dados, estado + "/nfce/nfce-servicos.json"},       // the terminal's copy
        {"VelmoraPDV.ini", dados, estado + "/VelmoraPDV.ini"},                         // state, even missing
        {"pdv.png", QString(), estado + "/pdv.png"},                                   // no data folder
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.arquivo.toStdString());
        EXPECT_EQ(ResolverArquivo(estado, c.dados, c.arquivo), c.esperado);
    }
}
