#pragma once
// Random sales typed at the sale screen and checked to the cent. Each sale
// comes from a seed (Plano.h), is typed through the screen's keys by a
// cashier who answers what the screen asks, is paid, closed and issued
// (NFC-e to the local authority, or CF-e through the SAT device's emulator),
// and is then checked: the receipt's rows against what was typed, the totals
// against each other, the document's fields and totals, what the screen,
// the tape and the paper showed. Every broken rule is one failure line.
//
//     CampanhaTotais c;
//     ResultadoVenda r = c.vender({Fiscal::NFCe, 1234});
//     if (!r.falhas.isEmpty()) std::cerr << r.relatorio();
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class Connection;

enum class Fiscal { NFCe, SAT };

// A sale's seed as printed and typed back: "nfce:1234", "sat:5678".
struct SementeVenda {
    Fiscal fiscal = Fiscal::NFCe;
    uint64_t valor = 0;
    QString texto() const;
    static std::optional<SementeVenda> ler(const QString& texto);
};

struct ResultadoVenda {
    SementeVenda semente;
    int cupom = 0;
    QStringList teclas;    // what was typed, in order
    QStringList falhas;    // "rule: what broke"
    QStringList prompts;   // what the screen asked and the answers
    QStringList fita;      // the sale screen's tape once the sale was over
    QStringList impresso;  // what the printer got for the sale, decoded
    // The rule of each failure, in order (repeated when it broke twice).
    QStringList regras() const;
    // The seed, the failures and the keys: enough to type the sale again.
    QString relatorio() const;
};

// Failed sales by rule, for a campaign's summary.
struct ResumoTotais {
    int vendas = 0, falhas = 0;
    std::map<QString, int> porRegra;           // sales that broke the rule
    std::map<QString, SementeVenda> exemplo;   // the first of them
    std::map<QString, QString> primeiraFalha;  // and its failure line
    void somar(const ResultadoVenda& r);
    QString texto() const;
};

class PostoTotais;

// One terminal at a time, made on the first sale of its kind and made again
// when a sale leaves it somewhere other than the free state.
class CampanhaTotais {
public:
    CampanhaTotais();
    ~CampanhaTotais();
    ResultadoVenda vender(const SementeVenda& s);
    // Terminals made so far (a broken one is replaced).
    int terminais() const { return terminais_; }
    // Runs once the sale is over and before it is checked (a test spoils
    // a row or a document there to see the checks catch it).
    std::function<void(Connection& sql, int cupom)> antesDeConferir;

private:
    std::unique_ptr<PostoTotais> posto_;
    int terminais_ = 0;
};

// The seed of a single sale to replay, from VELMORA_TOTAIS_SEMENTE.
std::optional<SementeVenda> SementeDoAmbiente();
