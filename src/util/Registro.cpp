/*
 * Defines the "pdv.util" category with QtInfoMsg as its threshold, so its debug messages are off
 * unless the logging rules enable them.
 */
#include "util/Registro.h"

Q_LOGGING_CATEGORY(lcUtil, "pdv.util", QtInfoMsg)
