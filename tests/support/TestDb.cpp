#include "TestDb.h"

#include <QCoreApplication>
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

TestDb::TestDb(Modelo m)
{
    static std::atomic<int> n{0};
    nome_ = QString("t_%1_%2").arg(getpid()).arg(n++);
    QString modelo;
    switch (m) {
    case Modelo::Vazio: modelo = "template0"; break;
    case Modelo::Instalado: modelo = env("VELMORA_TEMPLATE_DB", "pdv_template"); break;
    case Modelo::Demo: modelo = env("VELMORA_TEMPLATE_DEMO_DB", "pdv_template_demo"); break;
    }
    AdminExec(QString("DROP DATABASE IF EXISTS %1").arg(nome_));
    AdminExec(QString("CREATE DATABASE %1 TEMPLATE %2").arg(nome_, modelo));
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
