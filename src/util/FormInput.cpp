#include "util/FormInput.h"
#include "util/Registro.h"

#include "util/Formatos.h"
#include "util/OperatorPort.h"
#include "util/ValidarCNPJCPF.h"

bool TFormInput::enter(const QString& text)
{
    EditInput = text;
    SelecionarTexto = false;
    if (Acao == QLatin1String("CPF")) {
        try {
            if (ValidarCNPJCPF(text) != text) {
                Mensagem(QStringLiteral("CNPJ/CPF inválido."), tmInformacao);
                SelecionarTexto = true;
                return false;
            }
        } catch (const EConvertError& e) {
            // Shown like any other error; the prompt stays open. The number
            // typed is the customer's: it stays out of the log.
            qCWarning(lcUtil, "CPF/CNPJ digitado com outros caracteres que dígitos");
            Mensagem(e.texto(), tmAdvertencia);
            return false;
        }
    } else if (Acao == QLatin1String("PESO_QTDE")) {
        if (LerNumeroDef(text).isZero() || text.trimmed().size() > 6) {
            Mensagem(QStringLiteral("Digite o valor corretamente."), tmInformacao);
            SelecionarTexto = true;
            return false;
        }
    }
    Selecionou = true;
    return true;
}

bool TFormInput::escape()
{
    if (Mensagem(QStringLiteral("Tem certeza que deseja desistir da operação?"), tmConfirmacao) != mrYes)
        return false;
    Selecionou = false;
    return true;
}

bool TFormInput::executar()
{
    Selecionou = false;
    operatorPort().input(*this);
    return Selecionou;
}
