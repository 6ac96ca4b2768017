#pragma once
// PC860 (Portuguese), the code page the receipt printer is set to.
#include <QByteArray>
#include <QString>

// Characters PC860 lacks lose their accent, or become "?".
QByteArray paraPc860(const QString& texto);
QString dePc860(const QByteArray& bytes);
