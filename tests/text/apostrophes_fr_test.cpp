/*
 * Checks the French apostrophe tables and the two functions that read a prefix such as "l'" from a
 * text and compare it between a source and a candidate.
 */
#include "morlisse/text/apostrophes_fr.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace morlisse {
namespace {

TEST(ApostrophesFr, Tables) {
    EXPECT_EQ(ELIDABLE_PREFIXES.front(), (std::pair<std::string_view, std::string_view>{"la", "l'"}));
    EXPECT_EQ(ELIDABLE_PREFIXES.back(), (std::pair<std::string_view, std::string_view>{"que", "qu'"}));
    // Every elided form is a recognised stem followed by a straight apostrophe.
    for (const auto& [word, elided] : ELIDABLE_PREFIXES) {
        ASSERT_EQ(elided.back(), '\'') << word;
        // Cutting one byte is enough because the apostrophe was just checked to be the straight
        // one: "qu'" leaves "qu".
        EXPECT_TRUE(is_recognized_apostrophe_stem(elided.substr(0, elided.size() - 1))) << word;
    }
    EXPECT_TRUE(std::is_sorted(MERGE_APOSTROPHE_PREFIXES.begin(), MERGE_APOSTROPHE_PREFIXES.end()));
    for (std::string_view stem : AUTO_APOSTROPHE_PREFIXES) EXPECT_TRUE(is_recognized_apostrophe_stem(stem)) << stem;
    EXPECT_FALSE(is_recognized_apostrophe_stem("q"));
    // A stem is given without its apostrophe, so "l'" is refused where "l" would pass.
    EXPECT_FALSE(is_recognized_apostrophe_stem("l'"));
    EXPECT_FALSE(is_recognized_apostrophe_stem(""));
}

TEST(ApostrophesFr, RecognizedPrefix) {
    // The prefix comes back in lower case with a straight apostrophe, leading blanks skipped: "
    // Qu’il" gives "qu'". Without an apostrophe ("quil") or a known stem ("x'y") it is empty.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" Qu’il", "qu'"}, {"quil", ""},  {"l'homme", "l'"}, {"L’Été", "l'"},  {"\u00A0D'accord ", "d'"},
        {"j'", "j'"},      {"'", ""},     {"", ""},          {"x'y", ""},      {"qu", ""},
        {"s’il", "s'"},    {"t'as", "t'"}, {"m'a", "m'"},    {"n'est", "n'"},  {"c'est", "c'"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(recognized_apostrophe_prefix(text), expected) << text;
}

TEST(ApostrophesFr, PreservesPrefix) {
    // A prefix in the source must return in the candidate: "qu'il" accepts "qu'elle" but not
    // "d'il". A source without one accepts any of these candidates, even "l'homme".
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"l'homme", "homme", false}, {"lhomme", "homme", true},     {"l'homme", "L’homme", true},
        {"qu'il", "qu'elle", true},  {"qu'il", "quil", false},      {"qu'il", "d'il", false},
        {"homme", "l'homme", true},  {"", "", true},                {"J'ai", " j'ai", true},
    };
    for (const auto& [source, candidate, expected] : cases) {
        EXPECT_EQ(preserves_apostrophe_prefix(source, candidate), expected) << source << " -> " << candidate;
    }
}

}  // namespace
}  // namespace morlisse
