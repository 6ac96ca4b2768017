// The refused-write campaign on a fixed sample: for every step that writes
// money or fiscal state and for both failures (the database refusing the
// write, the connection dropping), the first and the last point of the
// step. bench_recusa runs every point.
#include <gtest/gtest.h>

#include "Recusa.h"

class Recusa : public ::testing::TestWithParam<std::tuple<int, ModoFalha>> {};

TEST_P(Recusa, PrimeiroEUltimoPontoDeixamOBancoAntesOuDepois)
{
    const CaminhoRecusa& c = CaminhosRecusa().at(size_t(std::get<0>(GetParam())));
    const ModoFalha m = std::get<1>(GetParam());
    const ReferenciaCaminho ref = Referencia(c, m);
    ASSERT_TRUE(ref.falhas.isEmpty()) << ref.falhas.join('\n').toStdString();
    ASSERT_GT(ref.pontos, 0);
    for (int n : {1, ref.pontos}) {
        const QStringList falhas = FalharNoPonto(c, m, ref, n);
        EXPECT_TRUE(falhas.isEmpty()) << falhas.join('\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Caminhos, Recusa,
                         ::testing::Combine(::testing::Range(0, int(CaminhosRecusa().size())),
                                            ::testing::Values(ModoFalha::Recusa, ModoFalha::Queda)),
                         [](const auto& info) {
                             QString n = CaminhosRecusa().at(size_t(std::get<0>(info.param))).nome + "_" +
                                         NomeModo(std::get<1>(info.param));
                             return n.replace('-', '_').toStdString();
                         });
