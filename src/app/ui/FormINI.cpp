/*
 * Shows the template as editable monospaced text in a frameless 640×480 dialog, one template line
 * per line, and writes the whole text to the path given at construction when the button is
 * clicked.
 */
#include "app/ui/FormINI.h"
#include "app/Registro.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ConfigIni.h"
#include "util/Erro.h"
#include "util/OperatorPort.h"

TFormINI::TFormINI(const QStringList& modelo, QString caminho, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog), caminho_(std::move(caminho))
{
    setObjectName("TFormINI");
    setFixedSize(640, 480);
    auto* lay = new QVBoxLayout(this);
    texto_ = new QPlainTextEdit(this);
    texto_->setObjectName("Memo1");
    texto_->setFont(QFont("Monospace", 11));
    for (const QString& l : modelo) texto_->appendPlainText(l);
    auto* salvarBt = new QPushButton("&Salvar Configurações", this);
    salvarBt->setObjectName("btnSalvar");
    lay->addWidget(texto_);
    lay->addWidget(salvarBt);
    connect(salvarBt, &QPushButton::clicked, this, &TFormINI::salvar);
}

void TFormINI::salvar()
{
    // The dialog closes through accept only after the write returns. A throw leaves it open with
    // the text kept for another try; the log keeps the full description and the operator sees the
    // message.
    try {
        GravarConfiguracao(caminho_, texto_->toPlainText());
        accept();
    } catch (const std::exception& e) {
        qCWarning(lcApp, "configuração: %s", qUtf8Printable(DescreverErro(e)));
        Mensagem(QString::fromUtf8(e.what()), tmAdvertencia);
    }
}
