// Upload of receipts to the store's back office: one terminal's 1,000
// receipts, and 20 terminal processes uploading at once to one back office,
// some killed and started again, counting what is missing or doubled there.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <memory>

#include "Medir.h"
#include "Terminal.h"
#include "UploadCupons.h"
#include "core/ConfigIni.h"
#include "sync/Exportacao.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    {
        TestDb local(TestDb::Modelo::Demo);
        TestDb retaguarda(TestDb::Modelo::Retaguarda);
        QTemporaryDir dir;
        GravarConfiguracao(dir.filePath(kArquivoConfig), SecaoConexao(local.tcp()) + "\n" + retaguarda.secao("Retag"));
        Contexto ctx;
        ctx.pastaPrograma = dir.path();
        ctx.CodigoPDVLogado = 1;
        TDM dm(ctx);
        local.conectar(dm.FDConnection1);
        GerarCupons(dm.FDConnection1, 1, 1000, 10, 2);
        const double a = agoraMs();
        const ResultadoExportacao r = Exportar(dm, kRotinaOperador);
        const double s = (agoraMs() - a) / 1000;
        if (r.enviados != 1000) {
            std::fprintf(stderr, "enviados %d de 1000, %zu falha(s)\n", r.enviados, r.falhas.size());
            return 1;
        }
        figura("upload_1000_receipts_s", s, "s");
    }

    constexpr int kTerminais = 20, kCupons = 200;
    TestDb retaguarda(TestDb::Modelo::Retaguarda);
    std::vector<std::unique_ptr<TestDb>> locais;
    std::vector<std::unique_ptr<QTemporaryDir>> pastas;
    for (int t = 1; t <= kTerminais; ++t) {
        locais.push_back(std::make_unique<TestDb>(TestDb::Modelo::Demo));
        pastas.push_back(std::make_unique<QTemporaryDir>());
        GravarConfiguracao(pastas.back()->filePath(kArquivoConfig),
                           SecaoConexao(locais.back()->tcp()) + "\n" + retaguarda.secao("Retag"));
        Connection c;
        locais.back()->conectar(c);
        GerarCupons(c, t, kCupons, 10, 2);
    }
    const QString driver = QCoreApplication::applicationDirPath() + "/sync_terminal_upload";
    // `morrerApos` > 0: the terminal kills itself right after that many
    // commits at the back office, before marking the receipt here
    const auto iniciar = [&](int t, int morrerApos = 0) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args{pastas[size_t(t)]->path(), locais[size_t(t)]->nome(), QString::number(t + 1)};
        if (morrerApos > 0) args << QString::number(morrerApos);
        p->start(driver, args);
        p->waitForStarted();
        return p;
    };
    const double a = agoraMs();
    std::vector<std::unique_ptr<QProcess>> procs;
    for (int t = 0; t < kTerminais; ++t)
        procs.push_back(iniciar(t, t % 3 == 1 ? 10 + QRandomGenerator::global()->bounded(150) : 0));
    // every third terminal killed from outside once mid-run, then started again
    int mortos = 0;
    for (int t = 0; t < kTerminais; t += 3) {
        QThread::msleep(100 + QRandomGenerator::global()->bounded(300));
        if (procs[size_t(t)]->state() == QProcess::Running) {
            ::kill(pid_t(procs[size_t(t)]->processId()), SIGKILL);
            procs[size_t(t)]->waitForFinished();
            ++mortos;
            procs[size_t(t)] = iniciar(t);
        }
    }
    int falhos = 0, jaLa = 0;
    for (int t = 0; t < kTerminais; ++t) {
        auto& p = procs[size_t(t)];
        p->waitForFinished(600000);
        if (p->exitStatus() == QProcess::CrashExit) {   // killed itself: started again
            ++mortos;
            p = iniciar(t);
            p->waitForFinished(600000);
        }
        if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0) ++falhos;
        jaLa += p->readAllStandardOutput().trimmed().toInt();
    }
    const double s = (agoraMs() - a) / 1000;

    Connection ret;
    retaguarda.conectar(ret);
    // a receipt counts as there when it came whole (its items and payments)
    const Result r = ret.exec(
        "select count(*), count(distinct (cuplojacod, cuppdvcod, cupcod)),"
        " count(*) filter (where (select count(*) from pdv.item i where i.itemlojacod = c.cuplojacod"
        "   and i.itempdvcod = c.cuppdvcod and i.itemcupcod = c.cupcod) = 10"
        "   and (select count(*) from pdv.pag g where g.paglojacod = c.cuplojacod"
        "   and g.pagpdvcod = c.cuppdvcod and g.pagcupcod = c.cupcod) = 2)"
        " from pdv.cupom c");
    const int linhas = r.value(0, 0).toInt(), distintos = r.value(0, 1).toInt(), inteiros = r.value(0, 2).toInt();
    int naoMarcados = 0;
    for (auto& l : locais) {
        Connection c;
        l->conectar(c);
        naoMarcados += c.exec("select count(*) from cupom where cupprochorario is null").value(0, 0).toInt();
    }
    const int faltando = kTerminais * kCupons - inteiros;
    const int duplicados = linhas - distintos;
    std::fprintf(stderr,
                 "terminais mortos e reiniciados: %d; processos que falharam: %d; não marcados: %d; "
                 "achados na retaguarda sem marca: %d\n",
                 mortos, falhos, naoMarcados, jaLa);
    figura("upload_20_terminals_dup", faltando + duplicados + naoMarcados, "receipts");
    figura("upload_20_terminals_s", s, "s");
    return faltando + duplicados + naoMarcados == 0 && falhos == 0 ? 0 : 1;
}
