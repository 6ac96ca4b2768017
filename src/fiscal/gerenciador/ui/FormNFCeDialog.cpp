// The document manager's window: filter boxes, the list, the action
// buttons. A thin view: every click goes to TFormNFCe, which owns the list
// and the marks; the view redraws when the logic says so.
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include "fiscal/gerenciador/TFormNFCe.h"
#include "fiscal/gerenciador/ui/Views.h"
#include "util/Formatos.h"
#include "util/ui/Faixa.h"
#include "util/ui/QtOperatorPort.h"

namespace {

// Padrao and any unlisted value give an invalid QColor, and mostrar then leaves the cell's default
// foreground.
QColor corDe(CorDocumento c)
{
    switch (c) {
    case CorDocumento::Oliva: return QColor(128, 128, 0);
    case CorDocumento::Roxo: return QColor(128, 0, 128);
    case CorDocumento::Vermelho: return QColor(255, 0, 0);
    case CorDocumento::Verde: return QColor(0, 128, 0);
    case CorDocumento::Laranja: return QColor(255, 128, 0);
    case CorDocumento::Padrao: break;
    }
    return {};
}

// Null gives an empty cell. Numerico and Real use the "#,##0.00" pattern, DataHora uses
// "dd/MM/yyyy hh:mm:ss", and every other type uses toString.
QString textoCelula(const Value& v)
{
    if (v.isNull()) return {};
    if (v.tipo() == Value::Tipo::Numerico || v.tipo() == Value::Tipo::Real) return FormatFloat("#,##0.00", v.toDecimal());
    if (v.tipo() == Value::Tipo::DataHora) return v.toDateTime().toString("dd/MM/yyyy hh:mm:ss");
    return v.toString();
}

// Thin view over TFormNFCe. The filter boxes mirror public fields of the logic; agir copies them
// in, runs an action through comando and redraws. The logic can also ask for a redraw through its
// observer.
class FormNFCeDialog : public QDialog {
public:
    FormNFCeDialog(TFormNFCe& f, QWidget* parent) : QDialog(parent), f_(f)
    {
        setObjectName(f.nomeForm());
        setWindowTitle(TFormNFCe::kTitulo);
        auto* lay = new QVBoxLayout(this);
        lay->addWidget(Faixa{.texto = TFormNFCe::kTitulo, .pontos = 16}.criar(this));

        auto* filtros = new QHBoxLayout;
        auto* periodo = new QGroupBox(QStringLiteral("Período"), this);
        auto* lp = new QHBoxLayout(periodo);
        de_ = data("DTPDe", periodo);
        ate_ = data("DTPAte", periodo);
        qq_ = caixa("CBQQData", "Qualquer data", periodo);
        lp->addWidget(de_);
        lp->addWidget(ate_);
        lp->addWidget(qq_);
        filtros->addWidget(periodo);

        auto* sit = new QGroupBox(QStringLiteral("Situação"), this);
        auto* ls = new QGridLayout(sit);
        naoEnviado_ = caixa("CBNaoEnviado", "Não enviado", sit);
        rejeitado_ = caixa("CBRejeitado", "Rejeitado", sit);
        autorizado_ = caixa("CBAutorizado", "Autorizado", sit);
        denegado_ = caixa("CBDenegado", "Denegado", sit);
        cancelado_ = caixa("CBCancelado", "Cancelado", sit);
        contingencia_ = caixa("cbContingencia", "Contingência", sit);
        ls->addWidget(naoEnviado_, 0, 0);
        ls->addWidget(rejeitado_, 0, 1);
        ls->addWidget(autorizado_, 0, 2);
        ls->addWidget(denegado_, 1, 0);
        ls->addWidget(cancelado_, 1, 1);
        ls->addWidget(contingencia_, 1, 2);
        filtros->addWidget(sit);

        auto* tipo = new QGroupBox(QStringLiteral("Documento"), this);
        auto* lt = new QVBoxLayout(tipo);
        nfce_ = caixa("cbNFCe", "NFCe", tipo);
        outros_ = caixa("cbOutrosDocs", "Outros Docs", tipo);
        lt->addWidget(nfce_);
        lt->addWidget(outros_);
        filtros->addWidget(tipo);

        auto* proc = new QGroupBox(QStringLiteral("Processamento"), this);
        auto* lpr = new QVBoxLayout(proc);
        processados_ = caixa("cbProcessados", "Processados", proc);
        naoProcessados_ = caixa("cbNaoprocessados", "Não processados", proc);
        lpr->addWidget(processados_);
        lpr->addWidget(naoProcessados_);
        filtros->addWidget(proc);

        // Selecionar goes through agir like the action buttons, so the filters are copied into the
        // logic before the list is built.
        auto* selecionar = botao("bbSelecionar", "&Selecionar");
        filtros->addWidget(selecionar);
        filtros->addStretch(1);
        lay->addLayout(filtros);

        grid_ = new QTableWidget(this);
        grid_->setObjectName(QStringLiteral("DBGrid1"));
        const auto& cols = TFormNFCe::colunas();
        grid_->setColumnCount(int(cols.size()));
        QStringList titulos;
        for (const auto& c : cols) titulos << c.titulo;
        grid_->setHorizontalHeaderLabels(titulos);
        // Read-only grid with whole-row single selection. Column 0 carries only the check mark for
        // the row.
        grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid_->setSelectionMode(QAbstractItemView::SingleSelection);
        grid_->verticalHeader()->setVisible(false);
        lay->addWidget(grid_, 1);

        auto* acoes = new QHBoxLayout;
        acao_ = botao("bbAcao", "&Enviar");
        auto* protocolar = botao("bbProtocolar", "&Protocolar");
        auto* exportar = botao("bbExportar", "&Exportar");
        auto* cancelar = botao("bbCancelar", "&Cancelar");
        auto* editar = botao("bbEditar", "&Editar");
        imprimir_ = caixa("cbImprimir", "Imprimir Danfe", this);
        gerarXml_ = caixa("cbGerarXML", "Gerar novo XML", this);
        gerarXml_->setToolTip(QStringLiteral("Marque essa opção quando você tiver certeza que pode sobrescrever XML."));
        exibirXml_ = caixa("cbExibirXML", "Exibir XML", this);
        for (QWidget* w : std::initializer_list<QWidget*>{acao_, protocolar, exportar, cancelar, editar, imprimir_,
                                                          gerarXml_, exibirXml_})
            acoes->addWidget(w);
        acoes->addStretch(1);
        lay->addLayout(acoes);

        // the boxes are read only when an action needs them
        connect(selecionar, &QPushButton::clicked, this, [this] { agir([this] { f_.bbSelecionarClick(); }); });
        // Each action is wrapped in agir, so the logic always sees the current boxes first.
        connect(acao_, &QPushButton::clicked, this, [this] { agir([this] { f_.bbAcaoClick(); }); });
        connect(protocolar, &QPushButton::clicked, this, [this] { agir([this] { f_.bbProtocolarClick(); }); });
        connect(exportar, &QPushButton::clicked, this, [this] { agir([this] { f_.bbExportarClick(); }); });
        connect(cancelar, &QPushButton::clicked, this, [this] { agir([this] { f_.bbCancelarClick(); }); });
        connect(editar, &QPushButton::clicked, this, [this] { agir([this] { f_.bbEditarClick(); }); });
        // Only this box is written at once. The others reach the logic only when escreverFiltros
        // runs inside agir.
        connect(exibirXml_, &QCheckBox::toggled, this, [this](bool v) { f_.cbExibirXML = v; });
        // Ignored while mostrar moves the current cell itself, and when the row is -1 because the
        // table has no current cell.
        connect(grid_, &QTableWidget::currentCellChanged, this, [this](int linha, int, int, int) {
            if (!sincronizando_ && linha >= 0) f_.setLinha(linha);
        });
        // Double-click and header click bypass agir. The grid changes only if the logic calls its
        // observer.
        connect(grid_, &QTableWidget::cellDoubleClicked, this, [this](int linha, int) { f_.alternarMarca(linha); });
        connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int) { f_.inverterMarcas(); });

        // The destructor clears this callback, so the logic, held only by reference, cannot call
        // into a destroyed window.
        f_.observer = [this] { mostrar(); };
        // The boxes are loaded from the logic before the first draw, so the first escreverFiltros
        // writes back the starting values unchanged.
        lerFiltros();
        mostrar();
        // Fills the primary screen's available area, or 1024x768 when Qt reports no primary
        // screen.
        const QRect area = QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry()
                                                         : QRect(0, 0, 1024, 768);
        setGeometry(area);
        grid_->setFocus();
    }
    ~FormNFCeDialog() override { f_.observer = nullptr; }

protected:
    // Unlike the sale window, this one tells the logic fechar(mrCancel) and then closes
    // unconditionally.
    void reject() override
    {
        f_.fechar(mrCancel);
        QDialog::reject();
    }

private:
    QDateEdit* data(const char* nome, QWidget* pai)
    {
        auto* d = new QDateEdit(pai);
        d->setObjectName(QString::fromLatin1(nome));
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        return d;
    }
    QCheckBox* caixa(const char* nome, const char* texto, QWidget* pai)
    {
        auto* c = new QCheckBox(QString::fromUtf8(texto), pai);
        c->setObjectName(QString::fromLatin1(nome));
        return c;
    }
    QPushButton* botao(const char* nome, const char* texto)
    {
        auto* b = new QPushButton(QString::fromUtf8(texto), this);
        b->setObjectName(QString::fromLatin1(nome));
        // Without autoDefault, a focused button does not become the dialog default, so Enter in a
        // date box does not trigger an action.
        b->setAutoDefault(false);
        return b;
    }

    // What the boxes hold goes to the logic before each action.
    void escreverFiltros()
    {
        // Every box set here must also be read back in lerFiltros, or the window and the logic
        // will disagree after a redraw.
        f_.DTPDe = de_->date();
        f_.DTPAte = ate_->date();
        f_.CBQQData = qq_->isChecked();
        f_.CBNaoEnviado = naoEnviado_->isChecked();
        f_.CBRejeitado = rejeitado_->isChecked();
        f_.CBAutorizado = autorizado_->isChecked();
        f_.CBDenegado = denegado_->isChecked();
        f_.CBCancelado = cancelado_->isChecked();
        f_.cbContingencia = contingencia_->isChecked();
        f_.cbNFCe = nfce_->isChecked();
        f_.cbOutrosDocs = outros_->isChecked();
        f_.cbProcessados = processados_->isChecked();
        f_.cbNaoprocessados = naoProcessados_->isChecked();
        f_.cbImprimir = imprimir_->isChecked();
        f_.cbGerarXML = gerarXml_->isChecked();
        f_.cbExibirXML = exibirXml_->isChecked();
    }
    // Inverse of escreverFiltros, field for field.
    void lerFiltros()
    {
        de_->setDate(f_.DTPDe);
        ate_->setDate(f_.DTPAte);
        qq_->setChecked(f_.CBQQData);
        naoEnviado_->setChecked(f_.CBNaoEnviado);
        rejeitado_->setChecked(f_.CBRejeitado);
        autorizado_->setChecked(f_.CBAutorizado);
        denegado_->setChecked(f_.CBDenegado);
        cancelado_->setChecked(f_.CBCancelado);
        contingencia_->setChecked(f_.cbContingencia);
        nfce_->setChecked(f_.cbNFCe);
        outros_->setChecked(f_.cbOutrosDocs);
        processados_->setChecked(f_.cbProcessados);
        naoProcessados_->setChecked(f_.cbNaoprocessados);
        imprimir_->setChecked(f_.cbImprimir);
        gerarXml_->setChecked(f_.cbGerarXML);
        exibirXml_->setChecked(f_.cbExibirXML);
    }
    // Order matters: filters, then the action, then the redraw. The redraw runs even when the
    // observer has already redrawn.
    void agir(const std::function<void()>& a)
    {
        escreverFiltros();
        f_.comando(a);
        mostrar();
    }

    // Takes the short path when the logic's Geracao and row count are unchanged since the last
    // full rebuild; otherwise rebuilds every item.
    void mostrar()
    {
        sincronizando_ = true;
        // The action button's caption and visibility follow the logic on every redraw.
        acao_->setText(f_.bbAcaoCaption);
        acao_->setVisible(f_.bbAcaoVisivel);
        const auto& cols = TFormNFCe::colunas();
        const int n = f_.linhas();
        // the same list: only the marks and the current row change
        if (geracao_ == f_.Geracao && grid_->rowCount() == n) {
            // Short path: only the check states in column 0 are refreshed. Text and colours stay
            // as they were.
            for (int l = 0; l < n; ++l)
                if (QTableWidgetItem* it = grid_->item(l, 0)) it->setCheckState(f_.ativo(l) ? Qt::Checked : Qt::Unchecked);
            // The logic's row is clamped to the last row: Linha 7 with 5 rows selects row 4. The
            // max call is needed because currentColumn is -1 when nothing is current.
            if (n > 0 && grid_->currentRow() != f_.Linha)
                grid_->setCurrentCell(std::min(f_.Linha, n - 1), std::max(0, grid_->currentColumn()));
            sincronizando_ = false;
            return;
        }
        // Stores the generation drawn, so a later redraw with the same Geracao and row count takes
        // the short path.
        geracao_ = f_.Geracao;
        grid_->setRowCount(n);
        for (int l = 0; l < n; ++l) {
            const QColor cor = corDe(f_.cor(l));
            for (int c = 0; c < int(cols.size()); ++c) {
                auto* item = new QTableWidgetItem;
                // Column 0 shows only the mark and never reads its campo. The row's colour from
                // cor is applied to every cell, the mark cell included.
                if (c == 0) item->setCheckState(f_.ativo(l) ? Qt::Checked : Qt::Unchecked);
                else item->setText(textoCelula(f_.campo(l, cols[size_t(c)].campo)));
                if (cor.isValid()) item->setForeground(cor);
                grid_->setItem(l, c, item);
            }
        }
        // Same clamping as the short path. An empty list sets no current cell.
        if (n > 0) grid_->setCurrentCell(std::min(f_.Linha, n - 1), std::max(0, grid_->currentColumn()));
        sincronizando_ = false;
    }

    TFormNFCe& f_;
    QDateEdit *de_, *ate_;
    QCheckBox *qq_, *naoEnviado_, *rejeitado_, *autorizado_, *denegado_, *cancelado_, *contingencia_;
    QCheckBox *nfce_, *outros_, *processados_, *naoProcessados_, *imprimir_, *gerarXml_, *exibirXml_;
    QTableWidget* grid_;
    QPushButton* acao_;
    bool sincronizando_ = false;
    // Starts at -1 so the first mostrar normally does a full rebuild.
    int geracao_ = -1;
};

} // namespace

// One call installs the document manager view and the sale correction view.
void RegistrarViewsGerenciador()
{
    QtOperatorPort::registrarView("TFormNFCe", [](FormModal& f, QWidget* parent) -> QDialog* {
        return new FormNFCeDialog(dynamic_cast<TFormNFCe&>(f), parent);
    });
    RegistrarViewAdmCupom();
}
