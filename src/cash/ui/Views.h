#pragma once
// Registers the Qt windows of the cash dialogs and the management menu with
// the operator port; called once by the program at start.
void RegistrarViewsCaixa();
