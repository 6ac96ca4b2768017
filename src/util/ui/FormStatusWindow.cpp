/*
 * Builds a borderless tool window that stays on top, with a bold title line over a status line,
 * both centred; mostrar fills them, centres the window on its screen and brings it up.
 */
#include "util/ui/FormStatusWindow.h"

#include <QLabel>
#include <QScreen>

TFormStatusWindow::TFormStatusWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FormStatus"));
    setFixedSize(481, 45);
    setAutoFillBackground(true);

    LabelTitulo = new QLabel(QStringLiteral("Comunicando com SEFAZ"), this);
    LabelTitulo->setObjectName(QStringLiteral("LabelTitulo"));
    LabelTitulo->setGeometry(0, 3, 481, 20);
    LabelTitulo->setAlignment(Qt::AlignCenter);
    QFont f = LabelTitulo->font();
    f.setBold(true);
    LabelTitulo->setFont(f);

    LabelStatus = new QLabel(this);
    LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
    LabelStatus->setGeometry(0, 23, 481, 20);
    LabelStatus->setAlignment(Qt::AlignCenter);
}

void TFormStatusWindow::mostrar(const QString& titulo, const QString& linha)
{
    LabelTitulo->setText(titulo);
    LabelStatus->setText(linha);
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    show();
    raise();
    // repaint draws at once instead of waiting for the event loop, so the text shows even during
    // blocking work.
    repaint();
}
