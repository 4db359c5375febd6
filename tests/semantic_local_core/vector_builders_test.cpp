#include "morlisse/semantic_local_core/vector_builders.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morlisse/semantic_local_core/html_references.hpp"

namespace morlisse {
namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(HtmlReferencesTest, DecodesAsTheStandardReadsText) {
    const std::vector<TextCase> cases = {
        {"&eacute;t&eacute;", "été"},
        {"&#233;&#xE9;&#Xe9;&eacute", "éééé"},          // numeric in both bases, ";" optional, legacy name
        {"&notin; &notin &notit;", "∉ ¬in ¬it;"},        // longest name first; legacy "not" without ";"
        {"&acE; &nGt;", "\u223E\u0333 \u226B\u20D2"},      // names of two characters
        {"&CounterClockwiseContourIntegral;", "\u2233"},
        {"&AMP;&amp &lt&gt", "&& <>"},
        {"&bogus; & &; &#; &#x; &#xZ; a&b", "&bogus; & &; &#; &#x; &#xZ; a&b"},  // not references: kept
        {"&Eacute &eacutex", "É éx"},
        {"&#0; &#xD800; &#x110000; &#99999999999999999999;", "\uFFFD \uFFFD \uFFFD \uFFFD"},
        {"&#128;&#x9F;&#x81;", "\u20AC\u0178\u0081"},     // the C1 range as windows-1252 where it has a character
        {"&#65&#66;&#x43x", "ABCx"},
        {"&amp;eacute;", "&eacute;"},                     // decoded once
        {"&", "&"},
        {"&#", "&#"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(decode_html_references(c.input), c.expected) << c.input;
    EXPECT_EQ(html_named_reference("eacute;"), "é");
    EXPECT_EQ(html_named_reference("notin"), std::nullopt);  // only the legacy names stand without ";"
}

TEST(NormalizeEmbeddingTextTest, CleaningSteps) {
    const std::vector<TextCase> cases = {
        {"  Bonjour  ", "Bonjour"},
        {"a\r\nb\rc\nd", "a\nb\nc\nd"},
        {"a \t  \t b", "a b"},
        {"a\n\n\nb\n\n\n\n\n\nc", "a\n\nb\n\nc"},
        {"a\r\n\r\n\r\nb", "a\n\nb"},
        {"a \n \n \nb", "a \n \n \nb"},                    // blanks break a run of line feeds
        {"a&#13;&#10;b", "a\nb"},                           // references are decoded before the line ends
        {"&nbsp;x&#9; &#9;y", "x y"},                       // a decoded NBSP is white space at the end cut
        {"\v\f titre \u00a0", "titre"},
        {"", ""},
        {" \n\t ", ""},
    };
    for (const TextCase& c : cases) EXPECT_EQ(normalize_embedding_text(c.input, NO_TEXT_LIMIT), c.expected) << c.input;
    EXPECT_EQ(normalize_embedding_text(std::string("a\0\0 b\0", 6), 100), "a b");  // NUL is a blank
}

TEST(NormalizeEmbeddingTextTest, TruncationCountsCharacters) {
    struct Case {
        std::string input;
        std::int64_t limit;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"  été en juin ", 3, "été"},
        {"été en juin", 4, "été "},  // the blank at the cut stays
        {"abc", 0, "a"},
        {"abc", -5, "a"},
        {"abc", 3, "abc"},
        {"   ", 10, ""},
        {"œuvre", 1, "œ"},
    };
    for (const Case& c : cases) EXPECT_EQ(truncate_text(c.input, c.limit), c.expected) << c.input << " " << c.limit;
    EXPECT_EQ(normalize_embedding_text("&eacute;t&eacute; x", 3), "été");
}

}  // namespace
}  // namespace morlisse
