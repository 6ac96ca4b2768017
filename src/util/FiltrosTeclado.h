#pragma once
// Keyboard filters of the edit boxes: each looks at the typed character and
// lets it through, replaces it, or cancels it (returns the null QChar).
// Backspace is QChar(8), Enter QChar(13).
#include <QChar>
#include <QString>

// Backspace, Enter, "," and the digits.
QChar OnKeyPressDosNumeros(QChar key);
// Backspace, Enter and the letters A-Z, a-z.
QChar OnKeyPressDasLetras(QChar key);
// Free text in capitals: accented vowels and cedilla become their plain
// capital, lower case becomes upper case; the control characters 3, 8, 9, 10,
// 13, 22, 26, the printable ASCII from space to "}" except "'", "^" and "`",
// and "§", "ª", "º" pass; everything else is cancelled.
QChar OnKeyPressDosTextos(QChar key);
// Money: backspace, Enter, digits, "," and "." (both become the decimal
// separator), and "-" only when negatives are allowed. Outside a grid cell a
// second "," is cancelled when textoAtual already holds one. A null
// separadorDecimal reads the system locale's on every call.
QChar OnKeyPressDoEditMoeda(QChar key, const QString& textoAtual, bool permiteNegativo = false,
                            bool celulaGrade = false, QChar separadorDecimal = QChar());
