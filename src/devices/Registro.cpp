#include "devices/Registro.h"

Q_LOGGING_CATEGORY(lcDevices, "pdv.devices", QtInfoMsg)
