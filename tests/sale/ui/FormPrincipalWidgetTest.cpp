#include "sale/ui/FormPrincipalWidget.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QUrl>

namespace {

struct Tecla {
    int key;
    Qt::KeyboardModifiers mods;
    QString text;
};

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
    t.MemoBobina = {
        {"CUPOM FISCAL ELETRONICO", true, 12},
        {"001 7891000100103 ARROZ TIPO 1 5KG", false, 0},
        {"      1,000 UN X 24,90          24,90", true, 0},
    };
    t.lbTotalVisivel = true;
    t.EditTotal = "49,80";
    t.imagem = VELMORA_PDV_PNG;
    t.statusBar = "Certificado (válido até 31/12/2031) (2000 dias)";
    return t;
}

} // namespace

// Stands in for the browser: QDesktopServices hands "https" links to it.
class Navegador : public QObject {
    Q_OBJECT
public:
    QList<QUrl> abertas;
public slots:
    void abrir(const QUrl& url) { abertas << url; }
};

class TstFormPrincipalWidget : public QObject {
    Q_OBJECT

    template <typename T>
    static T* filho(FormPrincipalWidget& w, const char* nome)
    {
        T* c = w.findChild<T*>(QString::fromLatin1(nome));
        if (!c)
            qFatal("no child %s", nome);
        return c;
    }

private slots:
    void janela()
    {
        FormPrincipalWidget w;
        QCOMPARE(w.windowTitle(), QStringLiteral("VELMORA PDV"));
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(w.windowState() & Qt::WindowMaximized);
        // every key hint, in the operator's words
        QStringList dicas;
        for (int i = 1; i <= 9; ++i)
            dicas << filho<QLabel>(w, qPrintable(QStringLiteral("LabelF%1").arg(i)))->text();
        QCOMPARE(dicas, (QStringList{
            "F1 - Próximo Cliente", "F2 - Buscar Cliente", "F3 - Buscar Produto/ F11 - Consulta Preço",
            "F4 - Cancelar Item/+CTRL Cancelar Cupom", "F5 - Informar Pagamento",
            "F6 - Imprimir Rascunho", "CTRL+F7 - Desconto", "F8 - Documentos eletrônicos",
            "F9 - Inserir CPF"}));
        QCOMPARE(filho<QCheckBox>(w, "cbExibirErroNFCe")->text(), QStringLiteral("Exibir erro envio NFCe"));
        QCOMPARE(filho<QCheckBox>(w, "cbOffline")->text(), QStringLiteral("Offline"));
        QCOMPARE(filho<QLabel>(w, "lbTotal")->text(), QStringLiteral("Total (R$)"));
        QVERIFY(filho<QLabel>(w, "lbTotal")->isHidden());
    }

    void renderMostraTela()
    {
        FormPrincipalWidget w;
        w.setWindowState(Qt::WindowNoState);
        w.resize(1366, 768);   // the size the tape's point sizes are meant for
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const TelaVenda t = telaComCupom();
        w.render(t);

        QCOMPARE(filho<QLabel>(w, "LabelPDV")->text(), t.LabelPDV);
        QCOMPARE(filho<QLabel>(w, "LabelOperad")->text(), t.LabelOperad);
        QCOMPARE(filho<QLabel>(w, "LabelCupom")->text(), t.LabelCupom);
        QCOMPARE(filho<QLabel>(w, "LabelModelo")->text(), t.LabelModelo);
        QCOMPARE(filho<QLabel>(w, "LabelEstado")->text(), t.LabelEstado);
        QCOMPARE(filho<QLabel>(w, "MemoPainel")->text(), t.MemoPainel);
        QCOMPARE(filho<QLineEdit>(w, "EditVolume")->text(), t.EditVolume);
        QCOMPARE(filho<QLineEdit>(w, "EditQtde")->text(), t.EditQtde);
        QCOMPARE(filho<QLineEdit>(w, "EditVlUnit")->text(), t.EditVlUnit);
        QCOMPARE(filho<QLineEdit>(w, "EditSubTotal")->text(), t.EditSubTotal);
        auto* total = filho<QLineEdit>(w, "EditTotal");
        QCOMPARE(total->text(), t.EditTotal);
        QVERIFY(total->alignment() & Qt::AlignRight);
        QVERIFY(total->isReadOnly());
        QVERIFY(filho<QLabel>(w, "lbTotal")->isVisible());
        QVERIFY(filho<QLabel>(w, "LabelF7")->isEnabled());
        QCOMPARE(filho<QCheckBox>(w, "CBOp")->isChecked(), false);
        QCOMPARE(filho<QCheckBox>(w, "CBOp")->isEnabled(), false);
        QCOMPARE(filho<QCheckBox>(w, "cbOffline")->isChecked(), true);
        QCOMPARE(filho<QCheckBox>(w, "cbExibirErroNFCe")->isChecked(), false);
        QCOMPARE(filho<QLabel>(w, "StatusPainel0")->text(), t.statusBar);
        QVERIFY(!filho<QLabel>(w, "Image3")->pixmap().isNull());

        // tape: one block a line, each with its own weight and size
        auto* bobina = filho<QPlainTextEdit>(w, "MemoBobina");
        QVERIFY(bobina->isReadOnly());
        QCOMPARE(bobina->lineWrapMode(), QPlainTextEdit::NoWrap);
        QVERIFY(bobina->font().fixedPitch());
        auto confereBobina = [&](const QVector<LinhaBobina>& esperado, double escala = 1) {
            const QTextDocument* doc = bobina->document();
            QCOMPARE(doc->blockCount(), int(esperado.size()));
            for (int i = 0; i < esperado.size(); ++i) {
                const QTextBlock b = doc->findBlockByNumber(i);
                QCOMPARE(b.text(), esperado[i].texto);
                const QTextCharFormat f = b.begin().fragment().charFormat();
                QCOMPARE(f.fontWeight() == QFont::Bold, esperado[i].negrito);
                if (esperado[i].tamanho > 0)
                    QCOMPARE(f.fontPointSize(), esperado[i].tamanho * escala);
                else
                    QVERIFY(!f.hasProperty(QTextFormat::FontPointSize));
            }
        };
        confereBobina(t.MemoBobina);
        // on a screen twice as large the whole tape grows alike
        w.resize(2 * 1366, 2 * 768);
        confereBobina(t.MemoBobina, 2);
        w.resize(1366, 768);
        confereBobina(t.MemoBobina);

        // the next item adds lines; a long tape stays scrolled to its end
        TelaVenda t2 = t;
        for (int i = 0; i < 80; ++i)
            t2.MemoBobina.append({QStringLiteral("%1 ITEM").arg(i, 3, 10, QChar('0')), i % 2 == 0, 0});
        w.render(t2);
        confereBobina(t2.MemoBobina);
        QScrollBar* barra = bobina->verticalScrollBar();
        QVERIFY(barra->maximum() > 0);
        QCOMPARE(barra->value(), barra->maximum());

        // a different tape (recovery, a new receipt) replaces the old one
        TelaVenda t3 = t;
        t3.MemoBobina = {{"SAT OFFline", true, 14}, {"", false, 0}};
        w.render(t3);
        confereBobina(t3.MemoBobina);
        t3.MemoBobina.clear();
        w.render(t3);
        QCOMPARE(bobina->toPlainText(), QString());
    }

    void renderAlternancias_data()
    {
        QTest::addColumn<bool>("ligado");
        QTest::newRow("cupom aberto, desconto") << true;
        QTest::newRow("caixa livre, sem desconto") << false;
    }

    void renderAlternancias()
    {
        QFETCH(bool, ligado);
        FormPrincipalWidget w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TelaVenda t = telaComCupom();
        t.lbTotalVisivel = !ligado;
        t.dicaDescontoHabilitada = !ligado;
        w.render(t);
        t.lbTotalVisivel = ligado;
        t.dicaDescontoHabilitada = ligado;
        t.imagem = ligado ? QStringLiteral(VELMORA_PDV_PNG) : QStringLiteral("/nonexistent/pdv.png");
        w.render(t);
        QCOMPARE(filho<QLabel>(w, "lbTotal")->isVisible(), ligado);
        QCOMPARE(filho<QLabel>(w, "LabelF7")->isEnabled(), ligado);
        QCOMPARE(filho<QLabel>(w, "Image3")->pixmap().isNull(), !ligado);
    }

    void teclas_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<bool>("consome");
        QTest::addColumn<bool>("pelaJanela");   // through the window, as a keyboard does
        QTest::addColumn<QString>("editMens");  // EditMens afterwards (it held "12")

        const int nada = Qt::NoModifier, ctrl = Qt::ControlModifier;
        for (bool janela : {false, true}) {
            const char* via = janela ? " (janela)" : "";
            QTest::addRow("F5 consumida%s", via) << int(Qt::Key_F5) << nada << true << janela << "12";
            QTest::addRow("Ctrl+F4 consumida%s", via) << int(Qt::Key_F4) << ctrl << true << janela << "12";
            QTest::addRow("Ctrl+F7 consumida%s", via) << int(Qt::Key_F7) << ctrl << true << janela << "12";
            QTest::addRow("F6 ignorada%s", via) << int(Qt::Key_F6) << nada << false << janela << "12";
            QTest::addRow("Esc ignorada%s", via) << int(Qt::Key_Escape) << nada << false << janela << "12";
            QTest::addRow("X consumida%s", via) << int(Qt::Key_X) << nada << true << janela << "12";
            QTest::addRow("X digitada%s", via) << int(Qt::Key_X) << nada << false << janela << "12x";
            QTest::addRow("Backspace digitada%s", via) << int(Qt::Key_Backspace) << nada << false << janela << "1";
        }
    }

    void teclas()
    {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(bool, consome);
        QFETCH(bool, pelaJanela);
        QFETCH(QString, editMens);

        FormPrincipalWidget w;
        QList<Tecla> vistas;
        QStringList digitado;
        w.onKey = [&](int k, Qt::KeyboardModifiers m, const QString& txt) {
            vistas << Tecla{k, m, txt};
            return consome;
        };
        w.onEditMensChanged = [&](const QString& t) { digitado << t; };
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* edit = filho<QLineEdit>(w, "EditMens");
        QVERIFY(edit->hasFocus());
        TelaVenda t;
        t.EditMens = "12";
        w.render(t);
        QSignalSpy enter(edit, &QLineEdit::returnPressed);

        const auto m = Qt::KeyboardModifiers(mods);
        if (pelaJanela)
            QTest::keyClick(w.windowHandle(), Qt::Key(key), m);
        else
            QTest::keyClick(edit, Qt::Key(key), m);

        QCOMPARE(vistas.size(), 1);   // once, even when it climbs past EditMens
        QCOMPARE(vistas[0].key, key);
        QCOMPARE(vistas[0].mods, m);
        QCOMPARE(edit->text(), editMens);
        QCOMPARE(digitado, editMens == "12" ? QStringList() : QStringList{editMens});

        // Enter goes to the logic; consumed, EditMens never hears it
        vistas.clear();
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(vistas.size(), 1);
        QCOMPARE(vistas[0].key, int(Qt::Key_Return));
        QCOMPARE(enter.size(), consome ? 0 : 1);
    }

    void digitacao()
    {
        FormPrincipalWidget w;
        TelaVenda t;
        int teclas = 0;
        w.onKey = [&](int, Qt::KeyboardModifiers, const QString&) { ++teclas; return false; };
        w.onEditMensChanged = [&](const QString& s) { t.EditMens = s; w.render(t); };
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* edit = filho<QLineEdit>(w, "EditMens");
        QTest::keyClicks(edit, "3X7891000100103");
        QCOMPARE(teclas, 15);
        QCOMPARE(t.EditMens, QStringLiteral("3X7891000100103"));

        // editing mid-line while the logic re-renders keeps the cursor where it is
        edit->setCursorPosition(1);
        QTest::keyClick(edit, Qt::Key_0);
        QCOMPARE(t.EditMens, QStringLiteral("30X7891000100103"));
        QCOMPARE(edit->cursorPosition(), 2);

        // the logic clears the line after selling
        t.EditMens.clear();
        w.render(t);
        QCOMPARE(edit->text(), QString());
    }

    void caixasEsuporte()
    {
        FormPrincipalWidget w;
        QList<QPair<QString, bool>> cliques;
        w.onCheckBoxToggled = [&](const QString& nome, bool marcada) { cliques << qMakePair(nome, marcada); };
        Navegador nav;
        QDesktopServices::setUrlHandler("https", &nav, "abrir");
        const auto fim = qScopeGuard([] { QDesktopServices::unsetUrlHandler("https"); });
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));

        TelaVenda t;
        t.urlSuporte = "https://suporte.velmora.example/pdv";
        t.cbExibirErroNFCe = true;
        w.render(t);   // showing the state reports nothing
        QVERIFY(cliques.isEmpty());

        for (const char* nome : {"CBOp", "cbExibirErroNFCe", "cbOffline"}) {
            auto* c = filho<QCheckBox>(w, nome);
            QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(8, c->height() / 2));   // on the box
        }
        QCOMPARE(cliques, (QList<QPair<QString, bool>>{
            {"CBOp", false}, {"cbExibirErroNFCe", false}, {"cbOffline", true}}));
        QVERIFY(filho<QLineEdit>(w, "EditMens")->hasFocus());

        filho<QToolButton>(w, "SuporteOnline")->click();
        QCOMPARE(nav.abertas, (QList<QUrl>{QUrl("https://suporte.velmora.example/pdv")}));
    }
};

QTEST_MAIN(TstFormPrincipalWidget)
#include "tst_FormPrincipalWidget.moc"
