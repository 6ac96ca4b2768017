#pragma once
// The payment screen's log category ("pdv.payment").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPayment)
