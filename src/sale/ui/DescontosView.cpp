// Discount windows: thin views over TFormDescItem and TFormDescTotal. The
// logic decides; after each call the view shows the boxes and the focus
// the logic left.
#include <QDialog>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "sale/Descontos.h"
#include "sale/ui/Views.h"
#include "util/ui/QtOperatorPort.h"
#include "util/ui/Faixa.h"

namespace {

QLabel* titulo(const QString& texto, QWidget* parent)
{
    return Faixa{.texto = texto, .pontos = 16}.criar(parent);
}

QLineEdit* caixa(const QString& nome, bool somenteLeitura, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(nome);
    e->setReadOnly(somenteLeitura);
    if (somenteLeitura) e->setFocusPolicy(Qt::NoFocus);
    return e;
}

QLabel* dicas(const QStringList& d, QWidget* parent)
{
    auto* l = new QLabel(d.join(QStringLiteral("    ")), parent);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

class DescItemView : public QDialog {
public:
    DescItemView(TFormDescItem& f, QWidget* parent) : QDialog(parent), f_(f)
    {
        setObjectName(f.nomeForm());
        setWindowTitle(f.Caption);
        resize(460, 320);
        auto* lay = new QVBoxLayout(this);
        lay->addWidget(titulo(f.Titulo, this));
        auto* form = new QFormLayout;
        item_ = caixa(QStringLiteral("EditItem"), false, this);
        produto_ = caixa(QStringLiteral("EditProduto"), true, this);
        qtde_ = caixa(QStringLiteral("EditQtde"), true, this);
        desconto_ = caixa(QStringLiteral("EditDesconto"), false, this);
        vlUnit_ = caixa(QStringLiteral("EditVlUnit"), true, this);
        vlTotal_ = caixa(QStringLiteral("EditVlTotal"), true, this);
        form->addRow(QStringLiteral("Item"), item_);
        form->addRow(QStringLiteral("Produto"), produto_);
        form->addRow(QStringLiteral("Qtde"), qtde_);
        form->addRow(QStringLiteral("Desconto"), desconto_);
        form->addRow(QStringLiteral("Vl.Unit"), vlUnit_);
        form->addRow(QStringLiteral("Vl.Total"), vlTotal_);
        lay->addLayout(form);
        lay->addWidget(dicas(f.Dicas, this));
        // leaving the item box by any way looks the item up
        connect(item_, &QLineEdit::editingFinished, this, [this] {
            ler();
            f_.SairItem();
            mostrar();
        });
        mostrar();
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        ler();
        if (!f_.FormKeyDown(e->key(), e->modifiers())) return QDialog::keyPressEvent(e);
        if (f_.fechado()) return done(f_.ModalResult == mrOk ? Accepted : Rejected);
        mostrar();
    }
    void reject() override
    {
        ler();
        f_.Cancelar();
        if (f_.fechado()) QDialog::reject();
    }

private:
    void ler()
    {
        f_.EditItem = item_->text();
        f_.EditDesconto = desconto_->text();
    }
    void mostrar()
    {
        const QSignalBlocker b(item_);
        item_->setText(f_.EditItem);
        produto_->setText(f_.EditProduto);
        qtde_->setText(f_.EditQtde);
        desconto_->setText(f_.EditDesconto);
        vlUnit_->setText(f_.EditVlUnit);
        vlTotal_->setText(f_.EditVlTotal);
        QLineEdit* alvo = f_.foco == TFormDescItem::Campo::Item ? item_ : desconto_;
        alvo->setFocus();
        if (f_.selecionarDesconto && alvo == desconto_) desconto_->selectAll();
    }
    TFormDescItem& f_;
    QLineEdit *item_, *produto_, *qtde_, *desconto_, *vlUnit_, *vlTotal_;
};

class DescTotalView : public QDialog {
public:
    DescTotalView(TFormDescTotal& f, QWidget* parent) : QDialog(parent), f_(f)
    {
        setObjectName(f.nomeForm());
        setWindowTitle(f.Caption);
        resize(420, 200);
        auto* lay = new QVBoxLayout(this);
        lay->addWidget(titulo(f.Titulo, this));
        auto* form = new QFormLayout;
        desconto_ = caixa(QStringLiteral("EditDesconto"), false, this);
        form->addRow(QStringLiteral("Desconto"), desconto_);
        lay->addLayout(form);
        lay->addWidget(dicas(f.Dicas, this));
        desconto_->setFocus();
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        f_.EditDesconto = desconto_->text();
        if (!f_.FormKeyDown(e->key(), e->modifiers())) return QDialog::keyPressEvent(e);
        if (f_.fechado()) return done(f_.ModalResult == mrOk ? Accepted : Rejected);
        desconto_->setText(f_.EditDesconto);
        desconto_->setFocus();
        if (f_.selecionarDesconto) desconto_->selectAll();
    }
    void reject() override
    {
        f_.Cancelar();
        if (f_.fechado()) QDialog::reject();
    }

private:
    TFormDescTotal& f_;
    QLineEdit* desconto_;
};

}  // namespace

void RegistrarViewsDescontos()
{
    QtOperatorPort::registrarView(QStringLiteral("TFormDescItem"), [](FormModal& f, QWidget* parent) -> QDialog* {
        return new DescItemView(dynamic_cast<TFormDescItem&>(f), parent);
    });
    QtOperatorPort::registrarView(QStringLiteral("TFormDescTotal"), [](FormModal& f, QWidget* parent) -> QDialog* {
        return new DescTotalView(dynamic_cast<TFormDescTotal&>(f), parent);
    });
}
