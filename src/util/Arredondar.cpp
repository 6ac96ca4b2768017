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

// The integer the rule keeps: the value times 10^casas (casas below four)
// held at four decimals, ties to even, then cut or rounded.
__int128 inteiroEscalado(Decimal v, int casas, Arredondamento modo)
{
    if (casas >= 0) return dividirArredondando(v.raw(), pow10i128(Decimal::kScale - casas), modo);
    // tens, hundreds...: 34.9995 to tens is 3.49995, held as 3.5000, rounded to 4
    const __int128 produto = dividirArredondando(v.raw(), pow10i128(-casas), Arredondamento::MetadePar);
    return dividirArredondando(produto, Decimal::kOne, modo);
}

} // namespace

Arredondamento ArredondamentoDoTipo(const QString& pTipo)
{
    return pTipo == QLatin1String("T") ? Arredondamento::Truncar : Arredondamento::MetadePar;
}

Decimal ArredondarDec(Decimal pValor, int pCasasDecimais, Arredondamento pModo)
{
    if (pCasasDecimais >= 0) return pValor.arredondar(pCasasDecimais, pModo);
    if (pCasasDecimais < kMinCasas) return Decimal();
    const __int128 raw = inteiroEscalado(pValor, pCasasDecimais, pModo) * pow10i128(Decimal::kScale - pCasasDecimais);
    if (raw > Decimal::kMaxRaw || raw < -Decimal::kMaxRaw)
        throw std::overflow_error("valor fora da faixa ao arredondar");
    return Decimal::fromRaw(int64_t(raw));
}

double Arredondar(Decimal pValor, int pCasasDecimais, const QString& pTipo)
{
    if (pCasasDecimais >= Decimal::kScale) return pValor.toDouble();
    if (pCasasDecimais < kMinCasas) return 0.0;
    // the integer over 10^casas, divided once: the double nearest the result
    const __int128 inteiro = inteiroEscalado(pValor, pCasasDecimais, ArredondamentoDoTipo(pTipo));
    if (pCasasDecimais >= 0)
        return double(inteiro) / double(pow10i128(pCasasDecimais));
    return double(inteiro) * double(pow10i128(-pCasasDecimais));
}

double Arredondar(double pValor, int pCasasDecimais, const QString& pTipo)
{
    return Arredondar(Decimal::fromDouble(pValor), pCasasDecimais, pTipo);
}
