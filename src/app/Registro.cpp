/*
 * Defines the lcApp log category "pdv.app", showing info level and above.
 */
#include "app/Registro.h"

Q_LOGGING_CATEGORY(lcApp, "pdv.app", QtInfoMsg)
