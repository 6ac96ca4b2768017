#include "sale/ui/FormPrincipalWidget.h"

#include <algorithm>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Keeps the picture's proportions inside whatever room the layout gives it;
// never enlarges it, so the logo stays sharp.
class ImagemAjustada : public QLabel {
public:
    using QLabel::QLabel;
    void definir(const QPixmap& p)
    {
        original_ = p;
        ajustar();
    }
    const QPixmap& original() const { return original_; }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        ajustar();
    }

private:
    void ajustar()
    {
        if (original_.isNull()) {
            clear();
            return;
        }
        const QSize alvo = contentsRect().size().boundedTo(original_.size());
        if (alvo.isEmpty())
            return;
        setPixmap(original_.scaled(alvo, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    QPixmap original_;
};

namespace {

// Pixel sizes are for a 1366x768 screen; aplicarEscala() grows them with the window.
const char* const kPx = "velmoraPx";
const char* const kNegrito = "velmoraNegrito";

template <typename W>
W* nomeado(W* w, const char* nome, int px = 0, bool negrito = false)
{
    w->setObjectName(QString::fromLatin1(nome));
    if (px > 0) {
        w->setProperty(kPx, px);
        w->setProperty(kNegrito, negrito);
    }
    return w;
}

QLineEdit* caixaValor(const char* nome, int px)
{
    auto* e = nomeado(new QLineEdit, nome, px, true);
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    e->setContextMenuPolicy(Qt::NoContextMenu);
    return e;
}

QIcon iconeSuporte()
{
    QPixmap p(64, 64);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0xf2, 0x8c, 0x28));
    g.drawEllipse(QRectF(2, 2, 60, 60));
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    f.setPixelSize(44);
    g.setFont(f);
    g.setPen(Qt::white);
    g.drawText(QRectF(0, 0, 64, 64), Qt::AlignCenter, QStringLiteral("?"));
    return QIcon(p);
}

const char* const kEstilo = R"(
QMainWindow, #PainelCentral, #PainelCorpo { background: #e9edf2; }
#BandaTopo { background: #122b4f; }
#BandaDicas { background: #1f4275; }
#BandaTopo QLabel, #BandaDicas QLabel, #BandaDicas QCheckBox { color: #ffffff; }
#BandaDicas QLabel:disabled { color: #7f93b3; }
#BandaDicas QCheckBox:disabled { color: #7f93b3; }
#BandaDicas QCheckBox::indicator { width: 15px; height: 15px; border: 2px solid #ffffff;
            border-radius: 3px; background: #ffffff; }
#BandaDicas QCheckBox::indicator:checked { background: #f28c28; }
#BandaDicas QCheckBox::indicator:disabled { border-color: #7f93b3; background: #7f93b3; }
#BandaDicas QCheckBox::indicator:checked:disabled { background: #a8703a; }
#SuporteOnline { color: #ffffff; border: none; background: transparent; }
#SuporteOnline:hover { text-decoration: underline; }
#PainelCorpo #MemoPainel { background: #122b4f; color: #ffffff; border-radius: 6px; padding: 8px; }
#EditMens { background: #ffffff; color: #000000; border: 3px solid #f28c28;
            border-radius: 4px; padding: 2px 8px; }
#EditVolume, #EditQtde, #EditVlUnit, #EditSubTotal {
            background: #ffffff; color: #000000; border: 1px solid #8a99ad;
            border-radius: 3px; padding: 2px 6px; }
#PainelCorpo QLabel { color: #122b4f; }
#MemoBobina { background: #fffef6; color: #000000; border: 1px solid #8a99ad; }
#EditTotal { background: #122b4f; color: #ffffff; border: none; border-radius: 4px;
             padding: 2px 10px; }
#lbTotal { color: #122b4f; }
QStatusBar { background: #d5dce5; color: #000000; }
QStatusBar QLabel { color: #000000; }
)";

} // namespace

FormPrincipalWidget::FormPrincipalWidget(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FormPrincipal"));
    setWindowTitle(QStringLiteral("VELMORA PDV"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    montar();
    setWindowState(Qt::WindowMaximized);
    qApp->installEventFilter(this);
}

FormPrincipalWidget::~FormPrincipalWidget()
{
    qApp->removeEventFilter(this);
}

void FormPrincipalWidget::montar()
{
    setStyleSheet(QString::fromLatin1(kEstilo));
    auto* central = nomeado(new QWidget, "PainelCentral");
    auto* raiz = new QVBoxLayout(central);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    // top band: brand, terminal and operator, support link
    auto* topo = nomeado(new QFrame, "BandaTopo");
    auto* lTopo = new QHBoxLayout(topo);
    lTopo->setContentsMargins(14, 6, 14, 6);
    lTopo->setSpacing(28);
    auto* logo = nomeado(new QLabel, "LabelLogo", 24, true);
    logo->setTextFormat(Qt::RichText);
    logo->setText(QStringLiteral("VELMORA <span style=\"color:#f28c28\">PDV</span>"));
    lTopo->addWidget(logo);
    labelPDV_ = nomeado(new QLabel, "LabelPDV", 17, true);
    labelOperad_ = nomeado(new QLabel, "LabelOperad", 17, true);
    labelModelo_ = nomeado(new QLabel, "LabelModelo", 17, true);
    labelEstado_ = nomeado(new QLabel, "LabelEstado", 17, true);
    labelTreinamento_ = nomeado(new QLabel, "LabelTreinamento", 17, true);
    // nobody should take a training sale for a real one
    labelTreinamento_->setStyleSheet(QStringLiteral("color: #1b1b1b; background: #f28c28; padding: 2px 10px;"));
    labelTreinamento_->setVisible(false);
    for (QLabel* l : {labelPDV_, labelOperad_, labelModelo_, labelEstado_, labelTreinamento_}) {
        l->setTextFormat(Qt::PlainText);
        lTopo->addWidget(l);
    }
    lTopo->addStretch(1);
    suporte_ = nomeado(new QToolButton, "SuporteOnline", 14, true);
    suporte_->setText(QStringLiteral("Suporte Online"));
    suporte_->setIcon(iconeSuporte());
    suporte_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    suporte_->setAutoRaise(true);
    suporte_->setFocusPolicy(Qt::NoFocus);
    suporte_->setCursor(Qt::PointingHandCursor);
    connect(suporte_, &QToolButton::clicked, this, [this] {
        if (!urlSuporte_.isEmpty())
            QDesktopServices::openUrl(QUrl::fromUserInput(urlSuporte_));
    });
    lTopo->addWidget(suporte_);
    raiz->addWidget(topo);

    // key hints and the receipt options
    auto* dicas = nomeado(new QFrame, "BandaDicas");
    auto* lDicas = new QHBoxLayout(dicas);
    lDicas->setContentsMargins(14, 6, 14, 6);
    lDicas->setSpacing(24);
    auto* grade = new QGridLayout;
    grade->setHorizontalSpacing(28);
    grade->setVerticalSpacing(3);
    struct Dica {
        const char* nome;
        const char* texto;
    };
    static const Dica kDicas[] = {
        {"LabelF1", "F1 - Próximo Cliente"},
        {"LabelF2", "F2 - Buscar Cliente"},
        {"LabelF3", "F3 - Buscar Produto/ F11 - Consulta Preço"},
        {"LabelF4", "F4 - Cancelar Item/+CTRL Cancelar Cupom"},
        {"LabelF5", "F5 - Informar Pagamento"},
        {"LabelF6", "F6 - Imprimir Rascunho"},
        {"LabelF7", "CTRL+F7 - Desconto"},
        {"LabelF8", "F8 - Documentos eletrônicos"},
        {"LabelF9", "F9 - Inserir CPF"},
    };
    int n = 0;
    for (const Dica& d : kDicas) {
        auto* l = nomeado(new QLabel(QString::fromUtf8(d.texto)), d.nome, 14, true);
        l->setTextFormat(Qt::PlainText);
        grade->addWidget(l, n % 3, n / 3);
        if (qstrcmp(d.nome, "LabelF7") == 0)
            dicaDesconto_ = l;
        ++n;
    }
    dicaDesconto_->setEnabled(false);
    lDicas->addLayout(grade);
    lDicas->addStretch(1);
    auto* caixas = new QVBoxLayout;
    caixas->setSpacing(2);
    cbOp_ = nomeado(new QCheckBox(QStringLiteral("Cupom fiscal")), "CBOp", 14, true);
    cbExibirErroNFCe_ = nomeado(new QCheckBox(QStringLiteral("Exibir erro envio NFCe")),
                                "cbExibirErroNFCe", 14, true);
    cbOffline_ = nomeado(new QCheckBox(QStringLiteral("Offline")), "cbOffline", 14, true);
    cbOp_->setChecked(true);
    for (QCheckBox* c : {cbOp_, cbExibirErroNFCe_, cbOffline_}) {
        c->setFocusPolicy(Qt::NoFocus);   // EditMens keeps the keyboard
        caixas->addWidget(c);
        connect(c, &QCheckBox::toggled, this, [this, c](bool marcada) {
            if (onCheckBoxToggled)
                onCheckBoxToggled(c->objectName(), marcada);
        });
    }
    lDicas->addLayout(caixas);
    raiz->addWidget(dicas);

    // body: panel, picture, input line and amounts on the left; the tape and total on the right
    auto* corpo = nomeado(new QWidget, "PainelCorpo");
    auto* lCorpo = new QHBoxLayout(corpo);
    lCorpo->setContentsMargins(12, 12, 12, 12);
    lCorpo->setSpacing(14);

    auto* esquerda = new QVBoxLayout;
    esquerda->setSpacing(10);
    memoPainel_ = nomeado(new QLabel, "MemoPainel", 40, true);
    memoPainel_->setTextFormat(Qt::PlainText);
    memoPainel_->setAlignment(Qt::AlignCenter);
    memoPainel_->setWordWrap(true);
    memoPainel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    memoPainel_->setMinimumHeight(90);
    esquerda->addWidget(memoPainel_, 4);

    image3_ = nomeado(new ImagemAjustada, "Image3");
    image3_->setAlignment(Qt::AlignCenter);
    image3_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    esquerda->addWidget(image3_, 5);

    editMens_ = nomeado(new QLineEdit, "EditMens", 28, true);
    connect(editMens_, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (onEditMensChanged)
            onEditMensChanged(t);
    });
    esquerda->addWidget(editMens_);

    auto* valores = new QGridLayout;
    valores->setHorizontalSpacing(10);
    valores->setVerticalSpacing(2);
    struct Valor {
        const char* legenda;
        const char* nomeLegenda;
        QLineEdit** caixa;
        const char* nome;
    };
    const Valor kValores[] = {
        {"Volumes", "LabelVolume", &editVolume_, "EditVolume"},
        {"Quantidade", "LabelQtde", &editQtde_, "EditQtde"},
        {"Valor Unitário", "LabelVlUnit", &editVlUnit_, "EditVlUnit"},
        {"Sub Total", "LabelSubTotal", &editSubTotal_, "EditSubTotal"},
    };
    n = 0;
    for (const Valor& v : kValores) {
        auto* legenda = nomeado(new QLabel(QString::fromUtf8(v.legenda)), v.nomeLegenda, 14, true);
        *v.caixa = caixaValor(v.nome, 24);
        valores->addWidget(legenda, 0, n);
        valores->addWidget(*v.caixa, 1, n);
        valores->setColumnStretch(n, n == 0 ? 2 : 3);
        ++n;
    }
    esquerda->addLayout(valores);
    lCorpo->addLayout(esquerda, 58);

    auto* direita = new QVBoxLayout;
    direita->setSpacing(6);
    labelCupom_ = nomeado(new QLabel, "LabelCupom", 15, true);
    labelCupom_->setTextFormat(Qt::PlainText);
    direita->addWidget(labelCupom_);
    memoBobina_ = nomeado(new QPlainTextEdit, "MemoBobina", 15);
    memoBobina_->setReadOnly(true);
    memoBobina_->setFocusPolicy(Qt::NoFocus);
    memoBobina_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoBobina_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoBobina_->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                      QStringLiteral("Courier New")});
    mono.setStyleHint(QFont::TypeWriter);
    mono.setFixedPitch(true);
    memoBobina_->setFont(mono);
    memoBobina_->document()->setDocumentMargin(8);
    direita->addWidget(memoBobina_, 1);
    auto* linhaTotal = new QHBoxLayout;
    linhaTotal->setSpacing(10);
    lbTotal_ = nomeado(new QLabel(QStringLiteral("Total (R$)")), "lbTotal", 24, true);
    lbTotal_->setVisible(false);
    editTotal_ = caixaValor("EditTotal", 46);
    linhaTotal->addWidget(lbTotal_);
    linhaTotal->addWidget(editTotal_, 1);
    direita->addLayout(linhaTotal);
    lCorpo->addLayout(direita, 42);
    raiz->addWidget(corpo, 1);

    setCentralWidget(central);

    auto* barra = nomeado(new QStatusBar, "StatusBar");
    barra->setSizeGripEnabled(false);
    statusPainel_ = nomeado(new QLabel, "StatusPainel0", 13);
    statusPainel_->setTextFormat(Qt::PlainText);
    barra->addWidget(statusPainel_, 1);
    statusRelogio_ = nomeado(new QLabel, "StatusRelogio", 13, true);
    statusRelogio_->setTextFormat(Qt::PlainText);
    statusRelogio_->setStyleSheet("QLabel { color: #b00000; }");
    statusRelogio_->setVisible(false);
    barra->addPermanentWidget(statusRelogio_);
    statusContingencia_ = nomeado(new QLabel, "StatusContingencia", 13);
    statusContingencia_->setTextFormat(Qt::PlainText);
    statusContingencia_->setVisible(false);
    barra->addPermanentWidget(statusContingencia_);
    setStatusBar(barra);

    editMens_->setFocus();
    aplicarEscala();
}

void FormPrincipalWidget::resizeEvent(QResizeEvent* ev)
{
    QMainWindow::resizeEvent(ev);
    aplicarEscala();
}

void FormPrincipalWidget::aplicarEscala()
{
    const double f = std::clamp(std::min(width() / 1366.0, height() / 768.0), 0.75, 2.0);
    if (std::abs(f - escala_) < 0.02)
        return;
    escala_ = f;
    const auto widgets = findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        const QVariant px = w->property(kPx);
        if (!px.isValid())
            continue;
        QFont fonte = w->font();
        fonte.setPixelSize(std::max(9, int(std::lround(px.toInt() * f))));
        fonte.setBold(w->property(kNegrito).toBool());
        w->setFont(fonte);
    }
    const int icone = int(std::lround(22 * f));
    suporte_->setIconSize(QSize(icone, icone));
    memoBobina_->setMinimumWidth(int(std::lround(400 * f)));
    labelCupom_->setMinimumHeight(labelCupom_->fontMetrics().height());   // no jump when emptied
    // lines with a size of their own grow with the rest of the tape
    if (!bobina_.isEmpty()) {
        memoBobina_->clear();
        acrescentarLinhas(bobina_, 0);
        rolarBobina();
    }
}

void FormPrincipalWidget::render(const TelaVenda& tela)
{
    labelPDV_->setText(tela.LabelPDV);
    labelOperad_->setText(tela.LabelOperad);
    labelCupom_->setText(tela.LabelCupom);
    labelModelo_->setText(tela.LabelModelo);
    labelEstado_->setText(tela.LabelEstado);
    labelTreinamento_->setText(tela.LabelTreinamento);
    labelTreinamento_->setVisible(!tela.LabelTreinamento.isEmpty());
    dicaDesconto_->setEnabled(tela.dicaDescontoHabilitada);
    {
        // The logic's state is the truth; showing it must not echo back.
        const QSignalBlocker b1(cbOp_), b2(cbExibirErroNFCe_), b3(cbOffline_);
        cbOp_->setChecked(tela.CBOp);
        cbOp_->setEnabled(tela.CBOpHabilitado);
        cbExibirErroNFCe_->setChecked(tela.cbExibirErroNFCe);
        cbOffline_->setChecked(tela.cbOffline);
    }
    urlSuporte_ = tela.urlSuporte;
    suporte_->setToolTip(urlSuporte_);

    memoPainel_->setText(tela.MemoPainel);
    // Rewriting the same text would throw the operator's cursor to the end.
    if (editMens_->text() != tela.EditMens)
        editMens_->setText(tela.EditMens);
    editMens_->setReadOnly(tela.EditMensSomenteLeitura);
    editVolume_->setText(tela.EditVolume);
    editQtde_->setText(tela.EditQtde);
    editVlUnit_->setText(tela.EditVlUnit);
    editSubTotal_->setText(tela.EditSubTotal);
    lbTotal_->setVisible(tela.lbTotalVisivel);
    editTotal_->setText(tela.EditTotal);
    statusPainel_->setText(tela.statusBar);
    statusRelogio_->setText(tela.statusRelogio);
    statusRelogio_->setVisible(!tela.statusRelogio.isEmpty());
    renderContingencia(tela);

    if (tela.imagem != imagem_) {
        imagem_ = tela.imagem;
        // a missing picture just leaves the area empty
        image3_->definir(imagem_.isEmpty() ? QPixmap() : QPixmap(imagem_));
    }
    renderBobina(tela);
}

void FormPrincipalWidget::renderBobina(const TelaVenda& tela)
{
    const QVector<LinhaBobina>& linhas = tela.MemoBobina;
    // Selling an item only adds lines: append them instead of redrawing the
    // tape, without walking what is already shown.
    const bool soAcrescimo = tela.MemoBobinaGeracao == geracaoBobina_ && linhas.size() >= mostradas_;
    if (soAcrescimo && linhas.size() == mostradas_) return;
    if (!soAcrescimo) {
        memoBobina_->clear();
        bobina_.clear();
        mostradas_ = 0;
    }
    acrescentarLinhas(linhas, mostradas_);
    // our own copy, grown line by line so the screen's vector is never shared
    for (qsizetype i = mostradas_; i < linhas.size(); ++i) bobina_.push_back(linhas[i]);
    mostradas_ = linhas.size();
    geracaoBobina_ = tela.MemoBobinaGeracao;
    rolarBobina();
}

void FormPrincipalWidget::rolarBobina()
{
    // the tape takes no cursor: showing the end is enough
    QScrollBar* barra = memoBobina_->verticalScrollBar();
    barra->setValue(barra->maximum());
}

void FormPrincipalWidget::acrescentarLinhas(const QVector<LinhaBobina>& linhas, qsizetype de)
{
    QTextCursor c(memoBobina_->document());
    c.movePosition(QTextCursor::End);
    c.beginEditBlock();
    for (qsizetype i = de; i < linhas.size(); ++i) {
        const LinhaBobina& l = linhas[i];
        QTextCharFormat f;
        f.setFontWeight(l.negrito ? QFont::Bold : QFont::Normal);
        if (l.tamanho > 0)
            f.setFontPointSize(l.tamanho * escala_);
        if (!l.cor.isEmpty())
            f.setForeground(QColor(l.cor));
        if (i == 0)
            c.setBlockCharFormat(f);
        else
            c.insertBlock(QTextBlockFormat(), f);
        c.insertText(l.texto, f);
    }
    c.endEditBlock();
}

bool FormPrincipalWidget::eventFilter(QObject* obj, QEvent* ev)
{
    const QEvent::Type tipo = ev->type();
    if (tipo != QEvent::KeyPress && tipo != QEvent::KeyRelease && tipo != QEvent::ShortcutOverride)
        return QMainWindow::eventFilter(obj, ev);
    auto* w = qobject_cast<QWidget*>(obj);
    // only this window's keys: a dialog opened over it keeps its own
    if (!w || w->window() != this)
        return false;
    if (tipo != QEvent::KeyPress) {
        // a new press always follows these
        ultimaTecla_ = nullptr;
        return false;
    }
    if (ev == ultimaTecla_ && ultimoAlvo_ && w == ultimoAlvo_->parentWidget()) {
        ultimoAlvo_ = w;   // the same press climbing to the parent
        return false;
    }
    auto* tecla = static_cast<QKeyEvent*>(ev);
    switch (tecla->key()) {
    case Qt::Key_Control: case Qt::Key_Shift: case Qt::Key_Alt:
    case Qt::Key_Meta: case Qt::Key_AltGr:
        return false;   // a modifier alone is no command; it arrives with the next key
    default:
        break;
    }
    QPointer<QWidget> alvo(w);
    const bool consumida = onKey && onKey(tecla->key(), tecla->modifiers(), tecla->text());
    // set after the call: the handler may open dialogs that see keys of their own
    ultimaTecla_ = ev;
    ultimoAlvo_ = alvo;
    if (consumida)
        tecla->accept();
    return consumida;
}

void FormPrincipalWidget::renderContingencia(const TelaVenda& tela)
{
    statusContingencia_->setVisible(!tela.statusContingencia.isEmpty());
    statusContingencia_->setText(tela.statusContingencia);
    // amber as the deadline nears, red past it
    static const char* const estilos[] = {"", "", "background:#f0b400; color:black; font-weight:bold; padding:0 6px;",
                                          "background:#c00000; color:white; font-weight:bold; padding:0 6px;"};
    const int n = std::clamp(tela.nivelContingencia, 0, 3);
    if (statusContingencia_->styleSheet() != estilos[n]) statusContingencia_->setStyleSheet(estilos[n]);
}
