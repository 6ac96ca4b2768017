#pragma once
// A serial scale on a termios port. The model is the ordinal the settings
// store (`bal.balbalanca`); Toledo and Filizola frames are read.
#include <QString>
#include <memory>
#include <stdexcept>

#include "util/Decimal.h"

class BalancaErro : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Balanca {
public:
    Balanca();
    ~Balanca();
    QString Porta = "/dev/ttyS0";
    int Modelo = 0;     // 0 none, then the model list (Toledo, Filizola, ...)
    int Baud = 2400;

    // Opens the port; throws BalancaErro when it cannot.
    void Ativar();
    void Desativar();
    bool Ativo() const;
    // Asks for the weight and waits up to timeoutMs. 0 when the scale is
    // not active, did not answer in time, or the weight is unstable,
    // negative or over the limit.
    Decimal LePeso(int timeoutMs = 3000);

private:
    struct Porta_;
    std::unique_ptr<Porta_> p_;
};
