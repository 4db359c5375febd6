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

// What to do with bytes that are not valid UTF-8.
enum class Utf8Errors {
    replace,  // each bad sequence becomes U+FFFD
    ignore,   // bad sequences are dropped
};

std::u32string utf8_decode(std::string_view text, Utf8Errors errors = Utf8Errors::replace);
void utf8_decode_into(std::string_view text, std::u32string& out, Utf8Errors errors = Utf8Errors::replace);
std::string utf8_encode(std::u32string_view text);
void utf8_append(std::string& out, char32_t cp);

// Number of code points (a bad byte counts as one, as it decodes to one U+FFFD).
std::size_t utf8_length(std::string_view text);
bool utf8_is_valid(std::string_view text);
// The text with invalid sequences fixed by the given rule.
std::string utf8_sanitize(std::string_view text, Utf8Errors errors = Utf8Errors::replace);
// Code points [start, start+count) of a UTF-8 text (clamped), as UTF-8.
std::string utf8_substr(std::string_view text, std::size_t start, std::size_t count = std::string::npos);

inline bool is_ascii(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

}  // namespace morlisse
