#include "payment/TFormPagamento.h"
#include "payment/Registro.h"

#include <QDateTime>
#include <QRegularExpression>
#include <map>

#include "core/Contexto.h"
#include "core/TDM.h"
#include "db/Query.h"
#include "util/Arredondar.h"
#include "util/FormInput.h"
#include "util/Formatos.h"
#include "util/Texto.h"

namespace {

const QString kMascara = QStringLiteral("#,##0.00");
const QString kMoldura = QStringLiteral("*----------------------------------------------*");

QString valor35(Decimal v) { return LPad(FormatFloat(kMascara, v), 35); }

void irPara(Dataset& d, int linha)
{
    d.first();
    for (int i = 0; i < linha && !d.eof(); ++i) d.next();
}

QString centralizar(const QString& texto, int largura)
{
    if (texto.size() >= largura) return texto;
    const int esquerda = int(largura - texto.size()) / 2;
    return RPad(QString(esquerda, QLatin1Char(' ')) + texto, largura);
}

}  // namespace

TFormPagamento::TFormPagamento(PortaVenda& v, Contexto& c, TDM& dm, PassosPagamento p)
    : venda(v), ctx(c), DM(dm), passos(std::move(p))
{
    FormShow();
}

TFormPagamento::~TFormPagamento() = default;

Dataset& TFormPagamento::cup() { return *DM.FDQueryCup; }

void TFormPagamento::notificar()
{
    if (observer) observer();
}

// ---------------------------------------------------------------- rules

Decimal TFormPagamento::round2(Decimal v) { return v.arredondar(2, Arredondamento::MetadeLongeDoZero); }

Decimal TFormPagamento::LerValor(const QString& texto) { return LerNumeroDef(RetirarPonto(texto)); }

// the amount tendered is money: rounded once, as it is stored
Decimal TFormPagamento::valorDigitado() const { return ArredondarMoeda(LerValor(EditRestante)); }

Decimal TFormPagamento::NumeroSemMascara(const QString& Valor)
{
    QString resto;
    for (QChar c : Valor)
        if (c.isDigit() && c.unicode() < 128) resto += c;
        else if (c == QLatin1Char(',') || c == QLatin1Char('-')) resto += c;
    return LerNumeroDef(resto);
}

QStringList TFormPagamento::ElementosCondicao(const QString& condicao)
{
    static const QRegularExpression separador(QStringLiteral("[;\\s]+"));
    return condicao.split(separador, Qt::SkipEmptyParts);
}

Decimal TFormPagamento::RetornarValorParcela(Decimal Total, int NumParcela, int Parcela)
{
    const int n = NumParcela == 0 ? 1 : NumParcela;
    if (Parcela > n) return Decimal();
    const Decimal r = round2(Total / Decimal(n));
    if (Parcela < n) return r;
    return round2(r + (Total - Decimal(n) * r));
}

QDate TFormPagamento::RetornarDataParcela(const QString& Condicao, int Parcela)
{
    const QStringList e = ElementosCondicao(Condicao);
    int dias = 0;
    if (Parcela >= 1 && Parcela <= e.size()) {
        bool ok = false;
        dias = e.at(Parcela - 1).toInt(&ok);
        if (!ok) dias = 0;
    }
    return QDateTime::currentDateTime().addSecs(qint64(dias) * 24 * 3600).date();
}

bool TFormPagamento::Habilitada(const QString& fintipo, const QString& findes)
{
    static const QStringList tipos{"DH", "CH", "POS", "TKPOS", "CONV", "TEF", "PIX"};
    return tipos.contains(fintipo) || findes == QLatin1String("VALE") || findes == QLatin1String("OUTROS CREDITOS");
}

// ---------------------------------------------------------------- opening

void TFormPagamento::FormShow()
{
    Connection& c = DM.FDConnection1;
    const Decimal total = ArredondarDec(cup().field("cuptotal").toDecimal(), 2, Arredondamento::MetadePar);
    const Decimal pago = ArredondarDec(cup().field("cuppago").toDecimal(), 2, Arredondamento::MetadePar);
    EditDesconto = FormatFloat(kMascara, Decimal());
    mostrarValores(total, total - pago, pago);

    usaTEF_ = passos.cartao && passos.cartao->MeuUsaTEF();

    FDQueryFin = std::make_unique<Dataset>(c, QStringLiteral("fin"), QStringList{QStringLiteral("fincod")},
                                           QStringLiteral("select fincod,findes,fintipo,finvinc,finindice,fintecla\n"
                                                          "from fin\n"
                                                          "order by finindice"));
    FDQueryFin->open();
    carregarCobrancas();

    // Every payment of the receipt, cancelled ones too: pagseq goes on from
    // them after a recovery or an earlier give-up, and a give-up cancels the
    // valid ones whichever opening made them.
    FDQueryPag = std::make_unique<Dataset>(c, QStringLiteral("pag"), QStringList{QStringLiteral("pagcod")},
                                           QStringLiteral("select *\nfrom pag\nwhere pagcupcod=:0\n"
                                                          "order by pagseq, pagcod"));
    FDQueryPag->onNewRecord = [&c](Dataset& d) {
        d.setField(QStringLiteral("pagcod"), EncontraValor(c, QStringLiteral("select nextval('pag_pagcod_seq')"), "")[0]);
    };
    FDQueryPag->open(cup().field("cupcod"));
    FDQueryPag->last();

    FDQueryParc = std::make_unique<Dataset>(c, QStringLiteral("parc"), QStringList{QStringLiteral("parccod")},
                                            QStringLiteral("select *\nfrom parc\nwhere parcpagcod=:0\n"
                                                           "order by parcseq, parccod"));
    FDQueryParc->onNewRecord = [&c](Dataset& d) {
        d.setField(QStringLiteral("parccod"),
                   EncontraValor(c, QStringLiteral("select nextval('parc_parccod_seq')"), "")[0]);
    };
    abrirParcelas();

    LabelTestePayGoVisivel = passos.cartao && passos.cartao->emTeste();
    notificar();
    RetomarCobrancasPix();
}

void TFormPagamento::mostrarValores(Decimal bruto, Decimal restante, Decimal pago)
{
    EditTotal = FormatFloat(kMascara, bruto);
    EditRestante = FormatFloat(kMascara, restante);
    EditPago = FormatFloat(kMascara, pago);
    ++selecionarRestante;
}

void TFormPagamento::carregarCobrancas()
{
    Cobrancas.clear();
    CobAtual = 0;
    const Result r = sql_OpenQuery(DM.FDConnection1,
                                   QStringLiteral("select cobfincod,cobcod,cobdes,plpgcod,plpgdes,plpgcondicao\n"
                                                  "from cred\n"
                                                  "join cob on cob.cobcod = cred.credcobcod\n"
                                                  "join plpg on plpg.plpgcod = cred.credplpgcod\n"
                                                  "where cobfincod = :0\n"
                                                  "order by cobfincod, cobdes, plpgcod"),
                                   FDQueryFin->field(QStringLiteral("fincod")).toInt());
    for (int i = 0; i < r.rows(); ++i) {
        OpcaoCobranca o;
        o.cobfincod = r.value(i, "cobfincod").toInt();
        o.cobcod = r.value(i, "cobcod").toInt();
        o.cobdes = r.value(i, "cobdes").toString();
        o.plpgcod = r.value(i, "plpgcod").toInt();
        o.plpgdes = r.value(i, "plpgdes").toString();
        o.plpgcondicao = r.value(i, "plpgcondicao").toString();
        const QStringList e = ElementosCondicao(o.plpgcondicao);
        o.numparc = int(e.size());
        bool ok = false;
        const int dias = o.numparc == 1 ? e.first().toInt(&ok) : 0;
        if (o.numparc > 1)
            o.coddes = o.cobdes + " - " + QString::number(o.numparc) + " PARC" + "(" + o.plpgdes + ")";
        else if (o.numparc == 1 && ok && dias > 0)
            o.coddes = o.cobdes + " - " + o.plpgdes;
        else
            o.coddes = o.cobdes;
        Cobrancas.push_back(o);
    }
}

void TFormPagamento::abrirParcelas()
{
    FDQueryParc->open(FDQueryPag->isEmpty() ? 0 : FDQueryPag->field(QStringLiteral("pagcod")).toInt());
}

// ---------------------------------------------------------------- keys

bool TFormPagamento::FormKeyDown(int key, Qt::KeyboardModifiers mods)
{
    if (passos.cartao && passos.cartao->emAndamento()) {
        // the PIN pad has the transaction: Esc asks it to stop, other keys wait
        if (key == Qt::Key_Escape) passos.cartao->pedirCancelamento();
        return true;
    }
    const bool ctrl = mods & Qt::ControlModifier;
    const bool ctrlAlt = mods & (Qt::ControlModifier | Qt::AltModifier);
    bool tratou = true;
    try {
        if (key == Qt::Key_Escape && !ctrlAlt) {
            Fechar();
        } else if (key >= Qt::Key_F1 && key <= Qt::Key_F11 && !ctrlAlt) {
            MeuEfetuarPagamento(key);
        } else if (key == Qt::Key_F7 && ctrl) {
            if (ctx.AmbienteDesc == QLatin1String("I"))
                Mensagem(QStringLiteral("Sistema configurado para desconto somente no item!"), tmInformacao);
            else
                MeuDescontoTotal();
        } else {
            tratou = false;
        }
    } catch (const EAbort&) {
        qCDebug(lcPayment, "pagamento abandonado");
        desfazerGravacao();
    } catch (const DbError& e) {
        qCWarning(lcPayment, "pagamento: %s", qUtf8Printable(DescreverErro(e)));
        desfazerGravacao();
        venda.exibirErro(e.texto());
    } catch (const std::runtime_error& e) {
        qCWarning(lcPayment, "pagamento: %s", qUtf8Printable(DescreverErro(e)));
        desfazerGravacao();
        venda.exibirErro(QString::fromUtf8(e.what()));
    }
    notificar();
    return tratou;
}

void TFormPagamento::desfazerGravacao()
{
    // a card approved for a row that is not written is reversed
    if (passos.cartao) {
        try {
            passos.cartao->depoisGravarCartao(false);
        } catch (const std::exception& e) {
            qCWarning(lcPayment, "cartão da gravação desfeita: %s", qUtf8Printable(DescreverErro(e)));
            venda.exibirErro(QString::fromUtf8(e.what()));
        }
    }
    // a payment row still pending (a step gave up or failed) is dropped, and
    // with it the first payment's moment and discount on the receipt
    if (FDQueryPag && FDQueryPag->estado() != Dataset::Estado::Navegando) FDQueryPag->cancel();
    if (cup().estado() == Dataset::Estado::Editando) cup().cancel();
    if (!gravacao_) return;
    gravacao_.reset();   // rolls back
    // Rows posted inside the rolled-back transaction are gone: read them again.
    try {
        FDQueryPag->refresh();
        FDQueryPag->last();
        abrirParcelas();
        cup().cancel();
        cup().refresh();
    } catch (const DbError& e) {
        qCWarning(lcPayment, "pagamentos relidos: %s", qUtf8Printable(DescreverErro(e)));
        venda.exibirErro(e.texto());
    }
}

void TFormPagamento::MeuEfetuarPagamento(int Key)
{
    const int n = Key - Qt::Key_F1 + 1;
    if (n < 1 || n > 12) return;
    const QString tecla = QStringLiteral("F%1").arg(n);
    IndicePagto = n == 5 ? QStringLiteral("04") : n == 6 ? QStringLiteral("03") : n == 11 ? QStringLiteral("05")
                                                                                             : QStringLiteral("00");
    ctx.IndicePagto = IndicePagto.toInt();

    Dataset& fin = *FDQueryFin;
    const int antes = fin.recNo();
    int achou = -1;
    for (fin.first(); !fin.eof(); fin.next())
        if (fin.field(QStringLiteral("fintecla")).toString().startsWith(tecla, Qt::CaseInsensitive)) {
            achou = fin.recNo();
            break;
        }
    if (achou < 0) {
        irPara(fin, antes);
        Mensagem("Finalizadora não cadastrada na impressora: " + fin.field(QStringLiteral("findes")).toString(),
                 tmInformacao);
        return;
    }
    if (achou != antes) carregarCobrancas();

    const QString fintipo = fin.field(QStringLiteral("fintipo")).toString();
    const QString findes = fin.field(QStringLiteral("findes")).toString();
    if (!Habilitada(fintipo, findes)) {
        Mensagem(QStringLiteral("Finalizadora não habilitada."), tmInformacao);
        return;
    }
    // training without its own card library or provider: said before anything is asked
    const QString semMeio = fintipo == QLatin1String("TEF")   ? DM.ACBrTEFD1.Indisponivel
                            : fintipo == QLatin1String("PIX") ? DM.ACBrPixCD1.Indisponivel
                                                              : QString();
    if (!semMeio.isEmpty()) {
        Mensagem(semMeio, tmInformacao);
        return;
    }
    if ((fintipo == QLatin1String("TEF") && !usaTEF()) || (fintipo == QLatin1String("PIX") && !passos.pix)) {
        Mensagem(QStringLiteral("Finalizadora não disponível."), tmInformacao);
        return;
    }
    if (cup().field(QStringLiteral("cupclicod")).toInt() < 1) {
        QString tipo;
        if (fintipo == QLatin1String("CONV")) tipo = QStringLiteral("CONVÊNIO");
        else if (findes == QLatin1String("VALE")) tipo = findes;
        else if (findes == QLatin1String("OUTROS CREDITOS")) tipo = findes;
        if (!tipo.isEmpty()) {
            Mensagem("Para pagamento tipo \"" + tipo + "\" é obritário informar o cliente no início da venda.",
                     tmInformacao);
            return;
        }
    }

    // an amount below zero would take money off the receipt; nothing at all
    // pays only what is already paid (a total discounted to zero)
    {
        const Decimal T = valorDigitado();
        const Decimal pago = cup().field(QStringLiteral("cuppago")).toDecimal();
        const Decimal desconto = pago.isZero() ? LerValor(EditDesconto) : Decimal();
        const Decimal resta = cup().field(QStringLiteral("cuptotal")).toDecimal() - desconto - pago;
        if (T < Decimal() || (T.isZero() && resta > Decimal())) {
            Mensagem(QStringLiteral("Informe o valor do pagamento."), tmInformacao);
            ++selecionarRestante;
            return;
        }
    }

    if (Cobrancas.size() > 1) {
        CobAtual = 0;
        TFormCob fc(Cobrancas, CobAtual);
        operatorPort().executar(fc);
        if (fc.ModalResult != mrOk) return;
    } else {
        CobAtual = 0;
    }

    // first payment: the moment of the total and the total discount, written
    // with the payment itself (a payment that fails leaves neither)
    if (round2(cup().field(QStringLiteral("cuppago")).toDecimal()).isZero()) {
        Dataset& c = cup();
        const QDateTime agora = QDateTime::currentDateTime();
        const Decimal desconto = LerValor(EditDesconto);
        c.edit();
        c.setField(QStringLiteral("cuptotalhorario"), agora);
        if (desconto > Decimal()) {
            const Decimal bruto = c.field(QStringLiteral("cuptotal")).toDecimal() + c.field(QStringLiteral("cupdesc")).toDecimal();
            c.setField(QStringLiteral("cuptotal"), bruto - desconto);
            c.setField(QStringLiteral("cupdesc"), desconto);
            c.setField(QStringLiteral("cupdescfiscalcod"), Fiscal);
            c.setField(QStringLiteral("cupdeschorario"), agora);
        }

        const Decimal total = c.field(QStringLiteral("cuptotal")).toDecimal();
        const Decimal desc = c.field(QStringLiteral("cupdesc")).toDecimal();
        venda.addBobina(QString(50, QLatin1Char('-')));
        if (desconto > Decimal()) {
            venda.addBobina("Subtotal R$ " + valor35(total + desc), true);
            venda.addBobina("Desconto no total " + valor35(desc), true);
        }
        venda.addBobina("Total R$ " + valor35(total), true);
        venda.AtualizarMeuEstado(EstadoVenda::Pagamento);
    }

    MeuInsertPag(fintipo, IndicePagto);

    // booking on the receipt, in the payment's transaction
    Dataset& c = cup();
    Dataset& pag = *FDQueryPag;
    const Decimal digitado = pag.field(QStringLiteral("pagpago")).toDecimal();
    c.edit();   // already editing on the first payment
    c.setField(QStringLiteral("cuppago"), c.field(QStringLiteral("cuppago")).toDecimal() + digitado);
    c.setField(QStringLiteral("cuptroco"),
               c.field(QStringLiteral("cuptroco")).toDecimal() + pag.field(QStringLiteral("pagtroco")).toDecimal());
    c.post();
    gravacao_->commit();
    gravacao_.reset();
    // the card is confirmed only now that its row is written: a crash or a
    // refused write before this leaves it to be reversed, never charged
    // without a record
    if (fintipo == QLatin1String("TEF") && passos.cartao) passos.cartao->depoisGravarCartao(true);

    venda.addBobina(pag.field(QStringLiteral("pagfindes")).toString() + " " + valor35(digitado));

    const Decimal total = c.field(QStringLiteral("cuptotal")).toDecimal();
    const Decimal pago = c.field(QStringLiteral("cuppago")).toDecimal();
    if (!(round2(total) > round2(pago))) {
        Fechar();
    } else {
        mostrarValores(total + c.field(QStringLiteral("cupdesc")).toDecimal(), total - pago, pago);
    }

    const Decimal troco = c.field(QStringLiteral("cuptroco")).toDecimal();
    if (troco > Decimal()) venda.addBobina("Troco R$ " + valor35(troco));

    try {
        if (fintipo == QLatin1String("PIX")) imprimirRecibo(true);
        if (findes == QLatin1String("VALE")) imprimirRecibo(false);
        if (findes == QLatin1String("OUTROS CREDITOS")) imprimirRecibo(false);
    } catch (const std::exception& e) {
        // the payment is booked; only the paper is missing
        qCWarning(lcPayment, "recibo: %s", qUtf8Printable(DescreverErro(e)));
        venda.exibirErro(QString::fromUtf8(e.what()));
    }
}

void TFormPagamento::MeuInsertPag(const QString& Finalizadora, const QString& Indice)
{
    Q_UNUSED(Indice);   // the card step reads it from the context
    ctx.imprimeTEF = false;
    Dataset& c = cup();
    Dataset& fin = *FDQueryFin;
    Dataset& pag = *FDQueryPag;

    const Decimal T = valorDigitado();
    const Decimal total = c.field(QStringLiteral("cuptotal")).toDecimal();
    const Decimal pagoCup = c.field(QStringLiteral("cuppago")).toDecimal();
    const Decimal R = total - pagoCup;
    const int seq = pag.recordCount() + 1;
    const OpcaoCobranca opcao = Cobrancas.isEmpty() ? OpcaoCobranca{} : Cobrancas.at(CobAtual);

    pag.append();
    pag.setField(QStringLiteral("paglojacod"), c.field(QStringLiteral("cuplojacod")));
    pag.setField(QStringLiteral("pagpdvcod"), c.field(QStringLiteral("cuppdvcod")));
    pag.setField(QStringLiteral("pagopnfcod"), c.field(QStringLiteral("cupopnfcod")));
    pag.setField(QStringLiteral("pagcupcod"), c.field(QStringLiteral("cupcod")));
    pag.setField(QStringLiteral("pagcadhorario"), QDateTime::currentDateTime());
    pag.setField(QStringLiteral("pagseq"), seq);
    pag.setField(QStringLiteral("pagtotalcup"), total);
    pag.setField(QStringLiteral("pagpagocup"), pagoCup);
    pag.setField(QStringLiteral("pagfincod"), fin.field(QStringLiteral("fincod")));
    pag.setField(QStringLiteral("pagfindes"), fin.field(QStringLiteral("findes")));
    pag.setField(QStringLiteral("pagfintipo"), fin.field(QStringLiteral("fintipo")));
    pag.setField(QStringLiteral("pagfinindice"), fin.field(QStringLiteral("finindice")));
    pag.setField(QStringLiteral("pagcobcod"), opcao.cobcod);
    pag.setField(QStringLiteral("pagplpgcod"), opcao.plpgcod);
    if (!Cobrancas.isEmpty()) {
        pag.setField(QStringLiteral("pagcobdes"), opcao.coddes);
        pag.setField(QStringLiteral("pagplpgdes"), opcao.plpgdes);
        pag.setField(QStringLiteral("pagplpgcondicao"), opcao.plpgcondicao);
    }

    const Decimal valor = round2(T) > round2(R) ? R : T;
    pag.setField(QStringLiteral("pagpago"), T);
    pag.setField(QStringLiteral("pagvalor"), valor);
    pag.setField(QStringLiteral("pagtroco"), round2(T) > round2(valor) ? T - valor : Decimal());

    if (Finalizadora == QLatin1String("POS")) {
        TFormInput in;
        in.Titulo = QStringLiteral("Informe o NSU");
        in.Acao = QStringLiteral("NSU");
        if (!in.executar()) {
            pag.cancel();
            throw EAbort{};
        }
        pag.setField(QStringLiteral("pagtefrede"), QStringLiteral("POS"));
        pag.setField(QStringLiteral("pagtefnsu"), in.EditInput);
    } else if (Finalizadora == QLatin1String("TEF")) {
        if (!passos.cartao || !passos.cartao->passoCartao(*this, T)) {
            pag.cancel();
            throw EAbort{};
        }
    } else if (Finalizadora == QLatin1String("PIX")) {
        if (!passos.pix || !passos.pix(*this)) {
            pag.cancel();
            throw EAbort{};
        }
    }

    gravacao_ = std::make_unique<Transaction>(DM.FDConnection1);
    pag.post();   // t_registrar_mv books the "VENDA" movement
    if (Finalizadora == QLatin1String("PIX")) VincularCobrancaPix();

    abrirParcelas();
    Dataset& parc = *FDQueryParc;
    for (int i = 1; i <= opcao.numparc; ++i) {
        const Decimal v = RetornarValorParcela(pag.field(QStringLiteral("pagvalor")).toDecimal(), opcao.numparc, i);
        const int parcseq = parc.recordCount() + 1;
        parc.append();
        parc.setField(QStringLiteral("parclojacod"), c.field(QStringLiteral("cuplojacod")));
        parc.setField(QStringLiteral("parcpdvcod"), c.field(QStringLiteral("cuppdvcod")));
        parc.setField(QStringLiteral("parcopnfcod"), c.field(QStringLiteral("cupopnfcod")));
        parc.setField(QStringLiteral("parccupcod"), c.field(QStringLiteral("cupcod")));
        parc.setField(QStringLiteral("parcpagcod"), pag.field(QStringLiteral("pagcod")));
        parc.setField(QStringLiteral("parccadhorario"), QDateTime::currentDateTime());
        parc.setField(QStringLiteral("parcseq"), parcseq);
        parc.setField(QStringLiteral("parcvalor"), v);
        parc.setField(QStringLiteral("parcpago"), v);
        parc.setField(QStringLiteral("parcdtvenc"), RetornarDataParcela(opcao.plpgcondicao, i));
        parc.post();
    }
}

// ---------------------------------------------------------------- discount

void TFormPagamento::MeuDescontoTotal()
{
    if (venda.MeuEstado() != EstadoVenda::Pagamento) return;
    if (!passos.descontoTotal) {
        Mensagem(QStringLiteral("Função não disponível neste terminal."), tmInformacao);
        return;
    }
    const ResultadoDescTotal r = passos.descontoTotal(*this);
    Fiscal = r.Fiscal;
    if (r.Selecionou) {
        EditDesconto = FormatFloat(kMascara, r.Diferenca);
        EditRestante = FormatFloat(kMascara, cup().field(QStringLiteral("cuptotal")).toDecimal() - r.Diferenca -
                                                 cup().field(QStringLiteral("cuppago")).toDecimal());
        ++selecionarRestante;
    }
}

// ---------------------------------------------------------------- closing

void TFormPagamento::Fechar()
{
    if (FormCloseQuery()) fechar(mrOk);
}

bool TFormPagamento::FormCloseQuery()
{
    const Decimal total = round2(cup().field(QStringLiteral("cuptotal")).toDecimal());
    Decimal pago = round2(cup().field(QStringLiteral("cuppago")).toDecimal());
    if (pago > Decimal() && pago < total) {
        ctx.CodigoFiscalLogado = 0;
        try {
            venda.MeuEfetuarLoginFiscal();
        } catch (const EAbort&) {
            // no supervisor: the receipt keeps its payments and the payment state
            qCDebug(lcPayment, "desistência dos pagamentos sem supervisor");
            return true;
        }
        if (!CancelarPagamentos()) return false;
        venda.RetomarVenda();
        pago = round2(cup().field(QStringLiteral("cuppago")).toDecimal());
    }
    if (pago.isZero() && ctx.CodigoFiscalLogado == 0) {
        if (Mensagem(QStringLiteral("Tem certeza que deseja desistir do pagamento e retomar a venda?"), tmConfirmacao) !=
            mrYes)
            return false;
        venda.AtualizarMeuEstado(EstadoVenda::Venda);
        venda.RetomarVenda();
    }
    return true;
}

bool TFormPagamento::CancelarPagamentos()
{
    Dataset& pag = *FDQueryPag;
    const auto valido = [&pag] { return pag.field(QStringLiteral("pagcanchorario")).isNull(); };
    // Every NSU first: a prompt given up leaves every payment as it was.
    std::map<int, QString> nsus;
    for (pag.first(); !pag.eof(); pag.next()) {
        // marked by an earlier give-up: those marks stay
        if (!valido()) continue;
        const QString tipo = pag.field(QStringLiteral("pagfintipo")).toString();
        if (tipo == QLatin1String("TEF") || tipo == QLatin1String("POS") || tipo == QLatin1String("PIX")) {
            TFormInput in;
            in.Acao = QStringLiteral("NSU");
            in.Titulo = QStringLiteral("Informe o NSU para o cancelamento\n") +
                        pag.field(QStringLiteral("pagseq")).toString() + " - " +
                        pag.field(QStringLiteral("pagcobdes")).toString();
            if (!in.executar()) {
                pag.last();
                return false;
            }
            nsus[pag.field(QStringLiteral("pagcod")).toInt()] = in.EditInput;
        }
    }

    // The payments, their installments and the receipt's paid amount change
    // together: t_cancelar_pag cancels each movement in the same transaction.
    Connection& c = DM.FDConnection1;
    try {
        Transaction t(c);
        const QDateTime agora = QDateTime::currentDateTime();
        for (pag.first(); !pag.eof(); pag.next()) {
            if (!valido()) continue;
            pag.edit();
            const auto nsu = nsus.find(pag.field(QStringLiteral("pagcod")).toInt());
            if (nsu != nsus.end()) pag.setField(QStringLiteral("pagnsucanc"), nsu->second);
            pag.setField(QStringLiteral("pagcanchorario"), agora);
            pag.setField(QStringLiteral("pagcancfiscalcod"), ctx.CodigoFiscalLogado);
            pag.post();
        }
        pag.last();
        abrirParcelas();
        Dataset& parc = *FDQueryParc;
        for (parc.first(); !parc.eof(); parc.next()) {
            parc.edit();
            parc.setField(QStringLiteral("parccadhorario"), agora);
            parc.post();
        }
        Dataset& cp = cup();
        cp.edit();
        cp.setField(QStringLiteral("cuppago"), Decimal());
        cp.post();
        // back to selling in the same transaction: the payment state never
        // stands for payments that are gone, nor the selling state for ones kept
        venda.AtualizarMeuEstado(EstadoVenda::Venda);
        t.commit();
    } catch (...) {
        // rolled back: the screen shows the payments as the database holds them
        try {
            pag.refresh();
            pag.last();
            abrirParcelas();
            cup().cancel();
            cup().refresh();
            DM.FDQueryEstado->refresh();
            const std::optional<EstadoVenda> e = venda.MeuEstado();
            venda.tela().LabelEstado = e ? textoEstado(*e) : QString();
        } catch (const DbError& e) {
            qCWarning(lcPayment, "pagamentos: %s", qUtf8Printable(DescreverErro(e)));
        }
        throw;
    }
    // only now that their rows are gone may unconfirmed cards be reversed
    if (passos.cartao) passos.cartao->EncerrarCartoes(true);
    return true;
}

// ---------------------------------------------------------------- receipts

void TFormPagamento::imprimirRecibo(bool pix)
{
    PosPrinter& p = DM.ACBrPosPrinter1;
    if (!p.Ativo()) p.Ativar();
    p.CortaPapel = true;
    p.TraduzirTags = true;

    Dataset& c = cup();
    Dataset& pag = *FDQueryPag;
    const QString data = c.field(QStringLiteral("cupinihorario")).toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    QStringList l;
    l << QString() << kMoldura;
    l << (pix ? QStringLiteral("* RECIBO DE PAGAMENTO PIX *") : QStringLiteral("* RECIBO *"));
    l << "CONTROLE: " + c.field(QStringLiteral("cupcod")).toString();
    l << "VALOR R$: " + valor35(pag.field(QStringLiteral("pagvalor")).toDecimal());
    if (!pix) l << "COBRANCA: " + pag.field(QStringLiteral("pagcobdes")).toString();
    l << "OPERADOR: " + ctx.OperadLogado;
    l << "PDV: " + ctx.NumeroPDVLogado;
    l << "DATA: " + data;
    if (pix) {
        l << kMoldura << QString() << QStringLiteral("</corte_total>");
    } else {
        l << QString() << "Assinatura:" + QString(37, QLatin1Char('_'));
        l << centralizar(c.field(QStringLiteral("cupclifan")).toString(), 55);
        l << QString() << kMoldura << QString() << QStringLiteral("</corte_total>");
    }
    p.Buffer = l;
    p.Imprimir(1);
}

// ---------------------------------------------------------------- view

QVector<TFormPagamento::LinhaFinalizadora> TFormPagamento::Finalizadoras() const
{
    QVector<LinhaFinalizadora> r;
    Dataset& fin = *FDQueryFin;
    const int pos = fin.recNo();
    for (fin.first(); !fin.eof(); fin.next()) {
        const QString tipo = fin.field(QStringLiteral("fintipo")).toString();
        LinhaFinalizadora l;
        l.fintecla = fin.field(QStringLiteral("fintecla")).toString();
        l.findes = fin.field(QStringLiteral("findes")).toString();
        l.cinza = tipo == QLatin1String("TKTEF") || tipo == QLatin1String("CRED") ||
                  (tipo == QLatin1String("TEF") && !usaTEF_);
        r.push_back(l);
    }
    irPara(fin, pos);
    return r;
}

int TFormPagamento::FinalizadoraAtual() const { return FDQueryFin->recNo(); }
