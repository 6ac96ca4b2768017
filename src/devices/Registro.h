#pragma once
// The receipt printer's and the scale's log category ("pdv.devices").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDevices)
