#include "morlisse/base/json_io.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "morlisse/base/numbers.hpp"
#include "morlisse/base/utf8.hpp"

namespace morlisse {

namespace {

using ObjectVector = std::vector<std::pair<const std::string, Json>>;

// nlohmann's ordered object searches linearly on every insert; appending to its underlying vector keeps the
// building of large objects linear.
ObjectVector& object_vector(Json& object) {
    return static_cast<ObjectVector&>(object.get_ref<Json::object_t&>());
}

constexpr int kMaxDepth = 512;
// Below this size a duplicate member is found by a scan; above it a hash index is kept while the object is read.
constexpr std::size_t kIndexThreshold = 16;

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    Json parse_document() {
        skip_ws();
        Json value = parse_value(0);
        skip_ws();
        if (pos_ != text_.size()) fail("extra data after the JSON value");
        return value;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw JsonParseError("invalid JSON at byte " + std::to_string(pos_) + ": " + what, pos_);
    }

    void skip_ws() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos_;
        }
    }

    bool consume_literal(std::string_view literal) {
        if (text_.substr(pos_, literal.size()) == literal) {
            pos_ += literal.size();
            return true;
        }
        return false;
    }

    Json parse_value(int depth) {
        if (depth > kMaxDepth) fail("nesting too deep");
        if (pos_ >= text_.size()) fail("unexpected end of text");
        const char c = text_[pos_];
        switch (c) {
            case '{': return parse_object(depth);
            case '[': return parse_array(depth);
            case '"': return Json(parse_string());
            case 't':
                if (consume_literal("true")) return Json(true);
                break;
            case 'f':
                if (consume_literal("false")) return Json(false);
                break;
            case 'n':
                if (consume_literal("null")) return Json(nullptr);
                break;
            case 'N':
                if (consume_literal("NaN")) return Json(std::numeric_limits<double>::quiet_NaN());
                break;
            case 'I':
                if (consume_literal("Infinity")) return Json(std::numeric_limits<double>::infinity());
                break;
            case '-':
                if (consume_literal("-Infinity")) return Json(-std::numeric_limits<double>::infinity());
                return parse_number();
            default:
                if (c >= '0' && c <= '9') return parse_number();
                break;
        }
        fail("unexpected character");
    }

    Json parse_object(int depth) {
        ++pos_;  // '{'
        Json object = Json::object();
        ObjectVector& members = object_vector(object);
        // Keys are copied: moving the members on growth would leave views of short keys dangling.
        std::unordered_map<std::string, std::size_t> index;
        skip_ws();
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            return object;
        }
        while (true) {
            skip_ws();
            if (pos_ >= text_.size() || text_[pos_] != '"') fail("expected a member name in double quotes");
            std::string key = parse_string();
            skip_ws();
            if (pos_ >= text_.size() || text_[pos_] != ':') fail("expected ':' after a member name");
            ++pos_;
            skip_ws();
            Json value = parse_value(depth + 1);

            // A repeated member keeps the last value at the place of the first.
            std::size_t existing = members.size();
            if (members.size() < kIndexThreshold) {
                for (std::size_t i = 0; i < members.size(); ++i) {
                    if (members[i].first == key) {
                        existing = i;
                        break;
                    }
                }
            } else {
                if (index.empty()) {
                    index.reserve(members.size() * 2);
                    for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
                }
                auto found = index.find(key);
                if (found != index.end()) existing = found->second;
            }
            if (existing < members.size()) {
                members[existing].second = std::move(value);
            } else {
                members.emplace_back(std::move(key), std::move(value));
                if (!index.empty()) index.emplace(members.back().first, members.size() - 1);
            }

            skip_ws();
            if (pos_ >= text_.size()) fail("unexpected end of text in an object");
            if (text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (text_[pos_] == '}') {
                ++pos_;
                break;
            }
            fail("expected ',' or '}' in an object");
        }
        return object;
    }

    Json parse_array(int depth) {
        ++pos_;  // '['
        Json array = Json::array();
        auto& items = array.get_ref<Json::array_t&>();
        skip_ws();
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            return array;
        }
        while (true) {
            skip_ws();
            items.push_back(parse_value(depth + 1));
            skip_ws();
            if (pos_ >= text_.size()) fail("unexpected end of text in an array");
            if (text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (text_[pos_] == ']') {
                ++pos_;
                break;
            }
            fail("expected ',' or ']' in an array");
        }
        return array;
    }

    unsigned read_hex4() {
        if (pos_ + 4 > text_.size()) fail("truncated \\u escape");
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            value <<= 4;
            if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
            else fail("invalid \\u escape");
        }
        return value;
    }

    std::string parse_string() {
        ++pos_;  // opening quote
        std::string out;
        while (true) {
            const std::size_t run_start = pos_;
            while (pos_ < text_.size()) {
                const auto c = static_cast<unsigned char>(text_[pos_]);
                if (c == '"' || c == '\\' || c < 0x20) break;
                ++pos_;
            }
            out.append(text_.data() + run_start, pos_ - run_start);
            if (pos_ >= text_.size()) fail("unterminated string");
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (c < 0x20) fail("control character in a string");
            ++pos_;  // backslash
            if (pos_ >= text_.size()) fail("unterminated escape");
            const char e = text_[pos_++];
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    char32_t cp = read_hex4();
                    if (cp >= 0xD800 && cp <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
                        const std::size_t save = pos_;
                        pos_ += 2;
                        const unsigned low = read_hex4();
                        if (low >= 0xDC00 && low <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            pos_ = save;
                        }
                    }
                    // A lone surrogate cannot be stored as UTF-8.
                    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
                    utf8_append(out, cp);
                    break;
                }
                default: fail("invalid escape");
            }
        }
    }

    Json parse_number() {
        const std::size_t start = pos_;
        if (text_[pos_] == '-') ++pos_;
        if (pos_ >= text_.size()) fail("invalid number");
        if (text_[pos_] == '0') {
            ++pos_;
        } else if (text_[pos_] >= '1' && text_[pos_] <= '9') {
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        } else {
            fail("invalid number");
        }
        bool is_real = false;
        if (pos_ + 1 < text_.size() && text_[pos_] == '.' && text_[pos_ + 1] >= '0' && text_[pos_ + 1] <= '9') {
            is_real = true;
            ++pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            std::size_t look = pos_ + 1;
            if (look < text_.size() && (text_[look] == '+' || text_[look] == '-')) ++look;
            if (look < text_.size() && text_[look] >= '0' && text_[look] <= '9') {
                is_real = true;
                pos_ = look;
                while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
            }
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        if (!is_real) {
            std::int64_t value = 0;
            auto result = std::from_chars(first, last, value);
            if (result.ec == std::errc{} && result.ptr == last) return Json(value);
            std::uint64_t unsigned_value = 0;
            result = std::from_chars(first, last, unsigned_value);
            if (result.ec == std::errc{} && result.ptr == last) return Json(unsigned_value);
            // Integers beyond 64 bits are kept as the nearest real.
        }
        double value = 0.0;
        const auto result = std::from_chars(first, last, value);
        if (result.ec == std::errc::result_out_of_range) {
            std::string_view digits(first, static_cast<std::size_t>(last - first));
            const auto e = digits.find_first_of("eE");
            const bool tiny = e != std::string_view::npos && digits.find('-', e) != std::string_view::npos;
            const bool negative = digits.front() == '-';
            value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
            if (negative) value = -value;
        } else if (result.ec != std::errc{}) {
            fail("invalid number");
        }
        return Json(value);
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

void write_string(std::string& out, std::string_view value) {
    out.push_back('"');
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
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
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
                break;
        }
    }
    out.append(value.data() + run_start, value.size() - run_start);
    out.push_back('"');
}

void write_number(std::string& out, const Json& value) {
    char buffer[32];
    if (value.is_number_integer() && value.is_number_unsigned()) {
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, value.get<std::uint64_t>());
        out.append(buffer, r.ptr);
    } else if (value.is_number_integer()) {
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, value.get<std::int64_t>());
        out.append(buffer, r.ptr);
    } else {
        const double real = value.get<double>();
        if (!std::isfinite(real)) {
            out += "null";
        } else {
            out += format_real(real);
        }
    }
}

// indent > 0: one member per line; 0: compact; LINE_SPACED: one line with a blank after each comma and colon.
constexpr int LINE_SPACED = -1;

void write_value(std::string& out, const Json& value, int indent, int depth) {
    const bool pretty = indent > 0;
    const bool spaced = indent == LINE_SPACED;
    auto newline = [&](int level) {
        out.push_back('\n');
        out.append(static_cast<std::size_t>(level * indent), ' ');
    };
    switch (value.type()) {
        case Json::value_t::object: {
            const auto& members = value.get_ref<const Json::object_t&>();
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
                if (utf8_is_valid(key)) {
                    write_string(out, key);
                } else {
                    write_string(out, utf8_sanitize(key));
                }
                out += pretty || spaced ? ": " : ":";
                write_value(out, member, indent, depth + 1);
            }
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
        case Json::value_t::discarded:
        case Json::value_t::binary: out += "null"; return;
    }
}

}  // namespace

Json parse_json(std::string_view text) {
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

void json_append_string(std::string& out, std::string_view value) {
    if (utf8_is_valid(value)) {
        write_string(out, value);
    } else {
        write_string(out, utf8_sanitize(value));
    }
}

void json_append_member(Json& object, std::string key, Json value) {
    if (object.is_null()) object = Json::object();
    object_vector(object).emplace_back(std::move(key), std::move(value));
}

const Json* json_find(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    for (const auto& [name, member] : object.get_ref<const Json::object_t&>()) {
        if (name == key) return &member;
    }
    return nullptr;
}

}  // namespace morlisse
