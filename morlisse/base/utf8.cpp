/*
 * Converts between UTF-8 and code points, and measures, cuts and repairs UTF-8 text by code point.
 * Reading goes through utf8_next, whose steps take at least one byte, so every scan moves forward
 * and lengths and cuts agree on where a bad sequence ends. Encoding goes through utf8_append,
 * while utf8_substr and utf8_drop_last keep the original bytes, bad ones included. The functions
 * share no state.
 */
#include "morlisse/base/utf8.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace morlisse {

namespace {

template <class Emit>
void decode_each(std::string_view text, Utf8Errors errors, Emit&& emit) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto step = utf8_next(text, i);
        if (step.valid) {
            emit(step.cp);
        } else if (errors == Utf8Errors::replace) {
            emit(REPLACEMENT_CHARACTER);
        }
        // A bad sequence is skipped whole: 0xE2 0x82 0x41 gives one U+FFFD for the first two
        // bytes, then 'A'.
        i += step.length;
    }
}

// The byte offset reached from `from` after `count` code points (the text's end when it has fewer).
std::size_t skip_code_points(std::string_view text, std::size_t from, std::size_t count) {
    std::size_t i = from;
    for (std::size_t seen = 0; i < text.size() && seen < count; ++seen) i += utf8_next(text, i).length;
    return i;
}

}  // namespace

std::u32string utf8_decode(std::string_view text, Utf8Errors errors) {
    std::u32string out;
    utf8_decode_into(text, out, errors);
    return out;
}

void utf8_decode_into(std::string_view text, std::u32string& out, Utf8Errors errors) {
    out.clear();
    // Each code point takes at least one byte, so the byte count is enough room for the result.
    out.reserve(text.size());
    decode_each(text, errors, [&](char32_t cp) { out.push_back(cp); });
}

void utf8_append(std::string& out, char32_t cp) {
    // Surrogates and values past U+10FFFF have no UTF-8 form: they are written as U+FFFD so the output stays valid.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = REPLACEMENT_CHARACTER;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // U+00E9 becomes 0xC3 0xA9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string utf8_encode(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) utf8_append(out, cp);
    return out;
}

std::size_t utf8_length(std::string_view text) {
    static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        // Eight ASCII bytes are eight code points: whole committed texts are measured a word of bytes at a time.
        if (i + 8 <= text.size()) {
            std::uint64_t word;
            // memcpy because the bytes at i may not be aligned for a 64-bit read.
            std::memcpy(&word, text.data() + i, sizeof word);
            const std::uint64_t high = word & HIGH_BITS;
            if (high == 0) {
                i += 8;
                count += 8;
                continue;
            }
            // Skip the ASCII bytes before the first byte with its high bit set.
            const int zeros =
                std::endian::native == std::endian::little ? std::countr_zero(high) : std::countl_zero(high);
            // With three ASCII bytes before 0xC3, little-endian counts 31 trailing zeros and
            // big-endian 24 leading ones; both divide to 3.
            const std::size_t ascii = static_cast<std::size_t>(zeros) / 8;
            i += ascii;
            count += ascii;
        }
        // i is still inside the text here: it stands on a non-ASCII byte, or among the last seven
        // bytes.
        i += utf8_next(text, i).length;
        ++count;
    }
    return count;
}

std::size_t utf8_prefix_bytes(std::string_view text, std::size_t count) {
    // In ASCII text bytes and code points coincide, but the check may read the whole text even for
    // a small count.
    if (is_ascii(text)) return std::min(count, text.size());
    return skip_code_points(text, 0, count);
}

bool utf8_is_valid(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto step = utf8_next(text, i);
        if (!step.valid) return false;
        i += step.length;
    }
    return true;
}

std::string utf8_sanitize(std::string_view text, Utf8Errors errors) {
    if (utf8_is_valid(text)) return std::string(text);
    std::string out;
    // Only a starting size: a single bad byte can grow into the three bytes of U+FFFD.
    out.reserve(text.size() + 8);
    decode_each(text, errors, [&](char32_t cp) { utf8_append(out, cp); });
    return out;
}

std::string utf8_substr(std::string_view text, std::size_t start, std::size_t count) {
    const std::size_t begin = skip_code_points(text, 0, start);
    // The default count, npos, runs to the text's end; a start past the end gives an empty string.
    const std::size_t end = skip_code_points(text, begin, count);
    return std::string(text.substr(begin, end - begin));
}

std::string_view utf8_drop_last(std::string_view text, std::size_t count) {
    const std::size_t total = utf8_length(text);
    // Returning here keeps total - count from wrapping around. The view returned below points into
    // the caller's text, which must outlive it.
    if (count >= total) return {};
    return text.substr(0, skip_code_points(text, 0, total - count));
}

}  // namespace morlisse
