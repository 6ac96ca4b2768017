#include "util/ui/GradeConsulta.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableView>
#include <QTableWidgetItem>
#include <QTimer>
#include <algorithm>

namespace {

// Lives on the grid: sizes the description column whenever the free width
// or its content may have changed.
class AjusteDescricao : public QObject {
public:
    AjusteDescricao(QTableView* t, int coluna) : QObject(t), t_(t), coluna_(coluna)
    {
        setObjectName(QStringLiteral("AjusteDescricao"));
        t->viewport()->installEventFilter(this);
        t->installEventFilter(this);
        QHeaderView* h = t->horizontalHeader();
        // the other columns fit their content lazily; each of their changes
        // moves the free width
        connect(h, &QHeaderView::sectionResized, this, [this](int c, int, int) {
            if (c != coluna_) ajustar();
        });
        if (QAbstractItemModel* m = t->model()) {
            // a burst of cells (one signal each) costs one measurement
            for (auto sinal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
                connect(m, sinal, this, &AjusteDescricao::agendar);
            connect(m, &QAbstractItemModel::dataChanged, this, &AjusteDescricao::agendar);
            connect(m, &QAbstractItemModel::modelReset, this, &AjusteDescricao::agendar);
            connect(m, &QAbstractItemModel::layoutChanged, this, &AjusteDescricao::agendar);
        }
        ajustar();
    }

    void ajustar()
    {
        if (ajustando_) return;
        ajustando_ = true;
        QHeaderView* h = t_->horizontalHeader();
        int outras = 0;
        for (int c = 0; c < h->count(); ++c)
            if (c != coluna_ && !h->isSectionHidden(c)) outras += h->sectionSize(c);
        if (conteudo_ < 0) {
            const QAbstractItemView* v = t_;   // the measure is public there
            conteudo_ = std::max(v->sizeHintForColumn(coluna_), h->sectionSizeHint(coluna_));
        }
        const int largura = std::max(conteudo_, t_->viewport()->width() - outras);
        if (h->sectionSize(coluna_) != largura) h->resizeSection(coluna_, largura);
        ajustando_ = false;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == t_->viewport() && e->type() == QEvent::Resize) ajustar();
        // the text measures otherwise once shown or restyled
        if (o == t_ && (e->type() == QEvent::Show || e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange))
            agendar();
        return QObject::eventFilter(o, e);
    }

private:
    // The rows or the font changed: the description is measured again.
    void agendar()
    {
        conteudo_ = -1;
        if (agendado_) return;
        agendado_ = true;
        QTimer::singleShot(0, this, [this] {
            agendado_ = false;
            ajustar();
        });
    }

    QTableView* t_;
    int coluna_;
    int conteudo_ = -1;     // width of the longest description; -1: measure again
    bool ajustando_ = false;
    bool agendado_ = false;
};

}  // namespace

void GradeConsulta::aplicar(QTableView* t) const
{
    QHeaderView* h = t->horizontalHeader();
    h->setStretchLastSection(false);
    h->setSectionResizeMode(QHeaderView::ResizeToContents);
    h->setSectionResizeMode(descricao, QHeaderView::Fixed);
    t->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // an amount's caption stands over its figures
    for (int c : valores)
        t->model()->setHeaderData(c, Qt::Horizontal, int(Qt::AlignRight | Qt::AlignVCenter), Qt::TextAlignmentRole);
    // set up again: the earlier one goes
    delete t->findChild<QObject*>(QStringLiteral("AjusteDescricao"), Qt::FindDirectChildrenOnly);
    new AjusteDescricao(t, descricao);
}

Qt::Alignment GradeConsulta::alinhamento(int coluna) const
{
    return valores.contains(coluna) ? Qt::AlignRight : Qt::AlignLeft;
}

QTableWidgetItem* GradeConsulta::celula(int coluna, const QString& texto) const
{
    auto* it = new QTableWidgetItem(texto);
    it->setTextAlignment(alinhamento(coluna) | Qt::AlignVCenter);
    return it;
}
