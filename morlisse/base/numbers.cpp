/*
 * Converts between text and doubles or 64-bit integers, and rounds doubles to decimals;
 * std::to_chars and std::from_chars do the digit work, so the locale has no effect on it. The two
 * parsers share one path: trim, take off a single sign, drop underscores between digits, check the
 * characters left, convert the magnitude and put the sign back. Text that fails a step gives
 * nullopt. The formatters write non-finite values as words, and format_fixed falls back on
 * format_real when its buffer is too short.
 */
#include "morlisse/base/numbers.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "morlisse/base/white_space.hpp"

namespace morlisse {

namespace {

// The largest double has 309 digits before the point in fixed notation, so about 200 decimals
// still fit whatever the value.
constexpr std::size_t BUFFER_SIZE = 512;

// Removes '_' that stands between two digits; any other '_' makes the text invalid.
bool strip_digit_underscores(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            // Neighbours are looked up in text, not in out, so in a double underscore neither has
            // digits on both sides: 1_000 becomes 1000, while 1__0 is refused.
            const bool digit_before = i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9';
            const bool digit_after = i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9';
            if (!digit_before || !digit_after) return false;
            continue;
        }
        out.push_back(c);
    }
    return true;
}

// Takes one leading sign off a number's text; true when it was a minus.
bool take_sign(std::string_view& text) {
    // Only one sign goes; a second one stays in text and makes both parsers refuse input such as
    // +-5.
    if (text.empty() || (text.front() != '+' && text.front() != '-')) return false;
    const bool negative = text.front() == '-';
    text.remove_prefix(1);
    return negative;
}

// Folds upper case in a only, so b must be given in lower case.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != b[i]) return false;
    }
    return true;
}

}  // namespace

double round_half_even(double value, int decimals) {
    if (!std::isfinite(value)) return value;
    // Negative decimals round left of the point: 1250 with -2 gives nearbyint(12.5) * 100 = 1200,
    // ties going to even in the default rounding mode.
    if (decimals < 0) {
        const double scale = std::pow(10.0, -decimals);
        return std::nearbyint(value / scale) * scale;
    }
    // to_chars with a precision rounds the exact binary value, ties to even; reading it back gives the double
    // nearest to that decimal, which is what a dynamic language's round(x, n) returns.
    char buffer[BUFFER_SIZE];
    // 2.675 is stored slightly below its decimal text, so two decimals give 2.67; 0.125 is exact,
    // a true tie, and gives 0.12.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc{}) return value;
    double rounded = value;
    std::from_chars(buffer, result.ptr, rounded);
    return rounded;
}

double round_half_even(double value) { return std::nearbyint(value); }

std::string format_real(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";

    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    // sci is "[-]d[.ddd]e[+-]XX": split it into sign, digits and decimal exponent.
    const bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    const std::size_t e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos)) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = 0;
    // from_chars reads a minus but no plus, so a plus is stepped over: e+03 gives 3, e-05 gives
    // -5.
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);

    std::string out;
    if (negative) out.push_back('-');
    // Plain notation covers exponents -4 to 15: 0.00012 has digits 12 and exponent -4, so three
    // zeros go before them. 1e15 is spelled out, 1e16 is not.
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            const auto int_digits = static_cast<std::size_t>(exponent) + 1;
            // 100.0 has the single digit 1 and exponent 2, so two zeros are added before the .0;
            // 1234.5 has five digits for four places and is split into 1234 and 5.
            if (digits.size() <= int_digits) {
                out += digits;
                out.append(int_digits - digits.size(), '0');
                out += ".0";
            } else {
                out.append(digits, 0, int_digits);
                out.push_back('.');
                out.append(digits, int_digits, std::string::npos);
            }
        }
        return out;
    }
    out.push_back(digits[0]);
    if (digits.size() > 1) {
        out.push_back('.');
        out.append(digits, 1, std::string::npos);
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) out.push_back('0');
    out += std::to_string(magnitude);
    return out;
}

std::string format_fixed(double value, int decimals) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[BUFFER_SIZE];
    // With zero decimals no point is written, and ties go to even: 2.5 gives 2.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                      decimals < 0 ? 0 : decimals);
    if (result.ec != std::errc{}) return format_real(value);
    return std::string(buffer, result.ptr);
}

std::optional<double> parse_real(std::string_view text) {
    const std::string owned = trim_ws(text);
    std::string_view trimmed = owned;
    if (trimmed.empty()) return std::nullopt;
    const bool negative = take_sign(trimmed);
    if (iequals(trimmed, "inf") || iequals(trimmed, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (iequals(trimmed, "nan")) return std::numeric_limits<double>::quiet_NaN();
    std::string cleaned;
    if (!strip_digit_underscores(trimmed, cleaned) || cleaned.empty()) return std::nullopt;
    // from_chars would accept a minus here, and the negation at the end would then turn --5 into
    // 5.
    if (!((cleaned.front() >= '0' && cleaned.front() <= '9') || cleaned.front() == '.')) return std::nullopt;
    // Only decimal digits, one point and an exponent are numbers here (no hex, no words).
    for (char c : cleaned) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) {
            return std::nullopt;
        }
    }
    double value = 0.0;
    const auto result = std::from_chars(cleaned.data(), cleaned.data() + cleaned.size(), value);
    // The whole text must be used up: in 1.2.3 from_chars stops after 1.2, and on a lone point it
    // does not move.
    if (result.ptr != cleaned.data() + cleaned.size()) return std::nullopt;
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity and underflow as zero, as float() does.
        const auto e = cleaned.find_first_of("eE");
        const bool tiny = e != std::string::npos && cleaned.find('-', e) != std::string::npos;
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc{}) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
    const std::string owned = trim_ws(text);
    std::string_view trimmed = owned;
    if (trimmed.empty()) return std::nullopt;
    const bool negative = take_sign(trimmed);
    std::string cleaned;
    if (!strip_digit_underscores(trimmed, cleaned) || cleaned.empty()) return std::nullopt;
    for (char c : cleaned) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Read unsigned because the magnitude of the smallest int64, 9223372036854775808, is one above
    // the largest positive value.
    std::uint64_t magnitude = 0;
    const auto result = std::from_chars(cleaned.data(), cleaned.data() + cleaned.size(), magnitude);
    if (result.ec != std::errc{} || result.ptr != cleaned.data() + cleaned.size()) return std::nullopt;
    constexpr auto max_positive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative && magnitude > max_positive) return std::nullopt;
    if (negative && magnitude > max_positive + 1) return std::nullopt;
    // The smallest value is returned directly, since its magnitude does not fit the signed type
    // negated in the other branch.
    if (negative) return magnitude == max_positive + 1 ? std::numeric_limits<std::int64_t>::min()
                                                       : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

}  // namespace morlisse
