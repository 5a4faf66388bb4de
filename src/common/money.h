#pragma once
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace zunfe {

// Money and fiscal quantities: a signed count of ten-thousandths. Values from
// the database arrive as doubles or texts and are rounded to four places here,
// at the boundary, so sums never drift.
class Money {
  public:
    static constexpr int64_t kScale = 10000;

    constexpr Money() = default;
    // Rounds half away from zero at the fourth decimal, as the decimal text of
    // the double reads (1.00005 becomes 1.0001, not 1.0000).
    Money(double value);  // NOLINT: assignment from a double is the rounding boundary

    static constexpr Money FromRaw(int64_t tenThousandths) {
        Money m;
        m.raw_ = tenThousandths;
        return m;
    }
    // Decimal text with "." or "," as separator, optional sign; blanks around it
    // are ignored. Rounds half away from zero beyond four decimals. Returns false
    // (and leaves the value) for anything else.
    static bool TryParse(std::string_view text, Money& out);
    // As TryParse, with empty or invalid text giving 0.
    static Money FromText(std::string_view text);

    constexpr int64_t Raw() const { return raw_; }
    double ToDouble() const { return static_cast<double>(raw_) / kScale; }
    constexpr bool IsZero() const { return raw_ == 0; }

    // Fixed point with exactly `decimals` digits (0 to 4) after ".", rounded
    // half away from zero, no thousands separator.
    std::string Format(int decimals) const;
    // Rounded to `decimals` places (0 to 4), still as Money.
    Money Rounded(int decimals) const;

    constexpr Money operator-() const { return FromRaw(-raw_); }
    constexpr Money& operator+=(Money o) {
        raw_ += o.raw_;
        return *this;
    }
    constexpr Money& operator-=(Money o) {
        raw_ -= o.raw_;
        return *this;
    }
    friend constexpr Money operator+(Money a, Money b) { return a += b; }
    friend constexpr Money operator-(Money a, Money b) { return a -= b; }
    friend constexpr Money operator*(Money a, int64_t n) { return FromRaw(a.raw_ * n); }
    // Product of two four-decimal values, rounded half away from zero to four.
    friend Money operator*(Money a, Money b);

    friend constexpr bool operator==(Money a, Money b) { return a.raw_ == b.raw_; }
    friend constexpr auto operator<=>(Money a, Money b) { return a.raw_ <=> b.raw_; }

  private:
    int64_t raw_ = 0;
};

// Fixed-point text of a double with `decimals` digits (0 to 10), rounded half
// away from zero on the decimal reading of the value: the formatter of unit
// prices and of the tax-reform values, which the model keeps as doubles.
std::string FormatDecimal(double value, int decimals);

}  // namespace zunfe
