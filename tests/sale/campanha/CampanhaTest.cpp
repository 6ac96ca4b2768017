// The kill campaign on a fixed sample: a working day with cards and NFC-e
// killed at points of each kind and of each step of the day, started again
// and finished; what must hold holds after the kill and at the end of the day.
// bench_campanha runs every point.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Campanha.h"

namespace {
// The day's points, journaled once per process.
const std::vector<PontoDia>& pontos()
{
    static QStringList falhas;
    static const std::vector<PontoDia> p = DiaCompleto(falhas);
    EXPECT_TRUE(falhas.isEmpty()) << falhas.join('\n').toStdString();
    return p;
}

// The last committed write of every step (the step all but done), the first
// one of the steps that write more than twice, the contingency timer and
// the first key of the steps that run a form.
std::set<int> amostra(const std::vector<PontoDia>& p)
{
    std::map<QString, std::vector<int>> escritas, teclas;
    std::set<int> r;
    for (const PontoDia& x : p) {
        if (x.tipo == "gravacao") escritas[x.etapa].push_back(x.n);
        else if (x.tipo == "tecla") teclas[x.etapa].push_back(x.n);
        else r.insert(x.n);
    }
    for (const auto& [etapa, n] : escritas) {
        r.insert(n.back());
        if (n.size() > 2) r.insert(n.front());
    }
    for (const char* etapa : {"abertura", "suprimento", "fechamento"})
        if (!teclas[etapa].empty()) r.insert(teclas[etapa].front());
    return r;
}
}  // namespace

TEST(Queda, DiaInteiroSemQuedaMantemTudo)
{
    const auto& p = pontos();
    ASSERT_FALSE(p.empty());
    std::map<QString, int> tipos;
    for (const PontoDia& x : p) ++tipos[x.tipo];
    EXPECT_GT(tipos["tecla"], 20);
    EXPECT_GT(tipos["gravacao"], 20);
    EXPECT_EQ(tipos["tempo"], 1);
}

TEST(Queda, AmostraDePontosRetomaSemPerderNada)
{
    const auto& p = pontos();
    for (int n : amostra(p)) {
        const QStringList falhas = MatarERetomar(n);
        EXPECT_TRUE(falhas.isEmpty()) << falhas.join('\n').toStdString();
    }
}
