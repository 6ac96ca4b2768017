#pragma once
// A serial scale on a termios port. The model is the ordinal the settings
// store (`bal.balbalanca`); Toledo and Filizola frames are read.
//
// Models (Modelo):
//   0  none: Ativar refuses
//   1  Filizola        ENQ -> STX + 5 or 6 digits (grams) or a weight with a
//                      decimal point + ETX (some models CR)
//   2  Toledo          ENQ -> STX + 5 digits (grams) + ETX ("B" frame), or
//                      STX + weight + CR, optionally followed by "kg" ("C")
//   3  Toledo 2180     same frames as 2
//   4 and above        other makers answering ENQ with one STX ... ETX/CR
//                      weight frame: read the same way
// In the weight field a first letter "I" (unstable) or "C" (zero capture)
// makes LePeso ask again until the time-out; "N" (negative), "S" (overload),
// "E" (error) or a minus sign give 0. Bytes before the last STX are ignored.
//
// The line is 8N1, no flow control, at Baud (1200 ... 115200).
#include <QByteArray>
#include <QString>
#include <memory>
#include <stdexcept>

#include "util/Decimal.h"
#include "util/Erro.h"

class BalancaErro : public Erro {
public:
    using Erro::Erro;
};

// One answer of the scale, as read from the line.
struct LeituraBalanca {
    enum Situacao {
        Incompleta,   // no complete STX ... ETX/CR frame yet
        Invalida,     // a frame that is not a weight
        Estavel,      // `peso` holds the weight in kg (3 decimals)
        Instavel,
        Negativo,
        Sobrecarga,
        Erro,
    };
    Situacao situacao = Incompleta;
    Decimal peso;
};

class Balanca {
public:
    Balanca();
    ~Balanca();
    static constexpr int ModeloNenhum = 0, ModeloFilizola = 1, ModeloToledo = 2, ModeloToledo2180 = 3;

    QString Porta = "/dev/ttyS0";
    int Modelo = 0;     // 0 none, then the model list (see above)
    int Baud = 2400;

    // Opens the port; throws BalancaErro when it cannot.
    void Ativar();
    void Desativar();
    bool Ativo() const;
    // Asks for the weight and waits up to timeoutMs. 0 when the scale is
    // not active, did not answer in time, or the weight is unstable,
    // negative or over the limit.
    Decimal LePeso(int timeoutMs = 3000);

    // Reads the first complete frame in what came from the line.
    static LeituraBalanca Interpretar(const QByteArray& recebido);

private:
    // the reading itself; `leitura` is the scale's last answer
    Decimal lerPeso(int timeoutMs, LeituraBalanca& leitura);
    struct Porta_;
    std::unique_ptr<Porta_> p_;
};
