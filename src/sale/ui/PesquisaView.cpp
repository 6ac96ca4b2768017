// Search windows (TFormPro, TFormCli) and the price check
// (TFormConsultaPreco): thin views. The search window hands every key to
// the logic before the grid, which keeps only the keys the logic leaves it
// (arrows, paging); the grid's current cell goes back to the logic.
#include <QApplication>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "sale/ConsultaPreco.h"
#include "sale/Pesquisa.h"
#include "sale/ui/Views.h"
#include "util/Formatos.h"
#include "util/ui/QtOperatorPort.h"
#include "util/ui/Faixa.h"
#include "util/ui/GradeConsulta.h"

namespace {

// Heads both windows with the same banner, set in 16-point text.
QLabel* titulo(const QString& texto, QWidget* parent)
{
    return Faixa{.texto = texto, .pontos = 16}.criar(parent);
}

// Centres over the parent's geometry; with no parent it uses the primary screen's available area,
// or a fixed 1024x768 rect if there is no screen. Example: that rect's centre is (511,383) and a
// 960x600 dialog's rect centre is (479,299), so the dialog moves to (32,84).
void centralizar(QDialog* d, QWidget* parent)
{
    const QRect area = parent ? parent->geometry()
                              : (QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry()
                                                               : QRect(0, 0, 1024, 768));
    d->move(area.center() - d->rect().center());
}

// Reads the column types once: every Valor column is appended to valores, and if several columns
// are Descricao the last one wins. Example: columns [code, Descricao, Valor] give descricao 1 and
// valores {2}.
GradeConsulta formato(const TFormPesquisa& f)
{
    GradeConsulta g;
    for (int c = 0; c < int(f.colunas().size()); ++c) {
        if (f.colunas()[size_t(c)].tipo == TFormPesquisa::Coluna::Descricao) g.descricao = c;
        if (f.colunas()[size_t(c)].tipo == TFormPesquisa::Coluna::Valor) g.valores << c;
    }
    return g;
}

// Numerico and Real values are shown with grouping and two decimals; every other type is shown as
// its plain text.
QString textoCelula(const Value& v)
{
    if (v.tipo() == Value::Tipo::Numerico || v.tipo() == Value::Tipo::Real)
        return FormatFloat("#,##0.00", v.toDecimal());
    return v.toString();
}

class PesquisaView : public QDialog {
public:
    // formato_ is built from the form's columns in the initializer, so it is ready before the grid
    // is created and styled with it.
    PesquisaView(TFormPesquisa& f, QWidget* parent)
        : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), f_(f), formato_(formato(f))
    {
        setObjectName(f.nomeForm());
        setWindowTitle(f.Caption);
        resize(960, 600);
        auto* lay = new QVBoxLayout(this);
        lay->addWidget(titulo(f.Caption, this));

        grid_ = new QTableWidget(this);
        grid_->setObjectName(QStringLiteral("DBGrid1"));
        grid_->setColumnCount(int(f.colunas().size()));
        QStringList titulos;
        for (const auto& c : f.colunas()) titulos << c.titulo;
        grid_->setHorizontalHeaderLabels(titulos);
        grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid_->setSelectionMode(QAbstractItemView::SingleSelection);
        grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
        grid_->verticalHeader()->setVisible(false);
        formato_.aplicar(grid_);
        // The filter lets the logic see each key pressed in the grid before the grid does.
        grid_->installEventFilter(this);
        lay->addWidget(grid_, 1);

        auto* rodape = new QHBoxLayout;
        coluna_ = new QLabel(this);
        coluna_->setObjectName(QStringLiteral("LabelBusca"));
        coluna_->setStyleSheet(QStringLiteral("font-weight:bold;"));
        busca_ = new QLineEdit(this);
        busca_->setObjectName(QStringLiteral("EditBusca"));
        // The search box never takes focus or input: search keys reach the logic through
        // FormKeyDown, and this box only mirrors EditBusca.
        busca_->setReadOnly(true);
        busca_->setFocusPolicy(Qt::NoFocus);
        busca_->setPlaceholderText(TFormPesquisa::kDica);
        busca_->setToolTip(TFormPesquisa::kDica);
        rodape->addWidget(coluna_);
        rodape->addWidget(busca_, 1);
        lay->addLayout(rodape);

        // Ignored while mostrar repositions the cell, so the view's own update does not echo back
        // into the logic. Reaching the last loaded row asks the logic for more rows when temMais
        // says there are some.
        connect(grid_, &QTableWidget::currentCellChanged, this, [this](int linha, int coluna, int, int) {
            if (sincronizando_ || linha < 0) return;
            f_.Linha = linha;
            if (coluna >= 0 && coluna != f_.ColunaAtual()) f_.selecionarColuna(coluna);
            if (linha >= grid_->rowCount() - 1 && f_.temMais()) f_.carregarMais();
        });
        // Dragging or scrolling to the bottom of the grid also fetches the next rows.
        connect(grid_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
            if (v == grid_->verticalScrollBar()->maximum() && f_.temMais()) f_.carregarMais();
        });

        // With consultaAdiada set, the logic leaves the search pending. The observer queues a
        // zero-delay timer so keys already in the event queue are handled first, and agendada_
        // keeps at most one run queued.
        f_.consultaAdiada = true;
        f_.observer = [this] {
            mostrar();
            // the search runs once the keys already typed are in
            if (f_.consultaPendente() && !agendada_) {
                agendada_ = true;
                QTimer::singleShot(0, this, [this] {
                    agendada_ = false;
                    f_.consultarPendente();
                });
            }
        };
        mostrar();
        centralizar(this, parent);
        grid_->setFocus();
    }
    // Detaches from the form, which outlives the view, so the logic no longer calls into a
    // destroyed dialog.
    ~PesquisaView() override
    {
        f_.observer = nullptr;
        f_.consultaAdiada = false;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == grid_ && e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            // A key the logic consumes is swallowed; any other key goes on to the grid, which
            // handles the arrows and paging.
            if (f_.FormKeyDown(k->key(), k->modifiers(), k->text())) {
                terminarSeFechado();
                return true;
            }
        }
        return QDialog::eventFilter(o, e);
    }
    // Handles keys that reach the dialog itself rather than the grid, giving the logic the same
    // first refusal.
    void keyPressEvent(QKeyEvent* k) override
    {
        if (f_.FormKeyDown(k->key(), k->modifiers(), k->text())) terminarSeFechado();
        else QDialog::keyPressEvent(k);
    }
    // Closing or Escape is first offered to the logic as an Escape key, and the dialog closes only
    // if the logic then reports the form as closed.
    void reject() override
    {
        if (!f_.fechado()) f_.FormKeyDown(Qt::Key_Escape, Qt::NoModifier, QString());
        terminarSeFechado();
    }

private:
    // Ends the dialog only once the logic has closed the form: mrOk becomes accept, and any other
    // result becomes reject.
    void terminarSeFechado()
    {
        if (!f_.fechado()) return;
        if (f_.ModalResult == mrOk) QDialog::accept();
        else QDialog::reject();
    }

    void mostrar()
    {
        sincronizando_ = true;
        coluna_->setText(f_.LabelBusca);
        busca_->setText(f_.EditBusca);
        const int n = f_.linhas(), cols = int(f_.colunas().size());
        // the rows already shown stay; a new search starts the grid over
        if (geracao_ != f_.Geracao) grid_->setRowCount(0);
        geracao_ = f_.Geracao;
        const int desde = grid_->rowCount();
        grid_->setRowCount(n);
        for (int l = desde; l < n; ++l)
            for (int c = 0; c < cols; ++c) grid_->setItem(l, c, formato_.celula(c, textoCelula(f_.valor(l, c))));
        // The logic's row is clamped to the grid. Example: Linha 120 with n equal to 100 selects
        // row 99.
        if (n > 0) grid_->setCurrentCell(std::min(f_.Linha, n - 1), f_.ColunaAtual());
        sincronizando_ = false;
    }

    TFormPesquisa& f_;
    const GradeConsulta formato_;
    QTableWidget* grid_;
    QLabel* coluna_;
    QLineEdit* busca_;
    bool sincronizando_ = false;
    bool agendada_ = false;
    int geracao_ = -1;
};

class ConsultaPrecoView : public QDialog {
public:
    // Only the input line takes focus; the panel and the three value boxes are read-only mirrors
    // of the form's fields.
    ConsultaPrecoView(TFormConsultaPreco& f, QWidget* parent)
        : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), f_(f)
    {
        setObjectName(f.nomeForm());
        setWindowTitle(QStringLiteral("Consulta de preço"));
        resize(620, 360);
        auto* lay = new QVBoxLayout(this);
        lay->addWidget(titulo(QStringLiteral("CONSULTA DE PREÇO"), this));
        painel_ = new QLabel(this);
        painel_->setObjectName(QStringLiteral("MemoPainel"));
        painel_->setAlignment(Qt::AlignCenter);
        painel_->setWordWrap(true);
        painel_->setMinimumHeight(80);
        painel_->setStyleSheet(QStringLiteral("font-size:18pt;font-weight:bold;"));
        lay->addWidget(painel_);
        auto* form = new QFormLayout;
        auto caixa = [this](const char* nome) {
            auto* e = new QLineEdit(this);
            e->setObjectName(QString::fromLatin1(nome));
            e->setReadOnly(true);
            e->setFocusPolicy(Qt::NoFocus);
            e->setAlignment(Qt::AlignRight);
            return e;
        };
        qtde_ = caixa("EditQtde");
        unit_ = caixa("EditVlUnit");
        sub_ = caixa("EditSubTotal");
        form->addRow(QStringLiteral("Qtde"), qtde_);
        form->addRow(QStringLiteral("Unitário (R$)"), unit_);
        form->addRow(QStringLiteral("Subtotal"), sub_);
        lay->addLayout(form);
        entrada_ = new QLineEdit(this);
        entrada_->setObjectName(QStringLiteral("EditMens"));
        entrada_->installEventFilter(this);
        lay->addWidget(entrada_);
        // textEdited fires only on user edits, not on setText, so mostrar's updates are not copied
        // back into EditMens.
        connect(entrada_, &QLineEdit::textEdited, this, [this](const QString& t) { f_.EditMens = t; });
        f_.observer = [this] { mostrar(); };
        mostrar();
        centralizar(this, parent);
        entrada_->setFocus();
    }
    ~ConsultaPrecoView() override { f_.observer = nullptr; }

protected:
    // EditMens gets the line's current text before FormKeyDown, so the logic sees what was typed
    // up to this key. A consumed key repaints the view and closes the dialog if the logic closed
    // the form.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == entrada_ && e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            f_.EditMens = entrada_->text();
            if (f_.FormKeyDown(k->key(), k->modifiers())) {
                mostrar();
                if (f_.fechado()) QDialog::reject();
                return true;
            }
        }
        return QDialog::eventFilter(o, e);
    }
    // Unlike the search window, this dialog closes even if the logic's Escape leaves the form
    // open.
    void reject() override
    {
        if (!f_.fechado()) f_.FormKeyDown(Qt::Key_Escape, Qt::NoModifier);
        QDialog::reject();
    }

private:
    void mostrar()
    {
        painel_->setText(f_.Painel);
        qtde_->setText(f_.EditQtde);
        unit_->setText(f_.EditVlUnit);
        sub_->setText(f_.EditSubTotal);
        // Comparing first avoids setText when nothing changed, since setText moves the operator's
        // cursor.
        if (entrada_->text() != f_.EditMens) entrada_->setText(f_.EditMens);
    }

    TFormConsultaPreco& f_;
    QLabel* painel_;
    QLineEdit *qtde_, *unit_, *sub_, *entrada_;
};

}  // namespace

// Maps form names to view factories, and one PesquisaView class serves both TFormPro and TFormCli.
// The reference dynamic_cast throws std::bad_cast if the form is not of the expected type.
void RegistrarViewsPesquisa()
{
    for (const char* nome : {"TFormPro", "TFormCli"})
        QtOperatorPort::registrarView(QString::fromLatin1(nome), [](FormModal& f, QWidget* parent) -> QDialog* {
            return new PesquisaView(dynamic_cast<TFormPesquisa&>(f), parent);
        });
    QtOperatorPort::registrarView(QStringLiteral("TFormConsultaPreco"), [](FormModal& f, QWidget* parent) -> QDialog* {
        return new ConsultaPrecoView(dynamic_cast<TFormConsultaPreco&>(f), parent);
    });
}
