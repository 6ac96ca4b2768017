#include "cash/TFormSangria.h"

#include <stdexcept>

#include "cash/OperacoesCaixa.h"
#include "util/Formatos.h"

TFormSangria::TFormSangria(OperacoesCaixa& p) : TFormOperacaoCaixa(p)
{
    Caption = "Sangria";
    Banner = "SANGRIA";
    CBFinItens = {"DINHEIRO", "CHEQUE"};
}

void TFormSangria::FormShow()
{
    saldo = caixa.MeuSaldoEmCaixa();
    auto v = [&](int i) { return saldo[i].toDecimal(); };
    paineis = {
        {"Fundo de caixa:", FormatarValor(v(0) + v(1))},
        {"Venda em espécie:", FormatarValor(v(3))},
        {"Sangrias realizadas:", FormatarValor(v(2))},
        {"Total disponível em caixa:", FormatarValor(v(4))},
        {"Total disponível p/ saque:", FormatarValor(v(5))},
    };
}

void TFormSangria::bbOkClick()
{
    if (EditValor.trimmed().isEmpty()) {
        Mensagem("Informe o Valor.", tmInformacao);
        foco = Campo::Valor;
        return;
    }
    const std::optional<Decimal> lido = LerNumero(EditValor);
    if (!lido) throw std::runtime_error(("'" + EditValor + "' is not a valid floating point value").toStdString());
    const Decimal valor = *lido;
    const Decimal saque = saldo.size() > 5 ? saldo[5].toDecimal() : Decimal();
    if (valor > saque) {
        Mensagem("Valor da sangria maior que o valor disponível.", tmInformacao);
        foco = Campo::Valor;
        return;
    }
    registrarComFinalizadora("SANGRIA", valor);
}
