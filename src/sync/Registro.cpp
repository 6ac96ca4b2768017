#include "sync/Registro.h"

Q_LOGGING_CATEGORY(lcSync, "pdv.sync", QtInfoMsg)
