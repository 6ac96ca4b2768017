#include "fiscal/emissao/Registro.h"

Q_LOGGING_CATEGORY(lcEmissao, "pdv.fiscal.emissao", QtInfoMsg)
