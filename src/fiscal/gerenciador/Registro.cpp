#include "fiscal/gerenciador/Registro.h"

Q_LOGGING_CATEGORY(lcGerenciador, "pdv.fiscal.gerenciador", QtInfoMsg)
