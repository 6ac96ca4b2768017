// Login windows: user and masked password, Enter moves on, Esc cancels.
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "sale/Acesso.h"
#include "sale/ui/Views.h"
#include "util/ui/QtOperatorPort.h"

namespace {
class AcessoView : public QDialog {
public:
    AcessoView(TFormAcesso& f, QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog), f_(f)
    {
        setObjectName(f.nomeForm());
        setWindowTitle(f.Caption);
        setFixedSize(420, 300);
        setStyleSheet(f.fiscal() ? "QDialog{background:#5a1e1e;} QLabel{color:white;}"
                                 : "QDialog{background:#142a4e;} QLabel{color:white;}");
        auto* lay = new QVBoxLayout(this);
        auto* titulo = new QLabel(f.Titulo, this);
        titulo->setAlignment(Qt::AlignCenter);
        titulo->setStyleSheet("font-size:22pt;font-weight:bold;");
        lay->addWidget(titulo);
        auto* loja = new QLineEdit(f.Loja, this);
        auto* caixa = new QLineEdit(f.Caixa, this);
        loja->setEnabled(false);
        caixa->setEnabled(false);
        usuario_ = new QLineEdit(this);
        usuario_->setObjectName("EditUsuario");
        senha_ = new QLineEdit(this);
        senha_->setObjectName("EditSenha");
        senha_->setEchoMode(QLineEdit::Password);
        lay->addWidget(loja);
        lay->addWidget(caixa);
        lay->addWidget(new QLabel("Usuário", this));
        lay->addWidget(usuario_);
        lay->addWidget(new QLabel("Senha", this));
        lay->addWidget(senha_);
        auto* btOk = new QPushButton("Ok", this);
        auto* btCancelar = new QPushButton("Cancelar", this);
        btOk->setAutoDefault(false);
        btCancelar->setAutoDefault(false);
        auto* botoes = new QHBoxLayout;
        botoes->addWidget(btOk);
        botoes->addWidget(btCancelar);
        lay->addLayout(botoes);
        connect(btOk, &QPushButton::clicked, this, [this] { ok(); });
        connect(btCancelar, &QPushButton::clicked, this, [this] { cancelar(); });
        usuario_->setFocus();
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Escape) {
            cancelar();
        } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            // Enter walks the fields; on the password it confirms
            if (focusWidget() == usuario_) senha_->setFocus();
            else ok();
        } else {
            QDialog::keyPressEvent(e);
        }
    }
    void reject() override { cancelar(); }

private:
    void ok()
    {
        f_.Usuario = usuario_->text();
        f_.Senha = senha_->text();
        f_.Ok();
        f_.Senha.clear();
        if (f_.fechado()) {
            QDialog::accept();
            return;
        }
        QLineEdit* alvo = f_.selecionado == TFormAcesso::Campo::Senha ? senha_ : usuario_;
        alvo->setFocus();
        alvo->selectAll();
    }
    void cancelar()
    {
        if (f_.Cancelar()) QDialog::reject();
    }
    TFormAcesso& f_;
    QLineEdit* usuario_;
    QLineEdit* senha_;
};
}  // namespace

void RegistrarViewsVenda()
{
    for (const char* nome : {"TFormAcesso", "TFormAcessoFiscal"})
        QtOperatorPort::registrarView(nome, [](FormModal& f, QWidget* parent) -> QDialog* {
            return new AcessoView(dynamic_cast<TFormAcesso&>(f), parent);
        });
    RegistrarViewsDescontos();
    RegistrarViewsPesquisa();
}
