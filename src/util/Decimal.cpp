#include "util/Decimal.h"

#include <cmath>
#include <stdexcept>

namespace {

__int128 pow10i(int n)
{
    __int128 p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

int casasValidas(int casas)
{
    return casas < 0 ? 0 : casas > Decimal::kScale ? Decimal::kScale : casas;
}

std::string textoInteiro(unsigned __int128 v)
{
    char buf[48];
    int i = sizeof buf;
    do {
        buf[--i] = char('0' + int(v % 10));
        v /= 10;
    } while (v != 0);
    return std::string(buf + i, sizeof buf - size_t(i));
}

} // namespace

__int128 dividirArredondando(__int128 n, __int128 d, Arredondamento modo)
{
    if (d < 0) { n = -n; d = -d; }
    __int128 q = n / d;
    const __int128 r = n % d;
    if (r == 0 || modo == Arredondamento::Truncar) return q;
    const __int128 dobro = (r < 0 ? -r : r) * 2;
    const bool afasta = dobro > d ||
                        (dobro == d && (modo == Arredondamento::MetadeLongeDoZero || q % 2 != 0));
    if (afasta) q += n < 0 ? -1 : 1;
    return q;
}

void Decimal::estouro(const char* operacao)
{
    throw std::overflow_error(std::string("valor fora da faixa de ±922337203685477.5807 em ") + operacao);
}

Decimal Decimal::deInteiro128(__int128 r, const char* operacao)
{
    if (r > kMaxRaw || r < -kMaxRaw) estouro(operacao);
    return bruto(int64_t(r));
}

Decimal Decimal::deUnidades(int64_t unidades, int casas)
{
    casas = casasValidas(casas);
    return deInteiro128(__int128(unidades) * pow10i(kScale - casas), "conversão de unidades");
}

int64_t Decimal::emUnidades(int casas, Arredondamento modo) const
{
    casas = casasValidas(casas);
    return int64_t(dividirArredondando(raw_, pow10i(kScale - casas), modo));
}

Decimal Decimal::fromDouble(double v)
{
    // Go through the shortest text of the double so 2.345 stays 2.345.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.10f", v);
    auto d = parse(buf);
    if (!d) throw std::invalid_argument("valor numérico inválido");
    return *d;
}

std::optional<Decimal> Decimal::parse(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    if (s.empty()) return std::nullopt;
    const std::string_view texto = s;
    bool neg = false;
    if (s.front() == '-' || s.front() == '+') { neg = s.front() == '-'; s.remove_prefix(1); }
    if (s.empty()) return std::nullopt;
    // Past this the number is out of range whatever follows; the rest is
    // still read, so malformed text stays malformed.
    constexpr __int128 kMaxInteiro = kMaxRaw / kOne + 1;
    __int128 intPart = 0;
    size_t i = 0;
    bool anyDigit = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        if (intPart <= kMaxInteiro) intPart = intPart * 10 + (s[i] - '0');
        anyDigit = true;
    }
    __int128 frac = 0;   // scaled to kScale digits
    __int128 extra = 0;  // digits past the fourth, as a fraction extra/extraDen
    __int128 extraDen = 1;
    int fd = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            anyDigit = true;
            if (fd < kScale) { frac = frac * 10 + (s[i] - '0'); ++fd; }
            else if (extraDen < (__int128(1) << 100)) { extra = extra * 10 + (s[i] - '0'); extraDen *= 10; }
        }
    }
    if (i != s.size() || !anyDigit) return std::nullopt;
    for (; fd < kScale; ++fd) frac *= 10;
    __int128 raw = intPart * kOne + frac;
    if (extraDen > 1) {
        __int128 twice = extra * 2;
        if (twice > extraDen || (twice == extraDen && (raw % 2 != 0))) raw += 1;
    }
    if (raw > kMaxRaw)
        throw std::overflow_error("número fora da faixa de ±922337203685477.5807 na leitura de '" +
                                  std::string(texto) + "'");
    return bruto(int64_t(neg ? -raw : raw));
}

std::optional<Decimal> Decimal::parseBR(std::string_view s)
{
    std::string t;
    t.reserve(s.size());
    bool hasComma = s.find(',') != std::string_view::npos;
    for (char c : s) {
        if (hasComma) {
            if (c == '.') continue;  // thousands separator
            t.push_back(c == ',' ? '.' : c);
        } else {
            t.push_back(c);
        }
    }
    return parse(t);
}

std::string Decimal::toString() const { return toString(kScale); }

std::string Decimal::toString(int decimals) const
{
    Decimal r = round(decimals);
    int64_t v = r.raw_;
    bool neg = v < 0;
    uint64_t a = neg ? uint64_t(-v) : uint64_t(v);
    uint64_t ip = a / kOne, fp = a % kOne;
    std::string out = (neg ? "-" : "") + std::to_string(ip);
    if (decimals > 0) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04llu", (unsigned long long)fp);
        out += '.';
        out.append(buf, size_t(decimals));
    }
    return out;
}

Decimal Decimal::arredondar(int casas, Arredondamento modo) const
{
    if (casas >= kScale) return *this;
    const __int128 unidade = pow10i(kScale - casasValidas(casas));
    return deInteiro128(dividirArredondando(raw_, unidade, modo) * unidade, "arredondamento");
}

Decimal Decimal::multiplicar(Decimal o, int casas, Arredondamento modo) const
{
    // the exact product has eight decimals
    const __int128 unidade = pow10i(2 * kScale - casasValidas(casas));
    const __int128 q = dividirArredondando(__int128(raw_) * o.raw_, unidade, modo);
    return deInteiro128(q * pow10i(kScale - casasValidas(casas)), "multiplicação");
}

Decimal Decimal::percentual(Decimal taxa, int casas, Arredondamento modo) const
{
    // the exact product over 100 has ten decimals
    const __int128 unidade = pow10i(2 + 2 * kScale - casasValidas(casas));
    const __int128 q = dividirArredondando(__int128(raw_) * taxa.raw_, unidade, modo);
    return deInteiro128(q * pow10i(kScale - casasValidas(casas)), "percentual");
}

Decimal Decimal::porcentagemDe(Decimal total, int casas, Arredondamento modo) const
{
    if (total.raw_ == 0) throw std::domain_error("divisão por zero");
    casas = casasValidas(casas);
    const __int128 q = dividirArredondando(__int128(raw_) * 100 * pow10i(casas), total.raw_, modo);
    return deInteiro128(q * pow10i(kScale - casas), "porcentagem");
}

Decimal Decimal::operator/(Decimal o) const
{
    if (o.raw_ == 0) throw std::domain_error("divisão por zero");
    return deInteiro128(dividirArredondando(__int128(raw_) * kOne, o.raw_, Arredondamento::MetadePar), "divisão");
}

std::string Decimal::quocienteTexto(Decimal divisor, int casas, Arredondamento modo) const
{
    if (divisor.raw_ == 0) throw std::domain_error("divisão por zero");
    if (casas < 0 || casas > 18) throw std::invalid_argument("casas decimais fora de 0..18 no quociente");
    // raw x 10^casas stays below 10^38: no overflow up to 18 decimals
    const __int128 q = dividirArredondando(__int128(raw_) * pow10i(casas), divisor.raw_, modo);
    const unsigned __int128 a = q < 0 ? (unsigned __int128)(-q) : (unsigned __int128)q;
    std::string digitos = textoInteiro(a);
    if (digitos.size() <= size_t(casas)) digitos.insert(0, size_t(casas) + 1 - digitos.size(), '0');
    if (casas > 0) digitos.insert(digitos.size() - size_t(casas), 1, '.');
    return (q < 0 ? "-" : "") + digitos;
}
