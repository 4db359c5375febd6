// The tokens of JSON text, read in place: white space, literals, strings (escapes decoded, lone surrogates as
// U+FFFD) and numbers (whole numbers as 64-bit integers when they fit, else reals). One lexer serves the general
// reader (parse_json, which throws with the position of an error) and the fast scanners of the learning files
// (which fall back to parse_json on anything unusual), so both read strings and numbers by the same rules.
//
//   JsonLexer lexer(R"("caf\u00e9" 12)");
//   std::string text;
//   lexer.string(text);        // JsonLexError::none, text == "café"
//   lexer.skip_ws();
//   JsonNumber number;
//   lexer.number(number);      // JsonNumber::Kind::integer, number.integer == 12
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morlisse {

enum class JsonLexError {
    none,
    unterminated_string,
    control_character,
    unterminated_escape,
    truncated_unicode_escape,
    invalid_unicode_escape,
    invalid_escape,
    invalid_number,
};

// The message parse_json gives for an error ("unterminated string", ...).
std::string_view json_lex_error_message(JsonLexError error);

struct JsonNumber {
    enum class Kind {
        integer,           // fits std::int64_t
        unsigned_integer,  // fits std::uint64_t only
        real,
        real_out_of_range,  // a real beyond double's range: `real` holds +-infinity, or +-0 for a tiny one
    };
    Kind kind = Kind::integer;
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer = 0;
    double real = 0.0;
};

class JsonLexer {
public:
    explicit JsonLexer(std::string_view text) : text_(text) {}

    std::size_t pos() const { return pos_; }
    bool at_end() const { return pos_ >= text_.size(); }
    // The byte at the current position; precondition: !at_end().
    char current() const { return text_[pos_]; }
    bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
    void advance() { ++pos_; }
    // The text from `start` to the current position.
    std::string_view slice(std::size_t start) const { return text_.substr(start, pos_ - start); }

    // Space, tab, line feed and carriage return.
    void skip_ws() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos_;
        }
    }

    // Moves past `literal` when the text continues with it.
    bool consume_literal(std::string_view literal) {
        if (text_.substr(pos_, literal.size()) != literal) return false;
        pos_ += literal.size();
        return true;
    }

    // At the opening quote: the string's decoded text into `out` (cleared first), the position after the closing
    // quote. On an error the position is where it was found.
    JsonLexError string(std::string& out);
    // At '-' or a digit: the number, the position after it. A fraction needs a digit after the dot and an exponent
    // a digit after its sign; otherwise they are not part of the number.
    JsonLexError number(JsonNumber& out);

private:
    bool hex4(char32_t& value);

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace morlisse
