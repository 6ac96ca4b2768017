#pragma once
// The figures of one cash session as the closing screen shows them and the
// closing report prints them: who and when, the movement totals, the sales
// by payment type, the cancellations and the discounts. Read from the
// database, with no display, so the screen, the receipt printer and the PDF
// all tell the same numbers.
#include <QDateTime>
#include <QString>
#include <QVector>

#include "util/Decimal.h"

class Connection;

struct DadosFechamento {
    int abertcod = 0;
    bool achou = false;    // the session exists
    bool aberta = false;   // no end time yet
    QString pdvnum;
    QDateTime inicio, fim;
    QString fiscalInicio, operador, fiscalFim;   // user names
    Decimal vlSobra, vlFalta;                    // recorded, never entered here

    // valid movements
    Decimal abertura, suprimento, venda, sangria;
    Decimal totalAcerto() const { return abertura + suprimento + venda - sangria; }

    // sales by operator and payment type; the cash row carries the float
    struct Finalizadora {
        QString descricao;   // mvfindes + " - " + mvcobdes
        Decimal valor;
    };
    QVector<Finalizadora> finalizadoras;

    // cancelled receipts, then cancelled items of the receipts that stand
    struct Cancelamento {
        QString tipo;    // "CUPOM" or "ITEM"
        QString cupom;   // receipt number, or item sequence + "-" + receipt number
        Decimal valor;
    };
    QVector<Cancelamento> cancelamentos;
    int cuponsCancelados = 0, itensCancelados = 0;
    Decimal vlCuponsCancelados, vlItensCancelados;

    // list price over the price sold, per valid receipt with any
    struct Desconto {
        QString cupom;
        Decimal valor;
    };
    QVector<Desconto> descontos;
    Decimal totalDescontos;

    static DadosFechamento carregar(Connection& c, int abertcod);
};
