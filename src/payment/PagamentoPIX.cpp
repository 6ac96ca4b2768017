// A PIX payment: an immediate charge at the store's PSP, shown as a QR code
// and polled until it is paid, cancelled or given up; booked only when paid.
//
// Every charge is on record (table pixcob, with its receipt) before its QR
// code is shown, so money sent for it is never lost: a charge paid after its
// window closed, while the PSP could not be reached or while the program was
// down is found again by its receipt, at the next PIX attempt or when the
// payment screen opens, and booked once, never replaced by a second charge.
#include <QThread>
#include "payment/Registro.h"

#include "core/TDM.h"
#include "db/Query.h"
#include "payment/CobrancasPix.h"
#include "payment/QrCode.h"
#include "payment/TFormPagamento.h"
#include "util/Formatos.h"

namespace {
// Sent as the payer's CPF for a customer identified by a CPF (the customer's
// own number is not sent to the PSP): a fixed number with valid check digits.
const QString kCpfPagador = QStringLiteral("52998224725");

// Status calls made before a charge's state is taken as unknown.
constexpr int kTentativas = 3;

QString reais(Decimal v) { return "R$ " + FormatFloat(QStringLiteral("#,##0.00"), v); }

bool removida(TACBrPIXStatusCobranca s)
{
    return s == stcREMOVIDA_PELO_USUARIO_RECEBEDOR || s == stcREMOVIDA_PELO_PSP;
}

// The status call, tried again while the PSP does not answer; true with
// CobCompleta filled.
bool consultarPsp(ComponentePIX& pix, const QString& txid, int esperaMs)
{
    for (int i = 1;; ++i) {
        if (pix.ConsultarCobrancaImediata(txid)) return true;
        if (i >= kTentativas) return false;
        if (esperaMs > 0) QThread::msleep(ulong(esperaMs));
    }
}

bool removerNoPsp(ComponentePIX& pix, const QString& txid)
{
    pix.CobRevisada = PixCobGerada();
    pix.CobRevisada.status = stcREMOVIDA_PELO_USUARIO_RECEBEDOR;
    return pix.RevisarCobrancaImediata(txid);
}

QString erroConsulta(const ComponentePIX& pix)
{
    return "Erro ao consultar cobrança\r\n" + pix.Problema.title + "\r\n" + pix.Problema.detail;
}

}  // namespace

// ---------------------------------------------------------------- the record

QVector<TFormPagamento::CobrancaPix> TFormPagamento::CobrancasPixAbertas()
{
    const Result r = sql_OpenQuery(DM.FDConnection1,
                                   QStringLiteral("select pixcobtxid, pixcobvalor, pixcobstatus, pixcobe2eid\n"
                                                  "from pixcob\n"
                                                  "where pixcobcupcod=:0 and pixcobpagcod is null\n"
                                                  "and pixcobavisado is null\n"
                                                  "and pixcobstatus not in ('REMOVIDA_PELO_USUARIO_RECEBEDOR', "
                                                  "'REMOVIDA_PELO_PSP', 'EXPIRADA')\n"
                                                  "order by pixcobcod"),
                                   cup().field(QStringLiteral("cupcod")).toInt());
    QVector<CobrancaPix> v;
    for (int i = 0; i < r.rows(); ++i)
        v.push_back({r.value(i, "pixcobtxid").toString(), r.value(i, "pixcobvalor").toDecimal(),
                     StatusCobrancaDeTexto(r.value(i, "pixcobstatus").toString()),
                     r.value(i, "pixcobe2eid").toString()});
    return v;
}

void TFormPagamento::gravarStatusPix(const QString& txid, TACBrPIXStatusCobranca status, const QString& e2e)
{
    try {
        ExecutaQuery(DM.FDConnection1,
                     QStringLiteral("update pixcob set pixcobstatus=:0, pixcobe2eid=coalesce(nullif(:1, ''), pixcobe2eid)\n"
                                    "where pixcobtxid=:2 and pixcobpagcod is null"),
                     {TextoStatusCobranca(status), e2e, txid});
    } catch (const DbError& e) {
        // the payment itself is still booked or refused on its own; only the
        // note of what the PSP said is missing
        qCWarning(lcPayment, "PIX %s: situação %s não gravada: %s", qUtf8Printable(txid),
                  qUtf8Printable(TextoStatusCobranca(status)), qUtf8Printable(DescreverErro(e)));
        venda.exibirErro("Erro ao registrar a situação da cobrança PIX " + txid + ":\r\n" + e.texto());
    }
}

void TFormPagamento::VincularCobrancaPix()
{
    if (FluxoDados.TxID.isEmpty()) return;
    // in the payment's transaction: the row and the link are written together
    if (!Encontrou(DM.FDConnection1,
                   QStringLiteral("update pixcob set pixcobpagcod=:0, pixcobstatus='CONCLUIDA',\n"
                                  "pixcobe2eid=coalesce(nullif(:1, ''), pixcobe2eid)\n"
                                  "where pixcobtxid=:2 and pixcobpagcod is null\n"
                                  "returning pixcobcod"),
                   {FDQueryPag->field(QStringLiteral("pagcod")), FluxoDados.E2E, FluxoDados.TxID}))
        throw std::runtime_error(("A cobrança PIX " + FluxoDados.TxID + " já foi lançada ou não está registrada.")
                                     .toStdString());
}

// ---------------------------------------------------------------- earlier charges

bool TFormPagamento::lerStatusPix(CobrancaPix& c)
{
    // CONCLUIDA is final: a charge seen paid stays paid whatever the PSP says now
    if (c.status == stcCONCLUIDA) return true;
    ComponentePIX& pix = DM.ACBrPixCD1;
    if (!consultarPsp(pix, c.txid, EsperaEntreConsultasMs)) return false;
    if (!pix.CobCompleta.pix.empty()) c.e2e = pix.CobCompleta.pix.front().endToEndId;
    if (pix.CobCompleta.status != c.status) gravarStatusPix(c.txid, pix.CobCompleta.status, c.e2e);
    c.status = pix.CobCompleta.status;
    return true;
}

TFormPagamento::Anterior TFormPagamento::cobrancaAnteriorPaga(QStringList& ativas)
{
    for (CobrancaPix& c : CobrancasPixAbertas()) {
        if (!lerStatusPix(c)) {
            Mensagem(erroConsulta(DM.ACBrPixCD1) + "\r\n\r\nA cobrança PIX " + c.txid +
                         " deste cupom ainda não foi confirmada; nenhuma nova cobrança é feita antes disso.",
                     tmInformacao);
            return Anterior::Indefinida;
        }
        if (c.status == stcCONCLUIDA) {
            FluxoDados.TxID = c.txid;
            FluxoDados.E2E = c.e2e;
            AtualizarStatus(stcCONCLUIDA, stdNENHUM);
            // the amount the customer paid, whatever was typed this time
            Dataset& pag = *FDQueryPag;
            const Decimal resto = pag.field(QStringLiteral("pagtotalcup")).toDecimal() -
                                  pag.field(QStringLiteral("pagpagocup")).toDecimal();
            const Decimal valor = round2(c.valor) > round2(resto) ? resto : c.valor;
            pag.setField(QStringLiteral("pagpago"), c.valor);
            pag.setField(QStringLiteral("pagvalor"), valor);
            pag.setField(QStringLiteral("pagtroco"), c.valor - valor);
            FluxoDados.Total = c.valor;
            // more than what is left only when another payment came in
            // between; what was received is still booked, the excess as change
            Mensagem("A cobrança PIX " + c.txid + " deste cupom já foi paga (" + reais(c.valor) +
                         "): o pagamento é lançado sem nova cobrança." +
                         (c.valor > valor ? " " + reais(c.valor - valor) + " acima do restante ficam como troco."
                                          : QString()),
                     tmInformacao);
            return Anterior::Paga;
        }
        if (!removida(c.status)) ativas << c.txid;
    }
    return Anterior::Nenhuma;
}

bool TFormPagamento::removerCobrancasAtivas(const QStringList& ativas)
{
    ComponentePIX& pix = DM.ACBrPixCD1;
    for (const QString& txid : ativas) {
        // a new charge replaces it: the old QR code must not be payable any more
        if (removerNoPsp(pix, txid)) {
            gravarStatusPix(txid, stcREMOVIDA_PELO_USUARIO_RECEBEDOR, QString());
            continue;
        }
        // refused: paid meanwhile, most likely; the next attempt books it
        Mensagem("A cobrança PIX " + txid + " deste cupom não pôde ser cancelada:\r\n" + pix.Problema.title +
                     "\r\n" + pix.Problema.detail + "\r\n\r\nTente o PIX novamente para verificá-la.",
                 tmInformacao);
        return false;
    }
    return true;
}

void TFormPagamento::RetomarCobrancasPix()
{
    if (!passos.pix) return;
    for (CobrancaPix& c : CobrancasPixAbertas()) {
        if (!lerStatusPix(c)) {
            Mensagem(erroConsulta(DM.ACBrPixCD1) + "\r\n\r\nA cobrança PIX " + c.txid +
                         " deste cupom será verificada na próxima tentativa de PIX.",
                     tmInformacao);
            return;
        }
        // still waiting: the customer may pay it yet; the next attempt decides
        if (c.status != stcCONCLUIDA) continue;
        // booked as the PIX key would book it: the step finds it paid
        Dataset& fin = *FDQueryFin;
        const int pos = fin.recNo();
        int tecla = 0;
        for (fin.first(); !fin.eof() && tecla == 0; fin.next())
            if (fin.field(QStringLiteral("fintipo")).toString() == QLatin1String("PIX")) {
                const QString t = fin.field(QStringLiteral("fintecla")).toString().trimmed().toUpper();
                const int n = t.startsWith('F') ? t.mid(1).toInt() : 0;
                if (n >= 1 && n <= 11) tecla = Qt::Key_F1 + n - 1;
            }
        fin.first();
        for (int i = 0; i < pos && !fin.eof(); ++i) fin.next();
        if (tecla == 0) {
            Mensagem("A cobrança PIX " + c.txid + " deste cupom foi paga (" + reais(c.valor) +
                         "), mas a finalizadora PIX não tem uma tecla de F1 a F11 para lançá-la.",
                     tmInformacao);
            return;
        }
        EditRestante = FormatFloat(QStringLiteral("#,##0.00"), c.valor);
        FormKeyDown(tecla, Qt::NoModifier);
        if (fechado()) return;
    }
}

// ---------------------------------------------------------------- the step

bool TFormPagamento::PassoPixCobranca()
{
    ComponentePIX& pix = DM.ACBrPixCD1;
    FluxoDados = TFluxoPagtoDados();
    if (qr_) qr_->fechar(mrCancel);
    Dataset& pag = *FDQueryPag;
    FluxoDados.Total = pag.field(QStringLiteral("pagpago")).toDecimal();

    // charges other receipts left at the PSP (a cancellation it refused):
    // one paid meanwhile is told now rather than forgotten
    try {
        CobrancasPixPendentes(venda, DM).verificar();
    } catch (const DbError& e) {
        qCWarning(lcPayment, "PIX: cobranças deixadas não verificadas: %s", qUtf8Printable(DescreverErro(e)));
    }
    // money already sent for this receipt first: never a second charge over it
    QStringList ativas;
    switch (cobrancaAnteriorPaga(ativas)) {
    case Anterior::Paga: return true;
    case Anterior::Indefinida: return false;
    case Anterior::Nenhuma: break;
    }
    // no change in cash for money that came by PIX
    const Decimal valor = pag.field(QStringLiteral("pagvalor")).toDecimal();
    if (round2(FluxoDados.Total) > round2(valor)) {
        Mensagem("O valor do PIX (" + reais(FluxoDados.Total) + ") não pode ser maior que o restante a pagar (" +
                     reais(valor) + "): o PIX não dá troco.",
                 tmInformacao);
        return false;
    }
    if (!removerCobrancasAtivas(ativas)) return false;

    pix.CobSolicitada.Clear();
    pix.CobSolicitada.chave = pix.PSP.ChavePIX;
    pix.CobSolicitada.calendarioExpiracao = 3600;
    if (!cup().field(QStringLiteral("cupclides")).toString().trimmed().isEmpty()) {
        const QString doc = cup().field(QStringLiteral("cupclicnpjcpf")).toString().trimmed();
        if (doc.isEmpty()) {
            Mensagem(QStringLiteral("Informe o CPF do Cliente"), tmInformacao);
            return false;
        }
        pix.CobSolicitada.devedorNome = QStringLiteral("Consumidor");
        if (doc.size() <= 11) pix.CobSolicitada.devedorCPF = kCpfPagador;
        else pix.CobSolicitada.devedorCNPJ = doc;
    }
    pix.CobSolicitada.valorOriginal = valor;

    if (!pix.CriarCobrancaImediata()) {
        FluxoDados.EmErro = true;
        Mensagem("Erro ao criar cobrança: \r\n" + pix.Problema.AsJSON(), tmInformacao);
        return false;
    }
    FluxoDados.TxID = pix.CobGerada.txId;
    FluxoDados.QRCode = pix.CobGerada.pixCopiaECola.trimmed();
    if (FluxoDados.QRCode.isEmpty()) FluxoDados.QRCode = pix.GerarQRCodeDinamico(pix.CobGerada.location);

    // on record, committed, before anyone can pay it
    try {
        ExecutaQuery(DM.FDConnection1,
                     QStringLiteral("insert into pixcob (pixcobcupcod, pixcobtxid, pixcobvalor, pixcobstatus)\n"
                                    "values (:0, :1, :2, 'ATIVA')"),
                     {cup().field(QStringLiteral("cupcod")), FluxoDados.TxID, valor});
    } catch (const DbError& e) {
        // a charge with no record must not be paid: it goes before its QR is seen
        qCWarning(lcPayment, "PIX %s: cobrança não registrada: %s", qUtf8Printable(FluxoDados.TxID),
                  qUtf8Printable(DescreverErro(e)));
        const bool removeu = removerNoPsp(pix, FluxoDados.TxID);
        Mensagem("Erro ao registrar a cobrança PIX " + FluxoDados.TxID + ":\r\n" + e.texto() +
                     (removeu ? QString() : "\r\nA cobrança não pôde ser cancelada no PSP: " + pix.Problema.title),
                 tmInformacao);
        return false;
    }

    TFormQrCode q;
    q.CopiaECola = FluxoDados.QRCode;
    q.Matriz = MatrizQRCode(FluxoDados.QRCode);
    q.aoTemporizador = [this] { temporizadorPix(); };
    q.aoEsc = [this] { cancelarCobranca(); };
    q.TimerAtivo = true;
    qr_ = &q;
    try {
        operatorPort().executar(q);
    } catch (...) {
        qr_ = nullptr;
        throw;
    }
    qr_ = nullptr;
    operatorPort().processEvents();

    // The final status call, tried again while the PSP does not answer. A
    // charge the polling saw paid is paid whatever this call gets; one whose
    // state stays unknown is kept on record for the next attempt.
    const bool vistaPaga = FluxoDados.StatusCobranca == stcCONCLUIDA;
    if (consultarPsp(pix, FluxoDados.TxID, EsperaEntreConsultasMs)) {
        aplicarConsulta();
    } else if (!vistaPaga) {
        FluxoDados.EmErro = true;
        Mensagem(erroConsulta(pix) + "\r\n\r\nA cobrança PIX " + FluxoDados.TxID +
                     " fica registrada neste cupom e será verificada na próxima tentativa de PIX.",
                 tmInformacao);
        AtualizarStatus(FluxoDados.StatusCobranca, FluxoDados.StatusDevolucao);
    }
    return FluxoDados.StatusCobranca == stcCONCLUIDA;
}

void TFormPagamento::ConsultarCobranca()
{
    ComponentePIX& pix = DM.ACBrPixCD1;
    if (FluxoDados.TxID.isEmpty()) {
        Mensagem(QStringLiteral("Nenhum TxID para ser consultado"), tmInformacao);
        return;
    }
    if (!pix.ConsultarCobrancaImediata(FluxoDados.TxID)) {
        FluxoDados.EmErro = true;
        Mensagem(erroConsulta(pix), tmInformacao);
        AtualizarStatus(FluxoDados.StatusCobranca, FluxoDados.StatusDevolucao);
        return;
    }
    aplicarConsulta();
}

void TFormPagamento::aplicarConsulta()
{
    ComponentePIX& pix = DM.ACBrPixCD1;
    // the last call reached the PSP
    FluxoDados.EmErro = false;
    if (!pix.CobCompleta.pix.empty()) FluxoDados.E2E = pix.CobCompleta.pix.front().endToEndId;
    const TACBrPIXStatusCobranca antes = FluxoDados.StatusCobranca;
    AtualizarStatus(pix.CobCompleta.status, stdNENHUM);
    if (FluxoDados.StatusCobranca != antes && FluxoDados.StatusCobranca != stcATIVA)
        gravarStatusPix(FluxoDados.TxID, FluxoDados.StatusCobranca, FluxoDados.E2E);
    if (FluxoDados.StatusCobranca == stcCONCLUIDA && qr_) qr_->fechar(mrOk);
}

void TFormPagamento::AtualizarStatus(TACBrPIXStatusCobranca aStatus, TACBrPIXStatusDevolucao aStatusDevolucao)
{
    if (FluxoDados.EmErro) {
        venda.setPainel(QStringLiteral("ERRO AO CONSULTAR"));
        return;
    }
    FluxoDados.StatusCobranca = aStatus;
    FluxoDados.StatusDevolucao = aStatusDevolucao;
    switch (aStatus) {
    case stcATIVA: venda.setPainel(QStringLiteral("AGUARDANDO PAGAMENTO")); break;
    case stcCONCLUIDA: venda.setPainel(QStringLiteral("PAGAMENTO FINALIZADO")); break;
    case stcREMOVIDA_PELO_USUARIO_RECEBEDOR: venda.setPainel(QStringLiteral("PAGAMENTO CANCELADO")); break;
    case stcREMOVIDA_PELO_PSP: venda.setPainel(QStringLiteral("CANCELADO PELO PSP")); break;
    default: venda.setPainel(QStringLiteral("VENDENDO")); break;
    }
}

void TFormPagamento::temporizadorPix()
{
    if (!qr_) return;
    qr_->TimerAtivo = false;
    if (FluxoDados.TxID.isEmpty()) {
        Mensagem(QStringLiteral("Nenhuma cobrança a ser consultada"), tmInformacao);
    } else {
        ConsultarCobranca();
        ++FluxoDados.QtdConsultas;
    }
    // at most 37 queries (about 185 s); then the window waits for the operator
    if (qr_)
        qr_->TimerAtivo = FluxoDados.StatusCobranca == stcATIVA && !FluxoDados.EmErro && FluxoDados.QtdConsultas <= 36;
}

void TFormPagamento::cancelarCobranca()
{
    if (!qr_) return;
    TFormQrCode& q = *qr_;
    q.TimerAtivo = false;
    ConsultarCobranca();
    if (FluxoDados.StatusCobranca == stcCONCLUIDA) {
        Mensagem(QStringLiteral("Cobrança já foi PAGA. Impossível cancelar"), tmInformacao);
        return;
    }
    // OK cancels the charge; Cancelar (or Esc) goes back to waiting for it
    if (Mensagem(QStringLiteral("Deseja realmente Cancelar a Cobrança?"), tmOkCancelar) != mrOk) {
        q.TimerAtivo = true;
        return;
    }
    ComponentePIX& pix = DM.ACBrPixCD1;
    if (removerNoPsp(pix, FluxoDados.TxID)) {
        if (EsperaAposCancelarMs > 0) QThread::msleep(ulong(EsperaAposCancelarMs));
        ConsultarCobranca();
        Mensagem(QStringLiteral("Cobrança cancelada com sucesso"), tmInformacao);
    } else {
        Mensagem(QStringLiteral("Falha ao Cancelar. Reiniciando Fluxo de Pagamento"), tmInformacao);
    }
    if (!q.fechado()) q.fechar(mrCancel);
}
