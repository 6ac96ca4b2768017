#include "cash/ui/FormOperacaoCaixaDialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "cash/TFormOperacaoCaixa.h"
#include "cash/TFormSangria.h"
#include "util/FiltrosTeclado.h"
#include "util/ui/CompCtrl.h"
#include "util/ui/Faixa.h"

namespace {
QFont fonte(int pt, bool negrito = false)
{
    QFont f;
    f.setPointSize(pt);
    f.setBold(negrito);
    return f;
}
}  // namespace

FormOperacaoCaixaDialog::FormOperacaoCaixaDialog(TFormOperacaoCaixa& form, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , form_(form)
{
    setObjectName(form.nomeForm());
    setWindowTitle(form.Caption);
    setMinimumWidth(520);

    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 16);

    Banner = Faixa{.texto = form.Banner, .pontos = 18, .alturaMinima = 64, .nome = "Banner"}.criar();
    raiz->addWidget(Banner);

    auto* campos = new QFormLayout;
    campos->setContentsMargins(24, 16, 24, 8);
    campos->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);

    if (auto* sangria = dynamic_cast<TFormSangria*>(&form)) {
        for (const TFormSangria::Painel& p : sangria->paineis) {
            auto* v = new QLabel(p.valor);
            v->setFrameShape(QFrame::Panel);
            v->setFrameShadow(QFrame::Sunken);
            v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            v->setFont(fonte(12, true));
            v->setMinimumWidth(180);
            campos->addRow(new QLabel(p.rotulo), v);
        }
        auto* nota = new QLabel(TFormSangria::kObservacao);
        nota->setWordWrap(true);
        campos->addRow(nota);
    }

    EditValor = new QLineEdit(form.EditValor);
    EditValor->setObjectName("EditValor");
    EditValor->setFont(fonte(16));
    EditValor->setAlignment(Qt::AlignRight);
    new TCompCtrl(EditValor);
    // amounts are read with the decimal comma whatever the system locale says
    instalarFiltroTeclas(EditValor, [](QChar c, const QString& texto) {
        return OnKeyPressDoEditMoeda(c, texto, false, false, QLatin1Char(','));
    });
    connect(EditValor, &QLineEdit::textChanged, this, [this](const QString& t) { form_.EditValor = t; });
    campos->addRow(new QLabel("Valor"), EditValor);

    if (!form.CBFinItens.isEmpty()) {
        CBFin = new QComboBox;
        CBFin->setObjectName("CBFin");
        CBFin->setFont(fonte(12));
        CBFin->addItems(form.CBFinItens);
        CBFin->setCurrentIndex(form.CBFin);
        new TCompCtrl(CBFin);
        connect(CBFin, &QComboBox::currentIndexChanged, this, [this](int i) { form_.CBFin = i; });
        campos->addRow(new QLabel("Finalizadora"), CBFin);
    }

    EditObs = new QLineEdit(form.EditObs);
    EditObs->setObjectName("EditObs");
    EditObs->setMaxLength(200);
    new TCompCtrl(EditObs);
    connect(EditObs, &QLineEdit::textEdited, this, [this](const QString& t) {
        const QString maiuscula = t.toUpper();
        if (maiuscula != t) {
            const int pos = EditObs->cursorPosition();
            EditObs->setText(maiuscula);
            EditObs->setCursorPosition(pos);
        }
    });
    connect(EditObs, &QLineEdit::textChanged, this, [this](const QString& t) { form_.EditObs = t.toUpper(); });
    campos->addRow(new QLabel("Observação"), EditObs);
    raiz->addLayout(campos);

    bbOk = new QPushButton("Ok");
    bbOk->setObjectName("bbOk");
    bbOk->setMinimumSize(120, 40);
    bbOk->setAutoDefault(false);
    connect(bbOk, &QPushButton::clicked, this, [this] { ok(); });
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(bbOk);
    botoes->addSpacing(24);
    raiz->addLayout(botoes);

    // the fields only: an open drop-down list keeps its own Enter and Esc
    for (QWidget* w : {static_cast<QWidget*>(EditValor), static_cast<QWidget*>(CBFin),
                       static_cast<QWidget*>(EditObs), static_cast<QWidget*>(bbOk)})
        if (w) w->installEventFilter(this);
}

void FormOperacaoCaixaDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (QScreen* s = screen()) move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    focar();
}

void FormOperacaoCaixaDialog::focar()
{
    QWidget* alvo = EditValor;
    if (form_.foco == TFormOperacaoCaixa::Campo::Obs) alvo = EditObs;
    else if (form_.foco == TFormOperacaoCaixa::Campo::Fin && CBFin) alvo = CBFin;
    alvo->setFocus(Qt::OtherFocusReason);
    if (auto* e = qobject_cast<QLineEdit*>(alvo)) e->selectAll();
}

void FormOperacaoCaixaDialog::terminarSeFechado()
{
    if (form_.fechado()) done(form_.ModalResult);
}

void FormOperacaoCaixaDialog::ok()
{
    form_.foco = TFormOperacaoCaixa::Campo::Valor;
    form_.Ok();
    if (form_.fechado()) terminarSeFechado();
    else focar();
}

void FormOperacaoCaixaDialog::reject()
{
    form_.Escape();
    terminarSeFechado();
}

bool FormOperacaoCaixaDialog::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() != QEvent::KeyPress) return QDialog::eventFilter(o, e);
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
        if (o == bbOk) ok();
        else focusNextChild();
        return true;
    }
    return QDialog::eventFilter(o, e);
}
