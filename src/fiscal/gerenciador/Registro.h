#pragma once
// The document manager: its log category ("pdv.fiscal.gerenciador").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcGerenciador)
