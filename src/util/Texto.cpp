/*
 * Pads text to a width on the left or right with a given character, and strips every dot, as in
 * "1.234,56" becoming "1234,56" before it is read.
 */
#include "util/Texto.h"

QString LPad(const QString& value, int tamanho, QChar caractere)
{
    // A width of zero or less returns the text unchanged.
    if (value.size() >= tamanho) return value;
    return QString(tamanho - value.size(), caractere) + value;
}

QString RPad(const QString& value, int tamanho, QChar caractere)
{
    if (value.size() >= tamanho) return value;
    return value + QString(tamanho - value.size(), caractere);
}

QString RetirarPonto(const QString& S)
{
    QString r = S;
    r.remove(QLatin1Char('.'));
    return r;
}
