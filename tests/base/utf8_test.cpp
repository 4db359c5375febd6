/*
 * Checks UTF-8 decoding, encoding, counting, repair and slicing, mostly by comparing one function
 * with another. Decoding has two ways to treat bad bytes, replace or ignore, and the length must
 * agree with the replacing one. Positions and counts passed to the slicing functions are in code
 * points, while the prefix function answers in bytes.
 */
#include "morlisse/base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace morlisse {
namespace {

TEST(Utf8, RoundTrip) {
    const std::string text = "aé€😀";
    // The four code points take 1, 2, 3 and 4 bytes, so each encoded length is covered once.
    EXPECT_EQ(utf8_decode(text), (std::u32string{U'a', 0xE9, 0x20AC, 0x1F600}));
    EXPECT_EQ(utf8_encode(utf8_decode(text)), text);
    EXPECT_EQ(utf8_length(text), 4u);
    EXPECT_TRUE(utf8_is_valid(text));
    // A surrogate and a value above U+10FFFF have no UTF-8 form, so each is encoded as U+FFFD.
    EXPECT_EQ(utf8_encode(std::u32string{0xD800, 0x110000}), "\uFFFD\uFFFD");
}

TEST(Utf8, BadSequences) {
    // Each maximal bad sequence is one U+FFFD (or nothing when ignored).
    const std::vector<std::tuple<std::string, std::u32string, std::u32string>> cases = {
        {"a\x80z", U"a\uFFFDz", U"az"},
        {"a\xC3", U"a\uFFFD", U"a"},
        {"\xE2\x82z", U"\uFFFDz", U"z"},
        {"\xC0\xAF", U"\uFFFD\uFFFD", U""},          // overlong
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", U""},  // surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", U""},
        {"\xF0\x9F\x98", U"\uFFFD", U""},
        {"\xFF", U"\uFFFD", U""},
    };
    for (const auto& [bytes, replaced, ignored] : cases) {
        EXPECT_FALSE(utf8_is_valid(bytes));
        EXPECT_EQ(utf8_decode(bytes), replaced);
        EXPECT_EQ(utf8_decode(bytes, Utf8Errors::ignore), ignored);
        // A bad sequence counts as one code point even though the ignore mode drops it: "a\x80z"
        // has length 3, not 2.
        EXPECT_EQ(utf8_length(bytes), replaced.size());
        EXPECT_EQ(utf8_sanitize(bytes), utf8_encode(replaced));
        EXPECT_EQ(utf8_sanitize(bytes, Utf8Errors::ignore), utf8_encode(ignored));
    }
}

// The count of code points, which skips ASCII a word of bytes at a time, is one step of the scan per code point,
// wherever the text's ASCII runs and bad bytes fall.
TEST(Utf8, LengthCountsEveryStep) {
    const auto steps = [](std::string_view text) {
        std::size_t count = 0;
        // The scan ends only if each step advances by at least one byte, bad bytes included.
        for (std::size_t i = 0; i < text.size(); i += utf8_next(text, i).length) ++count;
        return count;
    };
    const std::vector<std::string> pieces{"a",    "é",        "€",            "😀",   "\x80",
                                          "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xFF", " "};
    std::vector<std::string> texts{""};
    for (const std::string& piece : pieces) {
        // Prefixes of 0 to 17 ASCII bytes put the piece at each offset from an eight-byte
        // boundary, with up to two full words before it.
        for (std::size_t before = 0; before < 18; ++before) {
            for (std::size_t after : {0u, 1u, 7u, 8u, 9u, 17u}) {
                texts.push_back(std::string(before, 'x') + piece + std::string(after, 'y'));
                texts.push_back(std::string(before, 'x') + piece + piece + std::string(after, 'y') + "é");
            }
        }
    }
    for (const std::string& text : texts) {
        EXPECT_EQ(utf8_length(text), steps(text)) << text;
        // The longest text has 37 code points (17 + 2 + 17 + 1), so a count of 40 runs past the
        // end of all of them.
        for (std::size_t count : {0u, 1u, 2u, 9u, 40u}) {
            EXPECT_EQ(utf8_prefix_bytes(text, count), utf8_substr(text, 0, count).size()) << text;
        }
    }
}

TEST(Utf8, Substr) {
    // Skipping "é" and taking three code points gives "té ", which is four bytes. Without a count
    // the slice runs to the end, and a start past the end gives an empty string.
    EXPECT_EQ(utf8_substr("été là", 1, 3), "té ");
    EXPECT_EQ(utf8_substr("été", 2), "é");
    EXPECT_EQ(utf8_substr("été", 5, 2), "");
    EXPECT_EQ(utf8_substr("", 0), "");
}

}  // namespace
}  // namespace morlisse
