#include "cash/ui/FormMenuGeralDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QHeaderView>
#include <QVBoxLayout>

#include "cash/ConfiguracoesPDV.h"
#include "cash/TFormMenuGeral.h"
#include "cash/OperacoesCaixa.h"
#include "util/ui/Faixa.h"

namespace {

QPushButton* botao(const QString& texto, const char* nome)
{
    auto* b = new QPushButton(texto);
    b->setObjectName(nome);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setMinimumHeight(36);
    return b;
}

}  // namespace

FormMenuGeralDialog::FormMenuGeralDialog(TFormMenuGeral& form, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , form_(form)
{
    setObjectName("FormMenuGeral");
    setWindowTitle("Menu Fiscal");
    setFixedSize(1023, 829);

    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    raiz->addWidget(Faixa{.texto = "MENU FISCAL", .pontos = 20, .alturaMinima = 60}.criar());

    PageControl1 = new QTabWidget;
    PageControl1->setObjectName("PageControl1");
    PageControl1->addTab(paginaCaixa(), TFormMenuGeral::kPaginas[0]);
    PageControl1->addTab(paginaExportacao(), TFormMenuGeral::kPaginas[1]);
    PageControl1->addTab(paginaConfiguracoes(), TFormMenuGeral::kPaginas[2]);
    PageControl1->addTab(paginaAdministracao(), TFormMenuGeral::kPaginas[3]);
    PageControl1->addTab(paginaDiagnostico(), TFormMenuGeral::kPaginas[4]);
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int i) {
        form_.comando([this, i] { form_.mudarPagina(i); });
        if (i == 2) carregarConfiguracoes();
    });
    raiz->addWidget(PageControl1, 1);

    auto* status = new QLabel;
    status->setObjectName("StatusBar");
    status->setMinimumHeight(24);
    status->setFrameShape(QFrame::StyledPanel);
    raiz->addWidget(status);

    form_.observer = [this] {
        atualizarAdm();
        if (form_.PageControl1 == 2) carregarConfiguracoes();
    };
    // the window sees its keys before any of its controls
    qApp->installEventFilter(this);
}

FormMenuGeralDialog::~FormMenuGeralDialog()
{
    qApp->removeEventFilter(this);
    form_.observer = nullptr;
}

void FormMenuGeralDialog::atualizarAdm()
{
    if (tabelaDiagnostico_) atualizarDiagnostico();
    memoProcessar_->setPlainText(form_.MemoProcessar.join('\n'));
    // a range of 0..0 would make the bar a busy indicator
    gauge1_->setRange(0, form_.Gauge1.MaxValue > 0 ? form_.Gauge1.MaxValue : 1);
    gauge1_->setValue(form_.Gauge1.Progress);
    if (memoExportacao_) memoExportacao_->setPlainText(form_.MemoExportacao.join('\n'));
    if (colisoesExportacao_) {
        colisoesExportacao_->setPlainText(form_.ListaColisoesExportacao.join('\n'));
        colisoesExportacao_->setVisible(!form_.ListaColisoesExportacao.isEmpty());
    }
    if (gaugeExportacao_) {
        gaugeExportacao_->setRange(0, form_.GaugeExportacao.MaxValue > 0 ? form_.GaugeExportacao.MaxValue : 1);
        gaugeExportacao_->setValue(form_.GaugeExportacao.Progress);
        gaugeExportacao_->setVisible(form_.GaugeExportacao.Visible);
    }
}

QWidget* FormMenuGeralDialog::paginaCaixa()
{
    auto* pagina = new QWidget;
    auto* l = new QVBoxLayout(pagina);
    auto* grupo = new QGroupBox("Operações de Caixa");
    grupo->setObjectName("GroupBoxCaixa");
    grupo->setFocusPolicy(Qt::StrongFocus);
    auto* g = new QVBoxLayout(grupo);
    const struct {
        const char* texto;
        const char* nome;
        void (TFormMenuGeral::*handler)();
    } botoes[] = {
        {"Abrir Caixa (F1)", "bbAbrir", &TFormMenuGeral::bbAbrirClick},
        {"Suprimento (F2)", "bbSuprimento", &TFormMenuGeral::bbSuprimentoClick},
        {"Sangria (F3)", "bbSangria", &TFormMenuGeral::bbSangriaClick},
        {"Abrir Gaveta (F4)", "bbAbrirGaveta", &TFormMenuGeral::bbAbrirGavetaClick},
        {"Fechamento Caixa (F5)", "bbFechar", &TFormMenuGeral::bbFecharClick},
    };
    for (const auto& b : botoes) {
        QPushButton* w = botao(b.texto, b.nome);
        w->setMinimumHeight(56);
        connect(w, &QPushButton::clicked, this, [this, h = b.handler] { executar(h); });
        g->addWidget(w);
    }
    l->addWidget(grupo);

    auto* gerencial = new QGroupBox("Gerencial");
    auto* gg = new QVBoxLayout(gerencial);
    QPushButton* cadastro = botao("Cadastro PDV", "bbCadastro");
    connect(cadastro, &QPushButton::clicked, this, [this] { executar(&TFormMenuGeral::bbCadastroClick); });
    gg->addWidget(cadastro);
    QPushButton* treinamento = botao(form_.caixa.ctx.Treinamento ? "Sair do modo treinamento"
                                                                 : "Entrar no modo treinamento",
                                     "bbTreinamento");
    connect(treinamento, &QPushButton::clicked, this, [this] { executar(&TFormMenuGeral::bbTreinamentoClick); });
    gg->addWidget(treinamento);
    QPushButton* reimprimir = botao("Reimprimir comprovante de cartão", "bbReimprimirTEF");
    connect(reimprimir, &QPushButton::clicked, this, [this] { executar(&TFormMenuGeral::bbReimprimirTEFClick); });
    gg->addWidget(reimprimir);
    l->addWidget(gerencial);
    l->addStretch();
    return pagina;
}

QWidget* FormMenuGeralDialog::paginaExportacao()
{
    auto* pagina = new QWidget;
    auto* l = new QVBoxLayout(pagina);
    auto* linha = new QHBoxLayout;
    auto* de = new QDateTimeEdit(form_.DTPDeExportacao);
    de->setObjectName("DTPDeExportacao");
    de->setDisplayFormat("dd/MM/yyyy");
    de->setCalendarPopup(true);
    auto* ate = new QDateTimeEdit(form_.DTPAteExportacao);
    ate->setObjectName("DTPAteExportacao");
    ate->setDisplayFormat("dd/MM/yyyy");
    ate->setCalendarPopup(true);
    connect(de, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& d) { form_.DTPDeExportacao = d; });
    connect(ate, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& d) { form_.DTPAteExportacao = d; });
    linha->addWidget(new QLabel("De"));
    linha->addWidget(de);
    linha->addWidget(new QLabel("Até"));
    linha->addWidget(ate);
    auto* cupom = new QLineEdit(form_.EditCupom);
    cupom->setObjectName("EditCupom");
    connect(cupom, &QLineEdit::textChanged, this, [this](const QString& t) { form_.EditCupom = t; });
    linha->addWidget(new QLabel("Cupons"));
    linha->addWidget(cupom, 1);
    l->addLayout(linha);

    auto* opcoes = new QHBoxLayout;
    auto* autorizados = new QCheckBox("Somente Autorizados");
    autorizados->setObjectName("cbExportarSomenteAutorizados");
    autorizados->setChecked(form_.cbExportarSomenteAutorizados);
    autorizados->setVisible(false);
    auto* rollback = new QCheckBox("Rollback em caso de erro");
    rollback->setObjectName("cbRollback");
    rollback->setChecked(form_.cbRollback);
    connect(rollback, &QCheckBox::toggled, this, [this](bool v) { form_.cbRollback = v; });
    auto* sql = new QCheckBox("Exibir SQL");
    sql->setObjectName("cbExibirSQLExportacao");
    sql->setChecked(form_.cbExibirSQLExportacao);
    connect(sql, &QCheckBox::toggled, this, [this](bool v) { form_.cbExibirSQLExportacao = v; });
    opcoes->addWidget(autorizados);
    opcoes->addWidget(rollback);
    opcoes->addWidget(sql);
    opcoes->addStretch();
    QPushButton* exportar = botao("&Exportar Movimento", "bbExportar");
    connect(exportar, &QPushButton::clicked, this, [this] { executar(&TFormMenuGeral::bbExportarClick); });
    opcoes->addWidget(exportar);
    l->addLayout(opcoes);

    auto* memo = new QPlainTextEdit;
    memo->setObjectName("MemoExportacao");
    memo->setReadOnly(true);
    l->addWidget(memo, 1);
    memoExportacao_ = memo;
    auto* colisoes = new QPlainTextEdit;
    colisoes->setObjectName("ListaColisoesExportacao");
    colisoes->setReadOnly(true);
    colisoes->setMaximumHeight(100);
    colisoes->setToolTip("Cupons não exportados: a retaguarda já tem outro cupom com o mesmo código");
    colisoes->setPlainText(form_.ListaColisoesExportacao.join('\n'));
    colisoes->setVisible(!form_.ListaColisoesExportacao.isEmpty());
    l->addWidget(colisoes);
    colisoesExportacao_ = colisoes;
    auto* gauge = new QProgressBar;
    gauge->setObjectName("GaugeExportacao");
    gauge->setVisible(false);
    l->addWidget(gauge);
    gaugeExportacao_ = gauge;
    return pagina;
}

QWidget* FormMenuGeralDialog::controle(const CampoPDV& c)
{
    QWidget* w = nullptr;
    const QString coluna = c.coluna;
    switch (c.tipo) {
    case CampoPDV::Texto: {
        auto* e = new QLineEdit;
        if (coluna == "pdvvlmaxsobrafalta") e->setAlignment(Qt::AlignRight);
        // secrets are never shown; typing replaces the stored one
        if (c.segredo()) e->setEchoMode(QLineEdit::Password);
        connect(e, &QLineEdit::textEdited, this, [this, coluna](const QString& t) { form_.alterarCampo(coluna, t); });
        w = e;
        break;
    }
    case CampoPDV::Caixa: {
        auto* b = new QCheckBox(c.rotulo);
        if (coluna == "pdvambientedesc") b->setToolTip("Caso desmarcado permite desconto apenas no cabeçalho");
        if (coluna == "pdvpermitefecharcaixa") b->setToolTip("Permite fechar caixa com cupons não enviados para a SEFAZ");
        connect(b, &QCheckBox::clicked, this, [this, c](bool v) {
            form_.alterarCampo(c.coluna, v ? c.marcado() : c.desmarcado());
        });
        w = b;
        break;
    }
    case CampoPDV::Lista: {
        auto* l = new QComboBox;
        l->setEditable(true);
        l->setInsertPolicy(QComboBox::NoInsert);
        l->addItems(c.opcoes);
        connect(l, &QComboBox::currentTextChanged, this, [this, coluna](const QString& t) {
            if (!carregando_) form_.alterarCampo(coluna, t);
        });
        w = l;
        break;
    }
    case CampoPDV::Escolha: {
        auto* l = new QComboBox;
        for (int i = 0; i + 1 < c.opcoes.size(); i += 2) l->addItem(c.opcoes[i], c.opcoes[i + 1]);
        connect(l, &QComboBox::activated, this, [this, coluna, l](int i) {
            form_.alterarCampo(coluna, l->itemData(i).toString());
        });
        w = l;
        break;
    }
    case CampoPDV::Memo: {
        auto* m = new QPlainTextEdit;
        m->setMaximumHeight(60);
        m->setTabChangesFocus(true);
        connect(m, &QPlainTextEdit::textChanged, this, [this, coluna, m] {
            if (!carregando_) form_.alterarCampo(coluna, m->toPlainText());
        });
        w = m;
        break;
    }
    }
    w->setObjectName(coluna);
    controles_.insert(coluna, w);
    return w;
}

void FormMenuGeralDialog::montarCampos(QGridLayout* grade, const QList<CampoPDV>& campos, int colunas)
{
    int i = 0;
    for (const CampoPDV& c : campos) {
        const int linha = i / colunas, col = (i % colunas) * 2;
        QWidget* w = controle(c);
        if (c.tipo == CampoPDV::Caixa) {
            grade->addWidget(w, linha, col, 1, 2);
        } else {
            // a caption's "&" is text here, not a shortcut
            auto* rotulo = new QLabel(QString(c.rotulo).replace("&", "&&"));
            if (c.coluna == "pdvcertnumserie") labelCertificado_ = rotulo;
            rotulo->setBuddy(w);
            grade->addWidget(rotulo, linha, col);
            if (c.coluna == "pdvcertnumserie" || c.coluna == "pdvimpressoranfce") {
                // the chooser sits beside its field
                auto* linhaCampo = new QHBoxLayout;
                linhaCampo->addWidget(w, 1);
                const bool cert = c.coluna == "pdvcertnumserie";
                QPushButton* b = botao("...", cert ? "sbtnGetCert" : "sbtnGetImp");
                b->setToolTip(cert ? "Escolher o certificado" : "Escolher a impressora");
                b->setMinimumHeight(0);
                b->setFixedWidth(36);
                connect(b, &QPushButton::clicked, this, [this, cert] {
                    executar(cert ? &TFormMenuGeral::sbtnGetCertClick : &TFormMenuGeral::sbtnGetImpClick);
                });
                linhaCampo->addWidget(b);
                grade->addLayout(linhaCampo, linha, col + 1);
            } else {
                grade->addWidget(w, linha, col + 1);
            }
        }
        ++i;
    }
    // the fields share the width; the captions take what they need
    for (int c = 0; c < colunas; ++c) grade->setColumnStretch(c * 2 + 1, 1);
}

void FormMenuGeralDialog::carregarConfiguracoes()
{
    carregando_ = true;
    for (auto it = controles_.cbegin(); it != controles_.cend(); ++it) {
        const CampoPDV* c = CampoPorColuna(it.key());
        const QString v = form_.valorCampo(it.key());
        QWidget* w = it.value();
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            if (e->text() != v) e->setText(v);
            if (c->segredo())
                e->setPlaceholderText(form_.segredoGravado(it.key()) ? "(gravado - digite para trocar)" : QString());
        } else if (auto* b = qobject_cast<QCheckBox*>(w)) {
            b->setChecked(v == c->marcado());
        } else if (auto* l = qobject_cast<QComboBox*>(w)) {
            if (c->tipo == CampoPDV::Escolha) l->setCurrentIndex(l->findData(v));
            else l->setCurrentText(v);
        } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
            if (m->toPlainText() != v) m->setPlainText(v);
        }
    }
    if (labelCertificado_) labelCertificado_->setText(form_.LabelCertificado);
    carregando_ = false;
}

QWidget* FormMenuGeralDialog::paginaConfiguracoes()
{
    auto* rolagem = new QScrollArea;
    rolagem->setWidgetResizable(true);
    auto* pagina = new QWidget;
    auto* l = new QVBoxLayout(pagina);
    auto* grade = new QGridLayout;
    montarCampos(grade, CamposPrincipais(), 3);
    l->addLayout(grade);

    auto* botoes = new QHBoxLayout;
    const struct {
        const char* texto;
        const char* nome;
        void (TFormMenuGeral::*handler)();
    } lista[] = {
        {"Teste de impressão", "sbTestarImpressora", &TFormMenuGeral::sbTestarImpressoraClick},
        {"Consultar status do serviço", "bbServico", &TFormMenuGeral::bbServicoClick},
        {"&Salvar Configurações", "bbSalvar", &TFormMenuGeral::bbSalvarClick},
    };
    for (const auto& b : lista) {
        QPushButton* w = botao(b.texto, b.nome);
        connect(w, &QPushButton::clicked, this, [this, h = b.handler] { executar(h); });
        botoes->addWidget(w);
    }
    l->addLayout(botoes);

    PageControlConfig = new QTabWidget;
    PageControlConfig->setObjectName("PageControlConfig");
    for (int p = 0; p < TFormMenuGeral::kPaginasConfig.size(); ++p) {
        auto* sub = new QWidget;
        auto* sl = new QVBoxLayout(sub);
        auto* g = new QGridLayout;
        montarCampos(g, CamposSubPaginas()[p], 2);
        sl->addLayout(g);
        if (p == 1) {
            auto* tef = new QHBoxLayout;
            QPushButton* adm = botao("Administrativo", "btAdministrativo");
            QPushButton* testar = botao("Testar TEF", "btTestarTEF");
            connect(adm, &QPushButton::clicked, this, [this] { executar(&TFormMenuGeral::btAdministrativoClick); });
            connect(testar, &QPushButton::clicked, this, [this] { executar(&TFormMenuGeral::btTestarTEFClick); });
            tef->addWidget(adm);
            tef->addWidget(testar);
            tef->addStretch();
            sl->addLayout(tef);
        }
        sl->addStretch();
        PageControlConfig->addTab(sub, TFormMenuGeral::kPaginasConfig[p]);
    }
    connect(PageControlConfig, &QTabWidget::currentChanged, this, [this](int i) { form_.PageControlConfig = i; });
    l->addWidget(PageControlConfig, 1);
    rolagem->setWidget(pagina);
    return rolagem;
}

QWidget* FormMenuGeralDialog::paginaAdministracao()
{
    auto* pagina = new QWidget;
    auto* l = new QVBoxLayout(pagina);
    auto* lista = new QListWidget;
    lista->setObjectName("CheckListBoxAdm");
    lista->setMaximumHeight(120);
    for (int i = 0; i < form_.CheckListBoxAdm.size(); ++i) {
        auto* item = new QListWidgetItem(form_.CheckListBoxAdm[i], lista);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(form_.CheckListBoxAdmMarcado.value(i) ? Qt::Checked : Qt::Unchecked);
    }
    connect(lista, &QListWidget::itemChanged, this, [this, lista](QListWidgetItem* item) {
        const int i = lista->row(item);
        if (i >= 0 && i < form_.CheckListBoxAdmMarcado.size())
            form_.CheckListBoxAdmMarcado[i] = item->checkState() == Qt::Checked;
    });
    l->addWidget(lista);
    auto* linha = new QHBoxLayout;
    auto* sql = new QCheckBox("Exibir SQL");
    sql->setObjectName("CBExibirSQLAdm");
    sql->setChecked(form_.CBExibirSQLAdm);
    connect(sql, &QCheckBox::toggled, this, [this](bool v) { form_.CBExibirSQLAdm = v; });
    linha->addWidget(sql);
    linha->addStretch();
    QPushButton* processar = botao("&Processar", "BitBtn3");
    connect(processar, &QPushButton::clicked, this, [this] { executar(&TFormMenuGeral::BitBtn3Click); });
    linha->addWidget(processar);
    l->addLayout(linha);
    memoProcessar_ = new QPlainTextEdit;
    memoProcessar_->setObjectName("MemoProcessar");
    memoProcessar_->setReadOnly(true);
    l->addWidget(memoProcessar_, 1);
    gauge1_ = new QProgressBar;
    gauge1_->setObjectName("Gauge1");
    gauge1_->setValue(0);
    l->addWidget(gauge1_);
    return pagina;
}

QWidget* FormMenuGeralDialog::paginaDiagnostico()
{
    auto* pagina = new QWidget;
    auto* l = new QVBoxLayout(pagina);
    tabelaDiagnostico_ = new QTableWidget(0, 4);
    tabelaDiagnostico_->setObjectName("GridDiagnostico");
    tabelaDiagnostico_->setHorizontalHeaderLabels({"Item", "Situação", "Detalhe", "O que fazer"});
    tabelaDiagnostico_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tabelaDiagnostico_->setWordWrap(true);
    tabelaDiagnostico_->verticalHeader()->setVisible(false);
    tabelaDiagnostico_->setColumnWidth(0, 150);
    tabelaDiagnostico_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    tabelaDiagnostico_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    l->addWidget(tabelaDiagnostico_, 1);
    auto* linha = new QHBoxLayout;
    linha->addStretch();
    QPushButton* verificar = botao("&Verificar", "btDiagnostico");
    connect(verificar, &QPushButton::clicked, this, [this] { executar(&TFormMenuGeral::btDiagnosticoClick); });
    linha->addWidget(verificar);
    QPushButton* copiar = botao("Copiar relatório", "btCopiarRelatorio");
    connect(copiar, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(form_.RelatorioDiagnostico()); });
    linha->addWidget(copiar);
    l->addLayout(linha);
    return pagina;
}

void FormMenuGeralDialog::atualizarDiagnostico()
{
    const auto& linhas = form_.LinhasDiagnostico;
    tabelaDiagnostico_->setRowCount(int(linhas.size()));
    for (int i = 0; i < int(linhas.size()); ++i) {
        const LinhaDiagnostico& d = linhas[size_t(i)];
        const QColor cor = d.estado == EstadoDiagnostico::Verde     ? QColor(0xc8, 0xf0, 0xc8)
                           : d.estado == EstadoDiagnostico::Amarelo ? QColor(0xff, 0xe8, 0x9c)
                                                                    : QColor(0xf5, 0xb5, 0xb5);
        const QStringList textos{d.item, TextoEstadoDiagnostico(d.estado), d.texto, d.conselho};
        for (int c = 0; c < textos.size(); ++c) {
            auto* item = new QTableWidgetItem(textos[c]);
            item->setBackground(cor);
            item->setForeground(QColor(Qt::black));
            tabelaDiagnostico_->setItem(i, c, item);
        }
    }
    tabelaDiagnostico_->resizeRowsToContents();
}

void FormMenuGeralDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (QScreen* s = screen()) move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    PageControl1->setCurrentIndex(form_.PageControl1);
    PageControlConfig->setCurrentIndex(form_.PageControlConfig);
    if (auto* grupo = findChild<QWidget*>("GroupBoxCaixa")) grupo->setFocus(Qt::OtherFocusReason);
}

void FormMenuGeralDialog::executar(void (TFormMenuGeral::*handler)())
{
    form_.comando([this, handler] { (form_.*handler)(); });
    atualizarAdm();
    terminarSeFechado();
}

void FormMenuGeralDialog::terminarSeFechado()
{
    if (form_.fechado()) done(form_.ModalResult);
}

void FormMenuGeralDialog::reject()
{
    form_.FormKeyDown(Qt::Key_Escape);
    terminarSeFechado();
}

bool FormMenuGeralDialog::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() != QEvent::KeyPress) return QDialog::eventFilter(o, e);
    auto* w = qobject_cast<QWidget*>(o);
    // only this window's keys: a dialog opened from the menu keeps its own
    if (!w || w->window() != this) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    switch (k->key()) {
    case Qt::Key_Escape: case Qt::Key_F1: case Qt::Key_F2: case Qt::Key_F3: case Qt::Key_F4: case Qt::Key_F5:
        break;
    default:
        return false;
    }
    form_.FormKeyDown(k->key());
    terminarSeFechado();
    return true;
}
