// Quantity pricing before payment, the item discount and the two discount
// dialogs.
#include "sale/Descontos.h"
#include "sale/Registro.h"

#include <QDateTime>

#include "payment/TFormPagamento.h"
#include "sale/TFormPrincipal.h"
#include "util/Arredondar.h"
#include "util/Formatos.h"
#include "util/Texto.h"

namespace {

// The bands reached by the valid lines of the receipt. Cancelled lines are
// not bought: they neither count towards a band nor get its price.
const char* kSqlFaixas =
    "select "
    "itemprodes, "
    "itemcodbar, "
    "itemvltab,itemvlven, "
    "itemprocod, "
    "itemproembcod, "
    "sum(itemqt)as qtde, "
    "dqiperc, "
    "dqivl "
    "from item "
    "join descqtde on itemprocod = dqprocod and itemproembcod = dquvecod "
    "join descqtdei on dqcod = dqidqcod "
    "where dqsta = 'A' and itemcupcod = :0 "
    "and dqdtini <= date(now()) and dqdtfim >= date(now()) "
    "and itemcanchorario is null "
    "group by itemprodes,itemcodbar,itemvltab,itemvlven,itemprocod,itemproembcod,dqiqtde,dqiqtate,dqiperc,dqivl "
    "having sum(itemqt) between dqiqtde and dqiqtate ";

// The valid lines as stored: the receipt's total is their sum, exactly.
const char* kSqlTotalValido =
    "select itemvltotal as vltotal\n"
    "from item\n"
    "where itemcanchorario is null\n"
    "and itemcupcod = :0 ";

// The packaging is part of the product's key: without it a product sold
// by the unit and by the box would read two limits. A product gone from
// the catalogue reads a limit of 0 (the supervisor decides). A cancelled
// line is no longer on the receipt.
const char* kSqlItemDialogo =
    "select itemprocod,itemprodesreduzida,itemqt,itemvlven,itemvltotal,prodesc from item "
    "left join pro on itemprocod=procod and itemproembcod=proembcod "
    "where itemcupcod=:0 and itemseq=:1 and itemcanchorario is null";
const char* kSqlItemDesconto =
    "select itemvlven,itemvltotal,itemqt,prodesc from item "
    "left join pro on itemprocod=procod and itemproembcod=proembcod "
    "where itemcupcod=:0 and itemseq=:1 and itemcanchorario is null";

const QString kMascara = QStringLiteral("#,##0.00");

// The discount box: empty, zero or not a number is "nothing typed".
std::optional<Decimal> lerDesconto(const QString& texto)
{
    auto d = LerNumero(RetirarPonto(texto.trimmed()));
    if (!d || d->isZero()) return std::nullopt;
    return d;
}

int lerItem(const QString& texto)
{
    bool ok = false;
    const int n = RetirarPonto(texto.trimmed()).toInt(&ok);
    return ok && n > 0 ? n : 0;
}

}  // namespace

Decimal PercentualDe(Decimal base, Decimal p)
{
    return base.percentual(p, 4, Arredondamento::MetadePar);
}

Decimal PercentualSobre(Decimal d, Decimal total)
{
    return d.porcentagemDe(total, 4, Arredondamento::MetadePar);
}

namespace {
// A discount above the limit needs the supervisor (EAbort when nobody
// signs in); then the operator confirms. True when confirmed.
bool ConfirmarDesconto(TFormPrincipal& frm, Decimal desconto, Decimal limite)
{
    if (desconto > limite) {
        Mensagem(QStringLiteral("Desconto acima do permitido. Solicite apoio ao fiscal."), tmAdvertencia);
        frm.ctx.CodigoFiscalLogado = 0;
        frm.MeuEfetuarLoginFiscal();
    }
    return Mensagem(QStringLiteral("Tem certeza que deseja aplicar desconto?"), tmConfirmacao) == mrYes;
}
}  // namespace

// ---------------------------------------------------------------- quantity pricing

namespace {

// The unit price a band gives a line of list price vltab now at atual: the
// fixed price, or the percentage always taken from the list price so that
// asking for payment again never takes it off twice.
Decimal precoFaixa(const Result& faixas, int i, Decimal vltab, Decimal atual)
{
    const Decimal vlfixo = faixas.value(i, "dqivl").toDecimal();
    const Decimal perc = faixas.value(i, "dqiperc").toDecimal();
    if (vlfixo > Decimal()) return vlfixo;
    if (perc > Decimal()) return vltab - PercentualDe(vltab, perc);
    return atual;
}

// Gives the band of row i its price on every valid line of the product and
// packaging; true when a line changed.
bool aplicarFaixa(Dataset& item, const Result& faixas, int i)
{
    const int procod = faixas.value(i, "itemprocod").toInt();
    const int embcod = faixas.value(i, "itemproembcod").toInt();
    bool mudou = false;
    for (item.first(); !item.eof(); item.next()) {
        if (item.field("itemprocod").toInt() != procod || item.field("itemproembcod").toInt() != embcod ||
            !item.field("itemcanchorario").isNull())
            continue;
        const Decimal qt = item.field("itemqt").toDecimal();
        const Decimal atual = item.field("itemvlven").toDecimal();
        const Decimal preco = precoFaixa(faixas, i, item.field("itemvltab").toDecimal(), atual);
        const Decimal linha = ValorLinha(qt, preco);
        if (preco == atual && linha == item.field("itemvltotal").toDecimal()) continue;
        item.edit();
        item.setField("itemdeschorario", QDateTime::currentDateTime());
        item.setField("itemvlven", preco);
        item.setField("itemvltotal", linha);
        item.post();
        mudou = true;
    }
    return mudou;
}

// The unit of the product's lines, for the report.
QString unidadeDe(const Dataset& item, int procod, int embcod)
{
    const auto ps = item.coluna("itemprocod"), es = item.coluna("itemproembcod"), us = item.coluna("itemproun");
    for (size_t k = 0; k < ps.size(); ++k)
        if (ps[k].toInt() == procod && es[k].toInt() == embcod) return us[k].toString();
    return QString();
}

}  // namespace

bool TFormPrincipal::ValidaDescQtde()
{
    Dataset& cup = *DM.FDQueryCup;
    Dataset& item = *DM.FDQueryItem;
    Connection& c = DM.FDConnection1;
    const int cupcod = cup.active() ? cup.field("cupcod").toInt() : 0;
    // a finished receipt still on screen (F5 in the free state) is never re-priced
    if (cupcod <= 0 || cup.field("cupsta").toString() != "ABERTO") return true;

    QStringList relatorio;
    Decimal total;
    try {
        // the new prices and the receipt total are written together
        Transaction t(c);
        // Lines re-priced at an earlier request sum apart from lines rung up
        // since (their prices differ): the check runs again until the prices
        // settle, so the whole quantity reaches its band.
        Result faixas;
        for (int passo = 0; passo < 5; ++passo) {
            faixas = sql_OpenQuery(c, kSqlFaixas, cupcod);
            bool mudou = false;
            for (int i = 0; i < faixas.rows(); ++i) mudou = aplicarFaixa(item, faixas, i) || mudou;
            if (!mudou) break;
        }
        for (int i = 0; i < faixas.rows(); ++i) {
            const Decimal vltab = faixas.value(i, "itemvltab").toDecimal();
            const Decimal preco = precoFaixa(faixas, i, vltab, faixas.value(i, "itemvlven").toDecimal());
            relatorio << faixas.value(i, "itemcodbar").toString() + " " + faixas.value(i, "itemprodes").toString();
            relatorio << RPad(FormatFloat("#,##0.000", faixas.value(i, "qtde").toDecimal()) +
                                  unidadeDe(item, faixas.value(i, "itemprocod").toInt(),
                                            faixas.value(i, "itemproembcod").toInt()) +
                                  " X " + FormatFloat(kMascara, vltab),
                              18) +
                             LPad(FormatFloat(kMascara, preco) + "g", 18);
        }
        const Result linhas = sql_OpenQuery(c, kSqlTotalValido, cupcod);
        for (int i = 0; i < linhas.rows(); ++i) total += linhas.value(i, 0).toDecimal();
        // a total discount already booked on the receipt stays taken off
        total -= cup.field("cupdesc").toDecimal();
        cup.edit();
        cup.setField("cuptotal", total);
        cup.post();
        t.commit();
    } catch (const DbError& e) {
        qCWarning(lcSale, "desconto por quantidade, cupom %d: %s", cupcod, qUtf8Printable(DescreverErro(e)));
        // rolled back: show the receipt as the database holds it (opened
        // anew: the receipt dataset may still carry the query it was
        // created with)
        try {
            item.cancel();
            cup.cancel();
            DM.AbrirCupom(cupcod);
        } catch (const DbError& e2) {
            qCWarning(lcSale, "cupom %d relido: %s", cupcod, qUtf8Printable(DescreverErro(e2)));
        }
        exibirErro(e.texto());
        return false;
    }

    if (!relatorio.isEmpty()) {
        addBobina(" ");
        addBobina("             RELATORIO DE DESCONTOS");
        addBobina("ITEM CÓD  DESCRIÇÃO  QTD.UN.  VL_TAB(R$) VL_ITEM(R$)");
        addBobina(QString(53, '-'));
        for (const QString& l : relatorio) addBobina(l);
    }
    tela_.EditTotal = FormatFloat(kMascara, total);
    notificar();
    return true;
}

// ---------------------------------------------------------------- item discount

void TFormPrincipal::MeuDescontoItem()
{
    if (MeuEstado() != EstadoVenda::Venda) return;
    int numero = 0;
    int fiscal = 0;
    Decimal vlven, vltotal, diferenca;
    {
        TFormDescItem f(*this);
        operatorPort().executar(f);
        numero = f.NumeroItem();
        fiscal = f.Fiscal;
        vlven = f.VlVen;
        vltotal = f.VlTotal;
        diferenca = f.Diferenca;
    }
    if (numero <= 0) return;
    Dataset& item = *DM.FDQueryItem;
    Dataset& cup = *DM.FDQueryCup;
    for (item.first(); !item.eof(); item.next())
        if (item.field("itemseq").toInt() == numero && item.field("itemcanchorario").isNull()) break;
    if (item.eof()) return;

    item.edit();
    if (fiscal > 0) item.setField("itemdescfiscalcod", fiscal);
    item.setField("itemvlven", vlven);
    item.setField("itemvltotal", vltotal);
    item.setField("itemdeschorario", QDateTime::currentDateTime());
    cup.edit();
    cup.setField("cuptotal", cup.field("cuptotal").toDecimal() - diferenca);
    try {
        // the line and the receipt total change together or not at all
        PostJunto({&item, &cup});
    } catch (const DbError& e) {
        qCWarning(lcSale, "desconto no item %d: %s", numero, qUtf8Printable(DescreverErro(e)));
        exibirErro(e.texto());
        return;
    }
    addBobina("Desconto no item: " + FormatFloat("000", Decimal(numero)) + LPad(FormatFloat(kMascara, -diferenca), 28));
    tela_.EditTotal = FormatFloat(kMascara, cup.field("cuptotal").toDecimal());
    notificar();
}

// ---------------------------------------------------------------- TFormDescItem

TFormDescItem::TFormDescItem(TFormPrincipal& frm) : frm_(frm) { FormShow(); }

void TFormDescItem::FormShow() { Selecionou = false; }

int TFormDescItem::NumeroItem() const { return Selecionou ? lerItem(EditItem) : 0; }

void TFormDescItem::limparItem()
{
    EditProduto.clear();
    EditQtde.clear();
    EditVlUnit.clear();
    EditVlTotal.clear();
}

void TFormDescItem::naoLocalizado()
{
    Mensagem(QStringLiteral("Item não localizado!"), tmInformacao);
    EditItem.clear();
    EditDesconto.clear();
    itemLido_.clear();
    limparItem();
    foco = Campo::Item;
}

void TFormDescItem::SairItem()
{
    const QString texto = EditItem.trimmed();
    if (texto == itemLido_) return;
    itemLido_ = texto;
    const int numero = lerItem(texto);
    if (texto.isEmpty() || numero <= 0) return;
    const Result r = sql_OpenQuery(frm_.DM.FDConnection1, kSqlItemDialogo,
                                   {frm_.DM.FDQueryCup->field("cupcod"), numero});
    if (r.rows() == 0) return naoLocalizado();
    EditProduto = r.value(0, "itemprodesreduzida").toString();
    EditQtde = FormatFloat(kMascara, r.value(0, "itemqt").toDecimal());
    EditVlUnit = FormatFloat(kMascara, r.value(0, "itemvlven").toDecimal());
    EditVlTotal = FormatFloat(kMascara, r.value(0, "itemvltotal").toDecimal());
    EditDesconto.clear();
}

void TFormDescItem::Enter()
{
    if (foco == Campo::Item) {
        SairItem();
        if (!EditItem.isEmpty()) foco = Campo::Desconto;
    } else {
        foco = Campo::Item;
    }
    selecionarDesconto = false;
}

bool TFormDescItem::Cancelar()
{
    if (Mensagem(QStringLiteral("Tem certeza que deseja desistir da operação?"), tmConfirmacao) != mrYes) return false;
    fechar(mrCancel);
    return true;
}

void TFormDescItem::AplicarDesconto(const QString& Tipo)
{
    selecionarDesconto = false;
    if (EditItem.trimmed().isEmpty()) {
        Mensagem(QStringLiteral("Informe o Item."), tmInformacao);
        foco = Campo::Item;
        return;
    }
    auto recusar = [this](const QString& texto) {
        Mensagem(texto, tmInformacao);
        foco = Campo::Desconto;
        selecionarDesconto = true;
    };
    const auto d = lerDesconto(EditDesconto);
    if (!d) return recusar(QStringLiteral("Informe o Desconto."));
    if (*d < Decimal()) return recusar(QStringLiteral("O desconto não pode ser negativo."));
    const int numero = lerItem(EditItem);
    const Result r = numero > 0 ? sql_OpenQuery(frm_.DM.FDConnection1, kSqlItemDesconto,
                                                {frm_.DM.FDQueryCup->field("cupcod"), numero})
                                : Result();
    if (r.rows() == 0) return naoLocalizado();
    const Decimal vltotal = r.value(0, "itemvltotal").toDecimal();
    const Decimal qt = r.value(0, "itemqt").toDecimal();
    const Decimal limite = r.value(0, "prodesc").toDecimal();

    if (Tipo == QLatin1String("V") && *d > vltotal)
        return recusar(QStringLiteral("O desconto não pode ser maior que o total do item (R$ ") +
                       FormatFloat(kMascara, vltotal) + ").");
    if (Tipo != QLatin1String("V") && *d > Decimal(100))
        return recusar(QStringLiteral("O desconto não pode passar de 100%."));

    Desconto = Decimal();
    VlTotal = vltotal;
    VlVen = r.value(0, "itemvlven").toDecimal();
    Diferenca = vltotal;
    // the amount taken off is money: rounded once, here, so the line, the
    // receipt's total and the documents read the same cents
    if (Tipo == QLatin1String("V")) {
        Desconto = PercentualSobre(*d, vltotal);
        VlTotal = vltotal - ArredondarMoeda(*d);
    } else {
        Desconto = *d;
        VlTotal = vltotal - vltotal.percentual(*d, 2, Arredondamento::MetadePar);
    }
    if (qt > Decimal()) VlVen = VlTotal / qt;
    Diferenca = vltotal - VlTotal;

    if (!(Desconto > Decimal())) return;
    if (!(Diferenca > Decimal())) return recusar(QStringLiteral("Informe o Desconto."));
    if (!ConfirmarDesconto(frm_, Desconto, limite)) return;
    TipoDesconto = Tipo;
    Fiscal = frm_.ctx.CodigoFiscalLogado;
    Selecionou = true;
    fechar(mrOk);
}

bool TFormDescItem::FormKeyDown(int key, Qt::KeyboardModifiers mods)
{
    if (mods & (Qt::ControlModifier | Qt::AltModifier)) return false;
    try {
        switch (key) {
        case Qt::Key_F5: AplicarDesconto(QStringLiteral("V")); return true;
        case Qt::Key_F6: AplicarDesconto(QStringLiteral("P")); return true;
        case Qt::Key_Escape: Cancelar(); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: Enter(); return true;
        default: return false;
        }
    } catch (const EAbort&) {
        // no supervisor: the discount is not given, the dialog stays
        qCDebug(lcSale, "desconto no item sem supervisor");
    } catch (const DbError& e) {
        qCWarning(lcSale, "desconto no item: %s", qUtf8Printable(DescreverErro(e)));
        frm_.exibirErro(e.texto());
    }
    return true;
}

// ---------------------------------------------------------------- TFormDescTotal

TFormDescTotal::TFormDescTotal(TFormPrincipal& frm) : frm_(frm) { FormShow(); }

void TFormDescTotal::FormShow() { Selecionou = false; }

bool TFormDescTotal::Cancelar()
{
    if (Mensagem(QStringLiteral("Tem certeza que deseja desistir da operação?"), tmConfirmacao) != mrYes) return false;
    fechar(mrCancel);
    return true;
}

void TFormDescTotal::AplicarDesconto(const QString& Tipo)
{
    selecionarDesconto = false;
    auto recusar = [this](const QString& texto) {
        Mensagem(texto, tmInformacao);
        selecionarDesconto = true;
    };
    const auto d = lerDesconto(EditDesconto);
    if (!d) return recusar(QStringLiteral("Informe o Desconto."));
    if (*d < Decimal()) return recusar(QStringLiteral("O desconto não pode ser negativo."));
    const Decimal antigo = frm_.DM.FDQueryCup->field("cuptotal").toDecimal();
    if (Tipo == QLatin1String("V") && *d > antigo)
        return recusar(QStringLiteral("O desconto não pode ser maior que o total da venda (R$ ") +
                       FormatFloat(kMascara, antigo) + ").");
    if (Tipo != QLatin1String("V") && *d > Decimal(100))
        return recusar(QStringLiteral("O desconto não pode passar de 100%."));

    Desconto = Decimal();
    Total = antigo;
    Diferenca = Total;
    if (Tipo == QLatin1String("V")) {
        Desconto = PercentualSobre(*d, antigo);
        Total = antigo - ArredondarMoeda(*d);
    } else {
        Desconto = *d;
        Total = antigo - antigo.percentual(*d, 2, Arredondamento::MetadePar);
    }
    Diferenca = antigo - Total;
    if (Desconto > Decimal() && !(Diferenca > Decimal())) return recusar(QStringLiteral("Informe o Desconto."));

    const Decimal limite =
        Desconto > Decimal() ? EncontraValor(frm_.DM.FDConnection1, QStringLiteral("select usudesc from usu where usucod=:0"),
                                             frm_.ctx.CodigoOperadLogado)
                                   .toDecimal()
                             : Decimal();
    if (!ConfirmarDesconto(frm_, Desconto, limite)) return;
    TipoDesconto = Tipo;
    Fiscal = frm_.ctx.CodigoFiscalLogado;
    Selecionou = true;
    fechar(mrOk);
}

bool TFormDescTotal::FormKeyDown(int key, Qt::KeyboardModifiers mods)
{
    if (mods & (Qt::ControlModifier | Qt::AltModifier)) return false;
    try {
        switch (key) {
        case Qt::Key_F5: AplicarDesconto(QStringLiteral("V")); return true;
        case Qt::Key_F6: AplicarDesconto(QStringLiteral("P")); return true;
        case Qt::Key_Escape: Cancelar(); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: return true;   // the only box: Enter stays on it
        default: return false;
        }
    } catch (const EAbort&) {
        qCDebug(lcSale, "desconto no total abandonado");
    } catch (const DbError& e) {
        qCWarning(lcSale, "desconto no total: %s", qUtf8Printable(DescreverErro(e)));
        frm_.exibirErro(e.texto());
    }
    return true;
}

ResultadoDescTotal DialogoDescontoTotal(TFormPrincipal& frm)
{
    TFormDescTotal f(frm);
    operatorPort().executar(f);
    return ResultadoDescTotal{f.Selecionou, f.Diferenca, f.Fiscal};
}
