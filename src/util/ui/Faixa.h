#pragma once
// The blue title band at the top of the terminal's dialogs: white bold
// text on the house blue, centred.
#include <QLabel>
#include <QString>

struct Faixa {
    QString texto;
    int pontos = 16;            // font size
    int alturaMinima = 44;      // 0: the layout decides
    QString nome = QStringLiteral("PanelTitulo");   // object name the tests find it by
    bool quebrarLinhas = false;

    QLabel* criar(QWidget* pai = nullptr) const;
};
