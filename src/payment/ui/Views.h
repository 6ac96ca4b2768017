#pragma once
// The payment windows register their views with the program's operator port.
void RegistrarViewsPagamento();
// The card terminal's windows (menu, field, message); called by the above.
void RegistrarViewsTEF();
// The QR window of a PIX charge; RegistrarViewsPagamento calls it.
void RegistrarViewQrCode();
