#include "fiscal/RegistroTls.h"

Q_LOGGING_CATEGORY(lcTls, "pdv.tls", QtInfoMsg)
