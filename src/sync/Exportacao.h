#pragma once
// Upload of closed receipts (with items, payments and instalments) and of
// cash-closing differences to the store's back office (section "Retag").
#include <QDate>
#include <QString>
#include <functional>
#include <vector>

#include "core/TDM.h"

inline const QString kRotinaOperador = QStringLiteral("OPERADOR");  // automatic, today's receipts
inline const QString kRotinaFiscal = QStringLiteral("FISCAL");      // the management menu

// The export page's fields (menu mode only).
struct OpcoesExportacao {
    QDate de, ate;
    QString cupons;                 // EditCupom: codes separated by commas, or empty
    bool exibirSql = false;         // cbExibirSQLExportacao
    bool rollback = true;           // cbRollback
    bool somenteAutorizados = true; // cbExportarSomenteAutorizados
};

// Where the run reports; every member may be left empty.
struct RetornoExportacao {
    std::function<void(const QString&)> log;       // MemoExportacao (menu mode)
    std::function<void(const QString&)> mensagem;  // Mensagem, information kind
    std::function<void(int maximo)> gaugeInicio;
    std::function<void()> gaugePasso;
    std::function<void()> gaugeFim;
    std::function<void()> processarEventos;
};

struct FalhaExportacao {
    int cupcod = 0;
    QString motivo;
};

// A receipt whose key (store, terminal, code) the back office already holds
// for another receipt: a terminal database made again, a cloned terminal.
// Not sent and not marked; each side described for the log and the menu.
struct ColisaoExportacao {
    int cupcod = 0;
    QString local, retaguarda;
};

struct ResultadoExportacao {
    int enviados = 0;     // receipts now in the back office and marked here
    int jaExistiam = 0;   // of those, already there from an earlier run
    std::vector<FalhaExportacao> falhas;
    std::vector<ColisaoExportacao> colisoes;
    bool conexaoPerdida = false;  // the run stopped: the back office went away
};

// The receipt-code field as a list of codes; throws Erro with a message for
// the operator when it is not one.
std::vector<int> CodigosCupom(const QString& texto);

// Uploads the eligible receipts, one remote transaction each; a receipt is
// marked uploaded (cupprochorario) only once the back office holds it.
// Throws when the back office cannot be reached or the local queries fail.
ResultadoExportacao Exportar(TDM& dm, const QString& Rotina, const OpcoesExportacao& opcoes = {},
                             const RetornoExportacao& retorno = {});

// The collisions found by the runs of this program that are still there
// (a receipt sent later leaves the list), for the export page.
std::vector<ColisaoExportacao> ColisoesExportacao();

// Sends each difference of the closing of opening `abertura` as an overage
// or shortage document. Returns the number of documents written.
int ExportarFechamento(TDM& dm, int abertura);
// The differences of earlier closings that did not reach the back office
// (it was unreachable, or the program stopped): sent now, each once.
int ExportarFechamentosPendentes(TDM& dm);
