// A terminal process for the crash test: starts from the program folder it
// is given, sells, and stops mid-sale ("VENDA") or inside the payment screen
// after a partial payment ("PAGAMENTO") or with the QR code of a PIX charge
// on the screen ("PIX"), printing "PRONTO" and waiting to be killed.
#include <QCoreApplication>
#include <cstdio>
#include <thread>

#include "Terminal.h"
#include "payment/QrCode.h"
#include "payment/TFormPagamento.h"

namespace {
[[noreturn]] void pronto()
{
    std::printf("PRONTO\n");
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString modo = argv[2];
    Contexto ctx;
    ctx.pastaPrograma = QString::fromLocal8Bit(argv[1]);
    TDM dm(ctx);
    TFormPrincipal form(ctx, dm);
    ScriptedOperator op;
    ScopedOperatorPort porta(op);
    auto tecla = [&](int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        try {
            form.FormKeyDown(k, m);
        } catch (const EAbort&) {
        }
    };
    auto digitar = [&](const char* t) {
        form.tela().EditMens = t;
        tecla(Qt::Key_Return);
    };
    try {
        op.expectForm<TFormAcesso>("TFormAcesso", LoginOperador());
        form.FormCreate();
        form.FormShow();
        form.FormActivate();
        op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
        digitar("1");
        digitar("2X7891234000026");
        digitar("3");
        op.expectForm<TFormAcesso>("TFormAcessoFiscal", LoginFiscal())
            .expectInput("CANCELAR_ITEM", {InputAttempt::type("2")});
        tecla(Qt::Key_F4);
        if (modo == "VENDA") pronto();
        if (modo == "PIX") {
            // the whole receipt by PIX; killed while its QR code is up
            op.expectForm<TFormPagamento>("TFormPagamento", [](TFormPagamento& f) {
                f.FormKeyDown(Qt::Key_F7, Qt::NoModifier);
            });
            op.expectForm<TFormQrCode>("TFormQrCode", [](TFormQrCode&) { pronto(); });
            tecla(Qt::Key_F5);
        }
        op.expectForm<TFormPagamento>("TFormPagamento", [](TFormPagamento& f) {
            f.EditRestante = "5,00";
            f.FormKeyDown(Qt::Key_F1, Qt::NoModifier);
            pronto();
        });
        tecla(Qt::Key_F5);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "driver: %s\n", e.what());
        return 1;
    }
    return 1;
}
