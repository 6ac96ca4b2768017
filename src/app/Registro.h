#pragma once
// The program's own log category ("pdv.app"): main and its windows.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)
