// Random sales typed at the sale screen and checked to the cent
// (tests/sale/totais), thousands of them: NFC-e to the local authority and a
// share of SAT sales through the device's emulator. stdout gets how many
// sales were tried and how many broke a rule; stderr gets each broken sale
// with its seed and keys, and the rules broken with an example of each.
//
//   bench_totais [--vendas N] [--sat PERCENT] [--semente S]
//   bench_totais --repetir nfce:1234     types one sale again, with what
//                                        the screen asked, the tape and the paper
// Without --semente the campaign's seed comes from the clock (printed first).
#include <QCoreApplication>
#include <QLoggingCategory>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "CampanhaTotais.h"
#include "Plano.h"

namespace {
void uso() { std::cerr << "uso: bench_totais [--vendas N] [--sat PERCENT] [--semente S] | --repetir nfce:N|sat:N\n"; }

void detalhar(const ResultadoVenda& r)
{
    std::cerr << r.relatorio().toStdString() << "  prompts:\n";
    for (const QString& p : r.prompts) std::cerr << "    " << p.toStdString() << "\n";
    std::cerr << "  fita:\n";
    for (const QString& p : r.fita) std::cerr << "    " << p.toStdString() << "\n";
    std::cerr << "  impresso:\n";
    for (const QString& p : r.impresso) std::cerr << "    " << p.toStdString() << "\n";
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // each sale logs its steps; the broken ones are reported below
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES")) QLoggingCategory::setFilterRules("*.info=false\n*.debug=false");

    int vendas = 2000, percentualSat = 15;
    std::optional<uint64_t> semente;
    std::optional<SementeVenda> repetir = SementeDoAmbiente();
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        const QString v = i + 1 < args.size() ? args[i + 1] : QString();
        bool ok = true;
        if (a == "--vendas") vendas = v.toInt(&ok), ++i;
        else if (a == "--sat") percentualSat = v.toInt(&ok), ++i;
        else if (a == "--semente") semente = v.toULongLong(&ok), ++i;
        else if (a == "--repetir") ok = (repetir = SementeVenda::ler(v)).has_value(), ++i;
        else ok = false;
        if (!ok || vendas < 1 || percentualSat < 0 || percentualSat > 100) {
            uso();
            return 2;
        }
    }

    CampanhaTotais campanha;
    if (repetir) {
        const ResultadoVenda r = campanha.vender(*repetir);
        detalhar(r);
        std::printf("fuzz_sales_tried 1 sales\nfuzz_sales_failed %d sales\n", r.falhas.isEmpty() ? 0 : 1);
        return 0;
    }

    if (!semente) semente = uint64_t(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000000000ull;
    const int sat = vendas * percentualSat / 100;
    const int nfce = vendas - sat;
    std::cerr << "campanha " << *semente << ": " << nfce << " vendas NFC-e, " << sat << " vendas SAT\n";

    ResumoTotais resumo;
    const auto inicio = std::chrono::steady_clock::now();
    for (int i = 0; i < vendas; ++i) {
        const SementeVenda s{i < nfce ? Fiscal::NFCe : Fiscal::SAT, SementeDaVenda(*semente, i)};
        const ResultadoVenda r = campanha.vender(s);
        resumo.somar(r);
        if (!r.falhas.isEmpty()) std::cerr << r.relatorio().toStdString();
        if ((i + 1) % 100 == 0) {
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
            std::cerr << "-- " << (i + 1) << " vendas, " << resumo.falhas << " com falhas, " << int(s) << " s\n";
        }
    }
    std::cerr << "campanha " << *semente << ", " << campanha.terminais()
              << " terminal(is): " << resumo.texto().toStdString();
    std::printf("fuzz_sales_tried %d sales\n", resumo.vendas);
    std::printf("fuzz_sales_failed %d sales\n", resumo.falhas);
    return 0;
}
