#pragma once
// The cash session's log category ("pdv.cash").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCash)
