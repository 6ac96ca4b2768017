#pragma once
// A random sale as it is planned from a seed: the lines typed at the sale
// screen, the cancellations and discounts, the consumer's CPF and the
// payments; and what the receipt must come to, worked out to the cent.
// Everything here is plain data: the terminal that types it and the checks
// are in CampanhaTotais.h.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "util/Decimal.h"

// ---------------------------------------------------------------- rounding
// The receipt's money rules, each in one place.

// A line typed as code or barcode: quantity x unit price to the cent, ties to
// the even cent (2,125 -> 2,12; 39,905 -> 39,90).
Decimal ValorLinha(Decimal qt, Decimal preco);
// A percentage taken off an amount (an item or the whole receipt), to the
// cent, ties to the even cent.
Decimal DescontoPercentual(Decimal valor, Decimal perc);
// The unit price of a percentage band: the list price less the percentage
// kept at four decimals, ties to even (as sale/Descontos.cpp states it).
Decimal PrecoFaixaPercentual(Decimal tabela, Decimal perc);

// ---------------------------------------------------------------- random

// splitmix64: the same numbers on every machine and library.
class Sorteio {
public:
    explicit Sorteio(uint64_t semente) : s_(semente) {}
    uint64_t proximo();
    // a..b, both included.
    int entre(int a, int b);
    bool chance(int porCento) { return entre(1, 100) <= porCento; }

private:
    uint64_t s_;
};

// The seed of sale n of a campaign.
uint64_t SementeDaVenda(uint64_t campanha, int n);

// ---------------------------------------------------------------- catalogue

struct Faixa {
    int de = 0, ate = 0;           // units, both included
    std::optional<Decimal> preco;  // fixed unit price
    Decimal perc;                  // else this percentage off the list price
};

struct ItemCatalogo {
    int procod = 0;
    int embcod = 1;
    QString codbar;         // empty: sold by code only
    Decimal preco;          // list price of the packaging
    bool pesado = false;    // quantity typed (the scale is off)
    bool etiqueta = false;  // sold by price-embedded scale labels
    std::vector<Faixa> faixas;
};

// The products of the store, as master data holds them.
struct Catalogo {
    std::vector<ItemCatalogo> produtos;  // ordered by code and packaging
    const ItemCatalogo& em(int i) const { return produtos[size_t(i)]; }
};

// EAN/GTIN check digit of the digits given.
int DigitoGtin(const QString& digitos);
// A price-embedded label: "2" + code (4) + "00" + amount in cents (5) + check digit.
QString EtiquetaBalanca(int procod, Decimal valor);

// ---------------------------------------------------------------- plan

struct LinhaPlano {
    enum class Forma { Codigo, Barras, Etiqueta };
    Forma forma = Forma::Codigo;
    int produto = 0;           // index in the catalogue
    QString texto;             // what is typed before Enter
    Decimal qt;                // quantity (a label's: its amount over the price)
    Decimal etiqueta;          // a label's amount
    bool zero = false;         // typed with quantity zero: the screen must refuse it
    bool cancelada = false;    // cancelled before payment (F4)
    char desconto = 0;         // item discount: 'V' value (F5), 'P' percentage (F6)
    Decimal descontoDigitado;  // amount or percentage typed
    QString descontoTexto;
};

struct PassoPlano {
    enum class Tipo { Digitar, Cancelar, DescontoItem };
    Tipo tipo = Tipo::Digitar;
    int linha = 0;
};

struct PagamentoPlano {
    int tecla = 1;          // F1 cash, F2 cheque, F3 POS debit, F4 POS credit
    QString findes;         // the tender the row must name
    int permil = 0;         // share of what the screen shows still due (0: all of it)
    int trocoNota = 0;      // cash: the note given (5, 10...), 0 for none
    int trocoCentavos = 0;  // cash: that much above what is due, when no note
    QString nsu;            // POS
};

struct VendaPlano {
    uint64_t semente = 0;
    QString cpf;  // empty: "Nota legal?" answered No
    std::vector<LinhaPlano> linhas;
    std::vector<PassoPlano> passos;
    char descontoTotal = 0;  // 'V' / 'P' in the payment screen, 0 none
    Decimal descontoTotalDigitado;
    QString descontoTotalTexto;
    std::vector<PagamentoPlano> pagamentos;
};

VendaPlano PlanejarVenda(uint64_t semente, const Catalogo& c);

// A quantity or amount as the operator types it: decimal comma, no
// thousands separator, no trailing zeros ("1,5", "0,755", "12").
QString TextoDigitado(Decimal v);
// An amount with two decimals as typed in the payment screen ("12,30").
QString TextoValor(Decimal v);

// ---------------------------------------------------------------- expected

struct Esperado {
    // Per line of the plan: its value on the receipt once the bands and item
    // discounts are given (0 for refused lines). Cancelled lines keep the
    // value they were typed with.
    std::vector<Decimal> valor;
    std::vector<Decimal> qt;  // the quantity the line holds
    std::vector<bool> faixa;  // priced by a quantity band
    Decimal bruto;            // sum of the valid lines
    Decimal desconto;         // the discount on the total
    Decimal total;            // bruto - desconto
};

Esperado Calcular(const VendaPlano& v, const Catalogo& c);
