// Selling: keystroke to tape line on a 1,000,000-product catalogue, the
// payment and closing of a 50-item receipt, and memory after 1,000 items.
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <random>

#include "Medir.h"
#include "Terminal.h"
#include "payment/TFormPagamento.h"
#include "sale/ui/FormPrincipalWidget.h"

namespace {
double rssMb()
{
    QFile f("/proc/self/status");
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith("VmRSS:")) return l.mid(6).trimmed().split(' ')[0].toDouble() / 1024.0;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // as the program sets it (src/app/main.cpp)
    if (!qEnvironmentVariableIsSet("TZ")) qputenv("TZ", ":/etc/localtime");
    QApplication app(argc, argv);
    Terminal t;
    // a large catalogue next to the demo one
    t.sql.exec("insert into pro (procod, procodbar, prosta, prodes, prodesreduzida, proembcod, protipoemb, proemb, "
               "proun, promult, provl, proncm, protribcod, probalanca) "
               "select 100000+g, '789' || lpad(g::text, 9, '0') || '0', 'A', 'PRODUTO DE CATALOGO ' || g, "
               "'PROD ' || g, 1, 'U', 'UN', 'UN', 1, (g % 5000) / 100.0 + 1, '22021000', 1, 'N' "
               "from generate_series(1, 1000000) g");
    t.sql.exec("analyze pro");

    FormPrincipalWidget janela;
    // as the program does: one repaint per burst of changes
    bool renderPendente = false;
    t.form.observer = [&] {
        if (renderPendente) return;
        renderPendente = true;
        QTimer::singleShot(0, &janela, [&] {
            renderPendente = false;
            janela.render(t.form.tela());
        });
    };
    t.iniciar();
    // non-fiscal receipts: an NFC-e holds at most 990 lines, and the fiscal
    // issue has its own benchmark
    t.form.tela().CBOp = false;
    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);

    std::mt19937 rng(42);
    std::uniform_int_distribution<int> dist(1, 1000000);
    auto vender = [&] {
        const int g = dist(rng);
        t.form.tela().EditMens = "789" + QString::number(g).rightJustified(9, '0') + "0";
        t.form.FormKeyDown(Qt::Key_Return, Qt::NoModifier);
    };
    std::vector<double> lat, soTecla;
    const int nItens = qEnvironmentVariableIntValue("VELMORA_BENCH_ITENS") > 0
                           ? qEnvironmentVariableIntValue("VELMORA_BENCH_ITENS") : 1000;
    for (int i = 0; i < nItens; ++i) {
        const double a = agoraMs();
        vender();
        const double b = agoraMs();
        app.processEvents();
        if (i >= 20) {
            lat.push_back(agoraMs() - a);
            soTecla.push_back(b - a);
        }
    }
    if (qEnvironmentVariableIsSet("VELMORA_BENCH_DETALHE")) figura("item_key_only_ms", mediana(soTecla), "ms");
    t.op.verifyDone();
    if (nItens != 1000) return 0;  // a profiling run
    if (t.valor("select count(*) from item").toInt() != 1000) {
        std::fprintf(stderr, "items not sold\n");
        return 1;
    }
    figura("rss_after_1000_items_mb", rssMb(), "MB");
    figura("item_latency_p50_ms", mediana(lat), "ms");
    figura("item_latency_p99_ms", percentil(lat, 99), "ms");

    // payment and closing of a 50-item cash receipt, the document printed to a file
    t.op.expectForm<TFormPagamento>("TFormPagamento", [](TFormPagamento& f) {
        f.EditRestante = "999999,00";
        f.FormKeyDown(Qt::Key_F1, Qt::NoModifier);
    });
    t.form.FormKeyDown(Qt::Key_F5, Qt::NoModifier);  // settles the 1,000-item receipt
    t.sql.exec("update pdv set pdvimprimeped='S'");
    std::vector<double> fechar;
    for (int r = 0; r < 21; ++r) {
        t.form.FormKeyDown(Qt::Key_F1, Qt::NoModifier);
        if (t.form.tela().CBOp) t.form.FormKeyDown(Qt::Key_F12, Qt::NoModifier);
        t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
        for (int i = 0; i < 50; ++i) vender();
        app.processEvents();
        t.op.expectForm<TFormPagamento>("TFormPagamento", [](TFormPagamento& f) {
            f.EditRestante = "999999,00";
            f.FormKeyDown(Qt::Key_F1, Qt::NoModifier);
        });
        const double a = agoraMs();
        t.form.FormKeyDown(Qt::Key_F5, Qt::NoModifier);
        app.processEvents();
        fechar.push_back(agoraMs() - a);
        if (t.valor("select cupsta from cupom order by cupcod desc limit 1").toString() != "FECHADO") {
            std::fprintf(stderr, "receipt not closed: %s\n", qPrintable(t.op.transcript()));
            return 1;
        }
    }
    t.op.verifyDone();
    figura("close_50_items_ms", mediana(fechar), "ms");

    // two single-row durable commits on the same server
    t.sql.exec("create table bench_commit (i int)");
    std::vector<double> dois;
    for (int i = 0; i < 300; ++i) {
        const double a = agoraMs();
        t.sql.exec("insert into bench_commit values (1)");
        t.sql.exec("insert into bench_commit values (2)");
        dois.push_back(agoraMs() - a);
    }
    figura("two_commits_ms", mediana(dois), "ms");
    figura("item_commit_ratio", mediana(lat) / mediana(dois), "x");
    return 0;
}
