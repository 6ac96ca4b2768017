/*
 * Tests the key filters. Each filter takes a typed QChar and returns the character to insert, or
 * U+0000 to drop the key. The numeric filter lets digits, comma, backspace and Enter through. The
 * letter filter keeps ASCII letters only. The text filter upper-cases ASCII, turns accented vowels
 * and cedilla into a plain capital, and lets a few control codes pass. The currency filter also
 * looks at the field's text, whether a minus sign is allowed, whether the field is a grid cell,
 * and which decimal separator to use.
 */
#include "util/FiltrosTeclado.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Backspace and Enter as key codes, and the value a filter returns to drop a key.
constexpr char16_t BS = 8, ENTER = 13, NADA = 0;

struct CasoTecla {
    char16_t entra;
    char16_t sai;  // 0: cancelled
};

std::string nome(char16_t c)
{
    // Prints the code point number, so failures stay readable for control and non-ASCII keys.
    return "U+" + std::to_string(unsigned(c));
}

// Takes any filter with the QChar(QChar) signature and checks each input against its expected
// output.
void conferir(QChar (*filtro)(QChar), std::initializer_list<CasoTecla> casos)
{
    for (const auto& c : casos)
        EXPECT_EQ(filtro(QChar(c.entra)).unicode(), c.sai) << nome(c.entra);
}

TEST(Filtros, Numeros)
{
    conferir(OnKeyPressDosNumeros, {
        {u'0', u'0'}, {u'9', u'9'}, {u',', u','}, {BS, BS}, {ENTER, ENTER},
        {u'.', NADA}, {u'-', NADA}, {u'a', NADA}, {u' ', NADA}, {9, NADA}, {22, NADA}});
}

TEST(Filtros, Letras)
{
    conferir(OnKeyPressDasLetras, {
        {u'a', u'a'}, {u'z', u'z'}, {u'A', u'A'}, {u'Z', u'Z'}, {BS, BS}, {ENTER, ENTER},
        {u'1', NADA}, {u' ', NADA}, {u'ç', NADA}, {u'é', NADA}, {u'@', NADA}, {u'[', NADA}});
}

TEST(Filtros, Textos)
{
    // Tab and line feed pass, but Escape and other controls are dropped. Accent marks typed on
    // their own (apostrophe, caret, backtick, tilde) are dropped as well, while §, ª and º pass
    // unchanged.
    conferir(OnKeyPressDosTextos, {
        // control characters that pass
        {3, 3}, {BS, BS}, {9, 9}, {10, 10}, {ENTER, ENTER}, {22, 22}, {26, 26},
        {1, NADA}, {24, NADA}, {27, NADA},
        // printable ASCII, capitals
        {u' ', u' '}, {u'!', u'!'}, {u'0', u'0'}, {u'@', u'@'}, {u'Z', u'Z'}, {u'_', u'_'},
        {u'{', u'{'}, {u'|', u'|'}, {u'}', u'}'},
        {u'a', u'A'}, {u'z', u'Z'}, {u'q', u'Q'},
        {u'\'', NADA}, {u'^', NADA}, {u'`', NADA}, {u'~', NADA}, {127, NADA},
        // accents and cedilla become their plain capital
        {u'À', u'A'}, {u'á', u'A'}, {u'â', u'A'}, {u'ã', u'A'},
        {u'Ç', u'C'}, {u'ç', u'C'},
        {u'È', u'E'}, {u'é', u'E'}, {u'ê', u'E'},
        {u'Ì', u'I'}, {u'í', u'I'}, {u'î', u'I'},
        {u'Õ', u'O'}, {u'ó', u'O'}, {u'ô', u'O'}, {u'õ', u'O'},
        {u'Ù', u'U'}, {u'ú', u'U'}, {u'û', u'U'}, {u'ü', u'U'}, {u'Ü', u'U'},
        {u'§', u'§'}, {u'ª', u'ª'}, {u'º', u'º'},
        // other Latin-1 and anything above 255
        {u'Ñ', NADA}, {u'ñ', NADA}, {u'Ä', NADA}, {u'ë', NADA}, {u'ÿ', NADA}, {u'°', NADA},
        {u'€', NADA}, {0x0100, NADA}});
}

// texto is the field's current content. negativo allows a leading minus, grade marks a grid cell
// that may take another separator, and separador is the decimal separator to produce.
struct CasoMoeda {
    char16_t entra;
    const char* texto;
    bool negativo;
    bool grade;
    char16_t separador;
    char16_t sai;
};

TEST(Filtros, Moeda)
{
    // Both '.' and ',' become the given separator. With separator ',', either key is dropped once
    // the text already has a comma, unless the field is a grid cell. With separator '.', the comma
    // key still gives '.' even when the text already holds a dot.
    const CasoMoeda casos[] = {
        {u'5', "", false, false, u',', u'5'},
        {BS, "1,2", false, false, u',', BS},
        {ENTER, "1,2", false, false, u',', ENTER},
        {u'.', "12", false, false, u',', u','},   // both become the separator
        {u',', "12", false, false, u',', u','},
        {u',', "1,2", false, false, u',', NADA},  // second comma
        {u'.', "1,2", false, false, u',', NADA},
        {u',', "1,2", false, true, u',', u','},   // grid cells may have more
        {u'-', "", false, false, u',', NADA},
        {u'-', "", true, false, u',', u'-'},
        {u'a', "", true, false, u',', NADA},
        {u' ', "", false, false, u',', NADA},
        {u',', "12", false, false, u'.', u'.'},
        {u',', "1.5", false, false, u'.', u'.'},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(OnKeyPressDoEditMoeda(QChar(c.entra), QString::fromLatin1(c.texto), c.negativo, c.grade,
                                        QChar(c.separador)).unicode(), c.sai)
            << nome(c.entra) << " texto '" << c.texto << "' separador " << nome(c.separador);
    }
}

TEST(Filtros, MoedaSemSeparadorUsaOLocalDoSistema)
{
    // With no separator given, the filter uses the system locale's decimal point. The test reads
    // that same locale, so it holds on any machine setting.
    const QString sep = QLocale::system().decimalPoint();
    ASSERT_FALSE(sep.isEmpty());
    EXPECT_EQ(OnKeyPressDoEditMoeda(QChar(u'.'), QString()), sep.at(0));
    EXPECT_EQ(OnKeyPressDoEditMoeda(QChar(u'7'), QString()), QChar(u'7'));
}

} // namespace
