#pragma once
// The fiscal steps of the sale screen: their log category ("pdv.fiscal.emissao").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcEmissao)
