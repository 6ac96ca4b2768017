#pragma once
// SAT issuing at the terminal: the sale data of a closed sale built (or the
// stored one reloaded), sent to the device, the outcome in the sale row,
// the coupon extract; its reprint and the cancellation of the last sale.
#include <QString>
#include <functional>

#include "core/Contexto.h"
#include "core/PortaVenda.h"
#include "core/TDM.h"
#include "db/Query.h"

class EmissaoSAT {
public:
    EmissaoSAT(PortaVenda& venda, Contexto& ctx, TDM& dm);

    // The sale data of a closed sale as DM.ACBrSAT1's coupon: reloaded when
    // the sale row stores it, else built from the sale's rows and stored
    // (cupsefazxmlnaoautorizado). A non-fiscal sale first moves to the
    // fiscal operation.
    void MeuCarregarSAT(int cupom);
    // Checks the device, builds or reloads, sends, prints the extract and
    // records the outcome. True when the device issued the coupon; a
    // failure is recorded, logged and shown, and gives false.
    bool MeuImprimirSAT(int cupom, bool imprime);
    // Prints the extract of the sale loaded by MeuCarregarSAT: the coupon
    // the device returned for it (or its cancellation). A sale the device
    // never issued has none: ErroSAT(SemCupom).
    void ImprimirExtrato();
    // Cancels the last sale's coupon at the device (it must be the last one
    // issued, within 30 minutes), prints the cancellation extract and
    // records it; a refusal is recorded with its reason, shown, and false.
    bool CancelarSAT(int cupom);

    // cMP of a payment row's tender name.
    static QString CodigoMeioPagamento(const QString& pagfindes);

    // The document manager, when open, tells whether to show each XML.
    std::function<bool()> gerenciadorExibirXML;

private:
    // The extract of the coupon the component holds (one copy).
    void imprimirCupom();
    // A coupon the device issued but the database did not take: kept in the
    // program folder (sat/<cupcod>.xml) and recorded before any resend, so
    // the sale is never issued twice.
    QString guardarCupom(int cupom);
    bool registrarCupomGuardado(int cupom);
    // Records the coupon CFe holds; the sale's open sessions close with it.
    void registrarAutorizado(int cupom);
    void registrarCancelado(int cupom);
    // Keeps the session number and what is sent (satsessao) before the
    // device is called with it.
    ComponenteSAT::AntesDaChamada guardarSessao(int cupom, const QString& operacao, const QByteArray& dados);
    // A session of the sale whose answer never reached the database (lost,
    // unreadable, the terminal stopped) is asked to the device and what it
    // holds recorded, before anything is sent again for the sale.
    enum class Pendente { Nenhuma, Emitido, Cancelado, Indefinida };
    Pendente resolverPendentes(int cupom, bool imprime);
    bool usaTEF();

    PortaVenda& venda;
    Contexto& ctx;
    TDM& DM;
    int cupomCarregado_ = 0;
};
