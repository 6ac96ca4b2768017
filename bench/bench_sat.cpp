// A SAT terminal's fiscal sale: from F5 (cash payment) to the CF-e issued
// by the device, recorded and its extract printed, less the time spent
// inside the device library (the emulator builds, signs and stores the
// coupon; a real device takes its own time). Median of several sales.
#include <QCoreApplication>
#include <QFile>

#include "Medir.h"
#include "SimSAT.h"
#include "Terminal.h"
#include "payment/TFormPagamento.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SimSAT sim;
    Terminal t;
    t.sql.exec("update pdv set pdvusasat='S', pdvsatdll='" + SimSAT::biblioteca() + "', pdvsatcodativacao='" +
               SimSAT::kCodigo + "', pdvsatshcnpj='" + SimSAT::kCnpjSH + "', pdvsatshassinatura='" +
               SimSAT::kSignAC + "'");
    t.iniciar();

    std::vector<double> proprio, total, biblioteca;
    for (int i = 0; i < 12; ++i) {
        if (t.form.tela().EditMensSomenteLeitura) t.tecla(Qt::Key_F1);
        t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
        for (const char* c : {"1", "2X7891234000026", "3", "7891234000040", "5"}) t.digitar(c);
        const int cup = t.cupom();
        t.op.expectForm<TFormPagamento>("TFormPagamento", [](TFormPagamento& f) {
            f.EditRestante = "100,00";
            f.FormKeyDown(Qt::Key_F1, Qt::NoModifier);
        });
        QFile(t.impressora).remove();
        t.dm.ACBrSAT1.tempoNaBiblioteca = std::chrono::nanoseconds(0);
        const double a = agoraMs();
        t.tecla(Qt::Key_F5);
        const double ms = agoraMs() - a;
        const double lib = std::chrono::duration<double, std::milli>(t.dm.ACBrSAT1.tempoNaBiblioteca).count();
        if (t.valor("select cupsefazsituacao from cupom where cupcod=:0", cup).toString() != "AUTORIZADO" ||
            !t.impresso().join('\n').contains("CUPOM FISCAL ELETRÔNICO - SAT")) {
            std::fprintf(stderr, "sale not issued and printed: %s\n", qPrintable(t.op.transcript()));
            return 1;
        }
        // the first sale loads the library and the device's key: not what a store feels all day
        if (i == 0) continue;
        total.push_back(ms);
        biblioteca.push_back(lib);
        proprio.push_back(ms - lib);
    }
    t.op.verifyDone();
    figura("sat_sale_ms", mediana(proprio), "ms");
    if (qEnvironmentVariableIsSet("VELMORA_BENCH_DETALHE")) {
        figura("sat_sale_total_ms", mediana(total), "ms");
        figura("sat_device_ms", mediana(biblioteca), "ms");
    }
    return 0;
}
