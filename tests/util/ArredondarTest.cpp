/*
 * Tests the four-decimal Decimal type and the rounding helpers built on it. Arredondar takes a
 * double and a rounding letter and returns a double. ArredondarDec takes a Decimal and the mode
 * that ArredondamentoDoTipo picks for that letter. Decimal's arredondar, multiplicar, percentual,
 * porcentagemDe, quocienteTexto and emUnidades take an explicit mode and round the exact result
 * once. Most suites state one expected value per mode, per sign or per operand order. The overflow
 * table expects std::overflow_error whose message names the operation, and the range tests check
 * that values at the very edge still work.
 */
#include "util/Arredondar.h"
#include "util/Decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>

#include "DecimalTeste.h"

namespace {

// One row checked through two paths. esperado is the double that Arredondar must return exactly,
// and esperadoDec is the text of the Decimal that ArredondarDec must return. tipo is the rounding
// letter, passed as text so that lower case and empty letters can be tried.
struct CasoArredondar {
    const char* valor;
    int casas;
    const char* tipo;
    double esperado;
    const char* esperadoDec;
};

// gtest finds this overload by argument-dependent lookup and uses it to name each parameterised
// row in its output, instead of printing the struct's raw bytes.
void PrintTo(const CasoArredondar& c, std::ostream* os)
{
    auto& o = *os;
    o << c.valor << " casas " << c.casas << " tipo \"" << c.tipo << "\"";
}

class ArredondarTabela : public testing::TestWithParam<CasoArredondar> {};

// Both paths get the same text and letter, so the table also checks that the double and Decimal
// versions agree. The double is compared with ==, so Arredondar must give the very double that a
// literal such as 2.34 parses to, not a neighbour of it.
TEST_P(ArredondarTabela, DoubleEDecimal)
{
    const auto& c = GetParam();
    EXPECT_EQ(Arredondar(D(c.valor), c.casas, c.tipo), c.esperado)
        << c.valor << " casas " << c.casas << " tipo " << c.tipo;
    // The letter goes through ArredondamentoDoTipo here, so the "t" and "" rows below also check
    // that mapping: both round half to even instead of truncating.
    EXPECT_EQ(ArredondarDec(D(c.valor), c.casas, ArredondamentoDoTipo(c.tipo)), D(c.esperadoDec))
        << c.valor << " casas " << c.casas << " tipo " << c.tipo;
}

// Ties at the second decimal go to the even neighbour: 2.345 lies midway between 2.34 and 2.35,
// and the even 4 wins, while 2.355 goes up to 2.36. Likewise 0.125 gives 0.12 and 0.135 gives
// 0.14. "T" cuts toward zero, so -2.345 gives -2.34.
INSTANTIATE_TEST_SUITE_P(Exemplos, ArredondarTabela, testing::Values(
    CasoArredondar{"2.345", 2, "R", 2.34, "2.34"},
    CasoArredondar{"2.355", 2, "R", 2.36, "2.36"},
    CasoArredondar{"2.349", 2, "T", 2.34, "2.34"},
    CasoArredondar{"-2.345", 2, "T", -2.34, "-2.34"},
    CasoArredondar{"0.125", 2, "R", 0.12, "0.12"},
    CasoArredondar{"0.135", 2, "R", 0.14, "0.14"}));

// Negative decimal counts round Arredondar to tens. 15 at -1 is a tie between 10 and 20, and 20
// has the even tens digit. 25 is a tie between 20 and 30, so it also gives 20. With "T", 29 cuts
// to 20. 1.0005 at 3 decimals ties between 1.000 and 1.001 and keeps the even 1.000.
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

// A double is first held at four decimals before the tie check, so binary noise below the fourth
// decimal is gone. 0.1 + 0.2 is slightly above 0.3 as a double but is held as 0.3000, and rounding
// that to 2 decimals gives exactly 0.3.
TEST(Arredondar, ValorDePontoFlutuanteEPrimeiroGuardadoComQuatroCasas)
{
    EXPECT_EQ(Arredondar(2.345, 2, "R"), 2.34);   // the double is 2.34499999...
    EXPECT_EQ(Arredondar(2.355, 2, "R"), 2.36);
    EXPECT_EQ(Arredondar(0.1 + 0.2, 2, "R"), 0.3);
    EXPECT_EQ(Arredondar(1.00005, 4, "R"), 1.0);  // held at 4 decimals: tie to even
}

// op is matched against "*", "/" and "+". Any other text is treated as subtraction by the test
// below.
struct CasoDecimal {
    const char* a;
    const char* op;
    const char* b;
    const char* esperado;
};
void PrintTo(const CasoDecimal& c, std::ostream* os) { *os << c.a << " " << c.op << " " << c.b; }

class DecimalAritmetica : public testing::TestWithParam<CasoDecimal> {};

// Each operator returns a Decimal held at four decimals, with the exact result rounded half to
// even. 0.0003 * 0.5 = 0.00015 ties between 0.0001 and 0.0002 and takes the even 0.0002. 2 / 3 =
// 0.66666… is past the tie and rounds up to 0.6667. -2 / 3 mirrors that to -0.6667.
TEST_P(DecimalAritmetica, QuatroCasasMetadeParaPar)
{
    const auto& c = GetParam();
    Decimal a = D(c.a), b = D(c.b), r;
    std::string op = c.op;
    // The final else catches every op other than the three named, so a mistyped operator in the
    // table would quietly be tested as a minus.
    if (op == "*") r = a * b;
    else if (op == "/") r = a / b;
    else if (op == "+") r = a + b;
    else r = a - b;
    // toString in the message shows all four decimals of the actual result, which makes a one-unit
    // miss visible.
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

// Text with more than four decimals is rounded half to even while it is read. 1.23445 ties between
// 1.2344 and 1.2345 and keeps the even 4. 1.23455 goes up to the even 6. 1.234451 is past the tie
// at the fifth decimal but below half of a unit, so it stays at 1.2345.
TEST(Decimal, TextoComMaisDeQuatroCasasArredondaMetadeParaPar)
{
    EXPECT_EQ(D("1.23455"), D("1.2346"));
    EXPECT_EQ(D("1.23445"), D("1.2344"));
    EXPECT_EQ(D("-1.23455"), D("-1.2346"));
    EXPECT_EQ(D("1.234451"), D("1.2345"));
    // Bad text gives an empty optional instead of an exception: empty input, a comma used as the
    // separator, or a lone sign.
    EXPECT_FALSE(Decimal::parse("").has_value());
    EXPECT_FALSE(Decimal::parse("1,5").has_value());
    EXPECT_FALSE(Decimal::parse("-").has_value());
    // A default-constructed Decimal equals zero (see kMax - kMax below), so this is a division by
    // zero, and it throws std::domain_error.
    EXPECT_THROW(D("1") / Decimal(), std::domain_error);
}

TEST(Decimal, TextoDoBancoIdaEVolta)
{
    // Each value must come back unchanged after toString and parse. The list includes a negative
    // single raw unit and the largest value the 64-bit raw field holds.
    for (const char* s : {"0", "-0.0001", "12.34", "-999999999.9999", "922337203685477.5807"}) {
        Decimal d = D(s);
        EXPECT_EQ(Decimal::parse(d.toString()), d) << s;
    }
    // toString with no argument writes four decimals here, padding with zeros. toString(2) rounds
    // half to even, so 2.345 prints as 2.34.
    EXPECT_EQ(D("12.34").toString(), "12.3400");
    EXPECT_EQ(D("-0.5").toString(), "-0.5000");
    EXPECT_EQ(D("2.345").toString(2), "2.34");
}

} // namespace

// ---------------------------------------------------------------- rounding modes

namespace {

// Short names for the three modes, used by the tables and messages that follow.
constexpr Arredondamento kPar = Arredondamento::MetadePar;
constexpr Arredondamento kLonge = Arredondamento::MetadeLongeDoZero;
constexpr Arredondamento kTrunc = Arredondamento::Truncar;

// Mode name for failure messages. Any value that is neither of the two nearest modes prints as
// Truncar.
const char* nomeModo(Arredondamento m)
{
    return m == kPar ? "MetadePar" : m == kLonge ? "MetadeLongeDoZero" : "Truncar";
}

// One input with the expected text for each mode. The test also feeds the negated input and
// expects the negated result.
struct CasoModos {
    const char* valor;
    int casas;
    const char* par;
    const char* longe;
    const char* trunc;
};

void PrintTo(const CasoModos& c, std::ostream* os) { *os << c.valor << " a " << c.casas << " casas"; }

class ArredondamentoModos : public testing::TestWithParam<CasoModos> {};

TEST_P(ArredondamentoModos, CadaModoNosDoisSinais)
{
    const auto& c = GetParam();
    // The three modes are tried in turn against the same input, each with its own expected text.
    const std::pair<Arredondamento, const char*> esperados[] = {{kPar, c.par}, {kLonge, c.longe}, {kTrunc, c.trunc}};
    for (const auto& [modo, esperado] : esperados) {
        EXPECT_EQ(D(c.valor).arredondar(c.casas, modo), D(esperado))
            << c.valor << " a " << c.casas << " casas, " << nomeModo(modo);
        // the same value with the other sign goes the mirrored way
        EXPECT_EQ((-D(c.valor)).arredondar(c.casas, modo), -D(esperado))
            << "-" << c.valor << " a " << c.casas << " casas, " << nomeModo(modo);
    }
}

// 2.345 at 2 decimals ties between 2.34 and 2.35. Half-even gives 2.34, half-away gives 2.35, and
// truncation gives 2.34; -2.345 mirrors all three. Unlike Arredondar's tens, a negative count here
// acts as zero decimals: 7.5 at -1 gives 8, 8 and 7, just as 7.5 at 0 would.
INSTANTIATE_TEST_SUITE_P(Tabela, ArredondamentoModos, testing::Values(
    // ties: the even neighbour below, then above
    CasoModos{"2.345", 2, "2.34", "2.35", "2.34"},
    CasoModos{"2.355", 2, "2.36", "2.36", "2.35"},
    CasoModos{"0.5", 0, "0", "1", "0"},
    CasoModos{"1.5", 0, "2", "2", "1"},
    CasoModos{"1.2345", 3, "1.234", "1.235", "1.234"},
    CasoModos{"0.005", 2, "0", "0.01", "0"},
    // one unit off the tie: every nearest mode agrees, truncation still cuts
    CasoModos{"2.3451", 2, "2.35", "2.35", "2.34"},
    CasoModos{"2.3449", 2, "2.34", "2.34", "2.34"},
    CasoModos{"2.9999", 0, "3", "3", "2"},
    // already at the decimals asked, or asked for more than four
    CasoModos{"7.12", 2, "7.12", "7.12", "7.12"},
    CasoModos{"7.1234", 4, "7.1234", "7.1234", "7.1234"},
    CasoModos{"7.1234", 6, "7.1234", "7.1234", "7.1234"},
    // fewer than zero decimals is zero decimals
    CasoModos{"7.5", -1, "8", "8", "7"}));

// Only the exact one-character "T" selects truncation. Lower case, empty, space-padded or longer
// text all fall back to half-even.
TEST(Arredondamento, SoTMaiusculoTrunca)
{
    EXPECT_EQ(ArredondamentoDoTipo("T"), kTrunc);
    for (const char* t : {"R", "t", "", " T", "TR"}) EXPECT_EQ(ArredondamentoDoTipo(t), kPar) << '"' << t << '"';
}

// ---------------------------------------------------------------- products and percentages

struct CasoOperacao {
    const char* a;
    const char* b;
    int casas;
    // The mode is applied once, to the exact result of the operation.
    Arredondamento modo;
    const char* esperado;
};

void PrintTo(const CasoOperacao& c, std::ostream* os)
{
    *os << c.a << " e " << c.b << " a " << c.casas << " casas, " << nomeModo(c.modo);
}

class Multiplicar : public testing::TestWithParam<CasoOperacao> {};

// multiplicar rounds the exact product once, at the decimals asked for. 0.755 × 12.99 = 9.80745,
// so at 4 decimals truncation gives 9.8074, half-even gives 9.8074 (4 is even) and half-away gives
// 9.8075. Swapping the operands must not change the result.
TEST_P(Multiplicar, ProdutoExatoArredondadoUmaVez)
{
    const auto& c = GetParam();
    EXPECT_EQ(D(c.a).multiplicar(D(c.b), c.casas, c.modo), D(c.esperado));
    EXPECT_EQ(D(c.b).multiplicar(D(c.a), c.casas, c.modo), D(c.esperado)) << "comutativo";
}

INSTANTIATE_TEST_SUITE_P(Tabela, Multiplicar, testing::Values(
    // quantity x price held at four decimals: the fifth decimal is a tie
    CasoOperacao{"0.755", "12.99", 4, kTrunc, "9.8074"},
    CasoOperacao{"0.755", "12.99", 4, kPar, "9.8074"},
    CasoOperacao{"0.755", "12.99", 4, kLonge, "9.8075"},
    CasoOperacao{"-0.755", "12.99", 4, kTrunc, "-9.8074"},
    CasoOperacao{"-0.755", "12.99", 4, kLonge, "-9.8075"},
    CasoOperacao{"0.0003", "0.5", 4, kPar, "0.0002"},
    CasoOperacao{"0.0001", "0.5", 4, kPar, "0"},
    CasoOperacao{"-0.0003", "0.5", 4, kTrunc, "-0.0001"},
    // to cents, cut toward zero in both signs
    CasoOperacao{"1.999", "3", 2, kTrunc, "5.99"},
    CasoOperacao{"-1.999", "3", 2, kTrunc, "-5.99"},
    CasoOperacao{"1.999", "3", 2, kPar, "6"},
    // rounded once from the exact 2.49995, not first to 2.5000 and then to 3
    CasoOperacao{"4.9999", "0.5", 0, kLonge, "2"},
    CasoOperacao{"4.9999", "0.5", 0, kPar, "2"},
    // the exact product needs more than 64 bits before it is scaled back
    CasoOperacao{"900000000000000", "0.5", 4, kPar, "450000000000000"},
    CasoOperacao{"92233720368547.7580", "9.9999", 4, kTrunc, "922327980313440.7252"}));

class Percentual : public testing::TestWithParam<CasoOperacao> {};

// percentual is base × rate / 100, rounded once. 19.99 × 18 / 100 = 3.5982 exactly. Truncating
// that to cents gives 3.59, and half-even gives 3.60, written here as 3.6.
TEST_P(Percentual, BaseVezesTaxaSobreCem)
{
    const auto& c = GetParam();
    EXPECT_EQ(D(c.a).percentual(D(c.b), c.casas, c.modo), D(c.esperado));
}

INSTANTIATE_TEST_SUITE_P(Tabela, Percentual, testing::Values(
    CasoOperacao{"19.99", "18", 4, kTrunc, "3.5982"},
    CasoOperacao{"19.99", "18", 2, kTrunc, "3.59"},
    CasoOperacao{"19.99", "18", 2, kPar, "3.6"},
    // 0.525 and 0.515: ties at the cent
    CasoOperacao{"10.50", "5", 2, kPar, "0.52"},
    CasoOperacao{"10.50", "5", 2, kLonge, "0.53"},
    CasoOperacao{"10.30", "5", 2, kPar, "0.52"},
    CasoOperacao{"-10.50", "5", 2, kPar, "-0.52"},
    CasoOperacao{"-10.50", "5", 2, kLonge, "-0.53"},
    CasoOperacao{"-10.50", "5", 2, kTrunc, "-0.52"},
    // 0.00005 and 0.0000005: below the fourth decimal
    CasoOperacao{"0.0001", "50", 4, kPar, "0"},
    CasoOperacao{"0.0001", "50", 4, kLonge, "0.0001"},
    CasoOperacao{"0.0003", "50", 4, kPar, "0.0002"},
    CasoOperacao{"1.0001", "0.05", 4, kLonge, "0.0005"},
    CasoOperacao{"1.0001", "0.05", 4, kTrunc, "0.0005"}));

class PorcentagemDe : public testing::TestWithParam<CasoOperacao> {};

TEST_P(PorcentagemDe, ParteVezesCemSobreOTotal)
{
    const auto& c = GetParam();
    EXPECT_EQ(D(c.a).porcentagemDe(D(c.b), c.casas, c.modo), D(c.esperado));
}

INSTANTIATE_TEST_SUITE_P(Tabela, PorcentagemDe, testing::Values(
    CasoOperacao{"1", "9.99", 4, kPar, "10.01"},
    CasoOperacao{"3", "30", 4, kPar, "10"},
    CasoOperacao{"1", "3", 4, kPar, "33.3333"},
    CasoOperacao{"2", "3", 4, kPar, "66.6667"},
    CasoOperacao{"2", "3", 4, kTrunc, "66.6666"},
    CasoOperacao{"-2", "3", 4, kLonge, "-66.6667"},
    CasoOperacao{"1", "16", 2, kPar, "6.25"},
    CasoOperacao{"1", "16", 1, kPar, "6.2"},
    CasoOperacao{"1", "16", 1, kLonge, "6.3"},
    // the part times 100 is past the range; the percentage is not
    CasoOperacao{"9000000000000", "9000000000000", 4, kPar, "100"}));

// Both methods divide by their argument, and a zero divisor throws std::domain_error instead of
// returning a value.
TEST(Decimal, DivisoesPorZeroSaoErroDeDominio)
{
    EXPECT_THROW(D("1").porcentagemDe(Decimal(), 4, kPar), std::domain_error);
    EXPECT_THROW(D("1").quocienteTexto(Decimal(), 10, kPar), std::domain_error);
}

struct CasoQuociente {
    const char* a;
    const char* b;
    int casas;
    Arredondamento modo;
    const char* esperado;
};

// quocienteTexto returns text, not a Decimal, so the quotient can have up to 18 decimals. The
// exact quotient is rounded once. 1/2048 = 0.00048828125 has its only digit past ten decimals at
// 5, so it is a tie: half-away gives …2813 and half-even gives …2812. -0.0001/3 at 4 decimals
// becomes zero and is written without a sign.
TEST(Decimal, QuocienteEmTextoAlemDasQuatroCasas)
{
    const CasoQuociente casos[] = {
        {"10", "3", 10, kLonge, "3.3333333333"},
        {"2", "3", 10, kLonge, "0.6666666667"},
        {"2", "3", 10, kTrunc, "0.6666666666"},
        {"-2", "3", 10, kLonge, "-0.6666666667"},
        {"2", "-3", 10, kTrunc, "-0.6666666666"},
        // 1/2048 = 0.00048828125 and 3/2048 = 0.00146484375: ties at ten decimals
        {"1", "2048", 10, kLonge, "0.0004882813"},
        {"1", "2048", 10, kPar, "0.0004882812"},
        {"3", "2048", 10, kPar, "0.0014648438"},
        {"0.0001", "3", 10, kLonge, "0.0000333333"},
        {"-0.0001", "3", 4, kLonge, "0.0000"},
        {"4.29", "1", 10, kLonge, "4.2900000000"},
        {"7", "2", 0, kLonge, "4"},
        // exact where a double keeps only sixteen digits
        {"9999999999.9999", "3", 10, kLonge, "3333333333.3333000000"},
        {"922337203685477.5807", "0.0001", 18, kTrunc, "9223372036854775807.000000000000000000"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(D(c.a).quocienteTexto(D(c.b), c.casas, c.modo), c.esperado)
            << c.a << " / " << c.b << " a " << c.casas << " casas, " << nomeModo(c.modo);
    // 19 decimals throws std::invalid_argument, while 18 decimals is accepted in the table above.
    EXPECT_THROW(D("1").quocienteTexto(D("3"), 19, kPar), std::invalid_argument);
}

TEST(Decimal, UnidadesDeCentavosEGramas)
{
    // deUnidades builds a value from a whole count of units at the given decimals. 1234 at 2
    // decimals is 12.34, and 1500 at 3 decimals is 1.5.
    EXPECT_EQ(Decimal::deUnidades(1234, 2), D("12.34"));
    EXPECT_EQ(Decimal::deUnidades(-5, 2), D("-0.05"));
    EXPECT_EQ(Decimal::deUnidades(1500, 3), D("1.5"));
    EXPECT_EQ(Decimal::deUnidades(7, 0), D("7"));
    // emUnidades goes the other way and rounds with the mode. 12.345 in cents is a tie, so
    // half-even gives 1234 and half-away gives 1235. 12.355 goes to the even 1236.
    EXPECT_EQ(D("12.345").emUnidades(2, kPar), 1234);
    EXPECT_EQ(D("12.355").emUnidades(2, kPar), 1236);
    EXPECT_EQ(D("12.345").emUnidades(2, kLonge), 1235);
    EXPECT_EQ(D("-12.349").emUnidades(2, kTrunc), -1234);
    EXPECT_EQ(D("1.5").emUnidades(3, kPar), 1500);
    EXPECT_EQ(D("922337203685477.5807").emUnidades(4, kPar), INT64_MAX);
}

// ---------------------------------------------------------------- range

const Decimal kMax = Decimal::fromRaw(INT64_MAX);
// The range is symmetric: the smallest value is -INT64_MAX raw. INT64_MIN is not used, and fromRaw
// rejects it in the overflow table.
const Decimal kMin = Decimal::fromRaw(-INT64_MAX);
// The smallest step, one raw unit, which is 0.0001.
const Decimal kUnidade = Decimal::fromRaw(1);
// The largest whole number a Decimal can hold, because value × kOne must still fit in int64.
constexpr int64_t kMaxInteiro = INT64_MAX / Decimal::kOne;  // 922337203685477

// conta runs only inside the test, so whatever it throws can be caught there. operacao is text
// that the exception message must contain.
struct CasoEstouro {
    const char* nome;
    std::function<Decimal()> conta;
    const char* operacao;  // named in the message
};

void PrintTo(const CasoEstouro& c, std::ostream* os) { *os << c.nome; }

class Estouro : public testing::TestWithParam<CasoEstouro> {};

TEST_P(Estouro, ErroQueNomeiaAOperacaoEmVezDeDarAVolta)
{
    const auto& c = GetParam();
    // A result that comes back at all is a failure, and its text is printed. Only
    // std::overflow_error is caught, so any other exception also fails the row.
    try {
        const Decimal r = c.conta();
        ADD_FAILURE() << c.nome << " deu " << r.toString();
    } catch (const std::overflow_error& e) {
        EXPECT_NE(std::string(e.what()).find(c.operacao), std::string::npos) << e.what();
    }
}

// Example: kMax at 3 decimals is 922337203685477.5807, whose half-even rounding is …5810. That is
// past INT64_MAX raw, so it must throw instead of wrapping to a negative value. 1e15 as a double
// is above the largest integer 922337203685477, so it fails reading. For one text row, the message
// must quote the text itself.
INSTANTIATE_TEST_SUITE_P(Tabela, Estouro, testing::Values(
    CasoEstouro{"max + 0.0001", [] { return kMax + kUnidade; }, "soma"},
    CasoEstouro{"min + -0.0001", [] { return kMin + -kUnidade; }, "soma"},
    CasoEstouro{"max += max", [] { Decimal d = kMax; d += kMax; return d; }, "soma"},
    CasoEstouro{"min - 0.0001", [] { return kMin - kUnidade; }, "subtração"},
    CasoEstouro{"max - -0.0001", [] { return kMax - -kUnidade; }, "subtração"},
    CasoEstouro{"min -= max", [] { Decimal d = kMin; d -= kMax; return d; }, "subtração"},
    CasoEstouro{"max * 1.0001", [] { return kMax * D("1.0001"); }, "multiplicação"},
    CasoEstouro{"maior inteiro * 2", [] { return Decimal(kMaxInteiro) * Decimal(2); }, "multiplicação"},
    CasoEstouro{"min * -1.0001", [] { return kMin * D("-1.0001"); }, "multiplicação"},
    CasoEstouro{"max *= 10", [] { Decimal d = kMax; d *= Decimal(10); return d; }, "multiplicação"},
    CasoEstouro{"max multiplicar 2 a 0 casas", [] { return kMax.multiplicar(Decimal(2), 0, kTrunc); }, "multiplicação"},
    CasoEstouro{"max percentual 100.0001", [] { return kMax.percentual(D("100.0001"), 4, kTrunc); }, "percentual"},
    CasoEstouro{"max porcentagemDe 99.9999", [] { return kMax.porcentagemDe(D("99.9999"), 4, kTrunc); }, "porcentagem"},
    CasoEstouro{"max / 0.9999", [] { return kMax / D("0.9999"); }, "divisão"},
    CasoEstouro{"min / 0.5", [] { return kMin / D("0.5"); }, "divisão"},
    CasoEstouro{"max / 0.0001", [] { return kMax / kUnidade; }, "divisão"},
    CasoEstouro{"max /= -0.5", [] { Decimal d = kMax; d /= D("-0.5"); return d; }, "divisão"},
    CasoEstouro{"max a 0 casas, metade par", [] { return kMax.arredondar(0, kPar); }, "arredondamento"},
    CasoEstouro{"max a 3 casas, metade par", [] { return kMax.round(3); }, "arredondamento"},
    CasoEstouro{"min a 3 casas, longe do zero", [] { return kMin.arredondar(3, kLonge); }, "arredondamento"},
    CasoEstouro{"fromRaw(INT64_MIN)", [] { return Decimal::fromRaw(INT64_MIN); }, "valor interno"},
    CasoEstouro{"inteiro além do maior", [] { return Decimal(int64_t(kMaxInteiro + 1)); }, "inteiro"},
    CasoEstouro{"inteiro aquém do menor", [] { return Decimal(int64_t(-kMaxInteiro - 1)); }, "inteiro"},
    CasoEstouro{"INT64_MAX inteiro", [] { return Decimal(int64_t(INT64_MAX)); }, "inteiro"},
    CasoEstouro{"centavos além do maior", [] { return Decimal::deUnidades(INT64_MAX / 100 + 1, 2); }, "unidades"},
    CasoEstouro{"texto 922337203685477.5808", [] { return Decimal::parse("922337203685477.5808").value(); }, "922337203685477.5808"},
    CasoEstouro{"texto -922337203685477.5808", [] { return Decimal::parse("-922337203685477.5808").value(); }, "leitura"},
    CasoEstouro{"texto que arredonda para fora", [] { return Decimal::parse("922337203685477.58075").value(); }, "leitura"},
    CasoEstouro{"texto de 45 dígitos", [] { return Decimal::parse(std::string(45, '9')).value(); }, "leitura"},
    CasoEstouro{"texto de 45 dígitos e decimais", [] { return Decimal::parse("1" + std::string(44, '0') + ".5").value(); }, "leitura"},
    CasoEstouro{"double 1e15", [] { return Decimal::fromDouble(1e15); }, "leitura"},
    CasoEstouro{"double -1e300", [] { return Decimal::fromDouble(-1e300); }, "leitura"}));

// Results that land exactly on the edge must not throw. The largest integer plus 0.5807 is exactly
// INT64_MAX raw, and percentual and porcentagemDe with 100 return kMax unchanged.
TEST(Decimal, NoLimiteDaFaixaNadaEstoura)
{
    EXPECT_EQ(Decimal(kMaxInteiro).raw(), kMaxInteiro * Decimal::kOne);
    EXPECT_EQ(Decimal(-kMaxInteiro).raw(), -kMaxInteiro * Decimal::kOne);
    EXPECT_EQ((Decimal(kMaxInteiro) + D("0.5807")).raw(), INT64_MAX);
    EXPECT_EQ(kMax - kMax, Decimal());
    EXPECT_EQ(kMin + kMax, Decimal());
    EXPECT_EQ((kMax - kUnidade) + kUnidade, kMax);
    EXPECT_EQ((kMin + kUnidade) - kUnidade, kMin);
    // negation and abs stay inside: the range is symmetric
    EXPECT_EQ(-kMax, kMin);
    EXPECT_EQ(-kMin, kMax);
    EXPECT_EQ(kMin.abs(), kMax);
    EXPECT_EQ(kMax * Decimal(1), kMax);
    EXPECT_EQ(kMin * Decimal(-1), kMax);
    EXPECT_EQ(kMax / Decimal(1), kMax);
    EXPECT_EQ(kMax / Decimal(-1), kMin);
    EXPECT_EQ(kMax.multiplicar(D("0.5"), 4, kPar).raw(), INT64_MAX / 2 + 1);  // 4611686018427387903.5 -> even
    EXPECT_EQ(kMax.percentual(Decimal(100), 4, kTrunc), kMax);
    EXPECT_EQ(kMax.porcentagemDe(Decimal(100), 4, kTrunc), kMax);
    EXPECT_EQ(kMax.arredondar(0, kTrunc), Decimal(kMaxInteiro));
    // kMax at 2 decimals: the dropped 07 is below half, so it cuts to …58, which is raw INT64_MAX
    // - 7. truncate(3) drops the final 7, giving the same raw value.
    EXPECT_EQ(kMax.arredondar(2, kLonge).raw(), INT64_MAX - 7);
    EXPECT_EQ(kMax.truncate(3).raw(), INT64_MAX - 7);
    EXPECT_EQ(Decimal::deUnidades(INT64_MAX / 100, 2).raw(), INT64_MAX / 100 * 100);
    EXPECT_EQ(Decimal::parse("922337203685477.5807"), kMax);
    EXPECT_EQ(Decimal::parse("-922337203685477.5807"), kMin);
    EXPECT_EQ(Decimal::parse("922337203685477.58065"), kMax - kUnidade);  // tie to the even ...806
    EXPECT_EQ(Decimal::parse("922337203685477.580749"), kMax);
    // Text with a long run of leading zeros still reads as its value, here -1.5.
    EXPECT_EQ(Decimal::parse("-0000000000000000000000000000000000000001.5"), D("-1.5"));
}

// An overflowing compound assignment throws before it stores anything, so the left operand keeps
// its old value and a caller that catches the error can go on using it.
TEST(Decimal, ContaQueEstouraDeixaOValorComoEstava)
{
    Decimal d = kMax;
    EXPECT_THROW(d += kUnidade, std::overflow_error);
    EXPECT_EQ(d, kMax);
    EXPECT_THROW(d *= Decimal(2), std::overflow_error);
    EXPECT_EQ(d, kMax);
}

// Text that is not a decimal number gives an empty optional, even when it is also too long. So
// overflow is reported only for well-formed digits. NaN, Infinity and exponent forms are refused
// as text.
TEST(Decimal, TextoMalFormadoNaoEEstouro)
{
    // however many digits, text that is not a number is not a number
    for (std::string s : {std::string(45, '9') + "x", std::string(45, '9') + ".9.9", "-" + std::string(30, '9') + "-",
                          std::string("NaN"), std::string("Infinity"), std::string("1e20")})
        EXPECT_FALSE(Decimal::parse(s).has_value()) << s;
    // A NaN double throws std::invalid_argument, while out-of-range doubles throw
    // std::overflow_error.
    EXPECT_THROW(Decimal::fromDouble(std::nan("")), std::invalid_argument);
}

} // namespace
