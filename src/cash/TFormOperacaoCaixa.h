#pragma once
// What the three cash-event dialogs share (opening, supply, withdrawal): the
// amount, the remark, the optional payment-kind list, Esc, the note on the
// tape and the movement row. Each dialog adds its own "Ok".
#include <QString>
#include <QStringList>

#include "util/Decimal.h"
#include "util/OperatorPort.h"

class OperacoesCaixa;

class TFormOperacaoCaixa : public FormModal {
public:
    explicit TFormOperacaoCaixa(OperacoesCaixa& caixa);

    OperacoesCaixa& caixa;

    enum class Campo { Valor, Obs, Fin };

    QString Caption;          // window caption
    QString Banner;           // title band
    QString EditValor;        // amount as typed, decimal comma
    QString EditObs;          // remark; written in upper case
    QStringList CBFinItens;   // payment kinds offered; empty: no list
    int CBFin = -1;           // chosen kind, -1 = none
    Campo foco = Campo::Valor;   // where the view puts the cursor

    // Run by the opener before the dialog is shown.
    virtual void FormShow() {}
    // "Ok" as the window calls it: runs bbOkClick and reports what stopped
    // it. A write the database refused puts the tape back as it was; the
    // dialog stays open unless the handler closed it.
    void Ok();
    // Esc: closes after the operator confirms.
    void Escape();

    virtual void bbOkClick() = 0;

    // The amount as the opening and the supply read it: not a number is 0.
    Decimal valorDigitado() const;

protected:
    struct Finalizadora {
        int fincod;
        QString findes, fintipo, finindice;
    };
    // The kind chosen in CBFin (DINHEIRO or CHEQUE).
    Finalizadora finalizadora() const;
    // Clears the tape and shows the non-fiscal note with its fourth line.
    void mostrarNota(const QString& linha);
    // Inserts and writes one movement of the current session.
    void gravarMovimento(const QString& tipo, Decimal valor, const Finalizadora* fin);
    // Supply and withdrawal after their checks: asks the payment kind, then
    // the tape note, the movement, the vouchers and drawer, and closes.
    // False when no kind was chosen.
    bool registrarComFinalizadora(const QString& tipo, Decimal valor);
    bool movimentoGravado = false;   // by the "Ok" running now
};
