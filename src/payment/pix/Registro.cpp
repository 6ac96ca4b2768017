#include "payment/pix/Registro.h"

Q_LOGGING_CATEGORY(lcPix, "pdv.payment.pix", QtInfoMsg)
