#pragma once
// The status window: borderless, on top, a title line and a status line.
#include <QWidget>

class QLabel;

class TFormStatusWindow : public QWidget {
    Q_OBJECT
public:
    explicit TFormStatusWindow(QWidget* parent = nullptr);

    // Sets both lines, centres the window, shows it on top and repaints.
    void mostrar(const QString& titulo, const QString& linha);

    QLabel* LabelTitulo = nullptr;
    QLabel* LabelStatus = nullptr;
};
