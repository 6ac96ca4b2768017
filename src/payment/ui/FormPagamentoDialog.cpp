/*
 * Payment screen over TFormPagamento, which holds the amounts as text, the payment-type list and
 * the payments dataset. render copies that state into the widgets. The form calls it through
 * observer whenever it changes, and the destructor unhooks observer so a destroyed dialog is never
 * called. Esc and F1 to F12 from any widget go through eventFilter to tecla and then to
 * FormKeyDown. The dialog closes itself with the form's ModalResult once fechado() is true, both
 * at show time and after any render.
 */
#include "payment/ui/FormPagamentoDialog.h"
#include "payment/Registro.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "util/Formatos.h"

namespace {

// Large bold right-aligned amount box. Read-only boxes get NoFocus, so keyboard focus can only
// land on the editable one.
QLineEdit* caixaValor(const char* nome, bool editavel)
{
    auto* e = new QLineEdit;
    e->setObjectName(QString::fromLatin1(nome));
    e->setReadOnly(!editavel);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    e->setFocusPolicy(editavel ? Qt::StrongFocus : Qt::NoFocus);
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(32);
    f.setBold(true);
    e->setFont(f);
    return e;
}

// Display-only table: no editing, one whole row selectable, and no focus, so typing stays with
// EditRestante and the key filter.
QTableWidget* grade(const char* nome, const QStringList& titulos)
{
    auto* g = new QTableWidget(0, int(titulos.size()));
    g->setObjectName(QString::fromLatin1(nome));
    g->setHorizontalHeaderLabels(titulos);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setFocusPolicy(Qt::NoFocus);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
    return g;
}

}  // namespace

FormPagamentoDialog::FormPagamentoDialog(TFormPagamento& form, QWidget* parent)
    : QDialog(parent), form_(form)
{
    setObjectName(QStringLiteral("FormPagamento"));
    setWindowTitle(QStringLiteral("Pagamento"));
    resize(629, 617);

    EditTotal = caixaValor("EditTotal", false);
    EditDesconto = caixaValor("EditDesconto", false);
    EditRestante = caixaValor("EditRestante", true);
    EditPago = caixaValor("EditPago", false);
    // Accepts only digits, dots and commas, including empty text; the form parses the value.
    EditRestante->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,]*")), EditRestante));
    // textEdited fires only on user edits, not on render's setText, so render never feeds its own
    // text back into the form.
    connect(EditRestante, &QLineEdit::textEdited, this, [this](const QString& t) { form_.EditRestante = t; });

    auto* topo = new QWidget;
    topo->setObjectName(QStringLiteral("PanelTopo"));
    auto* gl = new QGridLayout(topo);
    const char* rotulos[] = {"Total", "Desconto", "Restante", "Pago"};
    QLineEdit* caixas[] = {EditTotal, EditDesconto, EditRestante, EditPago};
    for (int i = 0; i < 4; ++i) {
        auto* l = new QLabel(QString::fromLatin1(rotulos[i]));
        QFont f(QStringLiteral("Arial"));
        f.setPointSize(14);
        f.setBold(true);
        l->setFont(f);
        gl->addWidget(l, i, 0);
        gl->addWidget(caixas[i], i, 1);
    }

    GridFin = grade("GridFin", {QStringLiteral("Tecla"), QStringLiteral("Finalizadora")});
    GridPag = grade("GridPag", {QStringLiteral("Seq"), QStringLiteral("Finalizadora"), QStringLiteral("Cobrança"),
                                QStringLiteral("Pago"), QStringLiteral("Troco")});
    GridPag->setMaximumHeight(120);

    LabelTeste = new QLabel(QStringLiteral("Teste PayGo"));
    LabelTeste->setObjectName(QStringLiteral("LabelTeste"));

    auto* l = new QVBoxLayout(this);
    l->addWidget(topo);
    l->addWidget(LabelTeste);
    l->addWidget(GridFin, 1);
    l->addWidget(GridPag);

    // the screen sees every key before its controls
    installEventFilter(this);
    // Covers the dialog and every child that exists at this point, so function keys are caught
    // whichever control has focus.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
    form_.observer = [this] { render(); };
    render();
}

// Unhooks the callback so the form cannot call render on a deleted dialog.
FormPagamentoDialog::~FormPagamentoDialog() { form_.observer = nullptr; }

void FormPagamentoDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    EditRestante->setFocus(Qt::OtherFocusReason);
    EditRestante->selectAll();
    // paid while opening (a PIX charge found paid): nothing left to do here
    if (form_.fechado()) QTimer::singleShot(0, this, [this] { done(form_.ModalResult); });
}

void FormPagamentoDialog::render()
{
    EditTotal->setText(form_.EditTotal);
    EditDesconto->setText(form_.EditDesconto);
    EditPago->setText(form_.EditPago);
    // Only rewritten when different, so the cursor and selection survive while the operator types.
    if (EditRestante->text() != form_.EditRestante) EditRestante->setText(form_.EditRestante);
    // selecionarRestante works as a token. Each new value from the form refocuses the box and
    // selects its text once. Starting at -1 makes the first render with any other value do it.
    if (selecionado_ != form_.selecionarRestante) {
        selecionado_ = form_.selecionarRestante;
        EditRestante->setFocus(Qt::OtherFocusReason);
        EditRestante->selectAll();
    }
    LabelTeste->setVisible(form_.LabelTestePayGoVisivel);

    const auto fins = form_.Finalizadoras();
    GridFin->setRowCount(int(fins.size()));
    for (int i = 0; i < fins.size(); ++i) {
        auto* tecla = new QTableWidgetItem(fins[i].fintecla);
        QFont f = tecla->font();
        f.setBold(true);
        tecla->setFont(f);
        // Grey marks an unavailable type; otherwise the key is shown in dark red.
        tecla->setForeground(fins[i].cinza ? QColor(Qt::gray) : QColor(128, 0, 0));
        auto* des = new QTableWidgetItem(fins[i].findes);
        if (fins[i].cinza) des->setForeground(QColor(Qt::gray));
        GridFin->setItem(i, 0, tecla);
        GridFin->setItem(i, 1, des);
    }
    if (!fins.isEmpty()) GridFin->selectRow(form_.FinalizadoraAtual());

    Dataset& pag = *form_.FDQueryPag;
    // The loop below moves the form's dataset cursor, so its position is saved and restored
    // afterwards.
    const int pos = pag.recNo();
    GridPag->setRowCount(pag.recordCount());
    int i = 0;
    for (pag.first(); !pag.eof(); pag.next(), ++i) {
        // A payment with a cancellation time is greyed out.
        const bool cancelado = !pag.field(QStringLiteral("pagcanchorario")).isNull();
        const QStringList cols{pag.field(QStringLiteral("pagseq")).toString(),
                               pag.field(QStringLiteral("pagfindes")).toString(),
                               pag.field(QStringLiteral("pagcobdes")).toString(),
                               FormatFloat(QStringLiteral("#,##0.00"), pag.field(QStringLiteral("pagpago")).toDecimal()),
                               FormatFloat(QStringLiteral("#,##0.00"), pag.field(QStringLiteral("pagtroco")).toDecimal())};
        for (int c = 0; c < cols.size(); ++c) {
            auto* it = new QTableWidgetItem(cols[c]);
            if (cancelado) it->setForeground(QColor(Qt::gray));
            GridPag->setItem(i, c, it);
        }
    }
    pag.first();
    // Moves forward pos records from the first, stopping at eof.
    for (int k = 0; k < pos && !pag.eof(); ++k) pag.next();

    // isVisible keeps this from closing during construction; a form already closed at that point
    // is handled in showEvent.
    if (form_.fechado() && isVisible()) done(form_.ModalResult);
}

bool FormPagamentoDialog::tecla(int key, Qt::KeyboardModifiers mods)
{
    bool tratou = false;
    try {
        // An exception from the form is logged, shown as a warning and counted as handled. render
        // runs either way, so the screen shows whatever the form changed before it threw.
        tratou = form_.FormKeyDown(key, mods);
    } catch (const std::exception& e) {
        qCWarning(lcPayment, "tela de pagamento: %s", qUtf8Printable(DescreverErro(e)));
        Mensagem(QString::fromUtf8(e.what()), tmAdvertencia);
        tratou = true;
    }
    render();
    return tratou;
}

void FormPagamentoDialog::reject()
{
    // QDialog::reject is not called. The screen closes only when the form reports fechado and
    // render calls done.
    tecla(Qt::Key_Escape, Qt::NoModifier);
}

bool FormPagamentoDialog::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const int key = k->key();
        const bool funcao = key >= Qt::Key_F1 && key <= Qt::Key_F12;
        if (key == Qt::Key_Escape || funcao) {
            // consumed here, so it never climbs to the parents as well
            tecla(key, k->modifiers() & ~Qt::KeypadModifier);
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}
