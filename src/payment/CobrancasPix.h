#pragma once
// PIX charges left behind at the PSP: a charge whose cancellation the PSP
// refused, or that was still waiting when its receipt was closed another way,
// stays on record (pixcob) and is looked at again, so money the customer
// sends for it is never lost. A charge found paid is booked by its receipt
// while that receipt is open (the payment screen does it); otherwise the
// operator is told and the charge is marked to be refunded or settled by
// hand. A charge the PSP removed, or past its expiry, is forgotten; one still
// waiting on a receipt that ended is removed at the PSP.
#include <QDateTime>
#include <QString>

#include "core/PortaVenda.h"
#include "core/TDM.h"

class CobrancasPixPendentes {
public:
    CobrancasPixPendentes(PortaVenda& venda, TDM& dm) : venda(venda), DM(dm) {}

    // The free state's look: at most once every IntervaloSeg seconds (each
    // one calls the PSP) and only when some charge is left to look at.
    void verificarNoIntervalo();
    // Looks at every charge left on receipts no longer open, now; the number
    // of charges still left afterwards.
    int verificar();

    int IntervaloSeg = 60;
    // A charge still waiting this long after its creation has expired
    // (the charges are made with 3600 s; a margin for the clocks).
    int ExpiracaoSeg = 3600 + 300;

private:
    PortaVenda& venda;
    TDM& DM;
    QDateTime proxima_;
};
