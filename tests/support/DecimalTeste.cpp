#include "DecimalTeste.h"

#include <stdexcept>
#include <string>

Decimal D(const char* texto)
{
    std::string t = texto ? texto : "";
    // the operator's comma, with no point in the same text (LerNumero's rule)
    if (t.find(',') != std::string::npos) {
        if (t.find('.') != std::string::npos) throw std::invalid_argument("D: valor ambíguo: " + t);
        for (char& c : t)
            if (c == ',') c = '.';
    }
    const auto d = Decimal::parse(t);
    if (!d) throw std::invalid_argument("D: valor inválido: " + std::string(texto ? texto : ""));
    return *d;
}
