#include "TestDb.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace {
QString env(const char* n, const char* padrao = "")
{
    const char* v = std::getenv(n);
    return QString::fromUtf8(v ? v : padrao);
}
}

void AdminExec(const QString& sql)
{
    Connection c;
    c.openConninfo("dbname=postgres");
    c.exec(sql);
}

TestDb::TestDb(Modelo m) : modelo_(m)
{
    static std::atomic<int> n{0};
    nome_ = QString("t_%1_%2").arg(getpid()).arg(n++);
    QString modelo;
    switch (m) {
    case Modelo::Vazio: modelo = "template0"; break;
    case Modelo::Instalado: modelo = env("VELMORA_TEMPLATE_DB", "pdv_template"); break;
    case Modelo::Demo: modelo = env("VELMORA_TEMPLATE_DEMO_DB", "pdv_template_demo"); break;
    case Modelo::Concentrador: modelo = "pdv_template_concentrador"; break;
    case Modelo::Retaguarda: modelo = "pdv_template_retaguarda"; break;
    }
    AdminExec(QString("DROP DATABASE IF EXISTS %1").arg(nome_));
    QString dono;
    if (m == Modelo::Concentrador) dono = " OWNER pdv_concentrador";
    if (m == Modelo::Retaguarda) dono = " OWNER pdv_retaguarda";
    AdminExec(QString("CREATE DATABASE %1 TEMPLATE %2%3").arg(nome_, modelo, dono));
}

TestDb::~TestDb()
{
    try {
        AdminExec(QString("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(nome_));
    } catch (...) {
    }
}

QString TestDb::conninfo() const { return "dbname=" + nome_; }

ConnParams TestDb::tcp() const
{
    return ConnParams{env("VELMORA_TEST_TCPHOST", "127.0.0.1"), env("PGPORT", "5432"), env("PGUSER", "postgres"),
                      env("PGPASSWORD"), nome_};
}

ConnParams TestDb::remoto() const
{
    ConnParams p = tcp();
    if (modelo_ != Modelo::Concentrador && modelo_ != Modelo::Retaguarda) return p;
    // remotos.sh keeps the two roles' passwords in the cluster's folder
    QFile f(env("PGDIR_TEST") + "/remotos.senha");
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("remotos.senha não encontrado (scripts/testenv.sh)");
    const QStringList senhas = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    const bool conc = modelo_ == Modelo::Concentrador;
    p.user = conc ? "pdv_concentrador" : "pdv_retaguarda";
    p.password = senhas.value(conc ? 0 : 1);
    return p;
}

QString TestDb::secao(const QString& nome) const
{
    const ConnParams p = remoto();
    return "[" + nome + "]\nserver_remoto=" + p.server + "\nport_remoto=" + p.port + "\nuser_name_remoto=" + p.user +
           "\npassword_remoto=" + p.password + "\ndatabase_remoto=" + p.database + "\n";
}
