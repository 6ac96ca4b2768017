#include "db/Registro.h"

// info and above by default; QT_LOGGING_RULES="pdv.db.debug=true" shows the rest
Q_LOGGING_CATEGORY(lcDb, "pdv.db", QtInfoMsg)
