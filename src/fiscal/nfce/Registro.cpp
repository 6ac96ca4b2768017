#include "fiscal/nfce/Registro.h"

Q_LOGGING_CATEGORY(lcNfce, "pdv.fiscal.nfce", QtInfoMsg)
