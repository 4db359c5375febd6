#include "morlisse/semantic_local_core/html_references.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "morlisse/base/utf8.hpp"

namespace morlisse {

namespace {

struct NamedReference {
    std::string_view name;
    std::string_view characters;
};

constexpr NamedReference NAMED_REFERENCES[] = {
#include "morlisse/semantic_local_core/html_named_references.inc"
};

constexpr bool names_in_byte_order() {
    for (std::size_t i = 1; i < std::size(NAMED_REFERENCES); ++i) {
        if (!(NAMED_REFERENCES[i - 1].name < NAMED_REFERENCES[i].name)) return false;
    }
    return true;
}
static_assert(names_in_byte_order(), "the lookup below is a binary search");

constexpr std::size_t longest_name() {
    std::size_t longest = 0;
    for (const NamedReference& entry : NAMED_REFERENCES) longest = std::max(longest, entry.name.size());
    return longest;
}

constexpr std::size_t LONGEST_NAME = longest_name();

// How the standard reads numeric references to the C1 controls 0x80-0x9F: as the windows-1252 characters of those
// bytes (0 where that code page has none and the number stays as it is).
constexpr std::array<char32_t, 32> C1_REPLACEMENTS = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alnum(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int hex_value(char c) {
    if (is_ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

char32_t numeric_reference_character(std::uint64_t number) {
    if (number == 0 || number > 0x10FFFF || (number >= 0xD800 && number <= 0xDFFF)) return 0xFFFD;
    if (number >= 0x80 && number <= 0x9F && C1_REPLACEMENTS[number - 0x80] != 0) return C1_REPLACEMENTS[number - 0x80];
    return static_cast<char32_t>(number);
}

// A numeric reference at text[at] == '&', text[at + 1] == '#': appends its character and returns the offset after it,
// or returns `at` when no digit follows.
std::size_t decode_numeric(std::string_view text, std::size_t at, std::string& out) {
    std::size_t i = at + 2;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const std::size_t digits_start = i;
    std::uint64_t number = 0;
    // Past U+10FFFF the exact value no longer matters; saturating keeps a run of digits of any length harmless.
    constexpr std::uint64_t SATURATED = 0x110000;
    while (i < text.size()) {
        const int digit = hex ? hex_value(text[i]) : (is_ascii_digit(text[i]) ? text[i] - '0' : -1);
        if (digit < 0) break;
        number = std::min<std::uint64_t>(number * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit), SATURATED);
        ++i;
    }
    if (i == digits_start) return at;
    if (i < text.size() && text[i] == ';') ++i;
    utf8_append(out, numeric_reference_character(number));
    return i;
}

// A named reference at text[at] == '&': appends its characters and returns the offset after the name, or returns
// `at` when no name of the table starts there.
std::size_t decode_named(std::string_view text, std::size_t at, std::string& out) {
    std::size_t end = at + 1;
    while (end < text.size() && is_ascii_alnum(text[end]) && end - at <= LONGEST_NAME) ++end;
    const std::size_t run = end - (at + 1);
    if (run == 0) return at;
    if (end < text.size() && text[end] == ';' && run + 1 <= LONGEST_NAME) {
        if (auto found = html_named_reference(text.substr(at + 1, run + 1))) {
            out.append(*found);
            return end + 1;
        }
    }
    // Only the legacy names stand in the table without ";": the longest of them that starts here wins.
    for (std::size_t length = std::min(run, LONGEST_NAME); length > 0; --length) {
        if (auto found = html_named_reference(text.substr(at + 1, length))) {
            out.append(*found);
            return at + 1 + length;
        }
    }
    return at;
}

}  // namespace

std::optional<std::string_view> html_named_reference(std::string_view name) {
    const auto* begin = std::begin(NAMED_REFERENCES);
    const auto* end = std::end(NAMED_REFERENCES);
    const auto* found = std::lower_bound(begin, end, name,
                                         [](const NamedReference& entry, std::string_view key) { return entry.name < key; });
    if (found == end || found->name != name) return std::nullopt;
    return found->characters;
}

std::string decode_html_references(std::string_view text) {
    std::size_t amp = text.find('&');
    if (amp == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    while (amp != std::string_view::npos) {
        out.append(text.substr(copied, amp - copied));
        const bool numeric = amp + 1 < text.size() && text[amp + 1] == '#';
        const std::size_t next = numeric ? decode_numeric(text, amp, out) : decode_named(text, amp, out);
        if (next == amp) {
            out += '&';
            copied = amp + 1;
        } else {
            copied = next;
        }
        amp = text.find('&', copied);
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace morlisse
