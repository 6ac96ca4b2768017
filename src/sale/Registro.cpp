#include "sale/Registro.h"

Q_LOGGING_CATEGORY(lcSale, "pdv.sale", QtInfoMsg)
