#pragma once
// The payment windows register their views with the program's operator port.
void RegistrarViewsPagamento();
