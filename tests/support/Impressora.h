#pragma once
// The receipt printer's file read back as the printer simulator's decoder
// shows it: one line per printed line, with markers ("[CORTE]", "[N]"...).
#include <QString>
#include <QStringList>

// Nothing when the file is missing or empty. With `lidos`, only the bytes
// after that offset, and `lidos` moves to the end: what was printed since the
// last look.
QStringList LerImpressora(const QString& arquivo, qsizetype* lidos = nullptr);
