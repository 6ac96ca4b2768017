#pragma once
// Synchronisation with the store's databases: its log category ("pdv.sync").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSync)
