#pragma once
// A fresh database per test, copied from a template the test script made.
// Dropped when the object goes away.
#include <QString>

#include "db/Connection.h"

class TestDb {
public:
    enum class Modelo { Vazio, Instalado, Demo };
    explicit TestDb(Modelo m = Modelo::Instalado);
    ~TestDb();
    TestDb(const TestDb&) = delete;
    TestDb& operator=(const TestDb&) = delete;

    const QString& nome() const { return nome_; }
    // Over the local socket (libpq variables).
    QString conninfo() const;
    // Over loopback TCP with the password, as the program connects.
    ConnParams tcp() const;
    // Opens a new connection to this database.
    void conectar(Connection& c) const { c.openConninfo(conninfo()); }

private:
    QString nome_;
};

// Runs psql-free admin statements against the maintenance database.
void AdminExec(const QString& sql);
