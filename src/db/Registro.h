#pragma once
// The database layer's log category ("pdv.db").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDb)
