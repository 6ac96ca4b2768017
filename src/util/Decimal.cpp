#include "util/Decimal.h"

#include <cmath>
#include <stdexcept>

int64_t divRoundHalfEven(__int128 n, __int128 d)
{
    if (d < 0) { n = -n; d = -d; }
    __int128 q = n / d;
    __int128 r = n % d;
    if (r != 0) {
        __int128 twice = (r < 0 ? -r : r) * 2;
        bool neg = n < 0;
        if (twice > d || (twice == d && (q % 2 != 0)))
            q += neg ? -1 : 1;
    }
    return int64_t(q);
}

Decimal Decimal::fromDouble(double v)
{
    // Go through the shortest text of the double so 2.345 stays 2.345.
    char buf[64];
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
    bool neg = false;
    if (s.front() == '-' || s.front() == '+') { neg = s.front() == '-'; s.remove_prefix(1); }
    if (s.empty()) return std::nullopt;
    __int128 intPart = 0;
    size_t i = 0;
    bool anyDigit = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        intPart = intPart * 10 + (s[i] - '0');
        anyDigit = true;
        if (intPart > (__int128(1) << 62)) return std::nullopt;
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
    if (raw > INT64_MAX) return std::nullopt;
    return fromRaw(int64_t(neg ? -raw : raw));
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
    uint64_t a = neg ? uint64_t(-(v + 1)) + 1 : uint64_t(v);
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

static int64_t pow10i(int n)
{
    int64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

Decimal Decimal::round(int decimals) const
{
    if (decimals >= kScale) return *this;
    if (decimals < 0) decimals = 0;
    int64_t unit = pow10i(kScale - decimals);
    return fromRaw(divRoundHalfEven(raw_, unit) * unit);
}

Decimal Decimal::truncate(int decimals) const
{
    if (decimals >= kScale) return *this;
    if (decimals < 0) decimals = 0;
    int64_t unit = pow10i(kScale - decimals);
    return fromRaw((raw_ / unit) * unit);
}

Decimal Decimal::operator*(Decimal o) const
{
    return fromRaw(divRoundHalfEven(__int128(raw_) * o.raw_, kOne));
}

Decimal Decimal::operator/(Decimal o) const
{
    if (o.raw_ == 0) throw std::domain_error("divisão por zero");
    return fromRaw(divRoundHalfEven(__int128(raw_) * kOne, o.raw_));
}
