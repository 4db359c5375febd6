// Reading and writing the learned-corrections files in their usual shape without building a JSON tree: a snapshot
// of twenty thousand pairs is some nine megabytes, and the tree alone would take most of the start-up time.
//
// The scanners accept only the usual shape (what the store itself writes, members in any order, unknown members
// skipped). On anything else (invalid JSON, NaN, repeated names where their order matters, records that are not
// objects) they answer false, and the caller reads the text with parse_json: one set of rules decides, the scanners
// only make the common case fast. Both paths fill the same raw records.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morlisse/base/json_io.hpp"
#include "morlisse/learning/detail/learned_record_fields.hpp"

namespace morlisse::learned_detail {

struct RawNumber {
    enum class Kind { absent, null, integer, unsigned_integer, real, other };
    Kind kind = Kind::absent;
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer = 0;
    double real = 0.0;

    bool operator==(const RawNumber& other) const {
        if (kind != other.kind) return false;
        if (kind == Kind::integer) return integer == other.integer;
        if (kind == Kind::unsigned_integer) return unsigned_integer == other.unsigned_integer;
        if (kind == Kind::real) return real == other.real || (real != real && other.real != other.real);
        return true;
    }
};

struct RawText {
    bool present = false;
    bool is_text = false;
    std::string text;

    bool operator==(const RawText& other) const {
        return present == other.present && is_text == other.is_text && (!is_text || text == other.text);
    }
};

// A pair record (or a journal `item`) as found in a file: its texts and counters by their place in the tables of
// learned_record_fields.hpp.
struct RawRecord {
    bool is_object = true;
    std::array<RawText, RECORD_TEXT_NAMES.size()> texts;
    std::array<RawNumber, RECORD_COUNTERS.size()> counters;

    const RawText& text(RecordText which) const { return texts[static_cast<std::size_t>(which)]; }
    RawText& text(RecordText which) { return texts[static_cast<std::size_t>(which)]; }

    bool operator==(const RawRecord&) const = default;
};

struct RawBucket {
    std::string name;
    bool is_object = true;
    std::vector<std::pair<std::string, RawRecord>> records;

    bool operator==(const RawBucket& other) const {
        return name == other.name && is_object == other.is_object && (!is_object || records == other.records);
    }
};

struct RawSnapshot {
    std::vector<RawBucket> buckets;        // top-level members but "__meta__", in file order
    std::optional<Json> meta;              // the "__meta__" value
};

// A journal line.
struct RawEntry {
    bool is_object = true;
    std::optional<std::int64_t> version;   // nothing: not a whole number (incompatible)
    RawText op;
    RawText typed_key;
    RawText corrected_key;
    bool has_item = false;
    RawRecord item;                        // item.is_object false when `item` is not an object

    bool operator==(const RawEntry& other) const {
        return is_object == other.is_object &&
               (!is_object || (version == other.version && op == other.op && typed_key == other.typed_key &&
                               corrected_key == other.corrected_key && has_item == other.has_item &&
                               (!has_item || item.is_object == other.item.is_object) &&
                               (!has_item || !item.is_object || item == other.item)));
    }
};

// A member as found: absent (nullptr), or its value.
RawNumber raw_number_of(const Json* value);
RawText raw_text_of(const Json* value);
RawRecord raw_record_from_json(const Json& value);
// The snapshot's top level (an object) as raw buckets.
RawSnapshot raw_snapshot_from_json(const Json& root);
RawEntry raw_entry_from_json(const Json& entry);

// Fast paths; false means "read it with parse_json" (the buckets handed out so far are then to be dropped).
// scan_snapshot hands out each top-level bucket as soon as it is read, so no copy of the whole file is built.
bool scan_snapshot(std::string_view text, const std::function<void(RawBucket&)>& on_bucket,
                   std::optional<Json>& meta);
bool scan_journal_entry(std::string_view line, RawEntry& out);
// True when the text is JSON that parse_json accepts (false may also mean "ask parse_json").
bool scan_json_valid(std::string_view text);

// The writer's pieces, byte for byte as dump_json_indented/dump_json_compact write them.
void write_json_string(std::string& out, std::string_view value);
void write_json_real(std::string& out, double value);
void write_json_whole(std::string& out, std::int64_t value);

}  // namespace morlisse::learned_detail
