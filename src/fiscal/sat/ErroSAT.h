#pragma once
// Failures of the SAT device and its library, with the reason the caller
// acts on and, when the device answered, its return code (EEEEE).
#include "util/Erro.h"

enum class MotivoSAT {
    Outro,
    BibliotecaAusente,     // the library file is not there
    BibliotecaInvalida,    // not a loadable library
    FuncaoAusente,         // a function of the standard set is missing
    NaoInicializado,       // called before Inicializar
    RespostaInvalida,      // an answer that is not the standard's
    Ocupado,               // xx098: the device is busy, try again
    Rejeitada,             // 06010 / 07007: the content failed the device's validation
    CodigoRetorno,         // any other code but the function's success
    SemCupom,              // no coupon returned by the device to work on
    DadosInvalidos,        // a document that cannot be read
};

class ErroSAT : public Erro {
public:
    explicit ErroSAT(const QString& texto, MotivoSAT motivo = MotivoSAT::Outro, int codigo = 0,
                     std::source_location onde = std::source_location::current())
        : Erro(texto, onde), motivo_(motivo), codigo_(codigo) {}
    MotivoSAT motivo() const { return motivo_; }
    // The device's return code (6010, 10098...), 0 when it did not answer.
    int codigoDeRetorno() const { return codigo_; }

private:
    MotivoSAT motivo_;
    int codigo_;
};
