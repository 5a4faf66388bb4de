#include "common/money.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace zunfe {
namespace {

// A decimal number as text: sign, integer digits, fraction digits.
struct Decimal {
    bool negative = false;
    std::string integer;   // at least one digit
    std::string fraction;  // any number of digits
};

// "[-+]digits[.|,digits]" with blanks around; false for anything else.
bool ParseDecimal(std::string_view text, Decimal& out) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    text = text.substr(b, e - b);
    Decimal d;
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) d.negative = text[i++] == '-';
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') d.integer += text[i++];
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') d.fraction += text[i++];
    }
    if (i != text.size() || (d.integer.empty() && d.fraction.empty())) return false;
    if (d.integer.empty()) d.integer = "0";
    out = std::move(d);
    return true;
}

// Shortest text that reads back as the same double, in fixed notation: the
// decimal reading a person (or the database) meant by it.
Decimal DecimalOf(double value) {
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    Decimal d;
    if (ec != std::errc{} || !std::isfinite(value)) {
        d.integer = "0";
        return d;
    }
    ParseDecimal(std::string_view(buf, end - buf), d);
    return d;
}

// Rounds half away from zero to `decimals` fraction digits.
Decimal RoundDecimal(Decimal d, int decimals) {
    const size_t n = static_cast<size_t>(decimals);
    bool up = d.fraction.size() > n && d.fraction[n] >= '5';
    if (d.fraction.size() > n) d.fraction.resize(n);
    d.fraction.append(n - d.fraction.size(), '0');
    if (up) {
        std::string all = d.integer + d.fraction;
        int i = static_cast<int>(all.size()) - 1;
        while (i >= 0 && all[i] == '9') all[i--] = '0';
        if (i < 0)
            all.insert(all.begin(), '1');
        else
            ++all[i];
        d.integer = all.substr(0, all.size() - n);
        d.fraction = all.substr(all.size() - n);
    }
    // No "-0.00".
    if (d.integer.find_first_not_of('0') == std::string::npos &&
        d.fraction.find_first_not_of('0') == std::string::npos)
        d.negative = false;
    return d;
}

std::string ToText(const Decimal& d) {
    size_t lead = d.integer.find_first_not_of('0');
    std::string text = d.negative ? "-" : "";
    text += lead == std::string::npos ? "0" : d.integer.substr(lead);
    if (!d.fraction.empty()) text += "." + d.fraction;
    return text;
}

// False when the value does not fit the four-decimal 64-bit range (an access
// key or a stray long number read as money).
bool ToRaw(const Decimal& d, int64_t& out) {
    Decimal r = RoundDecimal(d, 4);
    std::string digits = r.integer + r.fraction;
    size_t lead = digits.find_first_not_of('0');
    if (lead == std::string::npos) {
        out = 0;
        return true;
    }
    if (digits.size() - lead > 19) return false;
    unsigned __int128 v = 0;
    for (size_t i = lead; i < digits.size(); ++i) v = v * 10 + static_cast<unsigned>(digits[i] - '0');
    if (v > static_cast<unsigned __int128>(INT64_MAX)) return false;
    out = r.negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

int ClampDecimals(int decimals, int most) {
    return decimals < 0 ? 0 : decimals > most ? most : decimals;
}

}  // namespace

Money::Money(double value) {
    if (!ToRaw(DecimalOf(value), raw_)) throw std::out_of_range("Valor fora do intervalo monetário");
}

bool Money::TryParse(std::string_view text, Money& out) {
    Decimal d;
    int64_t raw = 0;
    if (!ParseDecimal(text, d) || !ToRaw(d, raw)) return false;
    out.raw_ = raw;
    return true;
}

Money Money::FromText(std::string_view text) {
    Money m;
    TryParse(text, m);
    return m;
}

std::string Money::Format(int decimals) const {
    const uint64_t abs = raw_ < 0 ? 0 - static_cast<uint64_t>(raw_) : static_cast<uint64_t>(raw_);
    Decimal d;
    d.negative = raw_ < 0;
    d.integer = std::to_string(abs / kScale);
    std::string frac = std::to_string(abs % kScale);
    d.fraction = std::string(4 - frac.size(), '0') + frac;
    return ToText(RoundDecimal(d, ClampDecimals(decimals, 4)));
}

Money Money::Rounded(int decimals) const {
    Money m;
    TryParse(Format(decimals), m);
    return m;
}

Money operator*(Money a, Money b) {
    // 128-bit intermediate: two values of a few billion already pass 2^63.
    __int128 p = static_cast<__int128>(a.raw_) * b.raw_;
    const __int128 half = Money::kScale / 2;
    p = p >= 0 ? (p + half) / Money::kScale : (p - half) / Money::kScale;
    return Money::FromRaw(static_cast<int64_t>(p));
}

std::string FormatDecimal(double value, int decimals) {
    return ToText(RoundDecimal(DecimalOf(value), ClampDecimals(decimals, 10)));
}

}  // namespace zunfe
