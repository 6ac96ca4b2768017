#pragma once
// The certificate store's and the HTTPS client's log category ("pdv.tls").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcTls)
