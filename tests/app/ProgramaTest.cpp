// The real program as a process: one instance per folder, no crash without
// a display, and a start-up that reaches the sale screen headless.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "Terminal.h"
#include "app/SingleInstance.h"

namespace {
QString programa() { return QString(VELMORA_BIN_DIR) + "/velmora-pdv"; }

// A copy of the program in its own folder, so its configuration is its own.
QString instalar(QTemporaryDir& dir)
{
    const QString destino = dir.filePath("velmora-pdv");
    EXPECT_TRUE(QFile::copy(programa(), destino));
    QFile::setPermissions(destino, QFile::permissions(programa()));
    return destino;
}
}  // namespace

TEST(Programa, SegundaInstanciaEncontraAPrimeira)
{
    QTemporaryDir dir;
    SingleInstance primeira(dir.path());
    ASSERT_FALSE(primeira.IsAppRunning());
    QSignalSpy frente(&primeira, &SingleInstance::trazerParaFrente);
    SingleInstance segunda(dir.path());
    EXPECT_TRUE(segunda.IsAppRunning());
    EXPECT_TRUE(frente.wait(2000));

    QTemporaryDir outra;
    SingleInstance deOutraPasta(outra.path());
    EXPECT_FALSE(deOutraPasta.IsAppRunning());
}

TEST(Programa, SemTelaExplicaComoRodar)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    p.start(programa(), {});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardError().contains("QT_QPA_PLATFORM=offscreen"));
}

TEST(Programa, IniciaSemTelaAteOLogin)
{
    TestDb db(TestDb::Modelo::Demo);
    {
        Connection c;
        db.conectar(c);
        c.exec("update pdv set pdvsefazambiente='H', pdvimpressoranfce='RAW:/dev/null', pdvcertnumserie='77'");
    }
    QTemporaryDir dir;
    const QString exe = instalar(dir);
    QDir(dir.path()).mkpath("certificados");
    CriarCertificadoTeste(dir.filePath("certificados/a.pfx"), 0x77, 200, "x");
    const ConnParams cp = db.tcp();
    GravarConfiguracao(dir.filePath(kArquivoConfig), SecaoConexao(cp));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(exe, {});
    ASSERT_TRUE(p.waitForStarted());
    // the program runs until told to close; it must still be alive, past the
    // schema upgrade and waiting at the operator login
    EXPECT_FALSE(p.waitForFinished(3000)) << p.readAllStandardError().toStdString();
    Connection c;
    db.conectar(c);
    EXPECT_TRUE(Encontrou(c, "select 1 from pg_stat_activity where application_name='VelmoraPDV' and datname=:0",
                          db.nome()));
    p.kill();
    p.waitForFinished();

    // its log beside it, for its user only, with the start and the connection
    // (never the password)
    const QString log = dir.filePath("log/velmora-pdv.log");
    EXPECT_EQ(QFileInfo(dir.filePath("log")).permissions() & 0x7777,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser |
                  QFile::ExeUser);
    EXPECT_EQ(QFile::permissions(log), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString texto = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(texto.contains(" I pdv.app: VelmoraPDV iniciado em " + dir.path())) << texto.toStdString();
    EXPECT_TRUE(texto.contains(" I pdv.db: conectado a ")) << texto.toStdString();
    EXPECT_FALSE(texto.contains(cp.password)) << texto.toStdString();
}
