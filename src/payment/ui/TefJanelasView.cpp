// Card terminal windows on screen: thin views over TFormMenuTEF,
// TFormObtemCampo and TFormExibeMensagem. Keys and clicks go to the logic;
// the view shows what it decided and closes when it has closed.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "payment/TefJanelas.h"
#include "payment/ui/Views.h"
#include "util/ui/QtOperatorPort.h"
#include "util/ui/Faixa.h"

namespace {

// Turns CRLF and lone CR into LF. CRLF is replaced first; otherwise "a\r\nb" would become "a\n\nb"
// with an extra blank line.
QString linhas(const QString& texto)
{
    QString t = texto;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

QLabel* painelTitulo(const QString& texto, QWidget* parent)
{
    return Faixa{.texto = linhas(texto), .pontos = 14}.criar(parent);
}

QPushButton* botao(const QString& texto, const char* nome, QWidget* parent)
{
    auto* b = new QPushButton(texto, parent);
    b->setObjectName(QString::fromLatin1(nome));
    // Not auto-default, so Enter is not captured by a focused or default button; the views handle
    // Enter in their event filters.
    b->setAutoDefault(false);
    b->setMinimumHeight(36);
    return b;
}

// OK, "Cancelar" and "Voltar" (shown only when in use), right-aligned.
struct Botoes {
    QPushButton* ok;
    QPushButton* cancelar;
    QPushButton* voltar;
};
// All three buttons are always created so callers can connect them; Voltar is only hidden. The
// stretch pushes the row to the right.
Botoes linhaBotoes(QVBoxLayout* lay, QWidget* parent, bool usaVoltar)
{
    Botoes b{botao(QStringLiteral("OK"), "BtOK", parent), botao(QStringLiteral("Cancelar"), "BtCancelar", parent),
             botao(QStringLiteral("Voltar"), "BtVoltar", parent)};
    b.voltar->setVisible(usaVoltar);
    auto* linha = new QHBoxLayout;
    linha->addStretch(1);
    linha->addWidget(b.ok);
    linha->addWidget(b.cancelar);
    linha->addWidget(b.voltar);
    lay->addLayout(linha);
    return b;
}

// One more text line of height per line break in the text.
int alturaExtra(const QWidget* w, const QString& texto)
{
    return ContarQuebrasLinha(texto) * w->fontMetrics().lineSpacing();
}

// TEF menu: list of options, optional side memo, OK, Cancelar and Voltar. Every choice is
// delegated to TFormMenuTEF, and the view closes with its ModalResult only when the form accepts.
class MenuTEFView : public QDialog {
public:
    MenuTEFView(TFormMenuTEF& f, QWidget* parent) : QDialog(parent), f_(f)
    {
        setObjectName(f.nomeForm());
        setWindowTitle(TFormMenuTEF::Caption());
        auto* lay = new QVBoxLayout(this);
        lay->addWidget(painelTitulo(f.Titulo, this));

        auto* meio = new QHBoxLayout;
        lista_ = new QListWidget(this);
        lista_->setObjectName(QStringLiteral("ListBoxOpcoes"));
        QFont fl = lista_->font();
        fl.setPointSize(12);
        lista_->setFont(fl);
        lista_->addItems(f.Opcoes);
        meio->addWidget(lista_, 2);
        auto* memo = new QPlainTextEdit(linhas(f.Memo), this);
        memo->setObjectName(QStringLiteral("MemoTEF"));
        memo->setReadOnly(true);
        memo->setFocusPolicy(Qt::NoFocus);
        memo->setVisible(!f.Memo.isEmpty());
        meio->addWidget(memo, 1);
        lay->addLayout(meio, 1);

        const auto [ok, cancelar, voltar] = linhaBotoes(lay, this, f.UsaBotaoVoltar);
        // Wider when the memo is shown beside the list.
        resize(f.Memo.isEmpty() ? 460 : 700, 360);

        connect(lista_, &QListWidget::currentRowChanged, this, [this](int r) { f_.selecionar(r); });
        connect(lista_, &QListWidget::itemDoubleClicked, this, [this] { confirmar(); });
        connect(ok, &QPushButton::clicked, this, [this] { confirmar(); });
        connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
        connect(voltar, &QPushButton::clicked, this, [this] {
            if (f_.voltar()) done(f_.ModalResult);
        });
        lista_->installEventFilter(this);
        // Runs after the connect above, so the starting row is also passed to f_.selecionar.
        if (!f.Opcoes.isEmpty()) lista_->setCurrentRow(f.ItemSelecionado);
        lista_->setFocus();
    }

    // Reached from Esc, the close button and Cancelar; the form is told before the dialog closes.
    void reject() override
    {
        f_.cancelar();
        QDialog::reject();
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == lista_ && e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                confirmar();
                return true;
            }
            // A single-character key is offered to the form as a quick pick; the menu closes only
            // if the form takes it.
            if (k->text().size() == 1 && f_.teclaDigito(k->text()[0])) {
                done(f_.ModalResult);
                return true;
            }
        }
        return QDialog::eventFilter(o, e);
    }

private:
    void confirmar()
    {
        // Stays open when the form refuses the current selection.
        if (f_.ok()) done(f_.ModalResult);
    }
    TFormMenuTEF& f_;
    QListWidget* lista_;
};

// Field capture dialog. The line edit never edits itself; each key goes to TFormObtemCampo and the
// box is then redrawn from textoExibido.
class ObtemCampoView : public QDialog {
public:
    ObtemCampoView(TFormObtemCampo& f, QWidget* parent) : QDialog(parent), f_(f)
    {
        setObjectName(f.nomeForm());
        setWindowTitle(TFormObtemCampo::Caption());
        auto* lay = new QVBoxLayout(this);
        auto* titulo = new QLabel(linhas(f.Titulo), this);
        titulo->setObjectName(QStringLiteral("LabelTitulo"));
        QFont ft = titulo->font();
        ft.setPointSize(12);
        ft.setBold(true);
        titulo->setFont(ft);
        lay->addWidget(titulo);

        edit_ = new QLineEdit(this);
        edit_->setObjectName(QStringLiteral("EditResposta"));
        QFont fe = edit_->font();
        fe.setPointSize(16);
        edit_->setFont(fe);
        if (f.Tipo == tcoCurrency || f.Tipo == tcoDecimal) edit_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // every change goes through the logic
        edit_->setContextMenuPolicy(Qt::NoContextMenu);
        edit_->setAcceptDrops(false);
        edit_->installEventFilter(this);
        lay->addWidget(edit_);

        const auto [ok, cancelar, voltar] = linhaBotoes(lay, this, f.UsaBotaoVoltar);
        // Grows by one line of title per line break.
        resize(460, 150 + alturaExtra(titulo, f.Titulo));

        connect(ok, &QPushButton::clicked, this, [this] {
            if (f_.ok()) done(f_.ModalResult);
            else edit_->setFocus();
        });
        connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
        connect(voltar, &QPushButton::clicked, this, [this] {
            if (f_.voltar()) done(f_.ModalResult);
        });
        mostrar();
        edit_->setFocus();
    }

    void reject() override
    {
        f_.cancelar();
        QDialog::reject();
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o != edit_ || e->type() != QEvent::KeyPress) return QDialog::eventFilter(o, e);
        auto* k = static_cast<QKeyEvent*>(e);
        switch (k->key()) {
        // Esc reaches reject through the dialog, and Tab or Backtab move focus; none of them go to
        // the form.
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return QDialog::eventFilter(o, e);
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (f_.enter()) done(f_.ModalResult);
            return true;
        case Qt::Key_Backspace:
            f_.apagar();
            break;
        default:
            // Paste is checked before plain text, so the shortcut pastes the whole clipboard
            // through digitar instead of being typed as a character.
            if (k->matches(QKeySequence::Paste)) f_.digitar(QApplication::clipboard()->text());
            else if (!k->text().isEmpty()) f_.digitar(k->text());
            else return true;   // cursor keys: the text is only edited at its end
        }
        // Redraws from the form after Backspace or typing, whether or not the form accepted the
        // change.
        mostrar();
        return true;
    }

private:
    void mostrar()
    {
        edit_->setText(f_.textoExibido());
        // Cursor at the end, matching edits made only at the end.
        edit_->setCursorPosition(int(edit_->text().size()));
    }
    TFormObtemCampo& f_;
    QLineEdit* edit_;
};

// Message with one button. When the form is counting down, a 100 ms timer feeds it the real
// elapsed time and closes the dialog when it finishes. Any click on the dialog or message, or a
// key on the button, stops the countdown.
class ExibeMensagemView : public QDialog {
public:
    ExibeMensagemView(TFormExibeMensagem& f, QWidget* parent) : QDialog(parent), f_(f)
    {
        setObjectName(f.nomeForm());
        auto* lay = new QVBoxLayout(this);
        texto_ = new QLabel(linhas(f.Mensagem), this);
        texto_->setObjectName(QStringLiteral("LabelMensagem"));
        texto_->setAlignment(Qt::AlignCenter);
        QFont ft = texto_->font();
        ft.setPointSize(12);
        ft.setBold(true);
        texto_->setFont(ft);
        texto_->installEventFilter(this);
        lay->addWidget(texto_, 1);
        ok_ = botao(f.textoBotao(), "BtOK", this);
        ok_->setDefault(true);
        ok_->installEventFilter(this);
        auto* linha = new QHBoxLayout;
        linha->addStretch(1);
        linha->addWidget(ok_);
        linha->addStretch(1);
        lay->addLayout(linha);
        resize(460, 130 + alturaExtra(texto_, f.Mensagem));

        connect(ok_, &QPushButton::clicked, this, [this] {
            f_.ok();
            done(f_.ModalResult);
        });
        if (f_.contando()) {
            relogio_.start();
            auto* t = new QTimer(this);
            t->setInterval(100);
            connect(t, &QTimer::timeout, this, [this] { tique(); });
            t->start();
        }
        ok_->setFocus();
    }

    // Esc or the close button counts as pressing the button.
    void reject() override
    {
        f_.ok();
        QDialog::reject();
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        parar();
        QDialog::mousePressEvent(e);
    }
    // The label receives its own mouse presses, so they are caught here as well as in
    // mousePressEvent.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if ((o == texto_ && e->type() == QEvent::MouseButtonPress) || (o == ok_ && e->type() == QEvent::KeyPress))
            parar();
        return QDialog::eventFilter(o, e);
    }

private:
    void tique()
    {
        // restart returns the milliseconds since the previous tick and starts a new interval, so
        // late timer ticks still add up to real time.
        f_.passar(int(relogio_.restart()));
        ok_->setText(f_.textoBotao());
        if (f_.fechado()) done(f_.ModalResult);
    }
    void parar()
    {
        f_.pararContagem();
        // Relabels the button so any countdown in its text stops showing.
        ok_->setText(f_.textoBotao());
    }
    TFormExibeMensagem& f_;
    QLabel* texto_;
    QPushButton* ok_;
    QElapsedTimer relogio_;
};

} // namespace

// One factory per form class name; each dynamic_cast throws std::bad_cast if the form is not of
// the named type.
void RegistrarViewsTEF()
{
    QtOperatorPort::registrarView(QStringLiteral("TFormMenuTEF"), [](FormModal& f, QWidget* parent) -> QDialog* {
        return new MenuTEFView(dynamic_cast<TFormMenuTEF&>(f), parent);
    });
    QtOperatorPort::registrarView(QStringLiteral("TFormObtemCampo"), [](FormModal& f, QWidget* parent) -> QDialog* {
        return new ObtemCampoView(dynamic_cast<TFormObtemCampo&>(f), parent);
    });
    QtOperatorPort::registrarView(QStringLiteral("TFormExibeMensagem"), [](FormModal& f, QWidget* parent) -> QDialog* {
        return new ExibeMensagemView(dynamic_cast<TFormExibeMensagem&>(f), parent);
    });
}
