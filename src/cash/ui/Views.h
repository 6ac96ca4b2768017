#pragma once
// Registers the Qt windows of the cash dialogs, the closing screens and the
// management menu with the operator port; called once by the program at start.
void RegistrarViewsCaixa();
