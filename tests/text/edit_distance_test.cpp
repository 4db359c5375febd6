#include "morlisse/text/edit_distance.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "morlisse/base/utf8.hpp"

namespace morlisse {
namespace {

// The bounded distance, the bit-parallel matcher and the letter ceiling agree with the full alignment distance on
// random texts: short and long (past the 64 code points the matcher handles word-parallel), Latin-1 and beyond.
TEST(EditDistance, BoundedFormsAgreeWithTheFullDistance) {
    std::mt19937 rng(20240901);
    const std::vector<char32_t> alphabet{U'a', U'b', U'c', 0xE9, U'e', 0x153, 0x2019, 0x1F600};
    auto random_text = [&](std::size_t max_length) {
        std::u32string text(rng() % (max_length + 1), U'a');
        for (char32_t& c : text) c = alphabet[rng() % alphabet.size()];
        return text;
    };
    for (int round = 0; round < 4000; ++round) {
        const std::size_t max_length = round % 50 == 0 ? 80 : 10;
        const std::u32string a = random_text(max_length);
        std::u32string b = round % 3 == 0 ? a : random_text(max_length);
        if (round % 3 == 0 && !b.empty()) b[rng() % b.size()] = alphabet[rng() % alphabet.size()];
        const auto full = static_cast<int>(damerau_levenshtein(a, b));
        const OsaMatcher matcher(a);
        for (int bound = 0; bound <= 4; ++bound) {
            const int expected = full <= bound ? full : bound + 1;
            ASSERT_EQ(bounded_damerau_levenshtein(a, b, bound), expected) << utf8_encode(a) << '/' << utf8_encode(b);
            ASSERT_EQ(matcher.distance(b, bound), expected) << utf8_encode(a) << '/' << utf8_encode(b);
        }
        ASSERT_GE(similarity_ratio_ceiling(LetterCounts(utf8_encode(a)), utf8_encode(b)), similarity_ratio(a, b))
            << utf8_encode(a) << '/' << utf8_encode(b);
    }
}

TEST(EditDistance, BadBytesCountAsOneReplacementCharacter) {
    // "\xE2\x80" is one bad sequence, "\xFF" another: each measures as one U+FFFD.
    EXPECT_EQ(damerau_levenshtein("ab\xE2\x80", "ab"), 1);
    EXPECT_EQ(simple_levenshtein("\xFF\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD"), 0);
    EXPECT_EQ(LetterCounts("a\xC3").size(), 2);
}

}  // namespace
}  // namespace morlisse
