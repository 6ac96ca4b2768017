#include "payment/QrCode.h"

void TFormQrCode::passar(int ms)
{
    if (!TimerAtivo || fechado()) {
        decorrido_ = 0;
        return;
    }
    decorrido_ += ms;
    while (TimerAtivo && !fechado() && decorrido_ >= Intervalo) {
        decorrido_ -= Intervalo;
        if (aoTemporizador) aoTemporizador();
    }
    if (!TimerAtivo) decorrido_ = 0;
}
