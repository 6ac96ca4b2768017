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

#include "Terminal.h"

// The broken invariants (empty when everything holds), each a sentence
// naming the rows. `fimDoDia`: the day was finished (nothing left open,
// every fiscal sale issued and recorded as the authority has it, the card
// layer idle). The card library's folder is the program folder's "tef"
// unless given; its log is read from line `desdeLinhaTef`.
QStringList VerificarInvariantes(Connection& sql, const QString& pastaPrograma, bool fimDoDia,
                                 const QString& pastaTef = {}, int desdeLinhaTef = 0);
// Every document the authority (its state file) holds authorised is the
// recorded one of a closed sale, and every sale recorded authorised is there.
QStringList VerificarAutoridade(Connection& sql, const QString& arquivoEstadoSefaz);
// Lines of the card library's log so far.
int LinhasLogTef(const QString& pastaTef);

// The store's certificate (certificados/nfce.pfx, serial BEEF01) and the
// authority's TLS files (sefaz/), made once per process, copied into `pasta`.
void CopiarCertificados(const QString& pasta);
inline const QString kCSCCampanha = "VELMORACSC9Z8Y7X6W5V4U3T2S1R";

// Records every closing of a receipt (status set to closed, or its number
// changed) in `campanha_fechamento`, in the closing's own transaction.
void InstalarAuditoriaFechamento(Connection& sql);

// A terminal of the campaign: the demo database with cards, NFC-e and the
// store's certificate on, and its program folder (configuration, the card
// library's folder, the authority's certificates and state).
struct TerminalCampanha : BancoTeste {
    QTemporaryDir dir;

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
