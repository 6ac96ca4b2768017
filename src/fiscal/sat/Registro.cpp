#include "fiscal/sat/Registro.h"

Q_LOGGING_CATEGORY(lcSat, "pdv.fiscal.sat", QtInfoMsg)
