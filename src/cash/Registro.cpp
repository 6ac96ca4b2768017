#include "cash/Registro.h"

Q_LOGGING_CATEGORY(lcCash, "pdv.cash", QtInfoMsg)
