#pragma once
// The refused-write campaign. A step of the terminal that writes money or
// fiscal state (a payment row with instalments, a card payment, the give-up
// of the payments, the closing screen, the blind closing, an item and a
// receipt cancellation, the closing of a paid fiscal sale with its NFC-e)
// runs with its Nth statement failing, for every N along it, in two ways:
// the database refuses the Nth write (a statement trigger on the sale and
// cash tables), or the connection drops just before the Nth statement (its
// server process terminated from another connection). Afterwards a message
// reached the operator, no success was announced for what did not happen,
// and the database is as before the step or as after it, never between
// (compared on every row and column that says something, times as set or
// not); what must always hold still holds.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

struct TerminalRecusa;

enum class ModoFalha {
    Recusa,  // the database refuses the Nth write
    Queda    // the connection drops before the Nth statement
};
QString NomeModo(ModoFalha m);

struct CaminhoRecusa {
    QString nome;
    bool cartao = false;  // cards on (the sale is then fiscal)
    bool nfce = false;    // a fiscal sale with the authority in the test
    // The terminal brought to just before the step (a scripted operator).
    std::function<void(TerminalRecusa&)> preparar;
    // The step, played by the automatic operator.
    std::function<void(TerminalRecusa&)> passo;
    // Messages that say the step was done.
    QStringList sucesso;
    // Rows the step writes on their own by design (not compared).
    QStringList fora;
    // Besides before and after, a state the next start of the terminal
    // finishes is accepted (the closed sale whose document is still due).
    bool retomavel = false;
};
const std::vector<CaminhoRecusa>& CaminhosRecusa();

// The step run once with nothing failing.
struct ReferenciaCaminho {
    int pontos = 0;        // writes (Recusa) or statements (Queda) along it
    QString depois;        // the database after it
    QStringList mensagens; // what the operator saw
    QStringList falhas;    // what went wrong in that run
};
ReferenciaCaminho Referencia(const CaminhoRecusa& c, ModoFalha m);

// The step with its Nth point failing: what went wrong (empty: it held).
QStringList FalharNoPonto(const CaminhoRecusa& c, ModoFalha m, const ReferenciaCaminho& ref, int n);
