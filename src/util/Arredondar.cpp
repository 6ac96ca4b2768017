#include "util/Arredondar.h"

#include <cstdint>
#include <stdexcept>

namespace {

// Below this any Decimal scales to less than half a unit: the result is 0.
constexpr int kMinCasas = -19;

__int128 pow10i128(int n)
{
    __int128 p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// The integer of step 3 and the exponent of fator (never above 4 here).
struct Escalado {
    __int128 inteiro;
    int casas;
};

Escalado escalar(Decimal v, int casas, const QString& tipo)
{
    const bool trunca = tipo == QLatin1String("T");
    // Product held at four decimals: raw units of 10^-4.
    __int128 produto;
    if (casas >= 0)
        produto = __int128(v.raw()) * pow10i128(casas);
    else
        produto = divRoundHalfEven(v.raw(), pow10i128(-casas));
    __int128 inteiro = trunca ? produto / Decimal::kOne
                              : __int128(divRoundHalfEven(produto, Decimal::kOne));
    return {inteiro, casas};
}

} // namespace

Decimal ArredondarDec(Decimal pValor, int pCasasDecimais, const QString& pTipo)
{
    if (pCasasDecimais >= Decimal::kScale) return pValor;
    if (pCasasDecimais < kMinCasas) return Decimal();
    Escalado e = escalar(pValor, pCasasDecimais, pTipo);
    __int128 raw = e.inteiro * pow10i128(Decimal::kScale - e.casas);
    if (raw > INT64_MAX || raw < INT64_MIN)
        throw std::overflow_error("valor fora da faixa ao arredondar");
    return Decimal::fromRaw(int64_t(raw));
}

double Arredondar(Decimal pValor, int pCasasDecimais, const QString& pTipo)
{
    if (pCasasDecimais >= Decimal::kScale) return pValor.toDouble();
    if (pCasasDecimais < kMinCasas) return 0.0;
    Escalado e = escalar(pValor, pCasasDecimais, pTipo);
    if (e.casas >= 0)
        return double(e.inteiro) / double(pow10i128(e.casas));
    return double(e.inteiro) * double(pow10i128(-e.casas));
}

double Arredondar(double pValor, int pCasasDecimais, const QString& pTipo)
{
    return Arredondar(Decimal::fromDouble(pValor), pCasasDecimais, pTipo);
}
