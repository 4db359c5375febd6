// JSON in the system's file formats.
//
// Reading: linear time for objects of any size; a duplicate member keeps the last value at the first member's
// place; NaN, Infinity and -Infinity are accepted as numbers (older files may hold them); text must be UTF-8.
// Writing: members in insertion order, non-ASCII as is, `"` `\` escaped, \n \r \t \b \f, other controls as
// \u00xx (lower-case hex), U+2028/U+2029 raw; reals as their shortest text with ".0" on whole values; a
// non-finite real is written as null (it is not JSON).
//
//   Json j = parse_json(R"({"a": 1, "b": [true, 2.5]})");
//   dump_json_indented(j)  // "{\n  \"a\": 1,\n  \"b\": [\n    true,\n    2.5\n  ]\n}"
//   dump_json_compact(j)   // "{\"a\":1,\"b\":[true,2.5]}"
//   dump_json_line(j)      // "{\"a\": 1, \"b\": [true, 2.5]}"
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace morlisse {

using Json = nlohmann::ordered_json;

class JsonParseError : public std::runtime_error {
public:
    JsonParseError(const std::string& message, std::size_t offset)
        : std::runtime_error(message), offset_(offset) {}
    // Byte offset in the input where the error was found.
    std::size_t offset() const noexcept { return offset_; }

private:
    std::size_t offset_;
};

// Throws JsonParseError on malformed input, trailing garbage or invalid UTF-8.
Json parse_json(std::string_view text);

// Two-space indent, ": " between name and value, "," at the end of member lines, {} and [] when empty.
std::string dump_json_indented(const Json& value);
// "," and ":" with no blanks.
std::string dump_json_compact(const Json& value);
// One line with a blank after every comma and colon: "{\"a\": 1, \"b\": [true, 2.5]}" (the export files' lines).
std::string dump_json_line(const Json& value);

// Appends `value` as a JSON string (quotes included) in the same escaping as the dumps; invalid UTF-8 is replaced.
void json_append_string(std::string& out, std::string_view value);

// Appends a member without looking for an existing one: linear-time building of large objects. The caller
// guarantees that `key` is not already a member.
void json_append_member(Json& object, std::string key, Json value);

// Lookup of a member, nullptr when `object` is not an object or lacks the member. Linear in the member count.
const Json* json_find(const Json& object, std::string_view key);

}  // namespace morlisse
