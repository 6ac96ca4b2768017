#pragma once
// The SAT component's log category ("pdv.fiscal.sat").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSat)
