#include "util/FiltrosTeclado.h"

#include <QLocale>

namespace {

constexpr char16_t kBackspace = 8;
constexpr char16_t kEnter = 13;

bool entre(char16_t c, char16_t a, char16_t b) { return c >= a && c <= b; }

} // namespace

QChar OnKeyPressDosNumeros(QChar key)
{
    const char16_t c = key.unicode();
    if (c == kBackspace || c == kEnter || c == u',' || entre(c, u'0', u'9')) return key;
    return QChar();
}

QChar OnKeyPressDasLetras(QChar key)
{
    const char16_t c = key.unicode();
    if (c == kBackspace || c == kEnter || entre(c, u'A', u'Z') || entre(c, u'a', u'z')) return key;
    return QChar();
}

QChar OnKeyPressDosTextos(QChar key)
{
    char16_t c = key.unicode();
    switch (c) {
    case u'À': case u'Á': case u'Â': case u'Ã':
    case u'à': case u'á': case u'â': case u'ã': c = u'A'; break;
    case u'Ç': case u'ç': c = u'C'; break;
    case u'È': case u'É': case u'Ê':
    case u'è': case u'é': case u'ê': c = u'E'; break;
    case u'Ì': case u'Í': case u'Î':
    case u'ì': case u'í': case u'î': c = u'I'; break;
    case u'Ò': case u'Ó': case u'Ô': case u'Õ':
    case u'ò': case u'ó': case u'ô': case u'õ': c = u'O'; break;
    case u'Ù': case u'Ú': case u'Û': case u'Ü':
    case u'ù': case u'ú': case u'û': case u'ü': c = u'U'; break;
    default: break;
    }
    if (entre(c, u'a', u'z')) c = char16_t(c - u'a' + u'A');

    switch (c) {
    case 3: case 8: case 9: case 10: case 13: case 22: case 26:
    case u'§': case u'ª': case u'º':
        return QChar(c);
    case u'\'': case u'^': case u'`':
        return QChar();
    default:
        return entre(c, u' ', u'}') ? QChar(c) : QChar();
    }
}

QChar OnKeyPressDoEditMoeda(QChar key, const QString& textoAtual, bool permiteNegativo,
                            bool celulaGrade, QChar separadorDecimal)
{
    const char16_t c = key.unicode();
    const bool aceito = c == kBackspace || c == kEnter || c == u',' || c == u'.'
        || entre(c, u'0', u'9') || (permiteNegativo && c == u'-');
    if (!aceito) return QChar();
    if (c == u',' || c == u'.') {
        if (separadorDecimal.isNull()) {
            const QString sep = QLocale::system().decimalPoint();
            separadorDecimal = sep.isEmpty() ? QLatin1Char(',') : sep.at(0);
        }
        key = separadorDecimal;
    }
    if (!celulaGrade && key == QLatin1Char(',') && textoAtual.contains(QLatin1Char(',')))
        return QChar();
    return key;
}
