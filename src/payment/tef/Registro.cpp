/*
 * Defines the card layer's log category, with info and above enabled.
 */
#include "payment/tef/Registro.h"

Q_LOGGING_CATEGORY(lcTef, "pdv.payment.tef", QtInfoMsg)
