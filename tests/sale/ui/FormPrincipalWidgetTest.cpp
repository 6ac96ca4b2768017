/*
 * Tests FormPrincipalWidget, the sale screen, by finding its child widgets by objectName through
 * filho and checking them after construction and after render(TelaVenda), which copies one screen
 * state into those widgets. Keys reach the onKey callback once each, and its return value decides
 * whether EditMens also gets the key. Typing is reported through onEditMensChanged and checkbox
 * clicks through onCheckBoxToggled, while render itself reports nothing. The tape (MemoBobina) is
 * rebuilt from LinhaBobina lines on every render, and its point sizes grow with the window's size.
 */
#include "sale/ui/FormPrincipalWidget.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTextBlock>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QUrl>

#include "Widgets.h"

namespace {

// One call to onKey as the Teclas test records it: the key, its modifiers and its text.
struct Tecla {
    int key;
    Qt::KeyboardModifiers mods;
    QString text;
};

// A sale in progress with every widget's field filled, and the total label and the discount hint
// both on, so tests that flip them start from the "on" state.
TelaVenda telaComCupom()
{
    TelaVenda t;
    t.LabelPDV = "PDV: 3";
    t.LabelOperad = "Operador: MARIA";
    t.LabelCupom = "Cupom: 1542";
    t.LabelModelo = "NFC-e";
    t.LabelEstado = "VENDA";
    t.dicaDescontoHabilitada = true;
    t.CBOp = false;
    t.CBOpHabilitado = false;
    t.cbOffline = true;
    t.MemoPainel = "ARROZ TIPO 1 5KG";
    t.EditMens = "";
    t.EditVolume = "2";
    t.EditQtde = "1,000";
    t.EditVlUnit = "24,90";
    t.EditSubTotal = "24,90";
    // Each line is text, bold flag and point size, where 0 leaves the size unset; confereBobina
    // then expects no FontPointSize property at all.
    t.MemoBobina = {
        {"CUPOM FISCAL ELETRONICO", true, 12},
        {"001 7891000100103 ARROZ TIPO 1 5KG", false, 0},
        {"      1,000 UN X 24,90          24,90", true, 0},
    };
    t.lbTotalVisivel = true;
    t.EditTotal = "49,80";
    // A path that loads, so Image3 gets a pixmap; LigaEDesliga uses a missing path for the
    // opposite case.
    t.imagem = VELMORA_PDV_PNG;
    t.statusBar = "Certificado (válido até 31/12/2031) (2000 dias)";
    return t;
}

} // namespace

// Stands in for the browser: QDesktopServices hands "https" links to it.
class Navegador : public QObject {
    Q_OBJECT
public:
    // Every URL handed to abrir, in the order the handler received them.
    QList<QUrl> abertas;
public slots:
    // QDesktopServices calls this by the name given to setUrlHandler, which is why it is a slot
    // and the class needs Q_OBJECT and the moc include.
    void abrir(const QUrl& url) { abertas << url; }
};

namespace {
// qFatal stops the whole run rather than failing one assertion, because every caller dereferences
// the result at once.
template <typename T>
T* filho(FormPrincipalWidget& w, const char* nome)
{
    T* c = w.findChild<T*>(QString::fromLatin1(nome));
    if (!c)
        qFatal("no child %s", nome);
    return c;
}
} // namespace

// Checks the widget right after construction, before any render, which is why lbTotal is expected
// hidden.
TEST(FormPrincipalWidget, Janela)
{
    FormPrincipalWidget w;
    ASSERT_EQ(w.windowTitle(), QStringLiteral("VELMORA PDV"));
    ASSERT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    ASSERT_TRUE(w.windowState() & Qt::WindowMaximized);
    // every key hint, in the operator's words
    QStringList dicas;
    // Reads LabelF1 to LabelF9 in order, so the list compares against one string per key.
    for (int i = 1; i <= 9; ++i)
        dicas << filho<QLabel>(w, qPrintable(QStringLiteral("LabelF%1").arg(i)))->text();
    ASSERT_EQ(dicas, (QStringList{
        "F1 - Próximo Cliente", "F2 - Buscar Cliente", "F3 - Buscar Produto/ F11 - Consulta Preço",
        "F4 - Cancelar Item/+CTRL Cancelar Cupom", "F5 - Informar Pagamento",
        "F6 - Imprimir Rascunho", "CTRL+F7 - Desconto", "F8 - Documentos eletrônicos",
        "F9 - Inserir CPF"}));
    ASSERT_EQ(filho<QCheckBox>(w, "cbExibirErroNFCe")->text(), QStringLiteral("Exibir erro envio NFCe"));
    ASSERT_EQ(filho<QCheckBox>(w, "cbOffline")->text(), QStringLiteral("Offline"));
    ASSERT_EQ(filho<QLabel>(w, "lbTotal")->text(), QStringLiteral("Total (R$)"));
    ASSERT_TRUE(filho<QLabel>(w, "lbTotal")->isHidden());
}

TEST(FormPrincipalWidget, RenderMostraTela)
{
    FormPrincipalWidget w;
    // Leaving the maximized state lets resize set an exact size, which the point-size checks
    // depend on.
    w.setWindowState(Qt::WindowNoState);
    w.resize(1366, 768);   // the size the tape's point sizes are meant for
    w.show();
    // isVisible is true only for a widget whose window is shown, so the visibility checks below
    // need the window exposed first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const TelaVenda t = telaComCupom();
    w.render(t);

    ASSERT_EQ(filho<QLabel>(w, "LabelPDV")->text(), t.LabelPDV);
    ASSERT_EQ(filho<QLabel>(w, "LabelOperad")->text(), t.LabelOperad);
    ASSERT_EQ(filho<QLabel>(w, "LabelCupom")->text(), t.LabelCupom);
    ASSERT_EQ(filho<QLabel>(w, "LabelModelo")->text(), t.LabelModelo);
    ASSERT_EQ(filho<QLabel>(w, "LabelEstado")->text(), t.LabelEstado);
    ASSERT_EQ(filho<QLabel>(w, "MemoPainel")->text(), t.MemoPainel);
    ASSERT_EQ(filho<QLineEdit>(w, "EditVolume")->text(), t.EditVolume);
    ASSERT_EQ(filho<QLineEdit>(w, "EditQtde")->text(), t.EditQtde);
    ASSERT_EQ(filho<QLineEdit>(w, "EditVlUnit")->text(), t.EditVlUnit);
    ASSERT_EQ(filho<QLineEdit>(w, "EditSubTotal")->text(), t.EditSubTotal);
    auto* total = filho<QLineEdit>(w, "EditTotal");
    ASSERT_EQ(total->text(), t.EditTotal);
    ASSERT_TRUE(total->alignment() & Qt::AlignRight);
    ASSERT_TRUE(total->isReadOnly());
    ASSERT_TRUE(filho<QLabel>(w, "lbTotal")->isVisible());
    ASSERT_TRUE(filho<QLabel>(w, "LabelF7")->isEnabled());
    ASSERT_EQ(filho<QCheckBox>(w, "CBOp")->isChecked(), false);
    ASSERT_EQ(filho<QCheckBox>(w, "CBOp")->isEnabled(), false);
    ASSERT_EQ(filho<QCheckBox>(w, "cbOffline")->isChecked(), true);
    ASSERT_EQ(filho<QCheckBox>(w, "cbExibirErroNFCe")->isChecked(), false);
    ASSERT_EQ(filho<QLabel>(w, "StatusPainel0")->text(), t.statusBar);
    // the clock warning has its own panel, shown only when there is one
    ASSERT_TRUE(filho<QLabel>(w, "StatusRelogio")->isHidden());
    // This state differs from t only in the clock warning, so StatusPainel0 must keep showing t's
    // status text.
    TelaVenda relogio = t;
    relogio.statusRelogio = "Relógio do PDV difere do da SEFAZ em +7 min";
    w.render(relogio);
    ASSERT_TRUE(filho<QLabel>(w, "StatusRelogio")->isVisible());
    ASSERT_EQ(filho<QLabel>(w, "StatusRelogio")->text(), relogio.statusRelogio);
    ASSERT_EQ(filho<QLabel>(w, "StatusPainel0")->text(), t.statusBar);
    // Rendering t again returns the screen to the plain state before the image and tape checks.
    w.render(t);
    ASSERT_TRUE(!filho<QLabel>(w, "Image3")->pixmap().isNull());

    // tape: one block a line, each with its own weight and size
    auto* bobina = filho<QPlainTextEdit>(w, "MemoBobina");
    ASSERT_TRUE(bobina->isReadOnly());
    ASSERT_EQ(bobina->lineWrapMode(), QPlainTextEdit::NoWrap);
    ASSERT_TRUE(bobina->font().fixedPitch());
    // The format is read from each block's first fragment, so a line is expected to carry a single
    // format. escala multiplies the expected size: a 12-point line at 1366×768 must be 24 points
    // at 2732×1536. A line with no size stays unsized at any scale.
    auto confereBobina = [&](const QVector<LinhaBobina>& esperado, double escala = 1) {
        const QTextDocument* doc = bobina->document();
        ASSERT_EQ(doc->blockCount(), int(esperado.size()));
        for (int i = 0; i < esperado.size(); ++i) {
            const QTextBlock b = doc->findBlockByNumber(i);
            ASSERT_EQ(b.text(), esperado[i].texto);
            const QTextCharFormat f = b.begin().fragment().charFormat();
            ASSERT_EQ(f.fontWeight() == QFont::Bold, esperado[i].negrito);
            if (esperado[i].tamanho > 0)
                ASSERT_DOUBLE_EQ(f.fontPointSize(), esperado[i].tamanho * escala);
            else
                ASSERT_TRUE(!f.hasProperty(QTextFormat::FontPointSize));
        }
    };
    confereBobina(t.MemoBobina);
    // on a screen twice as large the whole tape grows alike
    w.resize(2 * 1366, 2 * 768);
    confereBobina(t.MemoBobina, 2);
    // Back at the first size the sizes must equal the originals exactly, so they do not compound
    // across resizes.
    w.resize(1366, 768);
    confereBobina(t.MemoBobina);

    // the next item adds lines; a long tape stays scrolled to its end
    TelaVenda t2 = t;
    // Adds 80 lines, "000 ITEM" to "079 ITEM" from the zero-padded width of 3, bold on even i,
    // which is enough to overflow the view.
    for (int i = 0; i < 80; ++i)
        t2.MemoBobina.append({QStringLiteral("%1 ITEM").arg(i, 3, 10, QChar('0')), i % 2 == 0, 0});
    w.render(t2);
    confereBobina(t2.MemoBobina);
    QScrollBar* barra = bobina->verticalScrollBar();
    // A maximum above zero proves the tape overflows, so value equal to maximum shows it is
    // scrolled to its last line.
    ASSERT_TRUE(barra->maximum() > 0);
    ASSERT_EQ(barra->value(), barra->maximum());

    // a different tape (recovery, a new receipt) replaces the old one
    TelaVenda t3 = t;
    // Fewer lines than the previous render, so render must replace the tape rather than append to
    // it. The empty second line still counts as a block.
    t3.MemoBobina = {{"SAT OFFline", true, 14}, {"", false, 0}};
    w.render(t3);
    confereBobina(t3.MemoBobina);
    // An empty list must leave an empty document.
    t3.MemoBobina.clear();
    w.render(t3);
    ASSERT_EQ(bobina->toPlainText(), QString());
}

// nome is used only to print the case in the test list; ligado is the state the second render asks
// for.
struct CasoAlternancia {
    const char* nome;
    bool ligado;
};
// The case's name in the test list.
void PrintTo(const CasoAlternancia& c, std::ostream* os) { *os << c.nome; }

class RenderAlternancias : public testing::TestWithParam<CasoAlternancia> {};

INSTANTIATE_TEST_SUITE_P(Estados, RenderAlternancias,
                         testing::Values(CasoAlternancia{"cupom aberto, desconto", true},
                                         CasoAlternancia{"caixa livre, sem desconto", false}));

// The first render sets the opposite state, so the second render must change each widget, and the
// two parameters cover both directions.
TEST_P(RenderAlternancias, LigaEDesliga)
{
    const bool ligado = GetParam().ligado;
    FormPrincipalWidget w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    TelaVenda t = telaComCupom();
    t.lbTotalVisivel = !ligado;
    t.dicaDescontoHabilitada = !ligado;
    w.render(t);
    t.lbTotalVisivel = ligado;
    t.dicaDescontoHabilitada = ligado;
    // The first render loaded an image, so the "off" case checks that a path that fails clears the
    // old pixmap instead of keeping it.
    t.imagem = ligado ? QStringLiteral(VELMORA_PDV_PNG) : QStringLiteral("/nonexistent/pdv.png");
    w.render(t);
    ASSERT_EQ(filho<QLabel>(w, "lbTotal")->isVisible(), ligado);
    ASSERT_EQ(filho<QLabel>(w, "LabelF7")->isEnabled(), ligado);
    ASSERT_EQ(filho<QLabel>(w, "Image3")->pixmap().isNull(), !ligado);
}

// consome is what onKey returns, and mods holds Qt::KeyboardModifiers as an int.
struct CasoTecla {
    QString nome;
    int key;
    int mods;
    bool consome;
    bool pelaJanela;    // through the window, as a keyboard does
    QString editMens;   // EditMens afterwards (it held "12")
};
void PrintTo(const CasoTecla& c, std::ostream* os) { *os << c.nome.toStdString(); }

// The same eight cases twice, sent once to EditMens and once to the window, 16 in all. X appears
// both consumed, leaving "12", and not consumed, typing "x". An unconsumed Backspace removes the
// last character and leaves "1".
std::vector<CasoTecla> casosTecla()
{
    std::vector<CasoTecla> r;
    const int nada = Qt::NoModifier, ctrl = Qt::ControlModifier;
    for (bool janela : {false, true}) {
        const QString via = janela ? " (janela)" : "";
        r.push_back({"F5 consumida" + via, int(Qt::Key_F5), nada, true, janela, "12"});
        r.push_back({"Ctrl+F4 consumida" + via, int(Qt::Key_F4), ctrl, true, janela, "12"});
        r.push_back({"Ctrl+F7 consumida" + via, int(Qt::Key_F7), ctrl, true, janela, "12"});
        r.push_back({"F6 ignorada" + via, int(Qt::Key_F6), nada, false, janela, "12"});
        r.push_back({"Esc ignorada" + via, int(Qt::Key_Escape), nada, false, janela, "12"});
        r.push_back({"X consumida" + via, int(Qt::Key_X), nada, true, janela, "12"});
        r.push_back({"X digitada" + via, int(Qt::Key_X), nada, false, janela, "12x"});
        r.push_back({"Backspace digitada" + via, int(Qt::Key_Backspace), nada, false, janela, "1"});
    }
    return r;
}

class Teclas : public testing::TestWithParam<CasoTecla> {};

INSTANTIATE_TEST_SUITE_P(Teclas, Teclas, testing::ValuesIn(casosTecla()));

TEST_P(Teclas, UmaVezPelaLogica)
{
    const int key = GetParam().key, mods = GetParam().mods;
    const bool consome = GetParam().consome, pelaJanela = GetParam().pelaJanela;
    const QString editMens = GetParam().editMens;

    FormPrincipalWidget w;
    QList<Tecla> vistas;
    QStringList digitado;
    w.onKey = [&](int k, Qt::KeyboardModifiers m, const QString& txt) {
        vistas << Tecla{k, m, txt};
        return consome;
    };
    w.onEditMensChanged = [&](const QString& t) { digitado << t; };
    w.show();
    // An active window is needed for key focus; EditMens must start with focus so keys sent to the
    // window reach it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    auto* edit = filho<QLineEdit>(w, "EditMens");
    ASSERT_TRUE(edit->hasFocus());
    TelaVenda t;
    t.EditMens = "12";
    // render sets "12" without calling onEditMensChanged, which is why digitado is expected empty
    // whenever the text stays "12".
    w.render(t);
    QSignalSpy enter(edit, &QLineEdit::returnPressed);

    const auto m = Qt::KeyboardModifiers(mods);
    // Through the window the key goes to the focused widget first, as a real keyboard does, and
    // onKey must still see it only once.
    if (pelaJanela)
        QTest::keyClick(w.windowHandle(), Qt::Key(key), m);
    else
        QTest::keyClick(edit, Qt::Key(key), m);

    ASSERT_EQ(vistas.size(), 1);   // once, even when it climbs past EditMens
    ASSERT_EQ(vistas[0].key, key);
    ASSERT_EQ(vistas[0].mods, m);
    ASSERT_EQ(edit->text(), editMens);
    // onEditMensChanged fires only when the text changes, and then once with the new text.
    ASSERT_EQ(digitado, editMens == "12" ? QStringList() : QStringList{editMens});

    // Enter goes to the logic; consumed, EditMens never hears it
    vistas.clear();
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(vistas.size(), 1);
    ASSERT_EQ(vistas[0].key, int(Qt::Key_Return));
    // returnPressed is emitted only when onKey lets the key through to EditMens.
    ASSERT_EQ(enter.size(), consome ? 0 : 1);
}

TEST(FormPrincipalWidget, Digitacao)
{
    FormPrincipalWidget w;
    TelaVenda t;
    int teclas = 0;
    w.onKey = [&](int, Qt::KeyboardModifiers, const QString&) { ++teclas; return false; };
    // Feeds each change back into render, as the sale logic does, so typing must survive being
    // re-rendered after every key.
    w.onEditMensChanged = [&](const QString& s) { t.EditMens = s; w.render(t); };
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    auto* edit = filho<QLineEdit>(w, "EditMens");
    // 15 characters, so 15 calls to onKey, each not consumed so each one types.
    QTest::keyClicks(edit, "3X7891000100103");
    ASSERT_EQ(teclas, 15);
    ASSERT_EQ(t.EditMens, QStringLiteral("3X7891000100103"));

    // editing mid-line while the logic re-renders keeps the cursor where it is
    edit->setCursorPosition(1);
    // Inserting at position 1 gives "30X7891000100103" with the cursor at 2; a render that reset
    // the cursor would have moved it to the end.
    QTest::keyClick(edit, Qt::Key_0);
    ASSERT_EQ(t.EditMens, QStringLiteral("30X7891000100103"));
    ASSERT_EQ(edit->cursorPosition(), 2);

    // the logic clears the line after selling
    t.EditMens.clear();
    w.render(t);
    ASSERT_EQ(edit->text(), QString());
}

TEST(FormPrincipalWidget, CaixasEsuporte)
{
    FormPrincipalWidget w;
    QList<QPair<QString, bool>> cliques;
    w.onCheckBoxToggled = [&](const QString& nome, bool marcada) { cliques << qMakePair(nome, marcada); };
    Navegador nav;
    // The scope guard unregisters the handler even when an assertion returns early, so later tests
    // keep the normal https handling.
    QDesktopServices::setUrlHandler("https", &nav, "abrir");
    const auto fim = qScopeGuard([] { QDesktopServices::unsetUrlHandler("https"); });
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    TelaVenda t;
    t.urlSuporte = "https://suporte.velmora.example/pdv";
    t.cbExibirErroNFCe = true;
    // t leaves every field but these two at their defaults, so cbExibirErroNFCe starts checked and
    // its click reports false; each value reported is the box's state after its click.
    w.render(t);   // showing the state reports nothing
    ASSERT_TRUE(cliques.isEmpty());

    for (const char* nome : {"CBOp", "cbExibirErroNFCe", "cbOffline"}) {
        auto* c = filho<QCheckBox>(w, nome);
        // x = 8 places the click on the box itself, so the click toggles it.
        QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(8, c->height() / 2));   // on the box
    }
    ASSERT_EQ(cliques, (QList<QPair<QString, bool>>{
        {"CBOp", false}, {"cbExibirErroNFCe", false}, {"cbOffline", true}}));
    // After the clicks EditMens must keep key focus, so the next key still reaches the sale input.
    ASSERT_TRUE(filho<QLineEdit>(w, "EditMens")->hasFocus());

    // The button opens the urlSuporte from the last render.
    filho<QToolButton>(w, "SuporteOnline")->click();
    ASSERT_EQ(nav.abertas, (QList<QUrl>{QUrl("https://suporte.velmora.example/pdv")}));
}

#include "FormPrincipalWidgetTest.moc"

// The backlog's panel: hidden while nothing waits, its text as given, amber
// near the deadline and red past it.
TEST(FormPrincipalWidget, PainelDaContingencia)
{
    FormPrincipalWidget w;
    w.show();
    TelaVenda t = telaComCupom();
    auto* painel = filho<QLabel>(w, "StatusContingencia");
    w.render(t);
    EXPECT_FALSE(painel->isVisible());
    struct Caso {
        int nivel;
        const char* cor;
    } casos[] = {{1, ""}, {2, "#f0b400"}, {3, "#c00000"}, {1, ""}};
    for (const Caso& c : casos) {
        t.statusContingencia = "4 em contingência — mais antiga há 30h";
        t.nivelContingencia = c.nivel;
        w.render(t);
        EXPECT_TRUE(painel->isVisible());
        EXPECT_EQ(painel->text(), t.statusContingencia);
        // An empty color means the level expects an empty stylesheet.
        if (*c.cor) {
            EXPECT_TRUE(painel->styleSheet().contains(c.cor)) << c.nivel;
        } else {
            EXPECT_TRUE(painel->styleSheet().isEmpty()) << c.nivel;
        }
    }
    // Empty text with level 0 must hide the panel again.
    t.statusContingencia.clear();
    t.nivelContingencia = 0;
    w.render(t);
    EXPECT_FALSE(painel->isVisible());
}
