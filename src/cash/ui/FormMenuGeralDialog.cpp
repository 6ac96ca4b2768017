#include "cash/ui/FormMenuGeralDialog.h"

#include <QApplication>
#include <QCheckBox>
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
#include <QVBoxLayout>

#include "cash/TFormMenuGeral.h"
#include "cash/OperacoesCaixa.h"
#include "util/ui/Faixa.h"

namespace {

// One setting of the terminal row as the settings page lays it out.
struct CampoPDV {
    enum Tipo { Texto, Caixa, Lista, Escolha, Memo };
    const char* rotulo;
    const char* coluna;
    Tipo tipo;
    QStringList opcoes;   // Lista: the items; Escolha: caption, stored value, ...
};

const QList<CampoPDV>& camposPrincipais()
{
    static const QList<CampoPDV> c{
        {"Número", "pdvnum", CampoPDV::Texto, {}},
        {"Nome", "pdvdes", CampoPDV::Texto, {}},
        {"Cód.Loja", "pdvlojacod", CampoPDV::Texto, {}},
        {"Cód.Caixa", "pdvcxcod", CampoPDV::Texto, {}},
        {"% MAX Sobra/Falta", "pdvvlmaxsobrafalta", CampoPDV::Texto, {}},
        {"Usa gaveta", "pdvusagaveta", CampoPDV::Caixa, {}},
        {"Usa balança", "pdvusabalanca", CampoPDV::Caixa, {}},
        {"Usa RCA", "pdvusarca", CampoPDV::Caixa, {}},
        {"Usa Cli carteira", "pdvusaclientecart", CampoPDV::Caixa, {}},
        {"Imprime pedido G", "pdvimprimeped", CampoPDV::Caixa, {}},
        {"Usa busca de produtos", "pdvusabuscaproduto", CampoPDV::Caixa, {}},
        {"Usa sincronismo", "pdvusasincronismo", CampoPDV::Caixa, {}},
        {"Envia Contigencia", "pdvenvcont", CampoPDV::Caixa, {}},
        {"Usa Desconto", "pdvusadesc", CampoPDV::Caixa, {}},
        {"Desconto nos itens", "pdvambientedesc", CampoPDV::Caixa, {"I", "C"}},
        {"Usa concentrador", "pdvusaconcentrador", CampoPDV::Caixa, {}},
        {"Usa fechamento cego", "pdv_usa_fech_cego", CampoPDV::Caixa, {}},
        {"Fecha caixa pendente", "pdvpermitefecharcaixa", CampoPDV::Caixa, {}},
        {"Pasta sincronismo", "pdvdirsinc", CampoPDV::Texto, {}},
        {"Pasta XML", "pdvdirxml", CampoPDV::Texto, {}},
        {"Impressora DANFE", "pdvimpressoranfce", CampoPDV::Texto, {}},
        {"Modelo", "pdvimpressoramodelo", CampoPDV::Lista,
         {"0 =ppTexto", "1 =ppEscPosEpson", "2 =ppEscBematech", "3 =ppEscDaruma", "4 =ppEscVox", "5 =ppEscDiebold",
          "6 =ppEscEpsonP2", "7 =ppCustomPos", "8 =ppEscPosStar", "9 =ppEscZJiang", "10=ppEscGPrinter",
          "11=ppEscDatecs", "12=ppExterno"}},
        {"Visualiza DANFE antes de imprimir", "pdvpreviewdanfe", CampoPDV::Caixa, {}},
        {"Ambiente SEFAZ", "pdvsefazambiente", CampoPDV::Escolha, {"Produção", "P", "Homologação", "H"}},
        {"Certificado", "pdvcertnumserie", CampoPDV::Texto, {}},
        {"ID CSC", "pdvidcsc", CampoPDV::Texto, {}},
        {"CSC", "pdvcsc", CampoPDV::Texto, {}},
        {"Seq.NF", "pdvseqnf", CampoPDV::Texto, {}},
        {"Série.NF", "pdvserienf", CampoPDV::Texto, {}},
        {"Opnf.NF", "pdvopnfnf", CampoPDV::Texto, {}},
        {"Seq.Doc", "pdvseqdoc", CampoPDV::Texto, {}},
        {"Série.Doc", "pdvseriedoc", CampoPDV::Texto, {}},
        {"Opnf.Doc", "pdvopnfdoc", CampoPDV::Texto, {}},
        {"SSLCryptLib", "pdvnfesslcryptlib", CampoPDV::Lista, {"", "cryNone", "cryOpenSSL", "cryCapicom", "cryWinCrypt"}},
        {"SSLHttpLib", "pdvnfesslhttplib", CampoPDV::Lista,
         {"", "httpNone", "httpWinINet", "httpWinHttp", "httpOpenSSL", "httpIndy"}},
        {"SSLLib", "pdvnfessllib", CampoPDV::Lista,
         {"", "libNone", "libOpenSSL", "libCapicom", "libCapicomDelphiSoap", "libWinCrypt", "libCustom"}},
        {"SSLXmlSignLib", "pdvnfesslxmlsignlib", CampoPDV::Lista,
         {"", "xsNone", "xsXmlSec", "xsMsXml", "xsMsXmlCapicom", "xsLibXml2"}},
        {"SSLType", "pdvnfessltype", CampoPDV::Lista,
         {"", "LT_all,", "LT_SSLv2", "LT_SSLv3", "LT_TLSv1", "LT_TLSv1_1", "LT_TLSv1_2", "LT_TLSv1_3", "LT_SSHv2"}},
        {"Informação Complementar", "pdv_inf_compl", CampoPDV::Memo, {}},
    };
    return c;
}

const QList<QList<CampoPDV>>& camposSubPaginas()
{
    static const QList<QList<CampoPDV>> c{
        {
            {"Usa SAT", "pdvusasat", CampoPDV::Caixa, {}},
            {"Arq.Log", "pdvsatarqlog", CampoPDV::Texto, {}},
            {"Nome DLL", "pdvsatdll", CampoPDV::Texto, {}},
            {"Código de Ativação", "pdvsatcodativacao", CampoPDV::Texto, {}},
            {"Versão", "pdvsatversao", CampoPDV::Texto, {}},
            {"Modelo SAT", "pdvsatmodelo", CampoPDV::Escolha,
             {"satNenhum", "0", "satDinamico_cdecl", "1", "satDinamico_stdcall", "2", "mfe_Integrador_XML", "3"}},
            {"CNPJ", "pdvsatshcnpj", CampoPDV::Texto, {}},
            {"Assinatura", "pdvsatshassinatura", CampoPDV::Texto, {}},
        },
        {
            {"Usa TEF", "pdvusatef", CampoPDV::Caixa, {}},
            {"Rede Pay&Go Web", "pdvtefrede", CampoPDV::Lista,
             {"REDE", "DEMO", "ITI", "GLOBAL", "CIELO", "STONE", "GETNET", "ADYEN"}},
        },
        {
            {"PSP Atual", "pdvpixpsp", CampoPDV::Lista,
             {"Shipay", "BancoDoBrasil", "Itau", "Santander", "Sicredi", "Sicoob", "PagSeguro", "GerenciaNet",
              "Bradesco", "PixPDV", "Inter", "Ailos", "Matera", "Cielo"}},
            {"Ambiente", "pdvpixambiente", CampoPDV::Escolha, {"Produção", "P", "Homologação", "H"}},
            {"Timeout", "pdvpixtimeout", CampoPDV::Texto, {}},
            {"Chave PIX", "pdvpixchave", CampoPDV::Texto, {}},
            {"Tipo Chave", "pdvpixtipochave", CampoPDV::Lista,
             {"tchNenhuma", "tchEmail", "tchCPF", "tchCNPJ", "tchCelular", "tchAleatoria"}},
            {"Client ID", "pdvpixclientid", CampoPDV::Texto, {}},
            {"Client Secret", "pdvpixclientsecret", CampoPDV::Texto, {}},
        },
    };
    return c;
}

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
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int i) { form_.PageControl1 = i; });
    raiz->addWidget(PageControl1, 1);

    auto* status = new QLabel;
    status->setObjectName("StatusBar");
    status->setMinimumHeight(24);
    status->setFrameShape(QFrame::StyledPanel);
    raiz->addWidget(status);

    form_.observer = [this] { atualizarAdm(); };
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
    memoProcessar_->setPlainText(form_.MemoProcessar.join('\n'));
    // a range of 0..0 would make the bar a busy indicator
    gauge1_->setRange(0, form_.Gauge1.MaxValue > 0 ? form_.Gauge1.MaxValue : 1);
    gauge1_->setValue(form_.Gauge1.Progress);
    if (memoExportacao_) memoExportacao_->setPlainText(form_.MemoExportacao.join('\n'));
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
    auto* gauge = new QProgressBar;
    gauge->setObjectName("GaugeExportacao");
    gauge->setVisible(false);
    l->addWidget(gauge);
    gaugeExportacao_ = gauge;
    return pagina;
}

namespace {

// A control showing one setting of the terminal row; read-only until the
// settings editor is available on this terminal.
QWidget* controle(const CampoPDV& c, const Value& valor)
{
    const QString v = valor.toString().trimmed();
    QWidget* w = nullptr;
    switch (c.tipo) {
    case CampoPDV::Texto: {
        auto* e = new QLineEdit(v);
        if (QLatin1String(c.coluna) == QLatin1String("pdvvlmaxsobrafalta")) e->setAlignment(Qt::AlignRight);
        w = e;
        break;
    }
    case CampoPDV::Caixa: {
        auto* b = new QCheckBox(QString::fromUtf8(c.rotulo));
        const QString marcado = c.opcoes.isEmpty() ? QStringLiteral("S") : c.opcoes[0];
        b->setChecked(v == marcado);
        if (QLatin1String(c.coluna) == QLatin1String("pdvambientedesc"))
            b->setToolTip("Caso desmarcado permite desconto apenas no cabeçalho");
        if (QLatin1String(c.coluna) == QLatin1String("pdvpermitefecharcaixa"))
            b->setToolTip("Permite fechar caixa com cupons não enviados para a SEFAZ");
        w = b;
        break;
    }
    case CampoPDV::Lista: {
        auto* l = new QComboBox;
        l->setEditable(true);
        l->addItems(c.opcoes);
        l->setCurrentText(v);
        w = l;
        break;
    }
    case CampoPDV::Escolha: {
        auto* l = new QComboBox;
        for (int i = 0; i + 1 < c.opcoes.size(); i += 2) l->addItem(c.opcoes[i], c.opcoes[i + 1]);
        l->setCurrentIndex(l->findData(v));
        w = l;
        break;
    }
    case CampoPDV::Memo: {
        auto* m = new QPlainTextEdit(v);
        m->setMaximumHeight(60);
        w = m;
        break;
    }
    }
    w->setObjectName(c.coluna);
    w->setEnabled(false);
    return w;
}

void montarCampos(QGridLayout* grade, const QList<CampoPDV>& campos, const Dataset* pdv, int colunas)
{
    int i = 0;
    for (const CampoPDV& c : campos) {
        const Value valor = pdv && pdv->active() && !pdv->isEmpty() && pdv->hasField(c.coluna) ? pdv->field(c.coluna)
                                                                                                : Value();
        const int linha = i / colunas, col = (i % colunas) * 2;
        QWidget* w = controle(c, valor);
        // secrets of the terminal are never shown in clear
        if (auto* e = qobject_cast<QLineEdit*>(w); e && (QLatin1String(c.coluna) == "pdvcsc" ||
                                                         QLatin1String(c.coluna) == "pdvpixclientsecret" ||
                                                         QLatin1String(c.coluna) == "pdvsatcodativacao"))
            e->setEchoMode(QLineEdit::Password);
        if (c.tipo == CampoPDV::Caixa) {
            grade->addWidget(w, linha, col, 1, 2);
        } else {
            grade->addWidget(new QLabel(QString::fromUtf8(c.rotulo)), linha, col);
            grade->addWidget(w, linha, col + 1);
        }
        ++i;
    }
}

}  // namespace

QWidget* FormMenuGeralDialog::paginaConfiguracoes()
{
    const Dataset* pdv = form_.caixa.DM.FDQueryPDV.get();
    auto* rolagem = new QScrollArea;
    rolagem->setWidgetResizable(true);
    auto* pagina = new QWidget;
    auto* l = new QVBoxLayout(pagina);
    auto* grade = new QGridLayout;
    montarCampos(grade, camposPrincipais(), pdv, 3);
    l->addLayout(grade);

    auto* botoes = new QHBoxLayout;
    const struct {
        const char* texto;
        const char* nome;
        void (TFormMenuGeral::*handler)();
    } lista[] = {
        {"Certificado...", "sbtnGetCert", &TFormMenuGeral::sbtnGetCertClick},
        {"Impressora...", "sbtnGetImp", &TFormMenuGeral::sbtnGetImpClick},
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
        montarCampos(g, camposSubPaginas()[p], pdv, 2);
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
