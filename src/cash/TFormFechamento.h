#pragma once
// What the closing screen and the blind closing share: the closing balance,
// the attempt row, the pending-documents check, the end of the session with
// its closing movement, and asking before leaving.
#include <QString>
#include <functional>

#include "util/Decimal.h"
#include "util/OperatorPort.h"

class OperacoesCaixa;

class TFormFechamento : public FormModal {
public:
    explicit TFormFechamento(OperacoesCaixa& caixa);

    OperacoesCaixa& caixa;

    static constexpr const char* kBanner = "FECHAMENTO DE CAIXA";

    // Cleared once the session is closed: leaving then needs no question.
    bool perguntarAoSair = true;

    // Opening + supplies + sale payments - withdrawals - earlier closings of
    // the current session, every payment type.
    Decimal MeuSaldoEmCaixaFechamento();

    // Esc or closing the window: asks while the screen still asks.
    void Escape();
    // Runs a command of the window; a silent abort ends it quietly, any
    // other error is shown and the screen stays open.
    void comando(const std::function<void()>& acao);

protected:
    int abertcod() const;
    // One closing attempt of the current session.
    void gravarHistFech();
    // Receipts not yet authorised while the terminal forbids closing with them.
    bool existemDocsPendentes();
    // The "FECHAMENTO" movement, the end of the session and the settling of
    // its movements in one transaction, after `antes` (rows that must go
    // with them); throws when the database refused any of it.
    void encerrarSessao(Decimal saldo, const std::function<void()>& antes = {});
};
