/*
 * Runs wildcard_match over a table of texts and shell-style patterns; the pattern has to cover the
 * whole text, not just a part of it.
 */
#include "morlisse/semantic_local_core/name_patterns.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morlisse {
namespace {

TEST(WildcardMatchTest, ShellStylePatterns) {
    struct Case {
        std::string text;
        std::string pattern;
        bool matches;
    };
    // A star may have to take more than its first fit: in "abcbcd" against "a*bcd" the first "bc"
    // is not followed by "d", so the star covers that "bc" and the rest matches. "aaa" fails
    // against "a*a*a*a" because the stars may be empty but the four letters may not.
    const std::vector<Case> cases = {
        {"build", "build", true},
        {"Build", "build", false},  // exact outside Windows
        {"node_modules", "node_*", true},
        {".cache", ".*", true},
        {"cache", ".*", false},
        {".", ".*", true},
        {"docs/old", "docs/old", true},
        {"docs/old/deep", "docs/old", false},
        {"docs/old/deep", "docs/*", true},  // "*" crosses separators
        {"a/b/c", "*c", true},
        {"", "*", true},
        {"", "?", false},
        {"é", "?", true},  // one character, not one byte
        {"dist2", "dist?", true},
        {"dist", "dist?", false},
        {"v1", "v[0-9]", true},
        {"va", "v[0-9]", false},
        {"va", "v[!0-9]", true},
        {"v1", "v[!0-9]", false},
        {"]", "[]]", true},
        {"-", "[a-]", true},
        {"b", "[z-a]", false},       // a reversed range holds nothing
        {"[x", "[x", true},          // no closing bracket: an ordinary character
        {"a\\b", "a\\b", true},      // no escape character
        {"aaaa", "a*a*a*a", true},
        {"aaa", "a*a*a*a", false},
        {"abcbcd", "a*bcd", true},
        {"__pycache__", "__pycache__", true},
        {"été", "?t?", true},
    };
    for (const Case& c : cases) EXPECT_EQ(wildcard_match(c.text, c.pattern), c.matches) << c.text << " ~ " << c.pattern;
}

}  // namespace
}  // namespace morlisse
