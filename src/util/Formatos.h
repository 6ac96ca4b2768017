#pragma once
// Brazilian display and reading of numbers and dates, in one place:
// "." groups thousands, "," separates decimals, dates day first.
#include "util/Decimal.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

// Number mask in the classic picture style: "0" a required digit, "#" an
// optional one, "," anywhere in the integer part groups thousands, "." the
// decimal point; text before the first and after the last placeholder is
// kept. Shown with "." for thousands and "," for decimals. Rounds half away
// from zero at the last decimal of the mask, the way such masks display.
// FormatFloat("#,##0.00", 1234.56) == "1.234,56"; FormatFloat("0.000", 1.25) == "1,250".
QString FormatFloat(const QString& mascara, Decimal valor);

// Money and every amount on screen and paper: "#,##0.00".
QString FormatarValor(Decimal valor);
// Quantities and weights: "0.000".
QString FormatarQtde(Decimal valor);

// "dd/mm/yyyy"
QString FormatarData(const QDate& data);
// "dd/mm/yyyy hh:mm"
QString FormatarDataHora(const QDateTime& dataHora);
// "dd/mm/yyyy hh:mm:ss"
QString FormatarDataHoraSeg(const QDateTime& dataHora);
// Reads "dd/mm/yyyy"; an invalid QDate when the text is not such a date.
QDate LerData(const QString& texto);

// Reads a number typed by the operator with the decimal comma ("1,250" is
// 1.25, "-3" is -3). Surrounding blanks are ignored; a "." or any other
// character makes it unreadable (callers remove thousand dots first with
// RetirarPonto). Digits past the fourth decimal round half to even; a number
// beyond Decimal's range is unreadable too.
std::optional<Decimal> LerNumero(const QString& texto);
// The same, with a value for unreadable text (0 unless given).
Decimal LerNumeroDef(const QString& texto, Decimal padrao = Decimal());
