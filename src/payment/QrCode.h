#pragma once
// The QR window of a PIX charge: the QR code and its copy-and-paste text,
// and the polling timer (every 5 s while on). The payment screen drives it:
// the timer and Esc call back into the charge flow, which closes the window
// when the charge is paid or cancelled. The view paints the modules and
// advances the clock.
#include <QString>
#include <functional>

#include "payment/pix/ComponentePIX.h"
#include "util/OperatorPort.h"

class TFormQrCode : public FormModal {
public:
    QString nomeForm() const override { return QStringLiteral("TFormQrCode"); }

    QString CopiaECola;               // RECopiaECola
    MatrizQR Matriz;                  // imgQRCode (empty: no image)
    // tmConsultarPagto
    bool TimerAtivo = false;
    int Intervalo = 5000;
    std::function<void()> aoTemporizador;
    std::function<void()> aoEsc;

    // Time going by: every Intervalo ms with the timer on, the timer fires.
    void passar(int ms);
    // Esc without Ctrl or Alt.
    void esc()
    {
        if (aoEsc) aoEsc();
    }

private:
    int decorrido_ = 0;
};
