#pragma once
// What a payer's phone does with the QR code on the screen: reads the
// symbol's bytes with a real decoder (zbar) and parses them as a BR Code
// the strict way payment apps do (EMV MPM fields, CRC16 at the end).
#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

// The bytes of the one QR symbol in an 8-bit grey image (0 black, 255
// white), as stored in the symbol (no text conversion); empty when none is
// found.
QByteArray LerQrCode(const std::vector<unsigned char>& cinza, int largura, int altura);

// The same for a QR code given by its modules (lado x lado, true = black),
// drawn `escala` pixels per module as the screen draws them.
QByteArray LerModulos(int lado, const std::function<bool(int x, int y)>& preto, int escala = 4);

// Empty when `payload` is a well-formed BR Code of a PIX charge; otherwise
// "invalid emv code: " and the first fault found.
QString ErroBrCode(const QByteArray& payload);
