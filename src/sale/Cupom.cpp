// The receipt from the first line to closing: reading the input line, the
// product lookups, opening, selling and cancelling lines, cancelling the
// receipt, asking for payment, closing and numbering.
#include <QDateTime>
#include "sale/Registro.h"

#include "payment/TFormPagamento.h"
#include "sale/TFormPrincipal.h"
#include "util/Formatos.h"
#include "util/Arredondar.h"
#include "util/FormInput.h"
#include "util/Texto.h"

namespace {
const QString kTraco48 = QString(48, '-');

// Quantity typed before "X": 1 when empty or not a number; the digits past
// the fourth decimal are cut (truncar) or rounded.
std::optional<Decimal> lerQuantidade(const QString& texto, bool truncar)
{
    if (texto.isEmpty()) return Decimal(1);
    QString t = texto;
    const int virgula = t.indexOf(',');
    if (truncar && virgula >= 0 && t.size() > virgula + 5) t.truncate(virgula + 5);
    auto v = LerNumero(t);
    if (!v) {
        // a number too large for a quantity column is not "not a number"
        bool ok = false;
        double d = QString(t).replace(',', '.').toDouble(&ok);
        if (ok && std::abs(d) >= 1e10) return std::nullopt;
        return Decimal(1);
    }
    return *v;
}

// Valid lines of a receipt, for the volume on the screen.
const char* kSqlVolume =
    "select count(distinct itemcod) from item where itemcanchorario is null and itemcupcod=$1";

// The line and the receipt total are written together (a crash or a refusal
// between the two would leave a total that misses a line), and the volume
// count rides in the same round trip, after them.
int postarComVolume(Dataset& item, Dataset& cup)
{
    std::vector<Comando> cmds;
    std::vector<Dataset*> quem;
    for (Dataset* d : {&item, &cup})
        if (auto cmd = d->prepararPost()) {
            cmds.push_back(std::move(*cmd));
            quem.push_back(d);
        }
    cmds.push_back({kSqlVolume, {cup.field("cupcod")}});
    try {
        const std::vector<Result> r = item.connection().pipeline(cmds);
        for (size_t i = 0; i < quem.size(); ++i) quem[i]->concluirPost(r[i]);
        return r.back().value(0, 0).toInt();
    } catch (...) {
        for (Dataset* d : quem) d->cancel();
        throw;
    }
}

bool quantidadeValida(Decimal q) { return q.abs() < Decimal(int64_t(10000000000)); }

QString textoAliquota(const Value& v) { return FormatFloat("0.####", v.toDecimal()); }

const char* kSqlProduto =
    "select procod, case when length(trim(procodbar)) >= 13 then procodbar end as procodbar, prodes, proemb, "
    "proun, provl, probalanca, promult, proembcod, protipoemb, prodesreduzida, proncm, tribcfopcod, tribcsosncod, "
    "tribicms, tribcst, tribpercredbcicms, procstpiscofinscod, trib_ben_cbenef, procest "
    "from pro left join trib on protribcod=tribcod where prosta = 'A' and ";
}  // namespace

ProdutoArray TFormPrincipal::BuscarProdutoCodBar(const QString& codbar)
{
    return EncontraValor(DM.FDConnection1, QString(kSqlProduto) + "procodbar=:0 limit 1", codbar);
}

ProdutoArray TFormPrincipal::BuscarProdutoCod(int procod)
{
    return EncontraValor(DM.FDConnection1, QString(kSqlProduto) + "procod=:0 limit 1", procod);
}

ProdutoArray TFormPrincipal::BuscarProdutoCodEmb(int procod, int embcod)
{
    return EncontraValor(DM.FDConnection1, QString(kSqlProduto) + "procod=:0 and proembcod =:1 limit 1",
                         {procod, embcod});
}

void TFormPrincipal::AbrirCupom(int cupcod) { DM.AbrirCupom(cupcod); }

void TFormPrincipal::MeuNaoLocalizouProduto(const QString& ProdOuTrib)
{
    tela_.MemoPainel = ProdOuTrib == "T" ? "TRIBUTAÇÃO NÃO CADASTRADA" : "PRODUTO NÃO LOCALIZADO";
    tela_.EditQtde.clear();
    tela_.EditVlUnit.clear();
    tela_.EditSubTotal.clear();
    tela_.EditMens.clear();
    notificar();
}

void TFormPrincipal::MeuCarregarProduto(const QString& Descricao, Decimal QtVen, Decimal VlUnit, Decimal VlTotal)
{
    tela_.MemoPainel = Descricao;
    tela_.EditQtde = FormatFloat("#,##0.000", QtVen.truncate(4));
    tela_.EditVlUnit = FormatFloat("#,##0.00", VlUnit.truncate(2));
    tela_.EditSubTotal = FormatFloat("#,##0.00", VlTotal.truncate(2));
    tela_.EditMens.clear();
    notificar();
}

LinhaEntrada LerLinhaEntrada(const QString& texto)
{
    const QString linha = RetirarPonto(texto.trimmed());
    const int x = linha.indexOf('X', 0, Qt::CaseInsensitive);
    if (x < 0) return {linha, QString()};
    return {linha.mid(x + 1).trimmed(), linha.left(x).trimmed()};
}

void TFormPrincipal::MeuEnter(int embcod)
{
    if (tela_.EditMens.trimmed().isEmpty()) return;
    const auto [codigo, qtTexto] = LerLinhaEntrada(tela_.EditMens);

    auto quantidadeInvalida = [this] {
        tela_.MemoPainel = "QUANTIDADE INVÁLIDA";
        tela_.EditMens.clear();
        notificar();
    };

    if (codigo.size() > 6 && !codigo.startsWith('2')) {
        // barcode
        ProdutoArray p = BuscarProdutoCodBar(codigo);
        if (p[0].toInt() <= 0) return MeuNaoLocalizouProduto("P");
        if (p[12].toInt() == 0) return MeuNaoLocalizouProduto("T");
        auto qt = lerQuantidade(qtTexto, true);
        // a line of no quantity could never be put on a fiscal document
        if (!qt || !quantidadeValida(*qt) || !(*qt > Decimal())) return quantidadeInvalida();
        const Decimal preco = p[5].toDecimal();
        const Decimal total = ValorLinha(*qt, preco);
        MeuCarregarProduto(p[2].toString(), *qt, preco, total);
        MeuVenderItem(p, *qt, preco, total, false);
        return;
    }
    if (codigo.size() > 6) {
        // price-embedded scale label: 2 CCCC xx TTTTT d
        bool ok = false;
        const int procod = codigo.mid(1, 4).toInt(&ok);
        ProdutoArray p = BuscarProdutoCod(ok ? procod : 0);
        if (p[0].toInt() <= 0) return MeuNaoLocalizouProduto("P");
        if (p[12].toInt() == 0) return MeuNaoLocalizouProduto("T");
        const QString precoTxt = codigo.mid(7, 5);
        bool digitos = precoTxt.size() == 5;
        for (QChar c : precoTxt) digitos = digitos && c >= '0' && c <= '9';
        const Decimal total = digitos ? Decimal::deUnidades(precoTxt.toInt(), 2) : Decimal();
        const Decimal preco = p[5].toDecimal();
        // a label for a product without a price sells nothing by weight
        const Decimal qt = preco.isZero() ? Decimal() : (total / preco);
        if (!(qt > Decimal())) return quantidadeInvalida();
        std::vector<Value> v = p.values();
        v[1] = Value(codigo);
        p = ProdutoArray(v);
        MeuCarregarProduto(p[2].toString(), qt, preco, total);
        MeuVenderItem(p, qt, preco, total, true);
        return;
    }

    // product code
    bool ok = false;
    const int procod = codigo.toInt(&ok);
    ProdutoArray p = embcod <= 0 ? BuscarProdutoCod(ok ? procod : 0) : BuscarProdutoCodEmb(ok ? procod : 0, embcod);
    if (p[0].toInt() <= 0) return MeuNaoLocalizouProduto("P");
    if (p[12].toInt() == 0) return MeuNaoLocalizouProduto("T");
    auto qtLida = lerQuantidade(qtTexto, false);
    if (!qtLida) return quantidadeInvalida();
    Decimal qt = *qtLida;
    const Decimal preco = p[5].toDecimal();
    if (p[6].toString() == "S" &&
        EncontraValor(DM.FDConnection1, "select pdvusabalanca from pdv where pdvcod=:0", ctx.CodigoPDVLogado)
                .toString() == "S") {
        tela_.EditQtde.clear();
        tela_.EditSubTotal.clear();
        notificar();
        auto lerBalanca = [this] { return DM.ACBrBAL1.Ativo() ? DM.ACBrBAL1.LePeso(3000) : Decimal(); };
        qt = lerBalanca();
        while (!(qt > Decimal())) {
            if (Mensagem("Balança sem comunicação. Tentar novamente?", tmConfirmacao) == mrNo) {
                TFormInput in;
                in.Acao = "PESO_QTDE";
                in.Titulo = "Informe o peso:";
                qt = in.executar() ? LerNumeroDef(RetirarPonto(in.EditInput.trimmed())) : Decimal();
            } else {
                qt = lerBalanca();
            }
        }
        tela_.EditQtde = FormatFloat("#,##0.000", qt);
        tela_.EditSubTotal = FormatFloat("#,##0.00", ValorLinha(qt, preco));
        std::vector<Value> v = p.values();
        v[1] = Value(codigo);
        p = ProdutoArray(v);
    }
    if (!quantidadeValida(qt) || !(qt > Decimal())) return quantidadeInvalida();
    const Decimal total = ValorLinha(qt, preco);
    MeuCarregarProduto(p[2].toString(), qt, preco, total);
    MeuVenderItem(p, qt, preco, total, false);
}

void TFormPrincipal::MeuAbrirCupom()
{
    if (MeuEstado() != EstadoVenda::Livre) return;
    // a sale outside a cash session would be money in no closing
    if (!MeuCaixaEstaAberto()) {
        qCInfo(lcSale, "venda recusada: caixa fechado");
        mostrarCaixaFechado();
        throw EAbort{};
    }
    try {
        tela_.lbTotalVisivel = true;
        notificar();
        DM.AbrirPDV();
        if (ctx.UsaTef && !DM.ACBrTEFD1.Inicializado()) {
            addPainel("ERRO AO ABRIR CUPOM, TEF NAO ENCONTRADO");
            if (!DM.erroTEF.isEmpty()) addPainel(DM.erroTEF);
            throw EAbort{};
        }
        int vendedor = 0;
        if (DM.FDQueryPDV->field("pdvusarca").toString() == "S") {
            TFormInput in;
            in.Acao = "VENDEDOR";
            in.Titulo = "Informe o Código do Vendedor:";
            if (in.executar()) vendedor = in.EditInput.trimmed().toInt();
        }
        if (DM.FDQueryPDV->field("pdvusaclientecart").toString() == "S" &&
            Mensagem("Informar dados do consumidor?", tmConfirmacao) == mrYes)
            MeuBuscarCliente();
        ctx.NotaLegal = "N";
        if (Mensagem("Nota legal?", tmConfirmacao) == mrYes) inserirCPF();

        const Variante emp = EncontraValor(DM.FDConnection1,
                                           "select empcnpj, empdes, emprua, empbai, empfone from emp limit 1", "");
        tela_.limparBobina();
        addBobina(kTraco48);
        addBobina("CNPJ: " + emp[0].toString() + " " + emp[1].toString());
        addBobina(emp[2].toString() + " " + emp[3].toString());
        addBobina("fone: " + emp[4].toString());
        addBobina(kTraco48);

        Dataset& cup = *DM.FDQueryCup;
        if (!cup.active()) DM.AbrirCupom(0);
        const QDateTime agora = QDateTime::currentDateTime();
        cup.append();
        cup.setField("cuplojacod", ctx.CodigoLojaLogada);
        cup.setField("cuppdvcod", ctx.CodigoPDVLogado);
        cup.setField("cupsta", "ABERTO");
        cup.setField("cupsefazsituacao", "NAO ENVIADO");
        cup.setField("cupopnfcod", tela_.CBOp ? ctx.CodigoOpnfNF : ctx.CodigoOpnfDoc);
        cup.setField("cupoperadcod", ctx.CodigoOperadLogado);
        cup.setField("cupinihorario", agora);
        copiarCliente(cup);
        cup.setField("cupnotalegal", ctx.NotaLegal);
        cup.setField("cupvendcod", vendedor);
        cup.setField("cuptotal", Decimal());
        cup.post();
        qCInfo(lcSale, "cupom %d aberto: %s, situação fiscal NAO ENVIADO", cup.field("cupcod").toInt(),
               tela_.CBOp ? "fiscal" : "não fiscal");
        // the dataset now stands for this receipt (a refresh must find it)
        cup.setSql("select * from cupom where cupcod=" + cup.field("cupcod").toString());
        DM.AbrirItens();

        addBobinaCliente();
        addBobina("             DATA/HORARIO " + agora.toString("dd/MM/yyyy HH:mm"), true);
        addBobina("             CONTROLE N " + cup.field("cupcod").toString(), true);
        addBobina("ITEM CÓD  DESCRIÇÃO  QTD.UN.VL_UNIT(R$) ST VL_ITEM(R$)", true);
        addBobina(kTraco48);
        AtualizarMeuEstado(EstadoVenda::Venda);
    } catch (const EAbort&) {
        throw;
    } catch (...) {
        addPainel("ERRO AO ABRIR CUPOM");
        throw;
    }
}

void TFormPrincipal::MeuVenderItem(ProdutoArray a, Decimal QtVen, Decimal VlUnit, Decimal VlTotal,
                                   bool EtiquetaBalanca)
{
    MeuAbrirCupom();
    Dataset& cup = *DM.FDQueryCup;
    Dataset& item = *DM.FDQueryItem;
    if (cup.field("cupcod").toInt() == 0) throw DbError("Nenhum cupom aberto para vender o item.");

    // the line's value is rounded here, once: the total, the tape, the
    // payment and the documents read it as stored
    const Decimal qt = QtVen.truncate(4), vlven = VlUnit.truncate(4), total = ArredondarMoeda(VlTotal);
    const Decimal aliq = a[14].toDecimal(), reducao = a[16].toDecimal();
    Decimal base;
    if (reducao > Decimal()) base = total.percentual(reducao, 4, Arredondamento::Truncar);
    else if (aliq > Decimal()) base = total;
    const Decimal vlicms = base.percentual(aliq, 4, Arredondamento::Truncar);

    QString desc = a[2].toString(), descRed = a[10].toString();
    Decimal qtFita = qt, vlFita = vlven;
    QString unFita = a[4].toString();
    if (EtiquetaBalanca) {
        const QString sufixo = " " + FormatFloat("#,##0.000", qt) + a[4].toString() + " x " + FormatFloat("#,##0.00", vlven);
        desc += sufixo;
        descRed += sufixo;
        qtFita = Decimal(1);
        unFita = "UN";
        vlFita = total;
    }

    item.append();
    item.setField("itemcodbar", a[1].toString());
    item.setField("itemprocod", a[0]);
    item.setField("itemproemb", a[3]);
    item.setField("itemproun", a[4]);
    item.setField("itempromult", a[7]);
    item.setField("itemproembcod", a[8]);
    item.setField("itemtipoemb", a[9]);
    item.setField("itemqt", qt);
    item.setField("itemvltab", vlven);
    item.setField("itemvlven", vlven);
    item.setField("itemvltotal", total);
    item.setField("itemncm", a[11]);
    item.setField("itemtribcfopcod", a[12]);
    item.setField("itemtribcsosncod", a[13]);
    item.setField("itemtribaliqicms", aliq);
    item.setField("itemtribpercredbcicms", reducao);
    item.setField("itemtribcst", a[15]);
    item.setField("itemtribcstpiscofinscod", a[17]);
    item.setField("item_ben_cbenef", a[18]);
    item.setField("itemcest", a[19]);
    item.setField("itemtribbcicms", base);
    item.setField("itemtribvlicms", vlicms);
    item.setField("itemtribvloutros", Decimal());
    item.setField("itemtribvlpis", Decimal());
    item.setField("itemtribvlcofins", Decimal());
    if (a[17].toString() == "01") {
        const Decimal pis = DM.FDQueryEmp->field("empaliqpis").toDecimal();
        const Decimal cofins = DM.FDQueryEmp->field("empaliqcofins").toDecimal();
        item.setField("itemtribaliqpis", pis);
        item.setField("itemtribvlpis", base.percentual(pis, 2, Arredondamento::Truncar));
        item.setField("itemtribaliqcofins", cofins);
        item.setField("itemtribvlcofins", base.percentual(cofins, 2, Arredondamento::Truncar));
    }
    item.setField("itemprodes", desc.left(120));
    item.setField("itemprodesreduzida", descRed.left(30));
    cup.edit();
    const Decimal novoTotal = cup.field("cuptotal").toDecimal() + total;
    cup.setField("cuptotal", novoTotal);
    const int volume = postarComVolume(item, cup);
    tela_.EditTotal = FormatFloat("#,##0.00", novoTotal);

    bool ok = false;
    const qint64 codbar = a[1].toString().toLongLong(&ok);
    addBobina(FormatFloat("0000", Decimal(item.recordCount())) + " " +
              FormatFloat("0000000000000", Decimal(int64_t(ok ? codbar : 0))) + " " + desc);
    addBobina(RPad(FormatFloat("#,##0.0000", qtFita) + unFita + " X " + FormatFloat("#,##0.00", vlFita), 18) +
              LPad(textoAliquota(aliq), 8) + LPad(FormatFloat("#,##0.00", total) + "g", 18));
    tela_.EditVolume = FormatFloat("#,##0", Decimal(volume));
    tela_.EditMens.clear();
    notificar();
}

void TFormPrincipal::MeuCancelarItem()
{
    if (MeuEstado() != EstadoVenda::Venda) return;
    MeuEfetuarLoginFiscal();
    TFormInput in;
    in.Acao = "CANCELAR_ITEM";
    in.Titulo = "Item:";
    const int numero = in.executar() ? RetirarPonto(in.EditInput.trimmed()).toInt() : 0;
    try {
        if (numero <= 0) return;
        Dataset& item = *DM.FDQueryItem;
        for (item.first(); !item.eof(); item.next())
            if (item.field("itemseq").toInt() == numero) break;
        if (item.eof() || item.field("itemcancfiscalcod").toInt() != 0 || !item.field("itemcanchorario").isNull())
            return;
        // what the line added to the total, exactly
        const Decimal valor = item.field("itemvltotal").toDecimal();
        Dataset& cup = *DM.FDQueryCup;
        item.edit();
        item.setField("itemcanchorario", QDateTime::currentDateTime());
        item.setField("itemcancfiscalcod", ctx.CodigoFiscalLogado);
        cup.edit();
        cup.setField("cuptotal", cup.field("cuptotal").toDecimal() - valor);
        int volume = 0;
        try {
            volume = postarComVolume(item, cup);
        } catch (const DbError& e) {
            qCWarning(lcSale, "cancelamento do item %d: %s", numero, qUtf8Printable(DescreverErro(e)));
            exibirErro(e.texto());
            return;
        }
        addBobina("Cancelamento de item: " + FormatFloat("000", Decimal(numero)) +
                  LPad(FormatFloat("#,##0.00", -valor), 19));
        tela_.EditVolume = FormatFloat("#,##0", Decimal(volume));
        tela_.EditTotal = FormatFloat("#,##0.00", cup.field("cuptotal").toDecimal());
        notificar();
    } catch (const std::exception& e) {
        qCWarning(lcSale, "cancelamento do item %d: %s", numero, qUtf8Printable(DescreverErro(e)));
        Mensagem("Cancelamento não efetuado. Item não localizado ou já excluído anteriormente.", tmInformacao);
    }
}

void TFormPrincipal::MeuCancelarCupom()
{
    const std::optional<EstadoVenda> estado = MeuEstado();
    Dataset& cup = *DM.FDQueryCup;
    if (estado != EstadoVenda::Venda && estado != EstadoVenda::Pagamento) {
        const int ultimo = EncontraValor(DM.FDConnection1, "select cupcod from cupom order by cupinihorario desc limit 1",
                                         "").toInt();
        DM.AbrirCupom(ultimo);
        const QString total = FormatFloat("#,##0.00", cup.field("cuptotal").toDecimal());
        if (!cup.field("cupcanchorario").isNull()) {
            Mensagem("Último cupom de R$ " + total + " já cancelado.", tmInformacao);
            return;
        }
        if (!cup.field("cupprochorario").isNull()) {
            Mensagem("Cupom já processado, favor utilizar a rotina NFce!", tmInformacao);
            return;
        }
        if (!cup.field("cupfimhorario").isNull()) {
            Mensagem("Cupom já finalizado, favor utilizar a tecla F8 para realizar o cancelamento.", tmInformacao);
            return;
        }
        if (ultimo == 0) return;  // nothing was ever sold here
        if (Mensagem("Tem certeza que deseja cancelar o cupom de valor R$ " + total + "?", tmConfirmacao) != mrYes)
            return;
    }
    bool autorizado = true;
    try {
        MeuEfetuarLoginFiscal();
    } catch (const EAbort&) {
        qCDebug(lcSale, "cancelamento do cupom sem supervisor");
        autorizado = false;
    }
    if (autorizado) {
        bool cancelado = false;
        try {
            cup.edit();
            cup.setField("cupsta", "CANCELADO");
            cup.setField("cupcanchorario", QDateTime::currentDateTime());
            cup.setField("cupcancfiscalcod", ctx.CodigoFiscalLogado);
            // The receipt and the sale state change together: a stop or a
            // refusal between them would bring the cancelled receipt back as
            // the sale in progress, and it could be paid and closed.
            AtualizarMeuEstado(EstadoVenda::Livre, &cup);
            cancelado = true;
            qCInfo(lcSale, "cupom %d: ABERTO -> CANCELADO (supervisor %d)", cup.field("cupcod").toInt(),
                   ctx.CodigoFiscalLogado);
            PosPrinter& imp = DM.ACBrPosPrinter1;
            if (!imp.Ativo()) {
                imp.Porta = "RAW:" + EncontraValor(DM.FDConnection1, "select pdvimpressoranfce from pdv", "").toString();
                imp.Ativar();
            }
            const QDateTime agora = QDateTime::currentDateTime();
            imp.Buffer = QStringList{"</linha_simples>",
                                     "",
                                     "* COMPROVANTE DE CANCELAMENTO",
                                     "",
                                     "</linha_simples>",
                                     "",
                                     "PDV: " + ctx.NumeroPDVLogado,
                                     "Data: " + agora.toString("dd/MM/yyyy HH:mm"),
                                     "Usuario: " + QString::number(ctx.CodigoFiscalLogado),
                                     "Controle: " + cup.field("cupcod").toString(),
                                     "Valor: R$ " + FormatFloat("##0.00", cup.field("cuptotal").toDecimal()),
                                     "",
                                     "</linha_simples>",
                                     "",
                                     "</corte_total>"};
            imp.CortaPapel = true;
            imp.Imprimir(1);
            DM.FecharCupom();
        } catch (const std::exception& e) {
            qCWarning(lcSale, "cancelamento do cupom: %s", qUtf8Printable(DescreverErro(e)));
            Mensagem(QString::fromUtf8(e.what()), tmInformacao);
            DM.FecharCupom();
        }
        // the receipt's payments are cancelled with it
        if (cancelado) cartao_.EncerrarCartoes(true);
    }
    MeuColocarCaixaLivre();
}

void TFormPrincipal::MeuInformarPagamento()
{
    Dataset& cup = *DM.FDQueryCup;
    if (!cup.active() || !(cup.field("cuptotal").toDecimal() > Decimal())) throw EAbort{};
    if (!ValidaDescQtde()) throw EAbort{};
    const std::optional<EstadoVenda> estado = MeuEstado();
    if (estado != EstadoVenda::Venda && estado != EstadoVenda::Pagamento) return;
    if (cup.field("cupsta").toString() == "FECHADO") {
        // closed before an interruption: nothing is left to pay, only what
        // followed the closing
        MeuFecharCupom();
        return;
    }
    AtualizarMeuEstado(EstadoVenda::Pagamento);
    {
        TFormPagamento f(*this, ctx, DM, passosPagamento());
        operatorPort().executar(f);
    }
    if (!DM.FDQueryCup->active()) return;
    // compared at two decimals as the "###0.00" text gives them
    const Decimal pago = TFormPagamento::round2(DM.FDQueryCup->field("cuppago").toDecimal());
    const Decimal total = TFormPagamento::round2(DM.FDQueryCup->field("cuptotal").toDecimal());
    if (pago >= total && DM.FDQueryCup->field("cupcod").toInt() > 0) MeuFecharCupom();
}

std::pair<int, int> TFormPrincipal::MeuRetornarNumCupom(int opnf)
{
    const QString sta = EncontraValor(DM.FDConnection1, "select opnfcod,opnfdes,opnfsta from opnf where opnfcod=:0",
                                      opnf)[2].toString();
    // the number is drawn and the counter raised in one statement, so a
    // crash between the two can never hand the same number out twice
    Variante v;
    if (sta == "G")
        v = EncontraValor(DM.FDConnection1,
                          "update pdv set pdvseqdoc=coalesce(pdvseqdoc,0)+1 returning pdvseqdoc, pdvseriedoc", "");
    else if (sta == "GC")
        v = EncontraValor(DM.FDConnection1,
                          "update pdv set pdvseqnf=coalesce(pdvseqnf,0)+1 returning pdvseqnf, pdvserienf", "");
    else
        return {0, 0};
    return {v[0].toInt(), v[1].toInt()};
}

void TFormPrincipal::MeuFecharCupom()
{
    Dataset& cup = *DM.FDQueryCup;
    const int cupcod = cup.field("cupcod").toInt();
    // A receipt found closed (a crash after its closing committed) keeps
    // its number: only what followed the closing is done again.
    const bool jaFechado = cup.field("cupsta").toString() == "FECHADO";
    if (!jaFechado) {
        // the discount spread, the number and the closing are one
        // transaction: a crash or a refusal leaves no gap in the numbering
        Connection& c = DM.FDConnection1;
        try {
            Transaction t(c);
            ExecutaQuery(c, "select * from f_ratear_desconto(:0)", cupcod);
            const auto [numero, serie] = MeuRetornarNumCupom(cup.field("cupopnfcod").toInt());
            cup.edit();
            cup.setField("cupsta", "FECHADO");
            cup.setField("cupfimhorario", QDateTime::currentDateTime());
            cup.setField("cupnum", numero);
            cup.setField("cupserie", serie);
            cup.post();
            t.commit();
            qCInfo(lcSale, "cupom %d: ABERTO -> FECHADO, número %d série %d", cupcod, numero, serie);
        } catch (...) {
            cup.cancel();
            try {
                cup.refresh();
            } catch (const DbError& e) {
                qCWarning(lcSale, "cupom %d: %s", cupcod, qUtf8Printable(DescreverErro(e)));
            }
            throw;
        }
    }
    DM.AbrirItens();
    // a fiscal receipt whose document was already issued is not issued again
    const bool emitir = !jaFechado || cup.field("cupsefazsituacao").toString() == "NAO ENVIADO";
    const bool fiscal = jaFechado ? cup.field("cupopnfcod").toInt() == ctx.CodigoOpnfNF : tela_.CBOp;

    std::exception_ptr erro;
    try {
        const Ocupado o(*this, fiscal ? (ctx.UsaSat ? "SAT e impressão do documento fiscal" : "SEFAZ e impressão do documento fiscal")
                                      : "impressão do documento");
        if (!emitir) {
            setEditMens("Documento já emitido");
        } else if (fiscal) {
            if (!ctx.UsaSat) {
                setEditMens("Imprimindo DOCe");
                MeuImprimirNFCe(cupcod, true);
                setEditMens("DOCe impresso");
            } else {
                setEditMens("Imprimindo DOCe");
                // a coupon the device did not issue was shown and recorded: no "printed" then
                setEditMens(MeuImprimirSAT(cupcod, true) ? "DOCe impresso" : "DOCe não emitido");
            }
        } else if (EncontraValor(DM.FDConnection1, "select pdvimprimeped from pdv", "").toString() == "S") {
            setEditMens("Imprimindo DOC");
            MeuImprimirPV(cupcod);
            setEditMens("DOC impresso");
        }
    } catch (...) {
        erro = std::current_exception();
    }
    cartao_.FinalizarCartoesDoCupom(cupcod);
    tela_.LabelCupom.clear();
    MeuAbrirGaveta();
    AtualizarMeuEstado(EstadoVenda::Livre);
    if (erro) std::rethrow_exception(erro);

    // the terminal's setting as the configuration applied it: off in training
    if (ctx.UsaSincronismo && !ctx.UsaSat && Exportar) {
        try {
            Exportar();
        } catch (...) {
            qCWarning(lcSale, "exportação dos cupons: %s", qUtf8Printable(DescreverErroAtual()));
            setEditMens("Erro ao exportar cupons.");
            setEditMens("F1 p/ próximo cliente");
            AtualizarMeuEstado(EstadoVenda::Livre);
        }
    }
}

void TFormPrincipal::MeuImprimirPV(int cupom)
{
    Q_UNUSED(cupom);
    PosPrinter& imp = DM.ACBrPosPrinter1;
    const QString porta = EncontraValor(DM.FDConnection1, "select pdvimpressoranfce from pdv", "").toString();
    if (!imp.Ativo()) {
        imp.Porta = "RAW:" + porta;
        imp.Ativar();
    }
    QStringList linhas{"</ae>"};
    for (const LinhaBobina& l : tela_.MemoBobina) linhas << l.texto;
    linhas << "</linha_dupla>" << "</corte_total>";
    imp.Buffer = linhas;
    imp.CortaPapel = true;
    imp.Imprimir(1);
}

void TFormPrincipal::inserirCPF()
{
    ctx.NotaLegal = "S";
    if (ctx.Clicod != 0) return;
    if (ctx.UsaTef) {
        // the customer types it on the PIN pad
        setPainel("DIGITE O CPF NO PINPAD.");
        ctx.CliCPF.clear();
        try {
            ctx.CliCPF = DM.ACBrTEFD1.CDP("F");
        } catch (const ErroTEF& e) {
            qCWarning(lcSale, "CPF no PIN pad: %s", qUtf8Printable(DescreverErro(e)));
            exibirErro(e.texto());
        }
        if (ctx.CliCPF.isEmpty()) ctx.NotaLegal = "N";
    } else {
        TFormInput in;
        in.Acao = "CPF";
        in.Titulo = "Informe o CNPJ/CPF para Nota Legal:";
        if (in.executar()) ctx.CliCPF = in.EditInput;
        else ctx.NotaLegal = "N";
    }
    Dataset& cup = *DM.FDQueryCup;
    if (!cup.active() || cup.isEmpty() || cup.field("cupcod").toInt() == 0) return;
    cup.edit();
    cup.setField("cupclicnpjcpf", ctx.CliCPF);
    cup.post();
    AtualizarMeuEstado(EstadoVenda::Venda);
    addBobina(kTraco48);
    addBobina("CNPJ/CPF CONSUMIDOR: " + ctx.CliCPF);
    addBobina(kTraco48);
}
