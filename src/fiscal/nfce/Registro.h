#pragma once
// The NFC-e component's log category ("pdv.fiscal.nfce").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcNfce)
