/*
 * Pins down the JSON reader and writer: the exact text of the three output styles, the escaping
 * rules, the lenient cases the reader accepts, the malformed ones it refuses, and the time taken
 * by a large object. Writing and reading are also checked against each other, since a dumped
 * string has to parse back to the same bytes.
 */
#include "morlisse/base/json_io.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

namespace morlisse {
namespace {

TEST(JsonIoTest, WritesIndentedFilesInTheSystemFormat) {
    Json value = Json::object();
    // "b" goes in before "a", so the expected texts show that members keep insertion order instead
    // of being sorted.
    value["b"] = 1;
    value["a"] = Json::array({true, 2.5, nullptr, "été"});
    value["empty_list"] = Json::array();
    value["empty_map"] = Json::object();
    value["real"] = 3.0;
    EXPECT_EQ(dump_json_indented(value),
              "{\n  \"b\": 1,\n  \"a\": [\n    true,\n    2.5,\n    null,\n    \"été\"\n  ],\n"
              "  \"empty_list\": [],\n  \"empty_map\": {},\n  \"real\": 3.0\n}");
    EXPECT_EQ(dump_json_compact(value),
              "{\"b\":1,\"a\":[true,2.5,null,\"été\"],\"empty_list\":[],\"empty_map\":{},\"real\":3.0}");
    value["big"] = 14993755918895452896ULL;  // above 2^63: written exactly
    EXPECT_EQ(dump_json_line(value),
              "{\"b\": 1, \"a\": [true, 2.5, null, \"été\"], \"empty_list\": [], \"empty_map\": {}, \"real\": 3.0, "
              "\"big\": 14993755918895452896}");
}

TEST(JsonIoTest, EscapesOnlyWhatMustBeEscaped) {
    // Quotes, backslashes and control characters below 0x20 need escapes; DEL, the line separator
    // U+2028 and the curly quote go out as raw bytes.
    const std::string text = "q\"b\\n\n r\r t\t b\b f\f c\x01 del\x7f \xE2\x80\xA8 ’";
    EXPECT_EQ(dump_json_compact(Json(text)),
              "\"q\\\"b\\\\n\\n r\\r t\\t b\\b f\\f c\\u0001 del\x7f \xE2\x80\xA8 ’\"");
    EXPECT_EQ(parse_json(dump_json_compact(Json(text))).get<std::string>(), text);
}

TEST(JsonIoTest, ReadsWhatOlderFilesHold) {
    const Json value = parse_json(R"({"a": 1, "b": 2, "a": 3, "nan": NaN, "inf": -Infinity, "big": 1e999})");
    // Six members are written but "a" appears twice, which leaves five.
    ASSERT_EQ(value.size(), 5u);
    auto it = value.begin();
    EXPECT_EQ(it.key(), "a");  // the repeated member keeps its first place and its last value
    EXPECT_EQ(it.value(), 3);
    EXPECT_TRUE(std::isnan(value["nan"].get<double>()));
    EXPECT_EQ(value["inf"].get<double>(), -INFINITY);
    EXPECT_EQ(value["big"].get<double>(), INFINITY);
    EXPECT_TRUE(parse_json("12").is_number_integer());
    EXPECT_TRUE(parse_json("12.0").is_number_float());
    EXPECT_EQ(parse_json(R"("\u00e9\ud83d\ude00\ud800")").get<std::string>(), "é😀\xEF\xBF\xBD");
    // Non-finite reals are not JSON: written as null.
    EXPECT_EQ(dump_json_compact(Json(NAN)), "null");
}

TEST(JsonIoTest, RefusesMalformedText) {
    // Among these are a leading zero, a bare decimal point, a raw newline inside a string, text
    // after the value, a byte order mark and a UTF-8 lead byte without its continuation.
    for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "{'a': 1}", "01", "1.", "tru", "\"a\nb\"", "[1] x",
                            "\xEF\xBB\xBF{}", "{\"a\":\"\xC3\"}", "\"\\x\"", "-", "nul"}) {
        EXPECT_THROW(parse_json(bad), JsonParseError) << bad;
    }
    // Deep nesting has to end in the ordinary parse error, not in an exhausted stack.
    std::string deep(2000, '[');
    EXPECT_THROW(parse_json(deep), JsonParseError);
}

TEST(JsonIoTest, LargeObjectsReadAndBuildInLinearTime) {
    // 200,000 members: quadratic insertion would take minutes.
    Json built = Json::object();
    for (int i = 0; i < 200000; ++i) json_append_member(built, "key" + std::to_string(i), i);
    const std::string text = dump_json_compact(built);
    // The clock covers the parse alone; building and dumping are already done.
    const auto start = std::chrono::steady_clock::now();
    const Json read = parse_json(text);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(read.size(), 200000u);
    EXPECT_EQ(read.back(), 199999);
    EXPECT_LT(seconds, 30.0);  // a generous bound: only a quadratic parse could miss it
    // An ASSERT stops the test here if the key is missing, so the next line never dereferences
    // null.
    ASSERT_NE(json_find(read, "key12345"), nullptr);
    EXPECT_EQ(*json_find(read, "key12345"), 12345);
    EXPECT_EQ(json_find(read, "missing"), nullptr);
}

}  // namespace
}  // namespace morlisse
