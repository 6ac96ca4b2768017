#include "core/Registro.h"

Q_LOGGING_CATEGORY(lcCore, "pdv.core", QtInfoMsg)
