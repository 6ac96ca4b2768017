#pragma once
// Fixed-point value with four decimals held in 64 bits: money, quantities
// and rates. Arithmetic rounds half to even at the fourth decimal, the way
// numeric(14,4) columns store them; never go through double.
#include <cstdint>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

class Decimal {
public:
    static constexpr int kScale = 4;
    static constexpr int64_t kOne = 10000;

    constexpr Decimal() = default;
    constexpr Decimal(int v) : raw_(int64_t(v) * kOne) {}
    constexpr Decimal(int64_t v) : raw_(v * kOne) {}
    static constexpr Decimal fromRaw(int64_t r) { Decimal d; d.raw_ = r; return d; }
    // Rounds half to even at four decimals.
    static Decimal fromDouble(double v);

    // "1234.5678", "-0.5", "12" (database text). Empty or malformed gives nullopt;
    // digits past the fourth decimal round half to even.
    static std::optional<Decimal> parse(std::string_view text);
    // Operator input in Brazilian form: "1.234,56" or "1234,56" or "1234.56".
    static std::optional<Decimal> parseBR(std::string_view text);

    constexpr int64_t raw() const { return raw_; }
    double toDouble() const { return double(raw_) / kOne; }
    // Integer part, toward zero.
    constexpr int64_t trunc() const { return raw_ / kOne; }

    // Database text, always four decimals ("12.3400").
    std::string toString() const;
    // Fixed decimals with '.' ("12.34"); rounds half to even.
    std::string toString(int decimals) const;

    // Round to `decimals` (0..4) half to even, or cut toward zero.
    Decimal round(int decimals) const;
    Decimal truncate(int decimals) const;

    constexpr bool isZero() const { return raw_ == 0; }
    constexpr Decimal abs() const { return fromRaw(raw_ < 0 ? -raw_ : raw_); }

    constexpr Decimal operator-() const { return fromRaw(-raw_); }
    constexpr Decimal operator+(Decimal o) const { return fromRaw(raw_ + o.raw_); }
    constexpr Decimal operator-(Decimal o) const { return fromRaw(raw_ - o.raw_); }
    Decimal operator*(Decimal o) const;
    // Division by zero throws std::domain_error.
    Decimal operator/(Decimal o) const;
    Decimal& operator+=(Decimal o) { raw_ += o.raw_; return *this; }
    Decimal& operator-=(Decimal o) { raw_ -= o.raw_; return *this; }
    Decimal& operator*=(Decimal o) { return *this = *this * o; }
    Decimal& operator/=(Decimal o) { return *this = *this / o; }

    constexpr auto operator<=>(const Decimal&) const = default;
    constexpr bool operator==(const Decimal&) const = default;

private:
    int64_t raw_ = 0;
};

// Divide n by d (d > 0) rounding half to even.
int64_t divRoundHalfEven(__int128 n, __int128 d);
