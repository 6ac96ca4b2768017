#pragma once
// The utilities' log category ("pdv.util").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcUtil)
