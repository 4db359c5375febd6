#include "morlisse/lexicon/lexicon_keys.hpp"

#include <array>

#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"

namespace morlisse {
namespace {

// Code points of the fast set: ASCII, U+00C0..U+00FF, Œ, œ and the typographic apostrophe. On this set NFC is the
// identity (no combining mark can follow a letter), lower-casing maps one code point to one, and stripping accents
// leaves the base letter; the tables below are those Unicode mappings.
constexpr char32_t OE_UPPER = 0x152;
constexpr char32_t OE_LOWER = 0x153;
constexpr char32_t TYPOGRAPHIC_APOSTROPHE = 0x2019;

constexpr char32_t lower_fast(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    if (c == OE_UPPER) return OE_LOWER;
    if (c == TYPOGRAPHIC_APOSTROPHE) return U'\'';
    return c;
}

// Base letter of each code point U+00C0..U+00FF once its accent is stripped (itself when it has none).
constexpr std::array<char32_t, 64> LATIN1_BARE{
    U'A', U'A', U'A', U'A', U'A', U'A', 0xC6, U'C',  // À Á Â Ã Ä Å Æ Ç
    U'E', U'E', U'E', U'E', U'I', U'I', U'I', U'I',  // È É Ê Ë Ì Í Î Ï
    0xD0, U'N', U'O', U'O', U'O', U'O', U'O', 0xD7,  // Ð Ñ Ò Ó Ô Õ Ö ×
    0xD8, U'U', U'U', U'U', U'U', U'Y', 0xDE, 0xDF,  // Ø Ù Ú Û Ü Ý Þ ß
    U'a', U'a', U'a', U'a', U'a', U'a', 0xE6, U'c',  // à á â ã ä å æ ç
    U'e', U'e', U'e', U'e', U'i', U'i', U'i', U'i',  // è é ê ë ì í î ï
    0xF0, U'n', U'o', U'o', U'o', U'o', U'o', 0xF7,  // ð ñ ò ó ô õ ö ÷
    0xF8, U'u', U'u', U'u', U'u', U'y', 0xFE, U'y',  // ø ù ú û ü ý þ ÿ
};

constexpr char32_t bare_fast(char32_t c) {
    if (c >= 0xC0 && c <= 0xFF) return LATIN1_BARE[c - 0xC0];
    return c;
}

constexpr bool in_fast_set(char32_t c) {
    return c < 0x80 || (c >= 0xC0 && c <= 0xFF) || c == OE_UPPER || c == OE_LOWER || c == TYPOGRAPHIC_APOSTROPHE;
}

// Decodes a text made only of fast-set code points into `out`; false (out unspecified) for any other text.
bool decode_fast(std::string_view text, std::u32string& out) {
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Step step = utf8_next(text, i);
        if (!step.valid || !in_fast_set(step.cp)) return false;
        out.push_back(step.cp);
        i += step.length;
    }
    return true;
}

void encode_into(std::u32string_view cps, std::string& out) {
    out.clear();
    for (char32_t c : cps) utf8_append(out, c);
}

thread_local std::u32string tl_cps;

}  // namespace

std::string lower_straight(std::string_view text) {
    std::u32string& cps = tl_cps;
    if (!decode_fast(text, cps)) return to_lower(normalize_apostrophes(text));
    for (char32_t& c : cps) c = lower_fast(c);
    std::string out;
    encode_into(cps, out);
    return out;
}

std::string lower_straight_bare(std::string_view text) {
    std::u32string& cps = tl_cps;
    if (!decode_fast(text, cps)) return strip_accents(to_lower(normalize_apostrophes(text)));
    for (char32_t& c : cps) c = bare_fast(lower_fast(c));
    std::string out;
    encode_into(cps, out);
    return out;
}

std::string bare_letters(std::string_view text) {
    std::string out = lower_straight_bare(text);
    std::erase(out, '\'');
    return out;
}

bool carries_accent(std::string_view text) {
    std::u32string& cps = tl_cps;
    if (!decode_fast(text, cps)) {
        std::string lower = to_lower(normalize_apostrophes(text));
        return strip_accents(lower) != lower;
    }
    for (char32_t c : cps) {
        char32_t lower = lower_fast(c);
        if (bare_fast(lower) != lower) return true;
    }
    return false;
}

bool starts_with_vowel_or_h(std::string_view key) {
    if (key.empty()) return false;
    switch (key.front()) {
        case 'a': case 'e': case 'i': case 'o': case 'u': case 'y': case 'h':
            return true;
        default:
            return false;
    }
}

}  // namespace morlisse
