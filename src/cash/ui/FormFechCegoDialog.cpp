#include "cash/ui/FormFechCegoDialog.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "cash/TFormFechCego.h"
#include "util/FiltrosTeclado.h"
#include "util/ui/CompCtrl.h"
#include "util/ui/Faixa.h"

FormFechCegoDialog::FormFechCegoDialog(TFormFechCego& form, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), form_(form)
{
    setObjectName(form.nomeForm());
    setWindowTitle("Fechamento de Caixa");
    setMinimumWidth(480);
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 12);

    raiz->addWidget(Faixa{.texto = TFormFechamento::kBanner, .pontos = 18, .alturaMinima = 64, .nome = "Banner"}.criar());

    auto* campos = new QFormLayout;
    campos->setContentsMargins(24, 12, 24, 8);
    campos->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (int i = 0; i < TFormFechCego::kFinalizadoras.size(); ++i) {
        auto* e = new QLineEdit(form.Valores.value(i));
        e->setObjectName(TFormFechCego::kFinalizadoras[i]);
        e->setAlignment(Qt::AlignRight);
        new TCompCtrl(e);
        instalarFiltroTeclas(e, [](QChar c, const QString& texto) {
            return OnKeyPressDoEditMoeda(c, texto, false, false, QLatin1Char(','));
        });
        connect(e, &QLineEdit::textChanged, this, [this, i](const QString& t) { form_.Valores[i] = t; });
        e->installEventFilter(this);
        campos->addRow(new QLabel(TFormFechCego::kFinalizadoras[i]), e);
        Campos << e;
    }
    raiz->addLayout(campos);

    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    bbFechar = new QPushButton("Fechar");
    bbFechar->setObjectName("bbFechar");
    bbCancelar = new QPushButton("Cancelar");
    bbCancelar->setObjectName("bbCancelar");
    for (QPushButton* b : {bbFechar, bbCancelar}) {
        b->setMinimumSize(120, 40);
        b->setAutoDefault(false);
        botoes->addWidget(b);
    }
    botoes->addSpacing(24);
    raiz->addLayout(botoes);
    connect(bbFechar, &QPushButton::clicked, this, [this] {
        form_.comando([this] { form_.bbFecharClick(); });
        terminarSeFechado();
    });
    connect(bbCancelar, &QPushButton::clicked, this, [this] {
        form_.bbCancelarClick();
        terminarSeFechado();
    });
}

void FormFechCegoDialog::terminarSeFechado()
{
    if (form_.fechado()) done(form_.ModalResult);
}

void FormFechCegoDialog::reject()
{
    form_.Escape();
    terminarSeFechado();
}

void FormFechCegoDialog::closeEvent(QCloseEvent* e)
{
    if (!form_.fechado()) form_.Escape();
    if (form_.fechado()) {
        e->accept();
        setResult(form_.ModalResult);
    } else {
        e->ignore();
    }
}

bool FormFechCegoDialog::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Escape) {
            reject();
            return true;
        }
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}
