#pragma once
// The data module's, the configuration's and the start-up's log category ("pdv.core").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCore)
