/*
 * Decodes JSON strings and numbers from a text held by view, moving one position forward as bytes
 * are consumed. Failures come back as JsonLexError codes, which json_lex_error_message turns into
 * words. A string is copied in runs of plain bytes, with the escapes between them decoded one by
 * one; a number is first delimited by hand and only then converted. What may follow a token is
 * left to the caller.
 */
#include "morlisse/base/json_lexer.hpp"

#include <charconv>
#include <limits>

#include "morlisse/base/utf8.hpp"

namespace morlisse {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view json_lex_error_message(JsonLexError error) {
    switch (error) {
        case JsonLexError::none: return "no error";
        case JsonLexError::unterminated_string: return "unterminated string";
        case JsonLexError::control_character: return "control character in a string";
        case JsonLexError::unterminated_escape: return "unterminated escape";
        case JsonLexError::truncated_unicode_escape: return "truncated \\u escape";
        case JsonLexError::invalid_unicode_escape: return "invalid \\u escape";
        case JsonLexError::invalid_escape: return "invalid escape";
        case JsonLexError::invalid_number: return "invalid number";
    }
    return "invalid JSON";
}

// Folds four hex digits into value, one nibble each: 00e9 gives 0xE9. It reads without a bounds
// check, so the caller must first make sure that four bytes remain.
bool JsonLexer::hex4(char32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = text_[pos_++];
        value <<= 4;
        if (c >= '0' && c <= '9') {
            value |= static_cast<char32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            value |= static_cast<char32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            value |= static_cast<char32_t>(c - 'A' + 10);
        } else {
            return false;
        }
    }
    return true;
}

JsonLexError JsonLexer::string(std::string& out) {
    out.clear();
    ++pos_;  // opening quote
    while (true) {
        const std::size_t run_start = pos_;
        while (pos_ < text_.size()) {
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would turn negative
            // and pass for control characters. They are copied as they are, without a check of the
            // encoding.
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++pos_;
        }
        out.append(text_.data() + run_start, pos_ - run_start);
        if (pos_ >= text_.size()) return JsonLexError::unterminated_string;
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            return JsonLexError::none;
        }
        if (c < 0x20) return JsonLexError::control_character;
        ++pos_;  // backslash
        if (pos_ >= text_.size()) return JsonLexError::unterminated_escape;
        switch (text_[pos_++]) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                if (pos_ + 4 > text_.size()) return JsonLexError::truncated_unicode_escape;
                char32_t cp = 0;
                if (!hex4(cp)) return JsonLexError::invalid_unicode_escape;
                if (cp >= 0xD800 && cp <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
                    const std::size_t save = pos_;
                    pos_ += 2;
                    if (pos_ + 4 > text_.size()) return JsonLexError::truncated_unicode_escape;
                    char32_t low = 0;
                    if (!hex4(low)) return JsonLexError::invalid_unicode_escape;
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else {
                        // The second escape is no low half, so the position goes back to its
                        // backslash and the next round decodes it as a character of its own; the
                        // first becomes U+FFFD below.
                        pos_ = save;
                    }
                }
                // A lone surrogate cannot be stored as UTF-8.
                if (cp >= 0xD800 && cp <= 0xDFFF) cp = REPLACEMENT_CHARACTER;
                utf8_append(out, cp);
                break;
            }
            default: return JsonLexError::invalid_escape;
        }
    }
}

JsonLexError JsonLexer::number(JsonNumber& out) {
    const std::size_t start = pos_;
    if (peek('-')) ++pos_;
    if (pos_ >= text_.size()) return JsonLexError::invalid_number;
    // A leading zero ends the whole part: of 012 only the 0 is read, and the position stays on the
    // 1.
    if (text_[pos_] == '0') {
        ++pos_;
    } else if (text_[pos_] >= '1' && text_[pos_] <= '9') {
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    } else {
        return JsonLexError::invalid_number;
    }
    bool is_real = false;
    if (pos_ + 1 < text_.size() && text_[pos_] == '.' && is_digit(text_[pos_ + 1])) {
        is_real = true;
        ++pos_;
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        // The exponent is tried through look, without moving pos_: in 1e+ no digit follows, so the
        // number is the integer 1 and the position stays on the e.
        std::size_t look = pos_ + 1;
        if (look < text_.size() && (text_[look] == '+' || text_[look] == '-')) ++look;
        if (look < text_.size() && is_digit(text_[look])) {
            is_real = true;
            pos_ = look;
            while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        }
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    if (!is_real) {
        auto result = std::from_chars(first, last, out.integer);
        if (result.ec == std::errc{} && result.ptr == last) {
            out.kind = JsonNumber::Kind::integer;
            return JsonLexError::none;
        }
        // Unsigned from_chars accepts no minus sign: 18446744073709551615 is kept exactly here,
        // while -9223372036854775809 goes on to the conversion to a real.
        result = std::from_chars(first, last, out.unsigned_integer);
        if (result.ec == std::errc{} && result.ptr == last) {
            out.kind = JsonNumber::Kind::unsigned_integer;
            return JsonLexError::none;
        }
        // Whole numbers beyond 64 bits are read as reals.
    }
    const auto result = std::from_chars(first, last, out.real);
    // Not an error for the caller: 1e400 gives infinity, and the kind tells it from an ordinary
    // real. from_chars leaves out.real untouched in this case, so it must be set here.
    if (result.ec == std::errc::result_out_of_range) {
        const std::string_view digits(first, static_cast<std::size_t>(last - first));
        const auto e = digits.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && digits.find('-', e) != std::string_view::npos;
        out.real = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        if (digits.front() == '-') out.real = -out.real;
        out.kind = JsonNumber::Kind::real_out_of_range;
        return JsonLexError::none;
    }
    if (result.ec != std::errc{} || result.ptr != last) return JsonLexError::invalid_number;
    out.kind = JsonNumber::Kind::real;
    return JsonLexError::none;
}

}  // namespace morlisse
