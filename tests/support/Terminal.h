#pragma once
// A terminal under test, in pieces so each test takes what it needs:
//   BancoTeste     its own copy of the demo database and the test's look at it
//   ProgramaTeste  a program folder, the data module, the sale screen and a
//                  scripted operator at the port (no database of its own)
//   PdvTeste       both, with the receipt printer on a file in the folder
//   Terminal       ready to start up to "CAIXA LIVRE": the store's
//                  certificate, the connection file and an open cash session
#include <QTemporaryDir>
#include <functional>

#include "CertTeste.h"
#include "DecimalTeste.h"
#include "Impressora.h"
#include "Linhas.h"
#include "QtPrint.h"
#include "ScriptedOperator.h"
#include "TestDb.h"
#include "core/ConfigIni.h"
#include "db/Query.h"
#include "sale/Acesso.h"
#include "sale/TFormPrincipal.h"
#include "util/Formatos.h"

// Fills in the login form (the start-up's, a supervisor's authorisation); a
// refused login is then cancelled, as Esc would.
std::function<void(TFormAcesso&)> Login(const QString& usuario, const QString& senha);
// The demo data's operator and supervisor.
std::function<void(TFormAcesso&)> LoginOperador();
std::function<void(TFormAcesso&)> LoginFiscal();

// The [Local] section the program connects with, as scripts/run writes it.
QString SecaoConexao(const ConnParams& p, bool comSenha = true);
// Points the NFC-e web services of the program in `pasta` at `url` (a local
// authority, or an address nobody answers), trusting `ca` when given.
void ApontarAutoridade(const QString& pasta, const QString& url, const QString& ca = {});
// The same for the local authority's port on this machine.
void ApontarAutoridade(const QString& pasta, int porta, const QString& ca);

// The sale screen's tape, one text per line.
QStringList Fita(const TFormPrincipal& form);

struct BancoTeste {
    TestDb db;
    Connection sql;   // the test's own look at the database

    explicit BancoTeste(TestDb::Modelo m = TestDb::Modelo::Demo);
    Variante valor(const QString& s, const Parametro& p = {}) { return EncontraValor(sql, s, p); }
};

struct ProgramaTeste {
    QTemporaryDir dir;
    Contexto ctx;
    TDM dm{ctx};
    TFormPrincipal form{ctx, dm};
    ScriptedOperator op;
    ScopedOperatorPort porta{op};

    ProgramaTeste();
    // The connection file, with `extra` sections after [Local].
    void gravarConexao(const ConnParams& p, const QString& extra = {}, bool comSenha = true);
    QStringList fita() const { return Fita(form); }
};

struct PdvTeste : BancoTeste, ProgramaTeste {
    QString impressora;   // the receipt printer: a file in the program folder

    PdvTeste();
    // Without the start-up: the data module on the database with its
    // datasets open, and the demo operator signed in at terminal 001.
    void entrar();
    // Everything printed so far, decoded.
    QStringList impresso() const { return LerImpressora(impressora); }
};

struct Terminal : PdvTeste {
    // The store's certificate (serial ABC) and the printer in the terminal's
    // row, the connection file and, unless not asked, the operator's cash
    // session opened by the supervisor.
    explicit Terminal(bool abrirCaixa = true);

    // Start-up through the free state; `login` answers the login form.
    void iniciar(std::function<void(TFormAcesso&)> login = LoginOperador());
    // Types a line and presses Enter.
    void digitar(const QString& linha);
    // A key as the window hands it over; an abort ends it quietly.
    bool tecla(int key, Qt::KeyboardModifiers mods = Qt::NoModifier);
    // Supervisor authorisation, answered by the script.
    void fiscal();
    int cupom() const;
};
