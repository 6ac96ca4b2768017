#include "payment/Registro.h"

Q_LOGGING_CATEGORY(lcPayment, "pdv.payment", QtInfoMsg)
