// A PIX payment: an immediate charge at the store's PSP, shown as a QR code
// and polled until it is paid, cancelled or given up; booked only when paid.
#include <QThread>

#include "app/TDM.h"
#include "payment/QrCode.h"
#include "payment/TFormPagamento.h"
#include "sale/TFormPrincipal.h"

namespace {
// Sent as the payer's CPF for a customer identified by a CPF (the customer's
// own number is not sent to the PSP): a fixed number with valid check digits.
const QString kCpfPagador = QStringLiteral("52998224725");
}  // namespace

bool TFormPagamento::PassoPixCobranca()
{
    ComponentePIX& pix = DM.ACBrPixCD1;
    FluxoDados = TFluxoPagtoDados();
    if (qr_) qr_->fechar(mrCancel);
    Dataset& pag = *FDQueryPag;
    FluxoDados.Total = pag.field(QStringLiteral("pagpago")).toDecimal();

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
    pix.CobSolicitada.valorOriginal = pag.field(QStringLiteral("pagvalor")).toDecimal();

    if (!pix.CriarCobrancaImediata()) {
        FluxoDados.EmErro = true;
        Mensagem("Erro ao criar cobrança: \r\n" + pix.Problema.AsJSON(), tmInformacao);
        return false;
    }
    FluxoDados.TxID = pix.CobGerada.txId;
    FluxoDados.QRCode = pix.CobGerada.pixCopiaECola.trimmed();
    if (FluxoDados.QRCode.isEmpty()) FluxoDados.QRCode = pix.GerarQRCodeDinamico(pix.CobGerada.location);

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

    ConsultarCobranca();
    return !FluxoDados.EmErro && FluxoDados.StatusCobranca == stcCONCLUIDA;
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
        Mensagem("Erro ao consultar cobrança\r\n" + pix.Problema.title + "\r\n" + pix.Problema.detail, tmInformacao);
        AtualizarStatus(FluxoDados.StatusCobranca, FluxoDados.StatusDevolucao);
        return;
    }
    // the last call reached the PSP
    FluxoDados.EmErro = false;
    if (!pix.CobCompleta.pix.empty()) FluxoDados.E2E = pix.CobCompleta.pix.front().endToEndId;
    AtualizarStatus(pix.CobCompleta.status, stdNENHUM);
    if (FluxoDados.StatusCobranca == stcCONCLUIDA && qr_) qr_->fechar(mrOk);
}

void TFormPagamento::AtualizarStatus(TACBrPIXStatusCobranca aStatus, TACBrPIXStatusDevolucao aStatusDevolucao)
{
    if (FluxoDados.EmErro) {
        frm.setPainel(QStringLiteral("ERRO AO CONSULTAR"));
        return;
    }
    FluxoDados.StatusCobranca = aStatus;
    FluxoDados.StatusDevolucao = aStatusDevolucao;
    switch (aStatus) {
    case stcATIVA: frm.setPainel(QStringLiteral("AGUARDANDO PAGAMENTO")); break;
    case stcCONCLUIDA: frm.setPainel(QStringLiteral("PAGAMENTO FINALIZADO")); break;
    case stcREMOVIDA_PELO_USUARIO_RECEBEDOR: frm.setPainel(QStringLiteral("PAGAMENTO CANCELADO")); break;
    case stcREMOVIDA_PELO_PSP: frm.setPainel(QStringLiteral("CANCELADO PELO PSP")); break;
    default: frm.setPainel(QStringLiteral("VENDENDO")); break;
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
    if (Mensagem(QStringLiteral("Deseja realmente Cancelar a Cobrança?"), tmConfirmacao) != mrYes) {
        q.TimerAtivo = true;
        return;
    }
    ComponentePIX& pix = DM.ACBrPixCD1;
    pix.CobRevisada = PixCobGerada();
    pix.CobRevisada.status = stcREMOVIDA_PELO_USUARIO_RECEBEDOR;
    if (pix.RevisarCobrancaImediata(FluxoDados.TxID)) {
        if (EsperaAposCancelarMs > 0) QThread::msleep(ulong(EsperaAposCancelarMs));
        ConsultarCobranca();
        Mensagem(QStringLiteral("Cobrança cancelada com sucesso"), tmInformacao);
    } else {
        Mensagem(QStringLiteral("Falha ao Cancelar. Reiniciando Fluxo de Pagamento"), tmInformacao);
    }
    if (!q.fechado()) q.fechar(mrCancel);
}
