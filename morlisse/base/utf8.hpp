// UTF-8 <-> code point conversion. Every length, offset and distance in the core counts code points: text is kept
// as UTF-8 std::string at the edges (files, JSON, GTK) and decoded to std::u32string where it is measured or indexed.
//
//   std::u32string cps = morlisse::utf8_decode("été");   // 3 code points
//   std::string back   = morlisse::utf8_encode(cps);     // "été"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morlisse {

// What a bad sequence decodes to under Utf8Errors::replace.
inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// What to do with bytes that are not valid UTF-8.
enum class Utf8Errors {
    replace,  // each bad sequence becomes U+FFFD
    ignore,   // bad sequences are dropped
};

std::u32string utf8_decode(std::string_view text, Utf8Errors errors = Utf8Errors::replace);
void utf8_decode_into(std::string_view text, std::u32string& out, Utf8Errors errors = Utf8Errors::replace);
std::string utf8_encode(std::u32string_view text);
void utf8_append(std::string& out, char32_t cp);

// Number of code points (a bad sequence counts as one, as it decodes to one U+FFFD). The one count of code points
// in the core: every length the engine, the lexicon and the window measure is this one.
std::size_t utf8_length(std::string_view text);
// Byte length of the first `count` code points (the whole text when it has fewer).
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t count);
bool utf8_is_valid(std::string_view text);
// The text with invalid sequences fixed by the given rule.
std::string utf8_sanitize(std::string_view text, Utf8Errors errors = Utf8Errors::replace);
// Code points [start, start+count) of a UTF-8 text (clamped), as UTF-8.
std::string utf8_substr(std::string_view text, std::size_t start, std::size_t count = std::string::npos);
// The text without its last `count` code points ("" when it has no more than that).
std::string_view utf8_drop_last(std::string_view text, std::size_t count);

// One step of a UTF-8 scan: the code point that starts at a byte offset and how many bytes it takes. A bad
// sequence (stray or missing continuation byte, overlong form, surrogate, past U+10FFFF) is one step of `length` bytes
// (its maximal valid prefix, at least 1) with `valid` false; it decodes to U+FFFD or nothing, as Utf8Errors says.
struct Utf8Step {
    char32_t cp = 0;
    std::size_t length = 1;
    bool valid = false;
};

// Precondition: offset < text.size().
inline Utf8Step utf8_next(std::string_view text, std::size_t offset) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + offset;
    const std::size_t left = text.size() - offset;
    const unsigned char b0 = s[0];
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t need;
    char32_t cp;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {0, 1, false};
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (k >= left) return {0, k, false};
        const unsigned char b = s[k];
        if (b < lo || b > hi) return {0, k, false};
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, need + 1, true};
}

// One step of a scan back from the end: the code point that ends at byte `end` (> 0) and the byte it starts at. A
// byte that ends no valid sequence is one step of its own, with `valid` false and `cp` 0. It reads at most four
// bytes, so a scan from the end of a long text costs what it reads.
struct Utf8BackStep {
    std::size_t start = 0;
    char32_t cp = 0;
    bool valid = false;
};

// Precondition: 0 < end <= text.size().
inline Utf8BackStep utf8_step_back(std::string_view text, std::size_t end) noexcept {
    std::size_t start = end - 1;
    // At most three continuation bytes precede the byte that starts a character.
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const Utf8Step step = utf8_next(text.substr(0, end), start);
    if (step.valid && start + step.length == end) return {start, step.cp, true};
    return {end - 1, 0, false};
}

inline bool is_ascii(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

}  // namespace morlisse
