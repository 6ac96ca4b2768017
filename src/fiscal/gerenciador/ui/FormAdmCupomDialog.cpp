// The sale correction window: the sale row and its items in two grids, the
// tax columns editable. Every edit goes to TFormAdmCupom, which refuses a
// wrong number; the cell then shows what the logic holds.
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "fiscal/gerenciador/TFormAdmCupom.h"
#include "fiscal/gerenciador/ui/Views.h"
#include "util/ui/Faixa.h"
#include "util/ui/QtOperatorPort.h"

namespace {

// Qt window for the two TFormAdmCupom grids. Each cell edit goes to the logic through definir, and
// the cell is then rewritten with the logic's own text. Sair, Gravar and Escape each call the
// matching click handler, and the window closes only when the logic reports fechado().
class FormAdmCupomDialog : public QDialog {
public:
    using Grade = TFormAdmCupom::Grade;

    FormAdmCupomDialog(TFormAdmCupom& f, QWidget* parent) : QDialog(parent), f_(f)
    {
        setObjectName(f.nomeForm());
        setWindowTitle(QStringLiteral("Cupom"));
        resize(1100, 600);
        auto* lay = new QVBoxLayout(this);
        lay->addWidget(Faixa{.texto = QStringLiteral("CUPOM"), .pontos = 14}.criar(this));
        // Both grids are built before mostrar fills them, so their cellChanged handlers already
        // exist during the fill; sincronizando_ keeps those writes from reaching the logic.
        cupom_ = grade(Grade::Cupom, "GridCupom");
        lay->addWidget(cupom_);
        lay->addWidget(new QLabel(QStringLiteral("Itens"), this));
        itens_ = grade(Grade::Itens, "GridItens");
        // Stretch factor 1 gives the items grid all spare height, since mostrar caps the sale grid
        // at 90 px.
        lay->addWidget(itens_, 1);
        auto* botoes = new QHBoxLayout;
        auto* gravar = new QPushButton(QStringLiteral("&Gravar"), this);
        gravar->setObjectName(QStringLiteral("bbGravar"));
        auto* sair = new QPushButton(QStringLiteral("&Sair"), this);
        sair->setObjectName(QStringLiteral("bbSair"));
        botoes->addStretch(1);
        botoes->addWidget(gravar);
        botoes->addWidget(sair);
        lay->addLayout(botoes);
        // After a button's handler runs, terminar decides. If the logic did not close, the window
        // stays open on the same data.
        connect(gravar, &QPushButton::clicked, this, [this] {
            f_.bbGravarClick();
            terminar();
        });
        connect(sair, &QPushButton::clicked, this, [this] {
            f_.bbSairClick();
            terminar();
        });
        mostrar(Grade::Cupom, cupom_);
        mostrar(Grade::Itens, itens_);
    }

protected:
    // Escape and the title-bar close both arrive here and take the Sair path, so the logic, not
    // Qt, decides whether the window closes.
    void reject() override
    {
        f_.bbSairClick();
        terminar();
    }

private:
    // Builds one grid whose column index maps to colunas(g)[index]. The cellChanged handler
    // depends on that same order to find the field.
    QTableWidget* grade(Grade g, const char* nome)
    {
        auto* t = new QTableWidget(this);
        t->setObjectName(QString::fromLatin1(nome));
        const auto& cols = TFormAdmCupom::colunas(g);
        t->setColumnCount(int(cols.size()));
        QStringList titulos;
        for (const auto& c : cols) titulos << c.titulo;
        t->setHorizontalHeaderLabels(titulos);
        t->verticalHeader()->setVisible(false);
        // The handler returns early while sincronizando_ is set. Without that guard, setText below
        // would raise cellChanged again and send the logic's own text back to definir.
        connect(t, &QTableWidget::cellChanged, this, [this, g, t](int linha, int coluna) {
            if (sincronizando_) return;
            const auto& c = TFormAdmCupom::colunas(g)[size_t(coluna)];
            // Whatever definir kept, texto returns. If the logic refuses the typed text, the cell
            // goes back to the value the logic holds.
            f_.definir(g, linha, c.campo, t->item(linha, coluna)->text());
            sincronizando_ = true;
            t->item(linha, coluna)->setText(f_.texto(g, linha, c.campo));
            sincronizando_ = false;
        });
        return t;
    }

    // Replaces every item from the logic's rows. Columns marked somenteLeitura lose only the
    // editable flag.
    void mostrar(Grade g, QTableWidget* t)
    {
        sincronizando_ = true;
        const auto& cols = TFormAdmCupom::colunas(g);
        t->setRowCount(f_.linhas(g));
        for (int l = 0; l < f_.linhas(g); ++l)
            for (int c = 0; c < int(cols.size()); ++c) {
                auto* item = new QTableWidgetItem(f_.texto(g, l, cols[size_t(c)].campo));
                if (cols[size_t(c)].somenteLeitura) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                t->setItem(l, c, item);
            }
        if (g == Grade::Cupom) t->setMaximumHeight(90);
        sincronizando_ = false;
    }

    // QDialog::reject is called on the base class rather than the override, so bbSairClick is not
    // run a second time. mrOk ends exec with Accepted; any other result ends it with Rejected.
    void terminar()
    {
        if (!f_.fechado()) return;
        if (f_.ModalResult == mrOk) QDialog::accept();
        else QDialog::reject();
    }

    TFormAdmCupom& f_;
    QTableWidget* cupom_;
    QTableWidget* itens_;
    // Set during programmatic writes so cellChanged does not forward them to the logic.
    bool sincronizando_ = false;
};

} // namespace

// dynamic_cast to a reference throws std::bad_cast if the registered factory is handed some other
// form type.
void RegistrarViewAdmCupom()
{
    QtOperatorPort::registrarView("TFormAdmCupom", [](FormModal& f, QWidget* parent) -> QDialog* {
        return new FormAdmCupomDialog(dynamic_cast<TFormAdmCupom&>(f), parent);
    });
}
