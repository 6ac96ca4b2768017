#pragma once
// The rounding rule of all money and quantity arithmetic.
#include "util/Decimal.h"

#include <QString>

// The rounding kind as callers and settings write it: exactly "T" truncates,
// "R" and any other text rounds half to even.
Arredondamento ArredondamentoDoTipo(const QString& pTipo);

// Scales by 10^pCasasDecimais, holds the product with four decimals (ties to
// even), then cuts it toward zero when pTipo is exactly "T" or rounds it half
// to even otherwise, and scales back.
double Arredondar(Decimal pValor, int pCasasDecimais, const QString& pTipo);
// A floating-point value is first held with four decimals, ties to even.
double Arredondar(double pValor, int pCasasDecimais, const QString& pTipo);

// Same rule for callers that stay in Decimal. Beyond four decimals the value
// is already exact and comes back unchanged.
Decimal ArredondarDec(Decimal pValor, int pCasasDecimais, Arredondamento pModo);

// The rounding rule of money: two decimals, ties to even (2,125 -> 2,12;
// 39,905 -> 39,90). Applied once, where an amount is written; whatever shows
// or sends that amount reads the stored value and never rounds it again.
inline Decimal ArredondarMoeda(Decimal pValor) { return pValor.round(2); }

// A sale line's value: quantity times unit price, exact, rounded once to
// cents by the rule of money.
inline Decimal ValorLinha(Decimal pQuantidade, Decimal pPreco)
{
    return pQuantidade.multiplicar(pPreco, 2, Arredondamento::MetadePar);
}
