#pragma once
// Card payments on the PIN pad: the card step of a payment row, the card
// component's questions to the operator and to the (simulated) fiscal
// printer, and the vouchers after the fiscal document.
#include <QString>
#include <cstdint>
#include <memory>

#include "core/Contexto.h"
#include "core/PortaVenda.h"
#include "core/TDM.h"
#include "payment/PassoCartao.h"
#include "payment/QrCode.h"

class CartaoTEF : public PassoCartao {
public:
    // Installs the card component's events.
    CartaoTEF(PortaVenda& venda, Contexto& ctx, TDM& dm);
    ~CartaoTEF() override;

    bool MeuUsaTEF() override;
    bool emTeste() const override { return EmTeste; }
    bool passoCartao(TFormPagamento& f, Decimal valor) override;
    void depoisGravarCartao(bool gravou) override;
    bool emAndamento() const override { return CartaoEmAndamento; }
    void pedirCancelamento() override;
    void EncerrarCartoes(bool cancelados) override;

    uint32_t avaliarPendente(const RespostaTEF& pendente);
    // F10: the card terminal's administrative menu.
    void MeuAdministrativoTEF();
    // Prints the card vouchers of the current receipt still due (after the
    // fiscal document) and lets the card layer end the sale.
    void ImprimeTEF();
    // The card vouchers of a receipt kept with its payment rows: the ones
    // still due, or every one (`todos`, a reprint); each marked printed.
    void ImprimirComprovantesTEF(int cupcod, bool todos);
    // End of a closed receipt, whichever path closed it: the vouchers still
    // due are printed (a failure is shown and they stay due), then the cards
    // are let go.
    void FinalizarCartoesDoCupom(int cupcod);
    // One block of text on the receipt printer, cut after it.
    void AdicionarLinhaImpressao(const QString& ALinha);

    // Test mode of the card terminal until a real start-up, and after the
    // administrative menu ran.
    bool EmTeste = true;
    // A card transaction is running (keys wait); Esc meanwhile sets
    // CancelarPinpad, which stops the PIN-pad step.
    bool CartaoEmAndamento = false;
    bool CancelarPinpad = false;
    // How long the "tear off the copy" notice stays between two vouchers.
    int TempoDestaqueViaMs = 3000;

    // The card library's QR code on screen (the QR window of PIX, shown
    // without stopping the transaction); null when none.
    const TFormQrCode* qrCodeExibido() const { return qr_.get(); }

private:
    void exibirQrCode(const QString& dados);
    void fecharQrCode();
    // An Esc meant for a step already over is dropped before the next one
    // starts, so it never cancels a prompt the operator has not seen yet.
    void descartarEscPendente();

    PortaVenda& venda;
    Contexto& ctx;
    TDM& DM;
    std::unique_ptr<TFormQrCode> qr_;
};
