#pragma once
// The PIX provider's log category ("pdv.payment.pix").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPix)
