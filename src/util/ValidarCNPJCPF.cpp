/*
 * Checks the two trailing check digits of a CPF or CNPJ, each a modulus 11 sum over the digits
 * before it.
 */
#include "util/ValidarCNPJCPF.h"

namespace {

int digitoCPF(const int* d, int n)
{
    // Weights n+1 down to 2.
    int soma = 0;
    for (int k = 0; k < n; ++k) soma += d[k] * (n + 1 - k);
    // Digits 1..9 with weights 10..2: sum 100 gives 1000 % 11 = 10, which becomes 0.
    int r = (soma * 10) % 11;
    return r == 10 ? 0 : r;
}

int digitoCNPJ(const int* d, const int* pesos, int n)
{
    int soma = 0;
    for (int k = 0; k < n; ++k) soma += d[k] * pesos[k];
    int r = soma % 11;
    // A remainder of 0 or 1 gives digit 0, otherwise 11 - r: a remainder of 3 gives 8.
    return r < 2 ? 0 : 11 - r;
}

} // namespace

QString ValidarCNPJCPF(const QString& numero)
{
    // Characters are checked before the length, so "123.456" throws while "123" just returns empty
    // text; empty text passes the loop and returns empty.
    for (QChar c : numero) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            throw EConvertError(QStringLiteral("'%1' não é um número de CNPJ/CPF válido: só dígitos são aceitos.")
                                    .arg(numero));
    }
    int d[14];
    const int n = int(numero.size());
    if (n != 11 && n != 14) return QString();
    for (int k = 0; k < n; ++k) d[k] = numero.at(k).unicode() - '0';

    int d1, d2;
    if (n == 11) {
        d1 = digitoCPF(d, 9);
        d2 = digitoCPF(d, 10);  // position 10 as typed
    } else {
        static const int p1[12] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
        static const int p2[13] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
        d1 = digitoCNPJ(d, p1, 12);
        int e[13];
        for (int k = 0; k < 12; ++k) e[k] = d[k];
        e[12] = d1;  // the computed first digit, not the typed one
        d2 = digitoCNPJ(e, p2, 13);
    }
    if (d[n - 2] == d1 && d[n - 1] == d2) return numero;
    return QString();
}
