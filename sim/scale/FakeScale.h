#pragma once
// A serial scale on a pseudo-terminal. Give porta() to Balanca::Porta; every
// ENQ the scale receives is answered on a thread with the configured frame.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>

#include "util/Decimal.h"

class FakeScale {
public:
    enum class Protocolo {
        ToledoB,   // STX + 5 digits (grams) + ETX
        ToledoC,   // STX + weight + [" kg"] + CR
        Filizola,  // STX + 5 or 6 digits (or a weight with a point) + ETX
    };
    enum class Resposta { Peso, Negativo, Sobrecarga, Mudo };

    struct Config {
        Protocolo protocolo = Protocolo::ToledoB;
        Resposta resposta = Resposta::Peso;
        Decimal pesoKg;
        int instavel = 0;         // the first N requests get "unstable"
        int digitos = 5;          // width of the weight field
        bool comPonto = false;    // "01.250" instead of "01250"
        bool sufixoKg = false;    // ToledoC: " kg" after the weight
        QByteArray lixo;          // bytes sent before the STX of every answer
        bool aosPoucos = false;   // send the answer one byte at a time
        int atrasoMs = 0;         // wait before answering
    };

    // Opens the pseudo-terminal and starts answering; throws std::runtime_error.
    FakeScale();
    explicit FakeScale(Config config);
    ~FakeScale();
    FakeScale(const FakeScale&) = delete;
    FakeScale& operator=(const FakeScale&) = delete;

    // The serial port path (the pseudo-terminal's slave side).
    QString porta() const { return porta_; }
    // New answers from the next request on (the unstable count starts again).
    void configurar(const Config& config);
    // ENQ bytes received so far.
    int pedidos() const { return pedidos_; }

    // The bytes of one answer.
    static QByteArray quadro(const Config& config, bool instavel);

private:
    int mestre_ = -1;
    int escravo_ = -1;   // kept open so the line never hangs up between clients
    QString porta_;
    mutable std::mutex mutex_;
    Config config_;
    int instavelRestante_ = 0;
    std::atomic<int> pedidos_{0};
    std::atomic<bool> parar_{false};
    std::thread thread_;

    void executar();
    void responder();
};
