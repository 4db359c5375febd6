// Locale-independent numbers: rounding with halves to even on the exact double value, the shortest text that reads
// back to the same double (the files' way of writing reals: "1.0", "0.5", "1e-05", "1e+16"), fixed labels, and
// parsing of numbers typed in settings. Never printf/strtod/streams: under a French locale they use a decimal comma.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morlisse {

// Rounded to `decimals` decimals, halves to even, judged on the exact value of `value` (not on value * 10^n).
double round_half_even(double value, int decimals);
// Rounded to a whole number, halves to even.
double round_half_even(double value);
// The shortest text that reads back to `value`: "1.0", "0.1", "1e-05", "1.5e+16", "inf", "-inf", "nan".
std::string format_real(double value);
// Fixed-point text with `decimals` decimals ("-0.050" for -0.05 and 3), halves to even on the exact value.
std::string format_fixed(double value, int decimals);

// Settings parsing: surrounding white space allowed (the system's set), like a dynamic language's float() and
// int(). Doubles accept "inf", "infinity", "nan" in any case, with an optional sign, and '_' between digits.
std::optional<double> parse_real(std::string_view text);
std::optional<std::int64_t> parse_integer(std::string_view text);

}  // namespace morlisse
