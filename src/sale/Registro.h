#pragma once
// The sale screen's log category ("pdv.sale").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSale)
