/*
 * Tests ValidarCNPJCPF and the text helpers. A number of 11 or 14 digits with correct check digits
 * comes back unchanged. Wrong digits or any other length give an empty string, and a non-digit
 * character raises EConvertError. LPad, RPad and RetirarPonto are checked on short fixed cases.
 */
#include "util/Texto.h"
#include "util/ValidarCNPJCPF.h"

#include <gtest/gtest.h>

namespace {

struct CasoDocumento {
    const char* numero;
    bool valido;
};

void PrintTo(const CasoDocumento& c, std::ostream* os)
{
    auto& o = *os;
    o << "\"" << c.numero << "\"";
}

class ValidarCNPJCPFTabela : public testing::TestWithParam<CasoDocumento> {};

TEST_P(ValidarCNPJCPFTabela, DigitosVerificadores)
{
    const auto& c = GetParam();
    const QString n = QString::fromLatin1(c.numero);
    // Valid input comes back exactly as given, so the expected value is the input text itself.
    EXPECT_EQ(ValidarCNPJCPF(n), c.valido ? n : QString()) << c.numero;
}

INSTANTIATE_TEST_SUITE_P(Tabela, ValidarCNPJCPFTabela, testing::Values(
    CasoDocumento{"52998224725", true},
    CasoDocumento{"30401198006", true},      // first digit from a remainder of 10
    CasoDocumento{"59245195970", true},      // second digit from a remainder of 10
    CasoDocumento{"11111111111", true},      // repeated digits pass the rule
    CasoDocumento{"52998224724", false},
    CasoDocumento{"52998224715", false},
    CasoDocumento{"11222333000181", true},
    CasoDocumento{"08369007128401", true},   // first digit from a remainder below 2
    CasoDocumento{"11222333000182", false},
    CasoDocumento{"11222333000171", false},
    CasoDocumento{"", false},
    CasoDocumento{"5299822472", false},      // 10 digits
    CasoDocumento{"529982247250", false},    // 12 digits
    CasoDocumento{"1122233300018", false},   // 13 digits
    CasoDocumento{"112223330001810", false}));

TEST(ValidarCNPJCPF, TextoComNaoDigitoLancaErroDeConversao)
{
    // Punctuation, letters and spaces, even trailing ones, raise an error instead of being
    // stripped. The error's text must quote the input.
    for (const char* s : {"529.982.247-25", "abc", "5299822472a", " ", "52998224725 "}) {
        try {
            ValidarCNPJCPF(QString::fromLatin1(s));
            ADD_FAILURE() << "sem erro para " << s;
        } catch (const EConvertError& e) {
            EXPECT_TRUE(e.texto().contains(QString::fromLatin1(s))) << e.what();
        }
    }
}

// LPad and RPad only add padding up to the width and never cut longer text. RetirarPonto removes
// every dot and keeps commas.
TEST(Texto, LPadRPad)
{
    EXPECT_EQ(LPad("abcde", 3, '0'), "abcde");  // never cut
    EXPECT_EQ(LPad("7", 3, '0'), "007");
    EXPECT_EQ(LPad("", 2, ' '), "  ");
    EXPECT_EQ(LPad("ab", 2, '*'), "ab");
    EXPECT_EQ(RPad("abcde", 3, '.'), "abcde");
    EXPECT_EQ(RPad("7", 3, '-'), "7--");
    EXPECT_EQ(RPad("ç", 3, ' '), QString::fromUtf8("ç  "));  // counts characters, not bytes
    EXPECT_EQ(RetirarPonto("1.234.567,89"), "1234567,89");
    EXPECT_EQ(RetirarPonto("..."), "");
}

} // namespace
