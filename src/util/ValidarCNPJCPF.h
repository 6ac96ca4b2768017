#pragma once
// Check digits of CPF (11 digits) and CNPJ (14 digits).
#include <QString>

#include <stdexcept>

#include "util/Erro.h"

// A text that should hold a number and does not.
class EConvertError : public Erro {
public:
    explicit EConvertError(const QString& texto, std::source_location onde = std::source_location::current())
        : Erro(texto, onde) {}
};

// Returns numero unchanged when it is a CPF or CNPJ with the right check
// digits, empty text otherwise (other lengths, wrong digits, empty text).
// Throws EConvertError when numero holds anything but the digits 0-9.
QString ValidarCNPJCPF(const QString& numero);
