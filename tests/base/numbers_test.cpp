/*
 * Fixes how reals are rounded, printed and parsed, down to ties, exponents, signs and rejected
 * spellings. Parsing reports failure as an empty optional, so the bad inputs are checked with
 * has_value. The last test repeats a few of the calls under a locale with a decimal comma, where
 * the results must not change.
 */
#include "morlisse/base/numbers.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace morlisse {
namespace {

TEST(NumbersTest, RoundsHalfToEvenOnTheExactValue) {
    struct Case {
        double value;
        int decimals;
        double expected;
    };
    const Case cases[] = {
        {0.125, 2, 0.12},      // exact tie: even
        {0.375, 2, 0.38},      // exact tie: even
        {2.675, 2, 2.67},      // 2.675 is stored below the tie
        {0.5, 0, 0.0},         {1.5, 0, 2.0},  {2.5, 0, 2.0}, {-2.5, 0, -2.0},
        {0.123456789, 6, 0.123457}, {1.00005, 4, 1.0001},  // 1.00005 is stored above the tie
        {-0.00004, 4, -0.0},   {123.0, 3, 123.0},
    };
    for (const auto& c : cases) {
        // This comparison treats -0.0 and 0.0 as equal, so the sign of a zero result is not
        // checked here.
        EXPECT_EQ(round_half_even(c.value, c.decimals), c.expected) << c.value << " to " << c.decimals;
    }
    EXPECT_EQ(round_half_even(3.5), 4.0);
    EXPECT_EQ(round_half_even(4.5), 4.0);
    EXPECT_TRUE(std::isnan(round_half_even(std::nan(""), 3)));
}

TEST(NumbersTest, FormatsRealsAsTheirShortestText) {
    // Plain digits are used from 0.0001 up to below 1e16, an exponent outside that range.
    // 0.30000000000000004 needs all 17 digits to read back as the same double. Text is compared,
    // so the sign of -0.0 does count.
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"},          {0.5, "0.5"},         {0.1, "0.1"},       {-2.0, "-2.0"},
        {1e-05, "1e-05"},      {0.0001, "0.0001"},   {1.5e-07, "1.5e-07"}, {1e16, "1e+16"},
        {1234567890123456.0, "1234567890123456.0"},  {1.5e16, "1.5e+16"},  {123.456, "123.456"},
        {0.0, "0.0"},          {-0.0, "-0.0"},       {1e100, "1e+100"},  {0.30000000000000004, "0.30000000000000004"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_real(value), text);
    EXPECT_EQ(format_fixed(-0.05, 3), "-0.050");
    EXPECT_EQ(format_fixed(0.125, 2), "0.12");
    EXPECT_EQ(format_fixed(2.0, 1), "2.0");
}

TEST(NumbersTest, ParsesSettingsLikeADynamicLanguage) {
    EXPECT_EQ(parse_real(" 0.08 "), 0.08);
    EXPECT_EQ(parse_real("+5"), 5.0);
    // A single underscore between digits is skipped; the list below refuses a leading or doubled
    // one.
    EXPECT_EQ(parse_real("1_000.5"), 1000.5);
    EXPECT_EQ(parse_real("1e3"), 1000.0);
    EXPECT_EQ(parse_real("-Infinity"), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(*parse_real("NaN")));
    EXPECT_EQ(parse_real("1e999"), std::numeric_limits<double>::infinity());
    for (const char* bad : {"", "  ", "abc", "0x10", "1,5", "1__0", "_1", "1 2", "--1"}) {
        EXPECT_FALSE(parse_real(bad).has_value()) << bad;
    }
    EXPECT_EQ(parse_integer(" 42\n"), 42);
    EXPECT_EQ(parse_integer("-7"), -7);
    EXPECT_EQ(parse_integer("1_000"), 1000);
    // The last value is beyond the 64-bit range, about 9.2e18, and is refused, whereas an
    // overflowing real such as 1e999 becomes infinity.
    for (const char* bad : {"", "4.0", "1e3", "x", "99999999999999999999"}) {
        EXPECT_FALSE(parse_integer(bad).has_value()) << bad;
    }
}

TEST(NumbersTest, IgnoresTheProcessLocale) {
    // The editor runs under the user's locale, where printf and strtod use a decimal comma.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The name is copied because a later setlocale call may overwrite the string it returned.
    const std::string saved = previous ? previous : "C";
    if (std::setlocale(LC_ALL, "fr_FR.UTF-8") == nullptr) std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(format_real(0.5), "0.5");
    EXPECT_EQ(parse_real("0.5"), 0.5);
    EXPECT_FALSE(parse_real("0,5").has_value());
    // The locale belongs to the whole process, so leaving it changed would affect the tests that
    // run afterwards.
    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace morlisse
