#include "tls/Registro.h"

Q_LOGGING_CATEGORY(lcTls, "pdv.tls", QtInfoMsg)
