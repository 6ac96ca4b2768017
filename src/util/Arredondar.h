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
