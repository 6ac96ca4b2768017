#pragma once
// The remote databases of the store, reached through the data module's one
// remote connection (FDDBRemoto): the concentrator (master data, section
// "Concentrador") and the back office (sales, section "Retag") of
// VelmoraPDV.ini. Each use points the connection at its section first.
#include <QString>

#include "core/TDM.h"

inline const QString kSecaoConcentrador = QStringLiteral("Concentrador");
inline const QString kSecaoRetag = QStringLiteral("Retag");

// What the operator is told when training would reach the store's databases.
inline const QString kRemotoNoTreinamento =
    QStringLiteral("Modo treinamento: nada é enviado à retaguarda nem recebido do concentrador.");

// Time-outs of a section, in seconds, when its keys are missing: the remote
// calls run on the sale screen's thread, after every sale.
inline constexpr int kTimeoutConexaoPadrao = 3;   // "connect_timeout_remoto"
inline constexpr int kTimeoutComandoPadrao = 10;  // "statement_timeout_remoto"

// The five keys of a section as connection parameters; a missing key reads
// "Erro ao ler o valor" and makes the connection fail. The time-outs and
// keepalives come from the section's two time-out keys. In training it
// throws Erro(kRemotoNoTreinamento): every way to the store's databases
// starts here.
ConnParams ParametrosRemotos(const Contexto& ctx, const QString& secao);

// Closes FDDBRemoto and opens it on the section's database. Throws DbError
// (kind: connection) with the server's reason, never the password.
void ConectarRemoto(TDM& dm, const QString& secao);
