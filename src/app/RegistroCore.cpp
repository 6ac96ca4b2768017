/*
 * Defines the lcCore log category "pdv.core", showing info level and above.
 */
#include "app/RegistroCore.h"

Q_LOGGING_CATEGORY(lcCore, "pdv.core", QtInfoMsg)
