/*
 * Finds PIX charges left unbooked on receipts that are no longer open, asks the PSP about each
 * one, and settles its record: expired or removed charges are marked, ones still waiting are
 * removed at the PSP, and paid ones are marked as told and reported to the operator. The filter
 * kDeixadas is shared by the cheap existence check and the full query, and a row marked EXPIRADA,
 * removed or told no longer matches it. verificarNoIntervalo throttles the PSP calls through
 * proxima_.
 */
#include "payment/CobrancasPix.h"

#include "db/Query.h"
#include "util/OperatorPort.h"
#include "payment/Registro.h"
#include "util/Formatos.h"

namespace {

// Unbooked, not yet told, not forgotten, on a receipt that is no longer open
// (an open receipt books its own charges when its payment screen opens).
const char* const kDeixadas =
    "from pixcob x left join cupom c on c.cupcod = x.pixcobcupcod\n"
    "where x.pixcobpagcod is null and x.pixcobavisado is null\n"
    "and x.pixcobstatus not in ('REMOVIDA_PELO_USUARIO_RECEBEDOR', 'REMOVIDA_PELO_PSP', 'EXPIRADA')\n"
    "and coalesce(c.cupsta, '') <> 'ABERTO'";

QString reais(Decimal v) { return "R$ " + FormatFloat(QStringLiteral("#,##0.00"), v); }

}  // namespace

void CobrancasPixPendentes::verificarNoIntervalo()
{
    const QDateTime agora = QDateTime::currentDateTimeUtc();
    // An unset proxima_ means there is no waiting, so the table is checked on every call until
    // something is found.
    if (proxima_.isValid() && agora < proxima_) return;
    // With nothing left, proxima_ is cleared, so a charge recorded later is looked at on the very
    // next call rather than an interval later.
    if (!Encontrou(DM.FDConnection1, QStringLiteral("select 1 ") + kDeixadas + " limit 1")) {
        proxima_ = QDateTime();
        return;
    }
    // The next time is set before any PSP call, so a slow or throwing verificar still waits a full
    // interval before the next try.
    proxima_ = agora.addSecs(IntervaloSeg);
    verificar();
}

int CobrancasPixPendentes::verificar()
{
    Connection& c = DM.FDConnection1;
    const Result r = sql_OpenQuery(
        c, QStringLiteral("select x.pixcobcod, x.pixcobtxid, x.pixcobvalor, x.pixcobstatus, x.pixcobcupcod,\n"
                          "coalesce(x.pixcobe2eid, '') as e2e,\n"
                          "extract(epoch from now() - x.pixcobcadhorario)::int as idade\n") +
               kDeixadas + "\norder by x.pixcobcod");
    // With no rows this returns 0 before anything is marked busy or any PSP call is made.
    if (r.rows() == 0) return 0;
    const PortaVenda::Ocupado o(venda, QStringLiteral("PSP (cobranças PIX deixadas)"));
    ComponentePIX& pix = DM.ACBrPixCD1;
    int ficam = 0;
    for (int i = 0; i < r.rows(); ++i) {
        const Value cod = r.value(i, "pixcobcod");
        const QString txid = r.value(i, "pixcobtxid").toString();
        const int cupcod = r.value(i, "pixcobcupcod").toInt();
        const Decimal valor = r.value(i, "pixcobvalor").toDecimal();
        TACBrPIXStatusCobranca status = StatusCobrancaDeTexto(r.value(i, "pixcobstatus").toString());
        QString e2e = r.value(i, "e2e").toString();
        // A stored CONCLUIDA is final: the PSP is not asked, and the row goes straight to the paid
        // branch with its stored E2E.
        if (status != stcCONCLUIDA) {
            if (!pix.ConsultarCobrancaImediata(txid)) {
                // the PSP is out of reach: the rest waits for the next look
                qCWarning(lcPayment, "PIX %s: cobrança deixada não consultada: %s %s", qUtf8Printable(txid),
                          qUtf8Printable(pix.Problema.title), qUtf8Printable(pix.Problema.detail));
                // Counts this row and the ones not yet looked at: five rows failing at i=2 return
                // 3.
                return int(r.rows()) - i;
            }
            status = pix.CobCompleta.status;
            if (!pix.CobCompleta.pix.empty()) e2e = pix.CobCompleta.pix.front().endToEndId;
        }
        if (status == stcATIVA) {
            // The age comes from the database clock in seconds: with ExpiracaoSeg at 3900, a
            // charge 4000 s old is marked EXPIRADA without a PSP call.
            if (r.value(i, "idade").toInt() > ExpiracaoSeg) {
                qCInfo(lcPayment, "PIX %s: vencida sem pagamento, esquecida", qUtf8Printable(txid));
                ExecutaQuery(c, "update pixcob set pixcobstatus='EXPIRADA' where pixcobcod=:0", cod);
                continue;
            }
            // its receipt ended without it: nobody should be able to pay it now
            pix.CobRevisada = PixCobGerada();
            pix.CobRevisada.status = stcREMOVIDA_PELO_USUARIO_RECEBEDOR;
            if (pix.RevisarCobrancaImediata(txid)) {
                qCInfo(lcPayment, "PIX %s: removida no PSP (cupom %d encerrado sem ela)", qUtf8Printable(txid),
                       cupcod);
                ExecutaQuery(c, "update pixcob set pixcobstatus='REMOVIDA_PELO_USUARIO_RECEBEDOR' where pixcobcod=:0",
                             cod);
                continue;
            }
            // refused again (paid meanwhile, most likely): looked at next time
            qCWarning(lcPayment, "PIX %s: remoção recusada: %s %s", qUtf8Printable(txid),
                      qUtf8Printable(pix.Problema.title), qUtf8Printable(pix.Problema.detail));
            // Only these refused removals add to the count returned at the end.
            ++ficam;
            continue;
        }
        if (status != stcCONCLUIDA) {
            // removed by the receiver or the PSP: nothing can be paid any more
            ExecutaQuery(c, "update pixcob set pixcobstatus=:0 where pixcobcod=:1", {TextoStatusCobranca(status), cod});
            continue;
        }
        // Paid, and its receipt ended without it: the money is the store's
        // to give back or settle. Written down first, told once.
        qCWarning(lcPayment, "PIX %s: paga (%s, E2E %s) com o cupom %d encerrado sem ela: a devolver ou acertar",
                  qUtf8Printable(txid), qUtf8Printable(reais(valor)), qUtf8Printable(e2e), cupcod);
        // This guarded update claims the row. If a receipt booked it meanwhile, or another look
        // already told about it, no row comes back and no message is shown, so the operator hears
        // of it at most once. An empty E2E keeps the stored one.
        const bool marcou = Encontrou(c,
                                      "update pixcob set pixcobstatus='CONCLUIDA', pixcobavisado=now(),\n"
                                      "pixcobe2eid=coalesce(nullif(:0, ''), pixcobe2eid)\n"
                                      "where pixcobcod=:1 and pixcobpagcod is null and pixcobavisado is null\n"
                                      "returning pixcobcod",
                                      {e2e, cod});
        if (!marcou) continue;
        Mensagem("A cobrança PIX " + txid + " (" + reais(valor) + ") do cupom " + QString::number(cupcod) +
                     " foi paga depois que o cupom foi encerrado sem ela.\r\n"
                     "O valor não entrou na venda: devolva-o ao cliente ou acerte-o com o gerente.\r\n"
                     "Identificação do PIX (E2E): " + (e2e.isEmpty() ? QStringLiteral("não informada") : e2e),
                 tmAdvertencia);
    }
    // Only charges whose removal the PSP refused again remain in this count.
    return ficam;
}
