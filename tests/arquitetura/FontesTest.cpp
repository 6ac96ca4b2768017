// Rules the sources keep: a failure caught and not thrown again leaves a
// trace, so no catch block is empty (a comment alone does not count).
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

TEST(Fontes, NenhumCatchVazio)
{
    // the block's body: blanks and // comments only
    static const QRegularExpression vazio(R"(catch\s*\([^)]*\)\s*\{(\s*//[^\n]*\n)*\s*\})");
    QStringList achados;
    QDirIterator it(QString(VELMORA_SOURCE_DIR) + "/src", {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    int arquivos = 0;
    while (it.hasNext()) {
        const QString caminho = it.next();
        QFile f(caminho);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << caminho.toStdString();
        const QString texto = QString::fromUtf8(f.readAll());
        ++arquivos;
        for (auto m = vazio.globalMatch(texto); m.hasNext();) {
            const auto r = m.next();
            const int linha = int(texto.left(r.capturedStart()).count('\n')) + 1;
            achados << caminho.mid(QString(VELMORA_SOURCE_DIR).size() + 1) + ":" + QString::number(linha);
        }
    }
    EXPECT_GT(arquivos, 100);
    EXPECT_TRUE(achados.isEmpty()) << achados.join('\n').toStdString();

    // the pattern itself finds what it must
    for (const char* caso : {"} catch (...) {}", "catch (const EAbort&) {\n    }", "catch (X&) {\n  // why\n}"})
        EXPECT_TRUE(vazio.match(caso).hasMatch()) << caso;
    EXPECT_FALSE(vazio.match("catch (...) {\n  // why\n  qWarning(\"x\");\n}").hasMatch());
}
