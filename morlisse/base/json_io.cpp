/*
 * Parses JSON text into nlohmann values and writes such values back in three layouts. parse_json
 * checks the encoding, then a recursive descent over the lexer builds the tree. Object members go
 * straight into the vector beneath the ordered object, which skips its duplicate check, so the
 * parser resolves repeated names itself. The dump functions share one recursive writer and differ
 * in the indent they pass; it replaces invalid UTF-8 in strings, since values need not come from
 * the parser.
 */
#include "morlisse/base/json_io.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "morlisse/base/json_lexer.hpp"
#include "morlisse/base/numbers.hpp"
#include "morlisse/base/utf8.hpp"

namespace morlisse {

namespace {

using ObjectVector = std::vector<std::pair<const std::string, Json>>;

// nlohmann's ordered object searches linearly on every insert; appending to its underlying vector keeps the
// building of large objects linear.
ObjectVector& object_vector(Json& object) {
    // Works because nlohmann's ordered_map derives from this very vector type. get_ref throws when
    // the value is not an object.
    return static_cast<ObjectVector&>(object.get_ref<Json::object_t&>());
}

// Bounds the recursion, and with it the stack used on hostile nesting. The outermost value has
// depth 0, so depth 512 is accepted and 513 fails.
constexpr int MAX_DEPTH = 512;
// Below this size a duplicate member is found by a scan; above it a hash index is kept while the object is read.
constexpr std::size_t INDEX_THRESHOLD = 16;

// One function per kind of value, sharing the lexer's position. Each is entered with the lexer on
// the value's first character and leaves it just after the last; the callers skip the blanks
// around it.
class Parser {
public:
    explicit Parser(std::string_view text) : lexer_(text) {}

    Json parse_document() {
        lexer_.skip_ws();
        Json value = parse_value(0);
        lexer_.skip_ws();
        // Without this test "1 2" would be read as 1.
        if (!lexer_.at_end()) fail("extra data after the JSON value");
        return value;
    }

private:
    // Reports the lexer's current position, both in the message and as the exception's offset.
    [[noreturn]] void fail(std::string_view what) const {
        throw JsonParseError("invalid JSON at byte " + std::to_string(lexer_.pos()) + ": " + std::string(what),
                             lexer_.pos());
    }

    void check(JsonLexError error) const {
        if (error != JsonLexError::none) fail(json_lex_error_message(error));
    }

    Json parse_value(int depth) {
        if (depth > MAX_DEPTH) fail("nesting too deep");
        if (lexer_.at_end()) fail("unexpected end of text");
        const char c = lexer_.current();
        switch (c) {
            case '{': return parse_object(depth);
            case '[': return parse_array(depth);
            case '"': {
                std::string text;
                check(lexer_.string(text));
                return Json(std::move(text));
            }
            case 't':
                // A word that does not match leaves the switch and ends at "unexpected character".
                if (lexer_.consume_literal("true")) return Json(true);
                break;
            case 'f':
                if (lexer_.consume_literal("false")) return Json(false);
                break;
            case 'n':
                if (lexer_.consume_literal("null")) return Json(nullptr);
                break;
            case 'N':
                // NaN and the infinities are not standard JSON but are accepted here; write_number
                // turns them into null.
                if (lexer_.consume_literal("NaN")) return Json(std::numeric_limits<double>::quiet_NaN());
                break;
            case 'I':
                if (lexer_.consume_literal("Infinity")) return Json(std::numeric_limits<double>::infinity());
                break;
            case '-':
                // Tried before the number, since both begin with a minus sign.
                if (lexer_.consume_literal("-Infinity")) return Json(-std::numeric_limits<double>::infinity());
                return parse_number();
            default:
                if (c >= '0' && c <= '9') return parse_number();
                break;
        }
        fail("unexpected character");
    }

    Json parse_object(int depth) {
        lexer_.advance();  // '{'
        Json object = Json::object();
        // The members are gathered where they move on growth: the object's own members have constant names, so its
        // vector would copy every member, nested values included, each time it grows.
        std::vector<std::pair<std::string, Json>> members;
        // Keys are copied: moving the members on growth would leave views of short keys dangling.
        std::unordered_map<std::string, std::size_t> index;
        lexer_.skip_ws();
        // The empty object is handled apart because the loop requires a name. That is also why a
        // comma before the closing brace fails: after it, the loop expects another quote.
        if (lexer_.peek('}')) {
            lexer_.advance();
            return object;
        }
        while (true) {
            lexer_.skip_ws();
            if (!lexer_.peek('"')) fail("expected a member name in double quotes");
            std::string key;
            check(lexer_.string(key));
            lexer_.skip_ws();
            if (!lexer_.peek(':')) fail("expected ':' after a member name");
            lexer_.advance();
            lexer_.skip_ws();
            Json value = parse_value(depth + 1);

            // A repeated member keeps the last value at the place of the first.
            std::size_t existing = members.size();
            // With up to 15 members gathered, a scan looks for the name. When the 17th member
            // arrives, 16 are present and the index is used.
            if (members.size() < INDEX_THRESHOLD) {
                for (std::size_t i = 0; i < members.size(); ++i) {
                    if (members[i].first == key) {
                        existing = i;
                        break;
                    }
                }
            } else {
                // The index is built once, from the members gathered so far; being empty is the
                // sign that this has not happened yet.
                if (index.empty()) {
                    index.reserve(members.size() * 2);
                    for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
                }
                auto found = index.find(key);
                if (found != index.end()) existing = found->second;
            }
            if (existing < members.size()) {
                // The new value takes the old one's place: {"a":1,"b":2,"a":3} gives a=3, then
                // b=2.
                members[existing].second = std::move(value);
            } else {
                members.emplace_back(std::move(key), std::move(value));
                // Keeps the index in step with the vector once it exists. The name is taken from
                // the stored member because key has been moved from.
                if (!index.empty()) index.emplace(members.back().first, members.size() - 1);
            }

            lexer_.skip_ws();
            if (lexer_.at_end()) fail("unexpected end of text in an object");
            if (lexer_.peek(',')) {
                lexer_.advance();
                continue;
            }
            if (lexer_.peek('}')) {
                lexer_.advance();
                break;
            }
            fail("expected ',' or '}' in an object");
        }
        ObjectVector& kept = object_vector(object);
        // Room for all members at once, so this vector does not grow and copy while it is filled.
        kept.reserve(members.size());
        for (auto& [key, value] : members) kept.emplace_back(std::move(key), std::move(value));
        return object;
    }

    Json parse_array(int depth) {
        lexer_.advance();  // '['
        Json array = Json::array();
        // Elements are appended directly to the array's own vector, whose values can be moved when
        // it grows.
        auto& items = array.get_ref<Json::array_t&>();
        lexer_.skip_ws();
        if (lexer_.peek(']')) {
            lexer_.advance();
            return array;
        }
        while (true) {
            lexer_.skip_ws();
            // After a comma this meets the closing bracket in "[1,]" and fails as an unexpected
            // character.
            items.push_back(parse_value(depth + 1));
            lexer_.skip_ws();
            if (lexer_.at_end()) fail("unexpected end of text in an array");
            if (lexer_.peek(',')) {
                lexer_.advance();
                continue;
            }
            if (lexer_.peek(']')) {
                lexer_.advance();
                break;
            }
            fail("expected ',' or ']' in an array");
        }
        return array;
    }

    Json parse_number() {
        JsonNumber number;
        check(lexer_.number(number));
        switch (number.kind) {
            case JsonNumber::Kind::integer: return Json(number.integer);
            case JsonNumber::Kind::unsigned_integer: return Json(number.unsigned_integer);
            case JsonNumber::Kind::real:
            // A real beyond the range of double is not an error here; the value the lexer stored
            // for it is kept.
            case JsonNumber::Kind::real_out_of_range: return Json(number.real);
        }
        return Json(number.real);
    }

    JsonLexer lexer_;
};

// Expects valid UTF-8; callers sanitise first. Bytes from 0x80 up are copied as they are, so
// accented letters are not escaped.
void write_string(std::string& out, std::string_view value) {
    out.push_back('"');
    static constexpr char HEX_DIGITS[] = "0123456789abcdef";
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // Copies the stretch of plain bytes before the escaped one in a single append. For a"b
        // this appends a, then \" is written, and the append after the loop adds b.
        out.append(value.data() + run_start, i - run_start);
        run_start = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                out += "\\u00";
                out.push_back(HEX_DIGITS[c >> 4]);
                out.push_back(HEX_DIGITS[c & 0xF]);
                break;
        }
    }
    out.append(value.data() + run_start, value.size() - run_start);
    out.push_back('"');
}

void write_number(std::string& out, const Json& value) {
    char buffer[32];
    // is_number_integer is true for unsigned values too, so they are tested first; read as signed,
    // those above the int64 maximum would come out negative.
    if (value.is_number_integer() && value.is_number_unsigned()) {
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, value.get<std::uint64_t>());
        out.append(buffer, r.ptr);
    } else if (value.is_number_integer()) {
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, value.get<std::int64_t>());
        out.append(buffer, r.ptr);
    } else {
        const double real = value.get<double>();
        // JSON has no form for NaN or infinity, so reading back what was written gives null.
        if (!std::isfinite(real)) {
            out += "null";
        } else {
            out += format_real(real);
        }
    }
}

// indent > 0: one member per line; 0: compact; LINE_SPACED: one line with a blank after each comma and colon.
constexpr int LINE_SPACED = -1;

// depth counts the enclosing containers and serves the indentation alone. Compact output ignores
// it.
void write_value(std::string& out, const Json& value, int indent, int depth) {
    const bool pretty = indent > 0;
    const bool spaced = indent == LINE_SPACED;
    // Called only for pretty output: with LINE_SPACED the negative indent would become a huge
    // count.
    auto newline = [&](int level) {
        out.push_back('\n');
        out.append(static_cast<std::size_t>(level * indent), ' ');
    };
    switch (value.type()) {
        case Json::value_t::object: {
            const auto& members = value.get_ref<const Json::object_t&>();
            // An empty container stays on one line in every layout.
            if (members.empty()) {
                out += "{}";
                return;
            }
            out.push_back('{');
            bool first = true;
            for (const auto& [key, member] : members) {
                if (!first) out += spaced ? ", " : ",";
                first = false;
                if (pretty) newline(depth + 1);
                // The check avoids building a sanitised copy in the usual case.
                if (utf8_is_valid(key)) {
                    write_string(out, key);
                } else {
                    write_string(out, utf8_sanitize(key));
                }
                out += pretty || spaced ? ": " : ":";
                write_value(out, member, indent, depth + 1);
            }
            // Puts the closing brace under the start of the line that opened it, one level less
            // than the members.
            if (pretty) newline(depth);
            out.push_back('}');
            return;
        }
        case Json::value_t::array: {
            const auto& items = value.get_ref<const Json::array_t&>();
            if (items.empty()) {
                out += "[]";
                return;
            }
            out.push_back('[');
            bool first = true;
            for (const auto& item : items) {
                if (!first) out += spaced ? ", " : ",";
                first = false;
                if (pretty) newline(depth + 1);
                write_value(out, item, indent, depth + 1);
            }
            if (pretty) newline(depth);
            out.push_back(']');
            return;
        }
        case Json::value_t::string: {
            const auto& text = value.get_ref<const std::string&>();
            if (utf8_is_valid(text)) {
                write_string(out, text);
            } else {
                write_string(out, utf8_sanitize(text));
            }
            return;
        }
        case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: write_number(out, value); return;
        case Json::value_t::null:
        // These two kinds have no JSON text; writing null keeps the surrounding document
        // parseable.
        case Json::value_t::discarded:
        case Json::value_t::binary: out += "null"; return;
    }
}

}  // namespace

Json parse_json(std::string_view text) {
    // Checked once for the whole text, before any parsing. failure_text recognises this message by
    // the word UTF-8, so keep that word in it.
    if (!utf8_is_valid(text)) throw JsonParseError("invalid JSON: the text is not valid UTF-8", 0);
    return Parser(text).parse_document();
}

std::string dump_json_indented(const Json& value) {
    std::string out;
    write_value(out, value, 2, 0);
    return out;
}

std::string dump_json_compact(const Json& value) {
    std::string out;
    write_value(out, value, 0, 0);
    return out;
}

std::string dump_json_line(const Json& value) {
    std::string out;
    write_value(out, value, LINE_SPACED, 0);
    return out;
}

// Appends the quotes as well, for callers that assemble JSON text by hand.
void json_append_string(std::string& out, std::string_view value) {
    if (utf8_is_valid(value)) {
        write_string(out, value);
    } else {
        write_string(out, utf8_sanitize(value));
    }
}

// Does not look for an existing member, which keeps appending cheap. The caller must see that the
// name is new: a second one would be written out too, while json_find returns the first.
void json_append_member(Json& object, std::string key, Json value) {
    // A default-constructed value is null and becomes an object on the first append. Another type
    // makes get_ref throw.
    if (object.is_null()) object = Json::object();
    object_vector(object).emplace_back(std::move(key), std::move(value));
}

// A linear search; a value that is not an object gives null just as a missing name does. The
// pointer refers into the object, and appending a member may invalidate it.
const Json* json_find(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    for (const auto& [name, member] : object.get_ref<const Json::object_t&>()) {
        if (name == key) return &member;
    }
    return nullptr;
}

}  // namespace morlisse
