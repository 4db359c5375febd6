/*
 * Reads snapshots and journal lines into raw records by two routes, and writes the small pieces of
 * JSON that go back out. The scan_ functions check that the text is UTF-8, then drive a Scanner
 * whose object() calls back for each member with the reader standing on its value; the callback
 * must consume that value before it returns. The raw_..._from_json functions take the same fields
 * from a tree that is already parsed. A rule changed in one route has to be changed in the other,
 * or the same text would read differently depending on the route taken.
 */
#include "morlisse/learning/detail/learned_json_scan.hpp"

#include <charconv>
#include <cmath>
#include <unordered_set>

#include "morlisse/base/json_io.hpp"
#include "morlisse/base/json_lexer.hpp"
#include "morlisse/base/numbers.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/records/models.hpp"

namespace morlisse::learned_detail {

namespace {

// Bounds the recursion of skip_value, and with it the stack a deeply nested text can use: level
// 512 is still read, level 513 answers false.
constexpr int MAX_DEPTH = 512;

}  // namespace

// A null pointer leaves the kind at absent, which stays distinct from a JSON null. The unsigned
// test has to come before the integer one, because is_number_integer also answers true for
// unsigned values, and one above INT64_MAX does not fit the signed field.
RawNumber raw_number_of(const Json* value) {
    RawNumber out;
    if (value == nullptr) return out;
    if (value->is_null()) {
        out.kind = RawNumber::Kind::null;
    } else if (value->is_number_unsigned()) {
        out.kind = RawNumber::Kind::unsigned_integer;
        out.unsigned_integer = value->get<std::uint64_t>();
    } else if (value->is_number_integer()) {
        out.kind = RawNumber::Kind::integer;
        out.integer = value->get<std::int64_t>();
    } else if (value->is_number_float()) {
        out.kind = RawNumber::Kind::real;
        out.real = value->get<double>();
    } else {
        out.kind = RawNumber::Kind::other;
    }
    return out;
}

// Two flags tell a missing member from one of another type: for the value 5 the result is present
// but not text, and the text stays empty.
RawText raw_text_of(const Json* value) {
    RawText out;
    if (value == nullptr) return out;
    out.present = true;
    if (value->is_string()) {
        out.is_text = true;
        out.text = value->get<std::string>();
    }
    return out;
}

namespace {

// The record member a name stands for; null when it is not one of the record's texts or counters.
struct RecordField {
    RawText* text = nullptr;
    RawNumber* number = nullptr;
};

// The pointers lead into `record` itself, so the caller fills the member in place; they hold only
// as long as that record is neither moved nor destroyed.
RecordField field_of(RawRecord& record, std::string_view name) {
    for (std::size_t i = 0; i < RECORD_TEXT_NAMES.size(); ++i) {
        if (RECORD_TEXT_NAMES[i] == name) return {&record.texts[i], nullptr};
    }
    for (std::size_t i = 0; i < RECORD_COUNTERS.size(); ++i) {
        if (RECORD_COUNTERS[i].name == name) return {nullptr, &record.counters[i]};
    }
    return {};
}

// A JSON reader over text already known to be UTF-8, following parse_json's grammar with the same lexer; every
// method answers false where parse_json would fail or where the value needs its judgement (NaN, Infinity, numbers
// out of range).
class Scanner {
public:
    explicit Scanner(std::string_view text) : lexer_(text) {}

    void skip_ws() { lexer_.skip_ws(); }
    bool peek(char c) const { return lexer_.peek(c); }
    bool at_end() {
        lexer_.skip_ws();
        return lexer_.at_end();
    }
    std::size_t pos() const { return lexer_.pos(); }
    std::string_view slice(std::size_t start) const { return lexer_.slice(start); }

    // Calls member(name) with the reader on the member's value (white space skipped); at '{'.
    template <class Member>
    bool object(Member&& member) {
        // The opening brace is consumed without a check, so the caller must have seen it with
        // peek('{') first.
        lexer_.advance();
        lexer_.skip_ws();
        if (peek('}')) {
            lexer_.advance();
            return true;
        }
        // One buffer serves all the names of this object, so a callback that needs a name after it
        // returns has to copy it.
        std::string name;
        while (true) {
            lexer_.skip_ws();
            if (!peek('"') || !string(name)) return false;
            lexer_.skip_ws();
            if (!peek(':')) return false;
            lexer_.advance();
            lexer_.skip_ws();
            if (!member(name)) return false;
            lexer_.skip_ws();
            // After a comma the loop insists on another quoted name, so {"a":1,} ends in false at
            // the closing brace.
            if (peek(',')) {
                lexer_.advance();
                continue;
            }
            if (peek('}')) {
                lexer_.advance();
                return true;
            }
            return false;
        }
    }

    bool string(std::string& out) { return lexer_.string(out) == JsonLexError::none; }

    // Sets the kind and the one field that belongs to it. The other fields keep what they held
    // before, which RawNumber's comparison ignores.
    bool number(RawNumber& out) {
        JsonNumber number;
        if (lexer_.number(number) != JsonLexError::none) return false;
        switch (number.kind) {
            case JsonNumber::Kind::integer:
                out.kind = RawNumber::Kind::integer;
                out.integer = number.integer;
                return true;
            case JsonNumber::Kind::unsigned_integer:
                out.kind = RawNumber::Kind::unsigned_integer;
                out.unsigned_integer = number.unsigned_integer;
                return true;
            case JsonNumber::Kind::real:
                out.kind = RawNumber::Kind::real;
                out.real = number.real;
                return true;
            case JsonNumber::Kind::real_out_of_range: return false;
        }
        return false;
    }

    bool literal(std::string_view word) { return lexer_.consume_literal(word); }

    // Steps over one value and checks its grammar on the way, leaving the reader just behind it.
    // White space must already be skipped, since the first character chooses the branch. Each
    // object or array entered adds one to `depth`.
    bool skip_value(int depth) {
        if (depth > MAX_DEPTH || lexer_.at_end()) return false;
        const char c = lexer_.current();
        if (c == '{') return object([&](const std::string&) { return skip_value(depth + 1); });
        if (c == '[') {
            lexer_.advance();
            lexer_.skip_ws();
            if (peek(']')) {
                lexer_.advance();
                return true;
            }
            while (true) {
                lexer_.skip_ws();
                if (!skip_value(depth + 1)) return false;
                lexer_.skip_ws();
                if (peek(',')) {
                    lexer_.advance();
                    continue;
                }
                if (peek(']')) {
                    lexer_.advance();
                    return true;
                }
                return false;
            }
        }
        // The string is decoded, not just jumped over, so an error the lexer finds in it still
        // counts; scratch_ only gives the unwanted text a place to go.
        if (c == '"') return string(scratch_);
        if (c == 't') return literal("true");
        if (c == 'f') return literal("false");
        if (c == 'n') return literal("null");
        // Whatever matched no branch above is handed to the number reader, whose verdict becomes
        // the answer.
        RawNumber ignored;
        return number(ignored);
    }

    // One member of a record or journal item.
    bool record_member(RawRecord& record, const std::string& name) {
        // A name that comes twice in one record is not refused: the later value sets the field
        // anew, so {"count":1,"count":2} leaves 2.
        const RecordField field = field_of(record, name);
        if (field.text != nullptr) {
            field.text->present = true;
            if (peek('"')) {
                field.text->is_text = true;
                return string(field.text->text);
            }
            field.text->is_text = false;
            // Drops the text of an earlier member with the same name, which would otherwise stay
            // behind a field marked as not text.
            field.text->text.clear();
            return skip_value(2);
        }
        if (field.number != nullptr) {
            // A counter holding a string, object, array or boolean is recorded as kind other
            // instead of ending the scan, just as raw_number_of records it; the value itself is
            // only stepped over.
            if (peek('"') || peek('{') || peek('[') || peek('t') || peek('f')) {
                field.number->kind = RawNumber::Kind::other;
                return skip_value(2);
            }
            if (peek('n')) {
                field.number->kind = RawNumber::Kind::null;
                return literal("null");
            }
            return number(*field.number);
        }
        return skip_value(2);
    }

    bool record(RawRecord& out) {
        // Starts from a blank record, so nothing of an earlier one shows through: in a journal
        // line with "item":{"count":3} followed by "item":{}, the count ends up absent.
        out = RawRecord{};
        return object([&](const std::string& name) { return record_member(out, name); });
    }

private:
    JsonLexer lexer_;
    std::string scratch_;
};

// Names seen in one object; a repeated name makes its order matter, which only parse_json settles.
class NameSet {
public:
    bool insert(const std::string& name) {
        // Up to 16 names are compared one by one. The 17th copies them into the hash set, and from
        // then on index_ is not empty and alone decides, while names_ no longer grows.
        if (index_.empty() && names_.size() < 16) {
            for (const std::string& seen : names_) {
                if (seen == name) return false;
            }
            names_.push_back(name);
            return true;
        }
        if (index_.empty()) index_.insert(names_.begin(), names_.end());
        return index_.insert(name).second;
    }

private:
    std::vector<std::string> names_;
    std::unordered_set<std::string> index_;
};

}  // namespace

// The same index is used for the name table and the record's array, so the order of the tables
// fixes where each value lands. Members the object lacks stay absent.
RawRecord raw_record_from_json(const Json& value) {
    RawRecord out;
    if (!value.is_object()) {
        out.is_object = false;
        return out;
    }
    for (std::size_t i = 0; i < RECORD_TEXT_NAMES.size(); ++i) {
        out.texts[i] = raw_text_of(json_find(value, RECORD_TEXT_NAMES[i]));
    }
    for (std::size_t i = 0; i < RECORD_COUNTERS.size(); ++i) {
        out.counters[i] = raw_number_of(json_find(value, RECORD_COUNTERS[i].name));
    }
    return out;
}

// `root` must be an object. A bucket or record that is not one is still listed, with is_object
// false, so the caller can judge it; scan_snapshot, by contrast, gives up on a record that is not
// an object.
RawSnapshot raw_snapshot_from_json(const Json& root) {
    RawSnapshot out;
    for (const auto& outer : root.items()) {
        if (outer.key() == LEARNED_STORE_META_KEY) {
            out.meta = outer.value();
            continue;
        }
        RawBucket bucket;
        bucket.name = outer.key();
        bucket.is_object = outer.value().is_object();
        if (bucket.is_object) {
            for (const auto& inner : outer.value().items()) {
                bucket.records.emplace_back(inner.key(), raw_record_from_json(inner.value()));
            }
        }
        out.buckets.push_back(std::move(bucket));
    }
    return out;
}

RawEntry raw_entry_from_json(const Json& entry) {
    RawEntry out;
    if (!entry.is_object()) {
        out.is_object = false;
        return out;
    }
    // A missing or null version counts as 0, and a boolean as 1 or 0. An array, an object or a
    // number out of range leaves the version without a value.
    const Json* version = json_find(entry, "version");
    if (version == nullptr || version->is_null()) {
        out.version = 0;
    } else if (version->is_boolean()) {
        out.version = version->get<bool>() ? 1 : 0;
    } else if (version->is_number_unsigned()) {
        const std::uint64_t whole = version->get<std::uint64_t>();
        out.version = whole <= static_cast<std::uint64_t>(INT64_MAX) ? std::optional<std::int64_t>(whole)
                                                                      : std::nullopt;
    } else if (version->is_number_integer()) {
        out.version = version->get<std::int64_t>();
    } else if (version->is_number_float()) {
        const double real = version->get<double>();
        // The cast drops the fraction, so 2.7 gives 2. The bounds stop just short of 2^63, about
        // 9.223e18, because converting a double beyond the range of int64 is undefined behaviour;
        // NaN and the infinities are kept out for the same reason.
        if (std::isfinite(real) && real < 9.2e18 && real > -9.2e18) out.version = static_cast<std::int64_t>(real);
    } else if (version->is_string()) {
        const std::string& text = version->get_ref<const std::string&>();
        out.version = text.empty() ? std::optional<std::int64_t>(0) : parse_integer(text);
    }
    out.op = raw_text_of(json_find(entry, "op"));
    out.typed_key = raw_text_of(json_find(entry, "typed_key"));
    out.corrected_key = raw_text_of(json_find(entry, "corrected_key"));
    if (const Json* item = json_find(entry, "item")) {
        out.has_item = true;
        out.item = raw_record_from_json(*item);
    }
    return out;
}

bool scan_snapshot(std::string_view text, const std::function<void(RawBucket&)>& on_bucket,
                   std::optional<Json>& meta) {
    // Emptied first so that a value from an earlier call cannot pass for this text's. The scan can
    // still fail after filling it, so `meta` counts only when the answer is true.
    meta.reset();
    if (!utf8_is_valid(text)) return false;
    Scanner scanner(text);
    scanner.skip_ws();
    if (!scanner.peek('{')) return false;
    NameSet outer_names;
    RawBucket bucket;  // reused: its records keep their capacity from bucket to bucket
    const bool ok = scanner.object([&](const std::string& name) {
        if (name == LEARNED_STORE_META_KEY) {
            // skip_value finds where the value ends, and the slice up to there is parsed into the
            // only tree this route builds. A parse error becomes false instead of leaving the
            // function as an exception.
            const std::size_t start = scanner.pos();
            if (!scanner.skip_value(1)) return false;
            try {
                meta = parse_json(scanner.slice(start));
            } catch (const JsonParseError&) {
                return false;
            }
            return true;
        }
        if (!outer_names.insert(name)) return false;
        bucket.name = name;
        // Clearing also makes the vector usable again when on_bucket has moved the previous
        // records away.
        bucket.records.clear();
        if (!scanner.peek('{')) {
            bucket.is_object = false;
            if (!scanner.skip_value(1)) return false;
            on_bucket(bucket);
            return true;
        }
        bucket.is_object = true;
        NameSet inner_names;
        std::size_t used = 0;
        const bool read = scanner.object([&](const std::string& inner) {
            // Refusing anything but an opening brace also meets the precondition of record(),
            // which goes straight into object().
            if (!inner_names.insert(inner) || !scanner.peek('{')) return false;
            if (used == bucket.records.size()) bucket.records.emplace_back();
            auto& slot = bucket.records[used++];
            slot.first = inner;
            return scanner.record(slot.second);
        });
        if (!read) return false;
        bucket.records.resize(used);
        // The callback receives this function's own bucket, not a copy. The next bucket overwrites
        // it, so whatever is to be kept must be moved or copied out before the callback returns.
        on_bucket(bucket);
        return true;
    });
    // Text after the closing brace, as in {} {}, makes the answer false although the object itself
    // was read and its buckets were handed out.
    return ok && scanner.at_end();
}

bool scan_journal_entry(std::string_view line, RawEntry& out) {
    out = RawEntry{};
    // A fresh RawEntry has no version, which stands for an incompatible one. Setting 0 here gives
    // a line without that member the same version as raw_entry_from_json does.
    out.version = 0;
    if (!utf8_is_valid(line)) return false;
    Scanner scanner(line);
    scanner.skip_ws();
    if (!scanner.peek('{')) return false;
    const bool ok = scanner.object([&](const std::string& name) {
        if (name == "version") {
            if (scanner.peek('n')) {
                out.version = 0;
                return scanner.literal("null");
            }
            // Only a number the lexer reports as a signed integer is settled here; 2.0 and "2"
            // both answer false.
            RawNumber number;
            if (!scanner.number(number)) return false;
            if (number.kind == RawNumber::Kind::integer) {
                out.version = number.integer;
                return true;
            }
            return false;  // parse_json's reading decides the rarer forms
        }
        RawText* text = nullptr;
        if (name == "op") text = &out.op;
        if (name == "typed_key") text = &out.typed_key;
        if (name == "corrected_key") text = &out.corrected_key;
        if (text != nullptr) {
            text->present = true;
            text->is_text = scanner.peek('"');
            if (text->is_text) return scanner.string(text->text);
            text->text.clear();
            return scanner.skip_value(1);
        }
        if (name == "item") {
            out.has_item = true;
            if (scanner.peek('{')) return scanner.record(out.item);
            out.item = RawRecord{};
            out.item.is_object = false;
            return scanner.skip_value(1);
        }
        return scanner.skip_value(1);
    });
    return ok && scanner.at_end();
}

// Accepts a value of any type at the top level, not only an object, and keeps nothing of it. Empty
// or blank text is false, because skip_value refuses to start at the end.
bool scan_json_valid(std::string_view text) {
    if (!utf8_is_valid(text)) return false;
    Scanner scanner(text);
    scanner.skip_ws();
    return scanner.skip_value(0) && scanner.at_end();
}

void write_json_string(std::string& out, std::string_view value) { json_append_string(out, value); }

// JSON has no form for NaN or infinity, so these become null and are read back as kind null, not
// as a number.
void write_json_real(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    out += format_real(value);
}

void write_json_whole(std::string& out, std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so the buffer always suffices
    // and the error code needs no check. to_chars writes no terminating zero, hence the append up
    // to result.ptr.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

}  // namespace morlisse::learned_detail
