/*
 * Tests Money, a fixed-point value whose raw integer counts ten-thousandths, so 1.23456 becomes
 * 12346. Values enter as doubles, database texts or raw counts, and leave through Format, Rounded
 * and arithmetic operators that never pass through floating point. The cases cover
 * half-away-from-zero rounding, accepted and rejected texts at the limits of int64_t, and
 * exactness over repeated sums. A last test covers FormatDecimal, which formats a plain double.
 */
#include "common/money.h"

#include <gtest/gtest.h>

#include <limits>

namespace zunfe {
namespace {

// The 1.00005 case expects 10001 although its binary value lies just below the midpoint, so
// rounding follows the double's decimal reading and not its exact bits.
TEST(Money, RoundsDoublesHalfAwayFromZeroAtTheFourthPlace) {
    struct Case {
        double in;
        int64_t raw;
    };
    const Case cases[] = {
        {1.23456, 12346}, {1.23454, 12345}, {-1.23456, -12346},
        {1.00005, 10001},  // binary 1.0000499999...
        {2.675, 26750},   {0.00005, 1},     {-0.00005, -1},
        {0.00004999, 0},  {0, 0},           {123456789.12345, 1234567891235},
    };
    for (const auto& c : cases) EXPECT_EQ(Money(c.in).Raw(), c.raw) << c.in;
    // NaN has no value to round and gives zero instead of throwing.
    EXPECT_EQ(Money(std::numeric_limits<double>::quiet_NaN()).Raw(), 0);
}

TEST(Money, ParsesDatabaseTexts) {
    struct Case {
        const char* text;
        bool ok;
        int64_t raw;
    };
    const Case cases[] = {
        {"10", true, 100000}, {"10.5", true, 105000}, {" 10,25 ", true, 102500}, {"-0.00015", true, -2},
        {".5", true, 5000},   {"+3", true, 30000},    {"1.99995", true, 20000},  {"", false, 0},
        {"1.2.3", false, 0},  {"abc", false, 0},      {"1e5", false, 0},         {"-", false, 0},
        // The widest value that fits, and texts that do not (an access key read as money).
        {"922337203685477.5807", true, INT64_MAX},
        {"-922337203685477.5807", true, -INT64_MAX},
        {"922337203685477.5808", false, 0},
        {"35201211222333000181550010000000011123456780", false, 0},
    };
    for (const auto& c : cases) {
        // The target starts at raw 7 so that a failed parse can be seen to leave it untouched.
        Money m = Money::FromRaw(7);
        EXPECT_EQ(Money::TryParse(c.text, m), c.ok) << c.text;
        EXPECT_EQ(m.Raw(), c.ok ? c.raw : 7) << c.text;
    }
    EXPECT_EQ(Money::FromText("x").Raw(), 0);
    // FromText turns a rejected text into zero, while a double beyond the raw range throws instead
    // of wrapping.
    EXPECT_THROW(Money(1e300), std::out_of_range);
}

TEST(Money, FormatsWithTheAskedDecimals) {
    struct Case {
        int64_t raw;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {12345, 2, "1.23"},  {12350, 2, "1.24"},    {-12350, 2, "-1.24"}, {12345, 4, "1.2345"},
        {12345, 3, "1.235"}, {5, 0, "0"},           {5000, 0, "1"},       {0, 2, "0.00"},
        {-49, 2, "0.00"},    {999950, 2, "100.00"}, {-1, 4, "-0.0001"},   {1000000, 10, "100.0000"},
    };
    // Format rounds half away from zero: raw 12350 at two places is 1.2350, giving 1.24. A result
    // of zero drops the sign, as with -49. Asking for more than four places still prints four.
    for (const auto& c : cases) EXPECT_EQ(Money::FromRaw(c.raw).Format(c.decimals), c.text) << c.raw;
    EXPECT_EQ(Money::FromRaw(12350).Rounded(2), Money::FromRaw(12400));
}

TEST(Money, ArithmeticStaysExact) {
    Money sum;
    for (int i = 0; i < 1000; ++i) sum += 0.1;  // a double sum would drift
    EXPECT_EQ(sum, Money(100.0));
    EXPECT_EQ(Money(10.5) - Money(0.25), Money(10.25));
    EXPECT_EQ(Money(2.5) * 3, Money(7.5));
    // 1.5 × 1.0001 is 1.50015 exactly; half away from zero gives raw 15002, and its negative gives
    // -15002.
    EXPECT_EQ(Money(1.5) * Money(1.0001), Money(1.5002));  // 1.50015 rounds up
    EXPECT_EQ(Money(-1.5) * Money(1.0001), Money(-1.5002));
    EXPECT_EQ(Money(3000000000.0) * Money(3.0), Money(9000000000.0));  // passes 2^63 inside
    EXPECT_TRUE(Money(0.0001) > 0);
    EXPECT_TRUE(Money().IsZero());
}

// -0.001 rounds to zero at two places and, as with Money, prints without a minus sign.
TEST(FormatDecimal, RoundsTheDecimalReadingOfTheDouble) {
    EXPECT_EQ(FormatDecimal(12.3456789012345, 10), "12.3456789012");
    EXPECT_EQ(FormatDecimal(0.125, 2), "0.13");
    EXPECT_EQ(FormatDecimal(1.005, 2), "1.01");  // binary 1.00499999...
    EXPECT_EQ(FormatDecimal(-0.001, 2), "0.00");
    EXPECT_EQ(FormatDecimal(99.999, 2), "100.00");
    EXPECT_EQ(FormatDecimal(5, 0), "5");
    EXPECT_EQ(FormatDecimal(1e-7, 10), "0.0000001000");
}

}  // namespace
}  // namespace zunfe
