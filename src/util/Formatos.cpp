#include "util/Formatos.h"

#include <cstdint>
#include <stdexcept>

namespace {

bool ehMarcador(QChar c)
{
    return c == QLatin1Char('0') || c == QLatin1Char('#');
}

bool ehDaMascara(QChar c)
{
    return ehMarcador(c) || c == QLatin1Char(',') || c == QLatin1Char('.');
}

int64_t pow10i(int n)
{
    int64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// |raw| rounded to `casas` decimals (0..4), half away from zero, as units of
// 10^-casas.
uint64_t unidadesArredondadas(int64_t raw, int casas)
{
    uint64_t a = raw < 0 ? uint64_t(-(raw + 1)) + 1 : uint64_t(raw);
    uint64_t unidade = uint64_t(pow10i(Decimal::kScale - casas));
    return (a + unidade / 2) / unidade;
}

QString agrupar(const QString& digitos)
{
    QString r;
    const int n = int(digitos.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) r += QLatin1Char('.');
        r += digitos.at(i);
    }
    return r;
}

} // namespace

QString FormatFloat(const QString& mascara, Decimal valor)
{
    int ini = 0, fim = int(mascara.size());
    while (ini < fim && !ehDaMascara(mascara.at(ini))) ++ini;
    while (fim > ini && !ehDaMascara(mascara.at(fim - 1))) --fim;
    const QString prefixo = mascara.left(ini);
    const QString sufixo = mascara.mid(fim);
    const QString nucleo = mascara.mid(ini, fim - ini);

    if (nucleo.isEmpty()) {
        // No placeholders: the value in its shortest form.
        QString t = QString::fromStdString(valor.toString());
        while (t.endsWith(QLatin1Char('0'))) t.chop(1);
        if (t.endsWith(QLatin1Char('.'))) t.chop(1);
        t.replace(QLatin1Char('.'), QLatin1Char(','));
        return prefixo + t + sufixo;
    }

    const int ponto = int(nucleo.indexOf(QLatin1Char('.')));
    const QString parteInt = ponto < 0 ? nucleo : nucleo.left(ponto);
    const QString parteFrac = ponto < 0 ? QString() : nucleo.mid(ponto + 1);
    const bool milhar = parteInt.contains(QLatin1Char(','));

    int minInt = 0;
    bool achouZero = false;
    for (QChar c : parteInt) {
        if (c == QLatin1Char('0')) achouZero = true;
        if (achouZero && ehMarcador(c)) ++minInt;
    }
    int maxFrac = 0, minFrac = 0;
    for (QChar c : parteFrac) {
        if (!ehMarcador(c)) continue;
        ++maxFrac;
        if (c == QLatin1Char('0')) minFrac = maxFrac;
    }

    const int casas = maxFrac < Decimal::kScale ? maxFrac : Decimal::kScale;
    const uint64_t unidades = unidadesArredondadas(valor.raw(), casas);
    const uint64_t divisor = uint64_t(pow10i(casas));
    const uint64_t inteiro = unidades / divisor;
    const uint64_t fracao = unidades % divisor;

    QString digitosInt = inteiro == 0 ? QString() : QString::number(inteiro);
    while (digitosInt.size() < minInt) digitosInt.prepend(QLatin1Char('0'));
    if (milhar) digitosInt = agrupar(digitosInt);

    QString digitosFrac;
    if (casas > 0) digitosFrac = QString::number(fracao).rightJustified(casas, QLatin1Char('0'));
    while (digitosFrac.size() < maxFrac) digitosFrac += QLatin1Char('0');
    while (digitosFrac.size() > minFrac && digitosFrac.endsWith(QLatin1Char('0'))) digitosFrac.chop(1);

    QString r = digitosInt;
    if (!digitosFrac.isEmpty()) r += QLatin1Char(',') + digitosFrac;
    // A value that shows as zero has no sign.
    const bool negativo = valor.raw() < 0 && unidades != 0;
    return (negativo ? QStringLiteral("-") : QString()) + prefixo + r + sufixo;
}

QString FormatarValor(Decimal valor)
{
    return FormatFloat(QStringLiteral("#,##0.00"), valor);
}

QString FormatarQtde(Decimal valor)
{
    return FormatFloat(QStringLiteral("0.000"), valor);
}

QString FormatarData(const QDate& data)
{
    return data.toString(QStringLiteral("dd/MM/yyyy"));
}

QString FormatarDataHora(const QDateTime& dataHora)
{
    return dataHora.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

QString FormatarDataHoraSeg(const QDateTime& dataHora)
{
    return dataHora.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

QDate LerData(const QString& texto)
{
    return QDate::fromString(texto.trimmed(), QStringLiteral("dd/MM/yyyy"));
}

std::optional<Decimal> LerNumero(const QString& texto)
{
    QString t = texto.trimmed();
    if (t.contains(QLatin1Char('.'))) return std::nullopt;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    try {
        return Decimal::parse(t.toStdString());
    } catch (const std::overflow_error&) {
        // typed digits beyond any amount are answered like any other text
        // that is not a number
        return std::nullopt;
    }
}

Decimal LerNumeroDef(const QString& texto, Decimal padrao)
{
    return LerNumero(texto).value_or(padrao);
}
