#pragma once
// The read-only lists the operator reads (searches, closing screen). The
// description column takes the width the others leave and is never made
// narrower than its longest text: the grid scrolls sideways rather than
// cutting a description. The other columns fit their content and caption, so
// a change of window size goes to the description alone. Amounts are
// right-aligned.
//
//     const GradeConsulta g{.descricao = 2, .valores = {5}};
//     g.aplicar(tabela);                       // once, columns already set
//     tabela->setItem(l, c, g.celula(c, texto));
#include <QList>
#include <QString>
#include <qnamespace.h>

class QTableView;
class QTableWidgetItem;

struct GradeConsulta {
    int descricao = 0;      // the column that takes the free width
    QList<int> valores;     // amount columns (prices, values, quantities)

    // Sets the header up and keeps the description's width in step with the
    // window and the rows.
    void aplicar(QTableView* t) const;
    // A cell for `coluna`, aligned as its column.
    QTableWidgetItem* celula(int coluna, const QString& texto) const;
    Qt::Alignment alinhamento(int coluna) const;
};
