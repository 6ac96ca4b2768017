#pragma once
// Check digits of CPF (11 digits) and CNPJ (14 digits).
#include <QString>

#include <stdexcept>

// A text that should hold a number and does not.
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const QString& texto);
    QString texto() const { return QString::fromUtf8(what()); }
};

// Returns numero unchanged when it is a CPF or CNPJ with the right check
// digits, empty text otherwise (other lengths, wrong digits, empty text).
// Throws EConvertError when numero holds anything but the digits 0-9.
QString ValidarCNPJCPF(const QString& numero);
