/*
 * Turns the struct's fields into a title QLabel: centred bold text at the given point size, white
 * on a blue background that the label paints itself.
 */
#include "util/ui/Faixa.h"

#include <QColor>
#include <QFont>
#include <QPalette>

QLabel* Faixa::criar(QWidget* pai) const
{
    auto* l = new QLabel(texto, pai);
    l->setObjectName(nome);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(quebrarLinhas);
    QFont f = l->font();
    f.setPointSize(pontos);
    f.setBold(true);
    l->setFont(f);
    // Zero or less sets no minimum.
    if (alturaMinima > 0) l->setMinimumHeight(alturaMinima);
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, QColor(0, 128, 192));
    pal.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(pal);
    return l;
}
