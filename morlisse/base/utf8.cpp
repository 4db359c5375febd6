#include "morlisse/base/utf8.hpp"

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
        i += step.length;
    }
}

}  // namespace

std::u32string utf8_decode(std::string_view text, Utf8Errors errors) {
    std::u32string out;
    utf8_decode_into(text, out, errors);
    return out;
}

void utf8_decode_into(std::string_view text, std::u32string& out, Utf8Errors errors) {
    out.clear();
    out.reserve(text.size());
    decode_each(text, errors, [&](char32_t cp) { out.push_back(cp); });
}

void utf8_append(std::string& out, char32_t cp) {
    // Surrogates and values past U+10FFFF have no UTF-8 form: they are written as U+FFFD so the output stays valid.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = REPLACEMENT_CHARACTER;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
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
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        i += utf8_next(text, i).length;
        ++count;
    }
    return count;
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
    out.reserve(text.size() + 8);
    decode_each(text, errors, [&](char32_t cp) { utf8_append(out, cp); });
    return out;
}

std::string utf8_substr(std::string_view text, std::size_t start, std::size_t count) {
    std::size_t i = 0;
    std::size_t index = 0;
    while (i < text.size() && index < start) {
        i += utf8_next(text, i).length;
        ++index;
    }
    const std::size_t begin = i;
    std::size_t taken = 0;
    while (i < text.size() && taken < count) {
        i += utf8_next(text, i).length;
        ++taken;
    }
    return std::string(text.substr(begin, i - begin));
}

std::string_view utf8_drop_last(std::string_view text, std::size_t count) {
    const std::size_t total = utf8_length(text);
    if (count >= total) return {};
    std::size_t i = 0;
    for (std::size_t keep = total - count; keep > 0; --keep) i += utf8_next(text, i).length;
    return text.substr(0, i);
}

}  // namespace morlisse
