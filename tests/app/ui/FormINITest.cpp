// The configuration form on screen: the template's text, the save button.
#include <gtest/gtest.h>

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "QtPrint.h"
#include "app/ui/FormINI.h"
#include "core/ConfigIni.h"

// Builds the form from the template shipped beside the binaries, writing to a file in a temporary
// folder.
TEST(FormINI, FormularioDeConfiguracaoGravaOTextoTodo)
{
    QTemporaryDir dir;
    const QString arq = dir.filePath(kArquivoConfig);
    TFormINI f(ModeloConfiguracao(QString(VELMORA_BIN_DIR) + "/" + kArquivoPadrao), arq);
    EXPECT_EQ(f.windowTitle(), QString());
    EXPECT_EQ(f.size(), QSize(640, 480));
    const QString texto = f.texto()->toPlainText();
    // The editor holds the template's text unchanged, checked at its first section and its last
    // key.
    EXPECT_TRUE(texto.startsWith("[Local]\nserver=127.0.0.1\nport=5432\nuser_name=postgres\npassword="));
    EXPECT_TRUE(texto.endsWith("database_remoto=dbconcentrador"));
    // Replacing the whole text shows that the save writes the editor's content, not the
    // template's.
    f.texto()->setPlainText("[Local]\nserver=10.1.1.1\n");
    auto* bt = f.findChild<QPushButton*>("btnSalvar");
    ASSERT_TRUE(bt);
    EXPECT_EQ(bt->text(), "&Salvar Configurações");
    bt->click();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(ConfigIni::ler(arq).valor("Local", "server"), "10.1.1.1");
    // The saved file must not be readable by group or others.
    EXPECT_FALSE(QFile::permissions(arq) & (QFileDevice::ReadOther | QFileDevice::ReadGroup));
}
