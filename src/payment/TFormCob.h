#pragma once
// The charge choice of a payment type with more than one option: a list of
// the options' descriptions; Enter takes the highlighted one, Esc gives up.
#include <QString>
#include <QVector>

#include "util/Decimal.h"
#include "util/OperatorPort.h"

// One allowed pair of charge type and payment plan of a payment type.
struct OpcaoCobranca {
    int cobfincod = 0;
    int cobcod = 0;
    QString cobdes;
    QString coddes;          // what the list and the payment row show
    int plpgcod = 0;
    QString plpgdes;
    QString plpgcondicao;    // days of each installment, "30;60;90"
    int numparc = 0;         // elements of plpgcondicao
};

class TFormCob : public FormModal {
public:
    // Works on the payment screen's own list and current index.
    TFormCob(const QVector<OpcaoCobranca>& opcoes, int& atual);
    QString nomeForm() const override { return QStringLiteral("TFormCob"); }

    static QString Caption() { return QStringLiteral("Cobrança"); }
    static QString Titulo() { return QStringLiteral("FORMA DE PAGAMENTO"); }

    const QVector<OpcaoCobranca>& opcoes;
    int& atual;

    // Moves the highlight (clamped to the list).
    void selecionar(int indice);
    void acima() { selecionar(atual - 1); }
    void abaixo() { selecionar(atual + 1); }
    // Enter: the highlighted option; Esc: none.
    void Enter() { fechar(mrOk); }
    void Esc() { fechar(mrCancel); }
};
