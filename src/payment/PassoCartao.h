#pragma once
// The card step the payment screen is handed by whoever opens it: the
// terminal's card layer in the program, a scripted step in tests.
#include "util/Decimal.h"

class TFormPagamento;

class PassoCartao {
public:
    virtual ~PassoCartao() = default;
    // The terminal takes cards (pdvusatef).
    virtual bool MeuUsaTEF() = 0;
    // The card terminal runs in its test mode ("Teste PayGo").
    virtual bool emTeste() const = 0;
    // Called with the pending payment row (FDQueryPag, being inserted) and
    // the amount typed; fills the card columns and returns true, or returns
    // false to abandon the payment.
    virtual bool passoCartao(TFormPagamento& f, Decimal valor) = 0;
    // After a card payment: `gravou` true once its row is committed (the
    // transaction is then confirmed), false when the row could not be
    // written (it is then reversed).
    virtual void depoisGravarCartao(bool gravou) = 0;
    // A transaction is on the PIN pad: keys wait; Esc asks it to stop.
    virtual bool emAndamento() const = 0;
    virtual void pedirCancelamento() = 0;
    // The payments were given up: the receipt's cards are let go.
    virtual void EncerrarCartoes(bool cancelados) = 0;
};
