#pragma once
// Text padding and the dot removal used before reading typed amounts.
#include <QChar>
#include <QString>

// Prepends caractere up to tamanho characters; a longer text is never cut.
QString LPad(const QString& value, int tamanho, QChar caractere = QLatin1Char(' '));
// Appends caractere up to tamanho characters; a longer text is never cut.
QString RPad(const QString& value, int tamanho, QChar caractere = QLatin1Char(' '));
// S without any ".".
QString RetirarPonto(const QString& S);
