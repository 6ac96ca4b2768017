#pragma once
// The "nothing lost" campaigns. What must hold in the database, in the card
// terminal's log and at the tax authority whatever stopped the terminal or
// refused its writes; and the kill campaign itself: a working day run by a
// terminal process (campanha_driver) killed at one of its points, started
// again and taken to the end of the day.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

#include "TestDb.h"

// The broken invariants (empty when everything holds), each a sentence
// naming the rows. `fimDoDia`: the day was finished (nothing left open,
// every fiscal sale issued, the card layer idle).
QStringList VerificarInvariantes(Connection& sql, const QString& pastaPrograma, bool fimDoDia);

// Records every closing of a receipt (status set to closed, or its number
// changed) in `campanha_fechamento`, in the closing's own transaction.
void InstalarAuditoriaFechamento(Connection& sql);

// A terminal of the campaign: the demo database with cards, NFC-e and the
// store's certificate on, and its program folder (configuration, the card
// library's folder, the authority's certificates and state).
struct TerminalCampanha {
    TestDb db{TestDb::Modelo::Demo};
    QTemporaryDir dir;
    Connection sql;

    TerminalCampanha();
    QString pasta() const { return dir.path(); }
};

// One point of the day as the driver journals it.
struct PontoDia {
    int n = 0;
    QString tipo;    // "tecla", "gravacao" (a committed write), "tempo" (a timer)
    QString etapa;   // the step of the day it belongs to
    QString detalhe; // a write's command tag
    QString descricao() const { return (tipo + " " + etapa + " " + detalhe).trimmed(); }
};

struct ResultadoDriver {
    int codigo = -1;     // exit code; -1 when it did not end by itself
    bool morto = false;  // ended by SIGKILL
    QString saida, erros;
};

// Runs campanha_driver with these arguments, waiting at most `limiteMs`.
ResultadoDriver RodarDriver(const QStringList& args, int limiteMs = 120000);

// The whole day without a kill: its points, in order. Fills `falhas` with
// what went wrong (the driver, or the invariants at the end of the day).
std::vector<PontoDia> DiaCompleto(QStringList& falhas);

// The day killed at point `n`, started again and finished: what went wrong.
QStringList MatarERetomar(int n);
