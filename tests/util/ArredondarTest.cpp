#include "util/Arredondar.h"
#include "util/Decimal.h"

#include <gtest/gtest.h>

#include "DecimalTeste.h"

namespace {

struct CasoArredondar {
    const char* valor;
    int casas;
    const char* tipo;
    double esperado;
    const char* esperadoDec;
};

void PrintTo(const CasoArredondar& c, std::ostream* os)
{
    auto& o = *os;
    o << c.valor << " casas " << c.casas << " tipo \"" << c.tipo << "\"";
}

class ArredondarTabela : public testing::TestWithParam<CasoArredondar> {};

TEST_P(ArredondarTabela, DoubleEDecimal)
{
    const auto& c = GetParam();
    EXPECT_EQ(Arredondar(D(c.valor), c.casas, c.tipo), c.esperado)
        << c.valor << " casas " << c.casas << " tipo " << c.tipo;
    EXPECT_EQ(ArredondarDec(D(c.valor), c.casas, c.tipo), D(c.esperadoDec))
        << c.valor << " casas " << c.casas << " tipo " << c.tipo;
}

INSTANTIATE_TEST_SUITE_P(Exemplos, ArredondarTabela, testing::Values(
    CasoArredondar{"2.345", 2, "R", 2.34, "2.34"},
    CasoArredondar{"2.355", 2, "R", 2.36, "2.36"},
    CasoArredondar{"2.349", 2, "T", 2.34, "2.34"},
    CasoArredondar{"-2.345", 2, "T", -2.34, "-2.34"},
    CasoArredondar{"0.125", 2, "R", 0.12, "0.12"},
    CasoArredondar{"0.135", 2, "R", 0.14, "0.14"}));

INSTANTIATE_TEST_SUITE_P(Bordas, ArredondarTabela, testing::Values(
    // ties to even, both signs
    CasoArredondar{"-2.345", 2, "R", -2.34, "-2.34"},
    CasoArredondar{"-2.355", 2, "R", -2.36, "-2.36"},
    CasoArredondar{"2.5", 0, "R", 2.0, "2"},
    CasoArredondar{"3.5", 0, "R", 4.0, "4"},
    CasoArredondar{"-3.5", 0, "R", -4.0, "-4"},
    CasoArredondar{"1.0005", 3, "R", 1.0, "1"},
    CasoArredondar{"1.0015", 3, "R", 1.002, "1.002"},
    // off the tie: ordinary rounding
    CasoArredondar{"2.3451", 2, "R", 2.35, "2.35"},
    CasoArredondar{"-2.3449", 2, "R", -2.34, "-2.34"},
    // truncation goes toward zero; only exactly "T" truncates
    CasoArredondar{"2.9999", 0, "T", 2.0, "2"},
    CasoArredondar{"-2.9999", 0, "T", -2.0, "-2"},
    CasoArredondar{"2.349", 2, "t", 2.35, "2.35"},
    CasoArredondar{"2.349", 2, "", 2.35, "2.35"},
    // four decimals and more leave the value as it is
    CasoArredondar{"7.1234", 4, "R", 7.1234, "7.1234"},
    CasoArredondar{"-7.1234", 6, "T", -7.1234, "-7.1234"},
    // negative decimals: tens
    CasoArredondar{"15", -1, "R", 20.0, "20"},
    CasoArredondar{"25", -1, "R", 20.0, "20"},
    CasoArredondar{"29", -1, "T", 20.0, "20"},
    // large money values stay exact
    CasoArredondar{"123456789.125", 2, "R", 123456789.12, "123456789.12"}));

TEST(Arredondar, ValorDePontoFlutuanteEPrimeiroGuardadoComQuatroCasas)
{
    EXPECT_EQ(Arredondar(2.345, 2, "R"), 2.34);   // the double is 2.34499999...
    EXPECT_EQ(Arredondar(2.355, 2, "R"), 2.36);
    EXPECT_EQ(Arredondar(0.1 + 0.2, 2, "R"), 0.3);
    EXPECT_EQ(Arredondar(1.00005, 4, "R"), 1.0);  // held at 4 decimals: tie to even
}

struct CasoDecimal {
    const char* a;
    const char* op;
    const char* b;
    const char* esperado;
};
void PrintTo(const CasoDecimal& c, std::ostream* os) { *os << c.a << " " << c.op << " " << c.b; }

class DecimalAritmetica : public testing::TestWithParam<CasoDecimal> {};

TEST_P(DecimalAritmetica, QuatroCasasMetadeParaPar)
{
    const auto& c = GetParam();
    Decimal a = D(c.a), b = D(c.b), r;
    std::string op = c.op;
    if (op == "*") r = a * b;
    else if (op == "/") r = a / b;
    else if (op == "+") r = a + b;
    else r = a - b;
    EXPECT_EQ(r, D(c.esperado)) << c.a << c.op << c.b << " = " << r.toString();
}

INSTANTIATE_TEST_SUITE_P(Tabela, DecimalAritmetica, testing::Values(
    CasoDecimal{"0.0001", "*", "0.5", "0"},          // 0.00005 -> even 0
    CasoDecimal{"0.0003", "*", "0.5", "0.0002"},     // 0.00015 -> even 0.0002
    CasoDecimal{"-0.0003", "*", "0.5", "-0.0002"},
    CasoDecimal{"1.250", "*", "3.99", "4.9875"},
    CasoDecimal{"2.345", "*", "100", "234.5"},
    CasoDecimal{"1", "/", "3", "0.3333"},
    CasoDecimal{"2", "/", "3", "0.6667"},
    CasoDecimal{"-2", "/", "3", "-0.6667"},
    CasoDecimal{"0.1", "+", "0.2", "0.3"},
    CasoDecimal{"10", "-", "10.0001", "-0.0001"}));

TEST(Decimal, TextoComMaisDeQuatroCasasArredondaMetadeParaPar)
{
    EXPECT_EQ(D("1.23455"), D("1.2346"));
    EXPECT_EQ(D("1.23445"), D("1.2344"));
    EXPECT_EQ(D("-1.23455"), D("-1.2346"));
    EXPECT_EQ(D("1.234451"), D("1.2345"));
    EXPECT_FALSE(Decimal::parse("").has_value());
    EXPECT_FALSE(Decimal::parse("1,5").has_value());
    EXPECT_FALSE(Decimal::parse("-").has_value());
    EXPECT_THROW(D("1") / Decimal(), std::domain_error);
}

TEST(Decimal, TextoDoBancoIdaEVolta)
{
    for (const char* s : {"0", "-0.0001", "12.34", "-999999999.9999", "922337203685477.5807"}) {
        Decimal d = D(s);
        EXPECT_EQ(Decimal::parse(d.toString()), d) << s;
    }
    EXPECT_EQ(D("12.34").toString(), "12.3400");
    EXPECT_EQ(D("-0.5").toString(), "-0.5000");
    EXPECT_EQ(D("2.345").toString(2), "2.34");
}

} // namespace
