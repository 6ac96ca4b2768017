#include "sale/ConsultaPreco.h"
#include "sale/Registro.h"

#include <cmath>

#include "sale/TFormPrincipal.h"
#include "util/Arredondar.h"
#include "util/Formatos.h"
#include "util/FormInput.h"
#include "util/Texto.h"

namespace {
// The quantity typed before "X": 1 when empty or not a number; nullopt when
// it is a number too large for any quantity.
std::optional<Decimal> lerQuantidade(const QString& texto)
{
    if (texto.isEmpty()) return Decimal(1);
    if (auto v = LerNumero(texto)) {
        if (v->abs() < Decimal(int64_t(10000000000))) return *v;
        return std::nullopt;
    }
    bool ok = false;
    const double d = QString(texto).replace(',', '.').toDouble(&ok);
    if (ok && std::abs(d) >= 1e10) return std::nullopt;
    return Decimal(1);
}
}  // namespace

TFormConsultaPreco::TFormConsultaPreco(TFormPrincipal& principal) : frm_(principal) {}

void TFormConsultaPreco::FormShow()
{
    Painel.clear();
    notificar();
}

bool TFormConsultaPreco::FormKeyDown(int key, Qt::KeyboardModifiers mods)
{
    if (key == Qt::Key_Escape) {
        fechar(mrCancel);
        return true;
    }
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    if (mods & (Qt::ControlModifier | Qt::AltModifier)) return false;
    try {
        Consultar();
    } catch (const EAbort&) {
        qCDebug(lcSale, "consulta de preço abandonada");
    } catch (const std::exception& e) {
        qCWarning(lcSale, "consulta de preço: %s", qUtf8Printable(DescreverErro(e)));
        Mensagem(QString::fromUtf8(e.what()), tmAdvertencia);
    }
    notificar();
    return true;
}

void TFormConsultaPreco::mostrar(const QString& descricao, Decimal qt, Decimal unitario, Decimal total)
{
    Painel = descricao;
    EditQtde = FormatFloat("#,##0.000", qt.truncate(4));
    EditVlUnit = FormatFloat("#,##0.00", unitario.truncate(2));
    EditSubTotal = FormatFloat("#,##0.00", total.truncate(2));
    EditMens.clear();
}

void TFormConsultaPreco::naoLocalizou(bool produto)
{
    // no text: the panel keeps the description it had
    EditVlUnit.clear();
    EditSubTotal.clear();
    if (produto) EditMens.clear();
}

Decimal TFormConsultaPreco::lerBalanca()
{
    Balanca& bal = frm_.DM.ACBrBAL1;
    return bal.Ativo() ? bal.LePeso(3000).round(4) : Decimal();
}

Decimal TFormConsultaPreco::pedirPeso()
{
    TFormInput in;
    in.Acao = "PESO_QTDE";
    in.Titulo = "Informe o peso:";
    return in.executar() ? LerNumeroDef(RetirarPonto(in.EditInput.trimmed())).round(4) : Decimal();
}

void TFormConsultaPreco::Consultar()
{
    if (EditMens.trimmed().isEmpty()) return;
    const auto [codigo, qtTexto] = LerLinhaEntrada(EditMens);

    auto quantidadeInvalida = [this] {
        Painel = "QUANTIDADE INVÁLIDA";
        EditQtde.clear();
        EditVlUnit.clear();
        EditSubTotal.clear();
        EditMens.clear();
    };

    ProdutoArray p;
    Decimal qt, total;
    if (codigo.size() > 6 && !codigo.startsWith('2')) {
        // barcode
        p = frm_.BuscarProdutoCodBar(codigo);
        if (p[0].toInt() <= 0) return naoLocalizou(true);
        if (p[12].toInt() == 0) return naoLocalizou(false);
        const auto lida = lerQuantidade(qtTexto);
        if (!lida) return quantidadeInvalida();
        qt = lida->truncate(4);
        total = ValorLinha(qt, p[5].toDecimal());
    } else if (codigo.size() > 6) {
        // price-embedded scale label: 2 CCCC xx TTTTT d
        bool ok = false;
        const int procod = codigo.mid(1, 4).toInt(&ok);
        p = frm_.BuscarProdutoCod(ok ? procod : 0);
        if (p[0].toInt() <= 0) return naoLocalizou(true);
        if (p[12].toInt() == 0) return naoLocalizou(false);
        const QString precoTxt = codigo.mid(7, 5);
        bool digitos = precoTxt.size() == 5;
        for (QChar c : precoTxt) digitos = digitos && c >= '0' && c <= '9';
        total = digitos ? Decimal::deUnidades(precoTxt.toInt(), 2) : Decimal();
        const Decimal preco = p[5].toDecimal();
        qt = preco.isZero() ? Decimal() : (total / preco).round(4);
    } else {
        // product code: looked up by code alone, whatever packaging
        bool ok = false;
        const int procod = codigo.toInt(&ok);
        p = frm_.BuscarProdutoCod(ok ? procod : 0);
        if (p[0].toInt() <= 0) return naoLocalizou(true);
        if (p[12].toInt() == 0) return naoLocalizou(false);
        const auto lida = lerQuantidade(qtTexto);
        if (!lida) return quantidadeInvalida();
        qt = lida->round(4);
        if (p[6].toString() == "S" &&
            EncontraValor(frm_.DM.FDConnection1, "select pdvusabalanca from pdv where pdvcod=:0",
                          frm_.ctx.CodigoPDVLogado)
                    .toString() == "S") {
            // one more try at most, then the weight is typed
            qt = lerBalanca();
            if (!(qt > Decimal())) {
                if (Mensagem("Balança sem comunicação. Tentar novamente?", tmConfirmacao) == mrNo) {
                    qt = pedirPeso();
                } else {
                    qt = lerBalanca();
                    if (!(qt > Decimal())) qt = pedirPeso();
                }
            }
        }
        total = ValorLinha(qt, p[5].toDecimal());
    }
    mostrar(p[2].toString(), qt, p[5].toDecimal(), total);
}
