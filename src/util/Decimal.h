#pragma once
// Fixed-point value with four decimals held in 64 bits: money, quantities
// and rates. Arithmetic rounds half to even at the fourth decimal, the way
// numeric(14,4) columns store them; never go through double.
//
// The range is ±922337203685477.5807 (raw ±INT64_MAX; INT64_MIN is left out
// so that negation and abs() always stay inside). Anything that would leave
// it throws std::overflow_error naming the operation; nothing wraps.
#include <cstdint>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

// How digits past the kept ones go.
enum class Arredondamento {
    MetadePar,          // to the nearest, ties to the even neighbour
    MetadeLongeDoZero,  // to the nearest, ties away from zero (how "0.00" masks show a value)
    Truncar,            // toward zero
};

// n / d (d != 0) rounded to an integer by `modo`: the one rounding step of
// every operation below.
__int128 dividirArredondando(__int128 n, __int128 d, Arredondamento modo);

class Decimal {
public:
    static constexpr int kScale = 4;
    static constexpr int64_t kOne = 10000;
    static constexpr int64_t kMaxRaw = INT64_MAX;

    constexpr Decimal() = default;
    constexpr Decimal(int v) : raw_(int64_t(v) * kOne) {}
    constexpr Decimal(int64_t v)
    {
        if (__builtin_mul_overflow(v, kOne, &raw_) || raw_ == INT64_MIN) estouro("conversão de inteiro");
    }
    static constexpr Decimal fromRaw(int64_t r) { return bruto(checado(r, "conversão do valor interno")); }
    // `unidades` of 10^-casas (0..4): deUnidades(1234, 2) is 12.34.
    static Decimal deUnidades(int64_t unidades, int casas);
    // Rounds half to even at four decimals.
    static Decimal fromDouble(double v);

    // "1234.5678", "-0.5", "12" (database text). Empty or malformed gives nullopt;
    // digits past the fourth decimal round half to even; a well-formed number
    // beyond the range throws std::overflow_error.
    static std::optional<Decimal> parse(std::string_view text);
    // Operator input in Brazilian form: "1.234,56" or "1234,56" or "1234.56".
    static std::optional<Decimal> parseBR(std::string_view text);

    constexpr int64_t raw() const { return raw_; }
    double toDouble() const { return double(raw_) / kOne; }
    // Integer part, toward zero.
    constexpr int64_t trunc() const { return raw_ / kOne; }
    // The value in units of 10^-casas (0..4), rounded by `modo`:
    // 12.345 in cents half to even is 1234.
    int64_t emUnidades(int casas, Arredondamento modo) const;

    // Database text, always four decimals ("12.3400").
    std::string toString() const;
    // Fixed decimals with '.' ("12.34"); rounds half to even.
    std::string toString(int decimals) const;

    // To `casas` decimals (0..4; more leaves the value as it is, fewer is 0).
    Decimal arredondar(int casas, Arredondamento modo) const;
    Decimal round(int decimals) const { return arredondar(decimals, Arredondamento::MetadePar); }
    Decimal truncate(int decimals) const { return arredondar(decimals, Arredondamento::Truncar); }

    // this x o, exact, rounded once to `casas` decimals (0..4).
    Decimal multiplicar(Decimal o, int casas, Arredondamento modo) const;
    // this x taxa / 100, exact, rounded once to `casas` decimals (0..4).
    Decimal percentual(Decimal taxa, int casas, Arredondamento modo) const;
    // What this is of total in percent, this x 100 / total, rounded once to
    // `casas` decimals (0..4). A zero total throws std::domain_error.
    Decimal porcentagemDe(Decimal total, int casas, Arredondamento modo) const;
    // this / divisor with `casas` decimals (0..18) as text, for fields finer
    // than four decimals ("3.3333333333"). Division by zero throws
    // std::domain_error.
    std::string quocienteTexto(Decimal divisor, int casas, Arredondamento modo) const;

    constexpr bool isZero() const { return raw_ == 0; }
    constexpr Decimal abs() const { return bruto(raw_ < 0 ? -raw_ : raw_); }

    constexpr Decimal operator-() const { return bruto(-raw_); }
    constexpr Decimal operator+(Decimal o) const
    {
        int64_t r = 0;
        if (__builtin_add_overflow(raw_, o.raw_, &r)) estouro("soma");
        return bruto(checado(r, "soma"));
    }
    constexpr Decimal operator-(Decimal o) const
    {
        int64_t r = 0;
        if (__builtin_sub_overflow(raw_, o.raw_, &r)) estouro("subtração");
        return bruto(checado(r, "subtração"));
    }
    // Four decimals, ties to even.
    Decimal operator*(Decimal o) const { return multiplicar(o, kScale, Arredondamento::MetadePar); }
    // Four decimals, ties to even. Division by zero throws std::domain_error.
    Decimal operator/(Decimal o) const;
    // A failed operation leaves the value as it was.
    constexpr Decimal& operator+=(Decimal o) { return *this = *this + o; }
    constexpr Decimal& operator-=(Decimal o) { return *this = *this - o; }
    Decimal& operator*=(Decimal o) { return *this = *this * o; }
    Decimal& operator/=(Decimal o) { return *this = *this / o; }

    constexpr auto operator<=>(const Decimal&) const = default;
    constexpr bool operator==(const Decimal&) const = default;

private:
    static constexpr Decimal bruto(int64_t r) { Decimal d; d.raw_ = r; return d; }
    static constexpr int64_t checado(int64_t r, const char* operacao)
    {
        if (r == INT64_MIN) estouro(operacao);
        return r;
    }
    // An exact result, checked against the range.
    static Decimal deInteiro128(__int128 r, const char* operacao);
    [[noreturn, gnu::cold]] static void estouro(const char* operacao);

    int64_t raw_ = 0;
};
