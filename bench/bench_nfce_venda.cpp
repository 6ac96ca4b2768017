// A terminal's first fiscal sale: from F5 (cash payment) to the NFC-e
// authorised by the local authority, recorded and its receipt printed, less
// the time the authority itself spent on the request. Each run is a fresh
// process (schemas, signature library and TLS all cold); the figure is the
// median of the runs.
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <mutex>

#include "Medir.h"
#include "Terminal.h"
#include "payment/TFormPagamento.h"
#include "sefaz/CertificadosTLS.h"
#include "sefaz/SefazSimulador.h"

namespace {
// One run: prints "<total ms> <authority ms> <next sale total ms> <its authority ms>".
int umaVenda()
{
    Terminal t;
    QTemporaryDir pastaSim;
    const CertificadosTLS tls = GerarCertificadosTLS(pastaSim.path());
    OpcoesSefazSim o;
    o.certificado = tls.certificado;
    o.chave = tls.chave;
    SefazSimulador sim(o);
    // the authority's own time: from reading the request to its answer
    std::mutex m;
    double inicioSim = 0, simMs = 0;
    sim.log = [&](const QString& l) {
        std::lock_guard<std::mutex> g(m);
        if (l.startsWith("NFeAutorizacao4")) inicioSim = agoraMs();
        else if (l.contains(" -> ")) simMs += agoraMs() - inicioSim;
    };
    const int porta = sim.start();
    ApontarAutoridade(t.dir.path(), porta, tls.ca);
    t.iniciar();

    auto venda = [&](double& total, double& autoridade) {
        if (t.form.tela().EditMensSomenteLeitura) t.tecla(Qt::Key_F1);
        t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
        for (const char* c : {"1", "2X7891234000026", "3", "7891234000040", "5"}) t.digitar(c);
        const int cup = t.cupom();
        t.op.expectForm<TFormPagamento>("TFormPagamento", [](TFormPagamento& f) {
            f.EditRestante = "100,00";
            f.FormKeyDown(Qt::Key_F1, Qt::NoModifier);
        });
        {
            std::lock_guard<std::mutex> g(m);
            simMs = 0;
        }
        QFile(t.impressora).remove();
        const double a = agoraMs();
        t.tecla(Qt::Key_F5);
        total = agoraMs() - a;
        {
            std::lock_guard<std::mutex> g(m);
            autoridade = simMs;
        }
        if (t.valor("select cupsefazsituacao from cupom where cupcod=:0", cup).toString() != "AUTORIZADO" ||
            !t.impresso().join('\n').contains("Protocolo de autorização")) {
            std::fprintf(stderr, "sale not authorised and printed: %s\n", qPrintable(t.op.transcript()));
            return false;
        }
        return true;
    };
    double t1 = 0, s1 = 0, t2 = 0, s2 = 0;
    if (!venda(t1, s1) || !venda(t2, s2)) return 1;
    t.op.verifyDone();
    std::printf("%f %f %f %f\n", t1, s1, t2, s2);
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("VELMORA_BENCH_UMA_VENDA")) return umaVenda();

    std::vector<double> primeira, segunda, autoridade;
    for (int i = 0; i < 5; ++i) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELMORA_BENCH_UMA_VENDA", "1");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(), {});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            std::fprintf(stderr, "bench_nfce_venda: run %d failed\n", i);
            return 1;
        }
        const QList<QByteArray> v = p.readAllStandardOutput().trimmed().split(' ');
        if (v.size() != 4) return 1;
        primeira.push_back(v[0].toDouble() - v[1].toDouble());
        segunda.push_back(v[2].toDouble() - v[3].toDouble());
        autoridade.push_back(v[1].toDouble());
    }
    figura("nfce_first_sale_ms", mediana(primeira), "ms");
    if (qEnvironmentVariableIsSet("VELMORA_BENCH_DETALHE")) {
        figura("nfce_next_sale_ms", mediana(segunda), "ms");
        figura("nfce_sim_own_ms", mediana(autoridade), "ms");
    }
    return 0;
}
