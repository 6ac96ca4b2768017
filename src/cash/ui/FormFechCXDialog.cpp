#include "cash/ui/FormFechCXDialog.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "cash/TFormFechCX.h"
#include "cash/ui/RelatorioPdf.h"
#include "util/ui/Faixa.h"
#include "util/ui/GradeConsulta.h"

namespace {
QLabel* banner(const QString& texto)
{
    return Faixa{.texto = texto, .pontos = 18, .alturaMinima = 64, .nome = "Banner"}.criar();
}
QLabel* painel()
{
    auto* v = new QLabel;
    v->setFrameShape(QFrame::Panel);
    v->setFrameShadow(QFrame::Sunken);
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    v->setMinimumWidth(160);
    return v;
}
// A group of label/value panels; returns the value labels.
QList<QLabel*> grupoPaineis(QLayout* destino, const QString& titulo, const QVector<TFormFechCX::Painel>& itens)
{
    auto* g = new QGroupBox(titulo);
    auto* grade = new QGridLayout(g);
    QList<QLabel*> valores;
    for (int i = 0; i < itens.size(); ++i) {
        grade->addWidget(new QLabel(itens[i].rotulo), i, 0);
        valores << painel();
        grade->addWidget(valores.last(), i, 1);
    }
    destino->addWidget(g);
    return valores;
}
// How each grid reads: which column takes the free width, which are amounts.
const GradeConsulta kFinalizadoras{.descricao = 0, .valores = {1}};
const GradeConsulta kCancelamentos{.descricao = 1, .valores = {2}};
const GradeConsulta kDescontos{.descricao = 0, .valores = {1}};

QTableWidget* grade(const QString& nome, const QStringList& colunas, const GradeConsulta& formato)
{
    auto* t = new QTableWidget(0, int(colunas.size()));
    t->setObjectName(nome);
    t->setHorizontalHeaderLabels(colunas);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->verticalHeader()->hide();
    formato.aplicar(t);
    return t;
}
void preencher(QTableWidget* t, const QVector<QStringList>& linhas, const GradeConsulta& formato)
{
    t->setRowCount(int(linhas.size()));
    for (int r = 0; r < linhas.size(); ++r)
        for (int c = 0; c < linhas[r].size() && c < t->columnCount(); ++c)
            t->setItem(r, c, formato.celula(c, linhas[r][c]));
}
}  // namespace

FormFechCXDialog::FormFechCXDialog(TFormFechCX& form, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), form_(form)
{
    setObjectName(form.nomeForm());
    setWindowTitle("Fechamento de Caixa");
    resize(1000, 720);
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 8);
    raiz->addWidget(banner(TFormFechamento::kBanner));

    auto* corpo = new QHBoxLayout;
    corpo->setContentsMargins(8, 8, 8, 8);
    ListaAberturas = new QListWidget;
    ListaAberturas->setObjectName("ListaAberturas");
    ListaAberturas->setMinimumWidth(360);
    ListaAberturas->addItems(form.ListaAberturas);
    corpo->addWidget(ListaAberturas);

    auto* direita = new QVBoxLayout;
    auto* gSessao = new QGroupBox("Movimento");
    auto* gradeSessao = new QGridLayout(gSessao);
    const QStringList rotulos{"Abertura:", "Supervisor abertura:", "Operador:", "Fechamento:", "Supervisor fechamento:"};
    for (int i = 0; i < rotulos.size(); ++i) {
        gradeSessao->addWidget(new QLabel(rotulos[i]), i, 0);
        sessao_ << painel();
        sessao_.last()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        gradeSessao->addWidget(sessao_.last(), i, 1);
    }
    direita->addWidget(gSessao);
    auto* linhaPaineis = new QHBoxLayout;
    totais_ = grupoPaineis(linhaPaineis, "Totais", form.PainelTotais.isEmpty()
                                                       ? QVector<TFormFechCX::Painel>(5)
                                                       : form.PainelTotais);
    auto* colunaCanc = new QVBoxLayout;
    cancelamentos_ = grupoPaineis(colunaCanc, "Cancelamentos", form.PainelCancelamentos.isEmpty()
                                                                   ? QVector<TFormFechCX::Painel>(3)
                                                                   : form.PainelCancelamentos);
    descontos_ = grupoPaineis(colunaCanc, "Descontos", form.PainelDescontos.isEmpty()
                                                           ? QVector<TFormFechCX::Painel>(1)
                                                           : form.PainelDescontos);
    linhaPaineis->addLayout(colunaCanc);
    direita->addLayout(linhaPaineis);

    auto* grades = new QHBoxLayout;
    GridFinalizadoras = grade("GridFinalizadoras", TFormFechCX::kColunasFinalizadoras, kFinalizadoras);
    GridCancelamentos = grade("GridCancelamentos", TFormFechCX::kColunasCancelamentos, kCancelamentos);
    GridDescontos = grade("GridDescontos", TFormFechCX::kColunasDescontos, kDescontos);
    for (QTableWidget* t : {GridFinalizadoras, GridCancelamentos, GridDescontos}) grades->addWidget(t);
    direita->addLayout(grades);
    corpo->addLayout(direita, 1);
    raiz->addLayout(corpo, 1);

    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    auto botao = [&](const char* nome, const QString& texto, int key) {
        auto* b = new QPushButton(texto);
        b->setObjectName(nome);
        b->setMinimumSize(150, 40);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, key] { tecla(key); });
        botoes->addWidget(b);
        return b;
    };
    bbImprimir = botao("bbImprimir", "Imprimir (F2)", Qt::Key_F2);
    bbAbrirGaveta = botao("bbAbrirGaveta", "Abrir Gaveta (F3)", Qt::Key_F3);
    bbAcertar = botao("bbAcertar", "Acertar (F4)", Qt::Key_F4);
    // for a terminal without the report viewer, or a copy to keep
    bbExportarPdf = new QPushButton("Exportar PDF");
    bbExportarPdf->setObjectName("bbExportarPdf");
    bbExportarPdf->setMinimumSize(150, 40);
    bbExportarPdf->setAutoDefault(false);
    connect(bbExportarPdf, &QPushButton::clicked, this,
            [this] { form_.comando([this] { form_.bbExportarPdfClick(GravarRelatorioPdf); }); });
    botoes->addWidget(bbExportarPdf);
    botoes->addSpacing(8);
    raiz->addLayout(botoes);

    connect(ListaAberturas, &QListWidget::currentRowChanged, this, [this](int linha) {
        if (linha < 0 || linha == form_.ListaAberturasIndice) return;
        form_.comando([&] { form_.selecionar(linha); });
        atualizar();
    });
    atualizar();
}

void FormFechCXDialog::atualizar()
{
    const QSignalBlocker bloqueio(ListaAberturas);
    ListaAberturas->setCurrentRow(form_.ListaAberturasIndice);
    const QStringList campos{form_.EditIniHorario, form_.EditIniFiscal, form_.EditOperador, form_.EditFimHorario,
                             form_.EditFimFiscal};
    for (int i = 0; i < sessao_.size(); ++i) sessao_[i]->setText(campos.value(i));
    auto valores = [](const QList<QLabel*>& ls, const QVector<TFormFechCX::Painel>& ps) {
        for (int i = 0; i < ls.size() && i < ps.size(); ++i) ls[i]->setText(ps[i].valor);
    };
    valores(totais_, form_.PainelTotais);
    valores(cancelamentos_, form_.PainelCancelamentos);
    valores(descontos_, form_.PainelDescontos);
    preencher(GridFinalizadoras, form_.GridFinalizadoras, kFinalizadoras);
    preencher(GridCancelamentos, form_.GridCancelamentos, kCancelamentos);
    preencher(GridDescontos, form_.GridDescontos, kDescontos);
    bbAbrirGaveta->setVisible(form_.bbAbrirGavetaVisivel);
    bbAcertar->setVisible(form_.bbAcertarVisivel);
}

void FormFechCXDialog::tecla(int key)
{
    form_.FormKeyDown(key);
    if (form_.fechado()) done(form_.ModalResult);
    else atualizar();
}

void FormFechCXDialog::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_F2:
    case Qt::Key_F3:
    case Qt::Key_F4: tecla(e->key()); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: focusNextChild(); return;
    default: QDialog::keyPressEvent(e);
    }
}

void FormFechCXDialog::reject() { tecla(Qt::Key_Escape); }

void FormFechCXDialog::closeEvent(QCloseEvent* e)
{
    if (!form_.fechado()) form_.Escape();
    if (form_.fechado()) {
        e->accept();
        setResult(form_.ModalResult);
    } else {
        e->ignore();
    }
}
