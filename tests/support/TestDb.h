#pragma once
// A fresh database per test, copied from a template the test script made.
// Dropped when the object goes away.
#include <QString>

#include "db/Connection.h"

class TestDb {
public:
    // Concentrador and Retaguarda: the store's remote databases (schema pdv),
    // owned by their own roles, reached as a remote server would be.
    enum class Modelo { Vazio, Instalado, Demo, Concentrador, Retaguarda };
    explicit TestDb(Modelo m = Modelo::Instalado);
    ~TestDb();
    TestDb(const TestDb&) = delete;
    TestDb& operator=(const TestDb&) = delete;

    const QString& nome() const { return nome_; }
    // Over the local socket (libpq variables).
    QString conninfo() const;
    // Over loopback TCP with the password, as the program connects.
    ConnParams tcp() const;
    // A remote database's own role and password over TCP (the superuser's
    // for the local models).
    ConnParams remoto() const;
    // The configuration section ("Concentrador", "Retag") pointing at it.
    QString secao(const QString& nome) const;
    // Opens a new connection to this database.
    void conectar(Connection& c) const { c.openConninfo(conninfo()); }

private:
    QString nome_;
    Modelo modelo_;
};

// Runs psql-free admin statements against the maintenance database.
void AdminExec(const QString& sql);
