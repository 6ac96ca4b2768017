#pragma once
// The card layer's log category ("pdv.payment.tef").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcTef)
