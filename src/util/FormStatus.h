#pragma once
// The non-modal status window: a title line and a status line, shown on top
// while a long operation runs.
#include <QString>

class TFormStatus {
public:
    QString Titulo = QStringLiteral("Comunicando com SEFAZ");
    QString Status;

    // Shows or updates the window through the operator port.
    void mostrar();
    void mostrar(const QString& status);
    void esconder();
};
