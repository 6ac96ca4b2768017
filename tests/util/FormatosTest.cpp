/*
 * Tests the Brazilian text helpers. FormatFloat renders a Decimal through a mask, using dots for
 * thousands and a comma for decimals. LerNumero reads comma-decimal text into an optional Decimal,
 * and the date helpers use day/month/year order. Table rows run through parameterised suites, and
 * a round-trip test ties formatting and reading together.
 */
#include "util/Formatos.h"

#include <gtest/gtest.h>

#include "DecimalTeste.h"

namespace {

struct CasoMascara {
    const char* mascara;
    const char* valor;
    const char* esperado;
};

// Names a failing row by its mask and input in gtest output.
void PrintTo(const CasoMascara& c, std::ostream* os)
{
    auto& o = *os;
    o << c.mascara << " " << c.valor;
}

class FormatFloatTabela : public testing::TestWithParam<CasoMascara> {};

TEST_P(FormatFloatTabela, SeparadoresBrasileiros)
{
    const auto& c = GetParam();
    EXPECT_EQ(FormatFloat(QString::fromUtf8(c.mascara), D(c.valor)).toStdString(), c.esperado)
        << c.mascara << " " << c.valor;
}

// 999.999 rounds to 1000 before grouping, which gives 1.000,00. -0.004 rounds to zero and drops
// its sign. '#' places print only the digits needed, so '#.##' on 0.5 gives ',5' and '0.##' on 3
// shows no comma.
INSTANTIATE_TEST_SUITE_P(Tabela, FormatFloatTabela, testing::Values(
    CasoMascara{"#,##0.00", "1234.56", "1.234,56"},
    CasoMascara{"#,##0.00", "0", "0,00"},
    CasoMascara{"#,##0.00", "0.5", "0,50"},
    CasoMascara{"#,##0.00", "999.999", "1.000,00"},
    CasoMascara{"#,##0.00", "1000000", "1.000.000,00"},
    CasoMascara{"#,##0.00", "-1234567.891", "-1.234.567,89"},
    CasoMascara{"#,##0.00", "-0.004", "0,00"},          // shows zero: no sign
    CasoMascara{"#,##0.00", "0.125", "0,13"},           // display ties go away from zero
    CasoMascara{"#,##0.00", "-0.125", "-0,13"},
    CasoMascara{"##0.00", "1234.5", "1234,50"},
    CasoMascara{"###0.00", "2.345", "2,35"},
    CasoMascara{",0.00", "1234.5", "1.234,50"},
    CasoMascara{"0.000", "1.25", "1,250"},
    CasoMascara{"0.000", "1234.5", "1234,500"},
    CasoMascara{"0", "2.5", "3"},
    CasoMascara{"00", "7", "07"},
    CasoMascara{"#.##", "0.5", ",5"},
    CasoMascara{"0.##", "3", "3"},
    CasoMascara{"0.0#", "3.14159", "3,14"},
    CasoMascara{"0.00000", "1.2345", "1,23450"},
    CasoMascara{"R$ #,##0.00", "5", "R$ 5,00"}));

TEST(Formatos, ValorEQuantidade)
{
    // FormatarValor gives the same text as the #,##0.00 rows. FormatarQtde keeps three decimals,
    // so 0.0004 rounds to 0,000.
    EXPECT_EQ(FormatarValor(D("1234.56")), "1.234,56");
    EXPECT_EQ(FormatarValor(D("-15")), "-15,00");
    EXPECT_EQ(FormatarQtde(D("1.25")), "1,250");
    EXPECT_EQ(FormatarQtde(D("0.0004")), "0,000");
}

struct CasoLeitura {
    const char* texto;
    const char* esperado;  // nullptr: unreadable
};

void PrintTo(const CasoLeitura& c, std::ostream* os)
{
    auto& o = *os;
    o << "\"" << c.texto << "\"";
}

class LerNumeroTabela : public testing::TestWithParam<CasoLeitura> {};

TEST_P(LerNumeroTabela, VirgulaDecimal)
{
    const auto& c = GetParam();
    auto r = LerNumero(QString::fromUtf8(c.texto));
    if (c.esperado) {
        ASSERT_TRUE(r.has_value()) << c.texto;
        EXPECT_EQ(*r, D(c.esperado)) << c.texto;
    } else {
        EXPECT_FALSE(r.has_value()) << c.texto << " -> " << r->toString();
    }
}

// The rows show these rules: spaces are trimmed, and a leading comma reads as zero units. A fifth
// decimal rounds the fourth, so 1,23456 becomes 1.2346. Any dot makes the text unreadable. The
// last accepted row is the largest value; one more unit in the fourth decimal fails.
INSTANTIATE_TEST_SUITE_P(Tabela, LerNumeroTabela, testing::Values(
    CasoLeitura{"1,250", "1.25"},
    CasoLeitura{" 3 ", "3"},
    CasoLeitura{"-0,5", "-0.5"},
    CasoLeitura{",5", "0.5"},
    CasoLeitura{"1,23456", "1.2346"},
    CasoLeitura{"1234,56", "1234.56"},
    CasoLeitura{"1.250", nullptr},     // thousand dots are removed by the caller
    CasoLeitura{"1.234,56", nullptr},
    CasoLeitura{"abc", nullptr},
    CasoLeitura{"", nullptr},
    CasoLeitura{"1,2,3", nullptr},
    CasoLeitura{"12a", nullptr},
    // digits beyond any amount: unreadable like other text, not an error
    CasoLeitura{"922337203685477,5807", "922337203685477.5807"},
    CasoLeitura{"922337203685477,5808", nullptr},
    CasoLeitura{"-99999999999999999999", nullptr}));

TEST(Formatos, IdaEVoltaPeloTextoBrasileiro)
{
    // Four decimals lose nothing for these values. The second form removes its thousand dots
    // before reading, because LerNumero refuses dots.
    for (const char* s : {"0", "1.25", "-1234.5678", "0.0001", "999999999.99"}) {
        Decimal d = D(s);
        EXPECT_EQ(LerNumero(FormatFloat("0.0000", d)), d) << s;
        QString comMilhar = FormatFloat("#,##0.0000", d);
        EXPECT_EQ(LerNumero(comMilhar.remove('.')), d) << s;
    }
    // LerNumeroDef returns a default-constructed Decimal, or the one given, wherever LerNumero
    // gives no value, overflow included.
    EXPECT_EQ(LerNumeroDef("xyz"), Decimal());
    EXPECT_EQ(LerNumeroDef("xyz", Decimal(7)), Decimal(7));
    EXPECT_EQ(LerNumeroDef("99999999999999999999", Decimal(7)), Decimal(7));
}

TEST(Formatos, Datas)
{
    const QDateTime dh(QDate(2024, 3, 5), QTime(14, 7, 9));
    EXPECT_EQ(FormatarData(dh.date()), "05/03/2024");
    EXPECT_EQ(FormatarDataHora(dh), "05/03/2024 14:07");
    EXPECT_EQ(FormatarDataHoraSeg(dh), "05/03/2024 14:07:09");
    EXPECT_EQ(LerData("05/03/2024"), QDate(2024, 3, 5));
    // LerData refuses an impossible date and the ISO order instead of correcting them.
    EXPECT_FALSE(LerData("31/02/2024").isValid());
    EXPECT_FALSE(LerData("2024-03-05").isValid());
}

} // namespace
