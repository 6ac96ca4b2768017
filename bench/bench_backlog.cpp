// The contingency backlog after an outage: 1,000 offline documents sent in
// the background to the local authority once it answers again, while the
// cashier keeps keying items on the sale screen. Figures: the time to drain
// the backlog, and the item keystroke's 99th percentile during the drain.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include "Contingencias.h"
#include "Medir.h"
#include "payment/TFormPagamento.h"
#include "sefaz/CertificadosTLS.h"
#include "sefaz/SefazSimulador.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = qEnvironmentVariableIntValue("VELMORA_BENCH_FILA") > 0 ? qEnvironmentVariableIntValue("VELMORA_BENCH_FILA")
                                                                        : 1000;
    Terminal t;
    QTemporaryDir pastaSim;
    const CertificadosTLS tls = GerarCertificadosTLS(pastaSim.path());
    OpcoesSefazSim o;
    o.certificado = tls.certificado;
    o.chave = tls.chave;
    SefazSimulador sim(o);
    const int porta = sim.start();
    ApontarAutoridade(t.dir.path(), porta, tls.ca);
    CriarCertificadoTeste(t.dir.filePath("certificados/nfce.pfx"), 0xBEEF01, 365, "Pfx#Senha-Bench-01");
    t.sql.exec("update pdv set pdvcertnumserie='BEEF01', pdvidcsc='000001', pdvcsc='VELMORACSCBENCH0123456789AB'");
    t.iniciar();

    // the outage: one sale through the screen, the rest copies issued offline
    sim.stop();
    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    for (const char* c : {"1", "3X7891234000033"}) t.digitar(c);
    const int modelo = t.cupom();
    t.op.expectForm<TFormPagamento>("TFormPagamento", [](TFormPagamento& f) {
        f.EditRestante = "100,00";
        f.FormKeyDown(Qt::Key_F1, Qt::NoModifier);
    });
    t.tecla(Qt::Key_F5);
    CriarContingencias(t.sql, t.dm, t.form, modelo, n - 1);
    if (t.valor("select count(*) from cupom where cupsefazsituacao='CONTINGENCIA'").toInt() != n) {
        std::fprintf(stderr, "bench_backlog: backlog not built: %s\n", qPrintable(t.op.transcript()));
        return 1;
    }

    // the authority is back; the cashier keeps selling (a non-fiscal
    // receipt, as in bench_venda: the fiscal issue has its own figures)
    if (sim.start(porta) != porta) return 1;
    if (t.form.tela().EditMensSomenteLeitura) t.tecla(Qt::Key_F1);
    t.form.tela().CBOp = false;
    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.ctx.cont = "S";
    const char* const codigos[] = {"7891234000026", "7891234000033", "7891234000040"};
    std::vector<double> lat;
    const double inicio = agoraMs();
    t.form.iniciarFilaContingencia();
    DrenoContingencia* fila = t.form.filaContingencia();
    if (!fila) return 1;
    double fim = 0;
    for (int i = 0; fim == 0; ++i) {
        const double a = agoraMs();
        t.form.tela().EditMens = codigos[i % 3];
        t.form.FormKeyDown(Qt::Key_Return, Qt::NoModifier);
        app.processEvents();
        // the first lines open the receipt (as bench_venda, they are left out)
        if (i >= 20) lat.push_back(agoraMs() - a);
        if (i % 200 == 0)
            std::fprintf(stderr, "bench_backlog: %.1f s, %d sent, %d items, last %.2f ms\n", (agoraMs() - inicio) / 1000,
                         fila->enviados(), i, agoraMs() - a);
        if (fila->enviados() >= n) fim = agoraMs();
        else if (agoraMs() - inicio > 600000) break;
        // a fast cashier: about 20 items a second
        const double resto = 50 - (agoraMs() - a);
        if (resto > 0) QThread::usleep(static_cast<unsigned long>(resto * 1000));
    }
    t.form.pararFilaContingencia();
    const int autorizados = t.valor("select count(*) from cupom where cupsefazsituacao='AUTORIZADO'").toInt();
    if (fim == 0 || autorizados != n || lat.empty()) {
        std::fprintf(stderr, "bench_backlog: %d of %d authorised\n", autorizados, n);
        return 1;
    }
    figura("backlog_1000_drain_s", (fim - inicio) / 1000.0, "s");
    figura("backlog_sale_p99_ms", percentil(lat, 99), "ms");
    if (qEnvironmentVariableIsSet("VELMORA_BENCH_DETALHE")) {
        figura("backlog_sale_items", double(lat.size()), "items");
        figura("backlog_sale_median_ms", mediana(lat), "ms");
    }
    return 0;
}
