#pragma once
// The upgrade run at every start: a fixed list of idempotent statement
// texts, each sent as one command string.
#include <QStringList>
#include <functional>

class Connection;

// The statement texts, in order.
const QStringList& TextosValidaBanco();

// Runs them; the first failure throws and the rest are not run.
void ValidaBanco(Connection& c, const std::function<void(const QString&)>& editMens = {});
