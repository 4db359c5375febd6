/*
 * Checks the text layer: keys, case and accent transforms, white space, word classes, tokens,
 * spans and distances. Tables of hand-written cases come first and fix the intended answers, edge
 * cases included. The differential tests then compare the same functions with slow references: a
 * full distance matrix, a scan from the start of the text, and the ICU versions of the transforms.
 * One random text generator with fixed seeds feeds most of those comparisons. Offsets in the span
 * tests count code points, whereas the shared prefix and the trailing token offset count bytes.
 */
#include "morlisse/text/text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "morlisse/base/utf8.hpp"

namespace morlisse {
namespace {

using Strings = std::vector<std::string>;

// ---- Keys and cleaning ----------------------------------------------------------------------------------------------

struct KeyCase {
    // The raw text, followed by the three keys expected from it. They differ in what they drop:
    // normalized loses case and accents, compact also loses apostrophes, hyphens and plain spaces,
    // and surface keeps the accents.
    std::string input;
    std::string normalized;
    std::string compact;
    std::string surface;
};

TEST(TokenKeys, TableOfKeys) {
    // Two kinds of row are easy to misjudge. "Straße" keeps its ß in the first two keys, which
    // lower the case, but becomes "strasse" in the surface key, which folds it. In the row with a
    // tab and a no-break space, the compact key drops the plain space and leaves the other two.
    const std::vector<KeyCase> cases = {
        {"  \"Élève’s\" ", "eleve's", "eleves", "élève's"},
        {"Aujourd’hui", "aujourd'hui", "aujourdhui", "aujourd'hui"},
        {"rendez-vous", "rendez-vous", "rendezvous", "rendez-vous"},
        {" pomme de terre ", "pomme de terre", "pommedeterre", "pomme de terre"},
        {"Straße", "straße", "straße", "strasse"},
        {"ÉTÉ", "ete", "ete", "été"},
        {"", "", "", ""},
        {"-", "-", "", "-"},
        {"l'", "l'", "l", "l'"},
        {"L’Été", "l'ete", "lete", "l'été"},
        {"1-2", "1-2", "12", "1-2"},
        {"Cœur", "cœur", "cœur", "cœur"},
        {"e\u0301te\u0301", "ete", "ete", "été"},        // decomposed input
        {"İstanbul", "istanbul", "istanbul", "i\u0307stanbul"},  // U+0130: full lower-case mapping then accents dropped
        {"a\tb\u00A0c d", "a\tb\u00A0c d", "a\tb\u00A0cd", "a\tb\u00A0c d"},
        {"\"\"", "", "", ""},
        {"ØRESUND", "øresund", "øresund", "øresund"},
        {"ÆSIR", "æsir", "æsir", "æsir"},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(normalized_token(c.input), c.normalized) << c.input;
        EXPECT_EQ(compact_token_key(c.input), c.compact) << c.input;
        EXPECT_EQ(surface_form_key(c.input), c.surface) << c.input;
    }
}

TEST(TokenKeys, CleaningAndNormalisation) {
    // Blanks are removed outside the quotes and again inside them, so one pass over each would not
    // be enough.
    EXPECT_EQ(safe_token_clean(" \" x \" "), "x");
    EXPECT_EQ(safe_token_clean("\"\"a\"\""), "a");
    EXPECT_EQ(safe_token_clean("\u2000a\u3000"), "a");
    // Just U+2019 becomes a straight apostrophe; the opening quote U+2018 and the modifier letter
    // U+02BC stay.
    EXPECT_EQ(normalize_apostrophes("l’a ‘b’ c\u02BC"), "l'a ‘b' c\u02BC");
    EXPECT_EQ(normalize_user_text("e\u0301t’e\u0301"), "ét'é");
    // œ, ß, ø and æ have no decomposition into a letter and a mark, so dropping marks leaves them
    // whole.
    EXPECT_EQ(strip_accents("Élève œuvre ß ø æ ’"), "Eleve œuvre ß ø æ ’");
    EXPECT_EQ(strip_accents("\u1EC7"), "e");  // ệ: two marks, both dropped
    EXPECT_EQ(strip_accents("\u212B"), "A");  // Ångström sign: singleton decomposition
}

TEST(TokenKeys, SameForms) {
    EXPECT_TRUE(same_lexical_form("Été", "ete"));
    // The lexical comparison ignores accents and the surface comparison does not, which is what
    // separates the two functions.
    EXPECT_FALSE(same_surface_form("Été", "ete"));
    EXPECT_TRUE(same_surface_form("ÉTÉ", " été "));
    // Holds because the surface key folds case: ß and SS both become "ss".
    EXPECT_TRUE(same_surface_form("Straße", "STRASSE"));
}

// ---- Letter forms ---------------------------------------------------------------------------------------------------

TEST(LetterForms, TableOfForms) {
    // Each column drops a little more: the first keeps apostrophes, the second loses them but
    // keeps hyphens, the third loses both. None of them trims, so the blanks and quotes around
    // "Aujourd’hui" remain.
    const std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases{
        // text, lower_straight_bare, bare_letters, plain_letters
        {"L’Été", "l'ete", "lete", "lete"},
        {"Peut-Être", "peut-etre", "peut-etre", "peutetre"},
        {" \"Aujourd’hui\" ", " \"aujourd'hui\" ", " \"aujourdhui\" ", " \"aujourdhui\" "},
        {"pomme de terre", "pomme de terre", "pomme de terre", "pomme de terre"},
        {"ŒUVRE", "œuvre", "œuvre", "œuvre"},
        {"İstanbul", "istanbul", "istanbul", "istanbul"},
    };
    for (const auto& [text, bare, letters, plain] : cases) {
        EXPECT_EQ(lower_straight_bare(text), bare) << text;
        EXPECT_EQ(bare_letters(text), letters) << text;
        EXPECT_EQ(plain_letters(text), plain) << text;
    }
    EXPECT_EQ(lower_straight("L’Été Ÿ"), "l'été ÿ");
    // What plain_letters keeps and compact_token_key drops: the spaces inside and the ends as they are.
    EXPECT_EQ(compact_token_key(" \"pomme de terre\" "), "pommedeterre");
}

TEST(LetterForms, CarriesAccent) {
    // "İ" belongs here because its lower case is an i followed by a combining dot, a mark that
    // stripping removes.
    for (const std::string text : {"été", "É", "ça", "naïve", "İ", "x\u0301", "ŒUVRÉ", "l’été", "ǅé"}) {
        EXPECT_TRUE(carries_accent(text)) << text;
    }
    // Letters such as œ, ß and ø are not accented in this sense, and neither is a bad byte.
    for (const std::string text : {"", "ete", "ŒUVRE", "l’ete", "ß", "æ", "Ø", "\xFF", "日本"}) {
        EXPECT_FALSE(carries_accent(text)) << text;
    }
    // Every code point alone, and between two letters, answers as its lower case against its stripped form.
    for (char32_t c = 0x20; c < 0x400; ++c) {
        std::string one;
        utf8_append(one, c);
        // The second form puts a combining mark after a letter it can attach to, and checks that
        // the text after the code point is still handled.
        for (const std::string& text : {one, "a" + one + "B"}) {
            const std::string lower = to_lower(normalize_apostrophes(text));
            // This is the definition of carrying an accent: stripping the lower-case text changes
            // it.
            EXPECT_EQ(carries_accent(text), strip_accents(lower) != lower) << text;
            EXPECT_EQ(lower_straight(text), lower) << text;
            EXPECT_EQ(lower_straight_bare(text), strip_accents(lower)) << text;
        }
    }
}

TEST(UnicodeTransforms, CaseAndForms) {
    // Lowering can lengthen a text: one code point becomes two here, so lengths before and after
    // must not be assumed equal.
    EXPECT_EQ(to_lower("İ"), "i\u0307");
    EXPECT_EQ(to_lower("ÉCOLE"), "école");
    EXPECT_EQ(to_upper("straße"), "STRASSE");
    EXPECT_EQ(case_fold("Straße"), "strasse");
    EXPECT_EQ(to_nfc("e\u0301"), "é");
    EXPECT_EQ(to_nfd("é"), "e\u0301");
    EXPECT_EQ(to_nfkd("ﬁ"), "fi");
    // Normalising can also change a space: U+2000 has U+2002 as its canonical equivalent.
    EXPECT_EQ(to_nfc("\u2000"), "\u2002");
}

TEST(WhiteSpace, TrimAndSplit) {
    EXPECT_EQ(trim_ws(" \t\u00A0a b\u202F\n"), "a b");
    EXPECT_EQ(trim_ws_left("  a "), "a ");
    EXPECT_EQ(trim_ws_right("  a "), "  a");
    EXPECT_EQ(trim_ws("\u200B a"), "\u200B a");  // zero-width space is not white space
    EXPECT_EQ(trim_ws(" \u3000 "), "");
    // Bad bytes are not white space and stay where they are.
    EXPECT_EQ(trim_ws("a\xC2\xA0"), "a");
    // The stray byte ends the text, so the space before it is no longer at the end and is kept.
    EXPECT_EQ(trim_ws("a \x80"), "a \x80");
    // The last two bytes form a no-break space and go; reading backwards must not join them to the
    // broken lead byte before them.
    EXPECT_EQ(trim_ws("\xE2\xC2\xA0"), "\xE2");
    // A lone A0 byte is not the no-break space, which is the pair C2 A0 in UTF-8.
    EXPECT_EQ(trim_ws("\xA0 a"), "\xA0 a");
    // Runs of white space and blanks at the ends give no empty pieces; the line separator U+2028
    // splits like a space.
    EXPECT_EQ(split_ws("  un\tdeux\u2028trois  "), (Strings{"un", "deux", "trois"}));
    EXPECT_EQ(split_ws("   "), Strings{});
    EXPECT_EQ(split_ws(""), Strings{});
}

// ---- Classification -------------------------------------------------------------------------------------------------

TEST(Classes, WordCharacters) {
    // The text must be exactly one character, so "ab" and "" fail. The class takes in é and even ×
    // and ÷, but stops short of œ and Ÿ, which lie past U+00FF.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a", true},   {"Z", true},   {"é", true},  {"×", true},  {"÷", true},  {"\u0301", true}, {"'", true},
        {"’", true},   {"-", true},   {"æ", true},  {"ß", true},  {"1", false}, {"_", false},     {"œ", false},
        {"Œ", false},  {"Ÿ", false},  {"‐", false}, {"–", false}, {"ab", false}, {"", false},     {" ", false},
        {"\xC3", false},
    };
    for (const auto& [ch, expected] : cases) EXPECT_EQ(is_word_char(ch), expected) << ch;
}

TEST(Classes, WordishAndVowels) {
    // At least one letter is needed: digits or a hyphen alone do not make a text wordish, while
    // "1a" does.
    EXPECT_FALSE(is_wordish("12"));
    EXPECT_FALSE(is_wordish("-"));
    EXPECT_FALSE(is_wordish(""));
    EXPECT_TRUE(is_wordish("1a"));
    EXPECT_TRUE(is_wordish("œ"));
    EXPECT_TRUE(is_wordish("日"));
    EXPECT_TRUE(contains_vowel("Été"));
    EXPECT_TRUE(contains_vowel("y"));
    EXPECT_FALSE(contains_vowel("bcd"));
    // É counts through its bare letter e, but œ has no such bare letter and is not a vowel here.
    EXPECT_FALSE(contains_vowel("œ"));
    EXPECT_FALSE(contains_vowel(""));
}

// ---- Tokenisation ---------------------------------------------------------------------------------------------------

TEST(Tokens, ExtractTokens) {
    // Follows from the word class: digits vanish, a lone hyphen is a token, and œ is a separator
    // that cuts "cœur" into "c" and "ur". The curly apostrophe comes out straight.
    EXPECT_EQ(extract_tokens("L’été, c'est 12 rendez-vous - cœur"),
              (Strings{"L'été", "c'est", "rendez-vous", "-", "c", "ur"}));
    EXPECT_EQ(extract_tokens(""), Strings{});
    EXPECT_EQ(extract_tokens("12 ; 34"), Strings{});
    // Composing comes first, so the decomposed input yields the composed "été".
    EXPECT_EQ(extract_tokens("e\u0301te\u0301\nfin"), (Strings{"été", "fin"}));
}

TEST(Tokens, SplitTrailingToken) {
    // The token is the run of word characters that touches the end of the text, so one trailing
    // space or "!" makes it empty. In "12ab" the digits stay in the first part.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"foo bar", "foo ", "bar"},
        {"foo bar ", "foo bar ", ""},
        {"foo-bar", "", "foo-bar"},
        {"a.b", "a.", "b"},
        {"12ab", "12", "ab"},
        {"", "", ""},
        {"foo!", "foo!", ""},
        // The last word counts wherever it stands; a text ending in a line feed has no trailing token.
        {"un\ndeux", "un\n", "deux"},
        {"un\ndeux trois", "un\ndeux ", "trois"},
        {"foo\n", "foo\n", ""},
        {"a\n\nb", "a\n\n", "b"},
    };
    for (const auto& [text, before, token] : cases) {
        const auto [got_before, got_token] = split_trailing_token(text);
        EXPECT_EQ(got_before, before) << text;
        EXPECT_EQ(got_token, token) << text;
        EXPECT_EQ(got_before + got_token, text) << "nothing of the text is lost";
    }
}

TEST(Tokens, RemoveLastToken) {
    // Unlike the split above, white space after the last token is passed over and removed with it:
    // "a b\n" gives "a ". When no token is found there, as in "foo bar." or "   ", the text comes
    // back whole, blanks included.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"foo bar  ", "foo "}, {"foo bar.", "foo bar."}, {"un\ndeux", "un\n"}, {"", ""},
        {"foo", ""},           {"   ", "   "},           {"a 1", "a 1"},       {"a b\n", "a "},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(remove_last_token(text), expected) << text;
}

// ---- Spans and offsets ----------------------------------------------------------------------------------------------

TEST(Spans, TokenSpanCoveringSelection) {
    // A selection inside one word grows to that word: 3 to 4 in "bonjour" gives 0 to 7. One that
    // crosses a space, or covers no word character, is returned as it is. Bounds are first brought
    // into the text: -4 becomes 0, 99 becomes 7, and an end before its start becomes an empty span
    // at the start.
    const std::vector<std::tuple<std::string, std::int64_t, std::int64_t, SelectionSpan>> cases = {
        {"bonjour le monde", 3, 4, {0, 7, "bonjour"}},
        {"bonjour le monde", 2, 10, {2, 10, "njour le"}},
        {"bonjour le monde", 4, 4, {4, 4, ""}},
        {"x 1a2 y", 3, 4, {3, 4, "a"}},
        {"abc def", 5, 2, {5, 5, ""}},
        {"abc def", -4, 1, {0, 3, "abc"}},
        {"abc def", 5, 99, {4, 7, "def"}},
        {"été là", 1, 2, {0, 3, "été"}},
        {"a, b", 1, 2, {1, 2, ","}},
    };
    for (const auto& [text, start, end, expected] : cases) {
        EXPECT_EQ(token_span_covering_selection(text, start, end), expected) << text << ' ' << start << ' ' << end;
    }
}

TEST(Spans, TightenReplacementSpan) {
    // Blanks at both ends leave the span, so the spaces around "chat" survive the replacement: 0
    // to 6 becomes 1 to 5.
    EXPECT_EQ(tighten_replacement_span(" chat ", 0, 6, "chat"), (OffsetSpan{1, 5}));
    // The span is not narrowed for a replacement without letters, nor, in the next check, when
    // nothing but blanks would remain.
    EXPECT_EQ(tighten_replacement_span(" chat ", 0, 6, "..."), (OffsetSpan{0, 6}));
    EXPECT_EQ(tighten_replacement_span("   ", 0, 3, "chat"), (OffsetSpan{0, 3}));
    // The bounds are clamped to 0 and 3 before tightening, and the result counts é as one
    // character.
    EXPECT_EQ(tighten_replacement_span(" é ", -2, 50, "été"), (OffsetSpan{1, 2}));
}

TEST(Spans, ReplacementGuard) {
    const std::string text = "le chât dort";
    EXPECT_TRUE(replacement_guard_matches_current_span(text, 3, 7, "chât", 3, 7));
    // The expected text is compared after composing, so a decomposed â matches. The second span
    // may be smaller than the first as long as it lies inside it.
    EXPECT_TRUE(replacement_guard_matches_current_span(text, 3, 7, "cha\u0302t", 4, 5));
    EXPECT_FALSE(replacement_guard_matches_current_span(text, 3, 7, "chat", 3, 7));
    // Empty spans are refused, the guarded one here and the current one two lines below, even
    // though empty text would match trivially.
    EXPECT_FALSE(replacement_guard_matches_current_span(text, 3, 3, "", 3, 3));
    EXPECT_FALSE(replacement_guard_matches_current_span(text, 3, 7, "chât", 5, 5));
    // Sticking out by one character is enough to refuse, on the left here and on the right in the
    // next check.
    EXPECT_FALSE(replacement_guard_matches_current_span(text, 3, 7, "chât", 2, 7));
    EXPECT_FALSE(replacement_guard_matches_current_span(text, 3, 7, "chât", 3, 8));
}

TEST(Spans, CanBeginBoundedWord) {
    EXPECT_TRUE(can_begin_bounded_word("ab cd", 3));
    EXPECT_TRUE(can_begin_bounded_word("ab cd", 0));
    // Offset 2 is the space, and offset 5 in the next check is the end of the text: neither has a
    // word character to begin with.
    EXPECT_FALSE(can_begin_bounded_word("ab cd", 2));
    EXPECT_FALSE(can_begin_bounded_word("ab cd", 5));
    EXPECT_FALSE(can_begin_bounded_word("ab cd", -1));
    EXPECT_FALSE(can_begin_bounded_word("", 0));
    // Shows that offsets are code points: the second é is character 2 but byte 3, and byte 2 is
    // the space.
    EXPECT_TRUE(can_begin_bounded_word("é é", 2));
}

TEST(Spans, BoundedCommit) {
    EXPECT_EQ(bounded_committed_segment("Je ", "Je suis ", "suis", " "), "suis ");
    // The committed text does not start with the prefix "Je l ", so the result falls back to the
    // active word and its delimiter.
    EXPECT_EQ(bounded_committed_segment("Je l ", "Je l'aime ", "aime", " "), "aime ");

    struct Case {
        std::string prefix, committed, raw_active, delimiter, kind;
        // Each offset can be absent; the empty braces used in the first rows leave them unset.
        GrammarRewriteOffsets offsets;
        BoundedReplacement expected;
    };
    // The expected offset is where the replacement starts in the old text. By default that is the
    // prefix's length: 3 for "Je ". A merge moves it back over the absorbed word, from 5 to 3 for
    // "Je l ", provided the text before it is unchanged; the row with "Xe" is not. A grammar
    // rewrite starts at its first offset, 4, and replaces "chat " by "chats ". Missing, reversed
    // or mismatched offsets (11 for a prefix of 9) fall back to the default.
    const std::vector<Case> cases = {
        {"Je ", "Je suis ", "suis", " ", "", {}, {3, "suis "}},
        {"Je l ", "Je l'aime ", "aime", " ", "apostrophe_merge", {}, {3, "l'aime "}},
        {"Je l ", "Je l'aime ", "aime", " ", "", {}, {5, "aime "}},
        {"Je, ", "Xe, l'aime ", "aime", " ", "apostrophe_merge", {}, {4, "aime "}},
        {"les chat ", "les chats ", "chat", " ", "grammar_rewrite_2", {4, 8, 9}, {4, "chats "}},
        {"les chat ", "les chats ", "chat", " ", "grammar_rewrite_2", {4, std::nullopt, 9}, {9, "chat "}},
        {"les chat ", "les chats ", "chat", " ", "grammar_rewrite_3", {4, 8, 11}, {9, "chat "}},
        {"les chat ", "les chats ", "chat", " ", "grammar_rewrite_3", {5, 4, 9}, {9, "chat "}},
        {"été chat ", "été chats ", "chat", " ", "grammar_rewrite_2", {4, 8, 9}, {4, "chats "}},
        {"les chat ", "les chats ", "chat", " ", "direct_merge", {4, 8, 9}, {9, "chat "}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bounded_committed_replacement(c.prefix, c.committed, c.raw_active, c.delimiter, c.kind, c.offsets),
                  c.expected)
            << c.prefix << '|' << c.committed << '|' << c.kind;
    }
}

TEST(Spans, RawOffsetForGrammarProjection) {
    // The first pair is the projected span, the second the raw span it stands for: 4 characters
    // against 7 here, 2 against 1 in the narrow one.
    const GrammarProjection wide{10, 14, 10, 17};
    const GrammarProjection narrow{10, 12, 10, 11};
    // Inside the span the position is scaled: 12 is halfway, 3.5 raw characters in, and gives 14.
    // In the narrow projection 11 is 0.5 in and gives 10, so both ties land on the even number.
    // Past the end the offset shifts by the difference: 16 becomes 17 + 2 = 19. Negative results
    // are raised to 0, as in the last row, where 1 would shift by -7.
    const std::vector<std::tuple<GrammarProjection, std::int64_t, std::int64_t>> cases = {
        {wide, 12, 14}, {wide, 8, 8},    {wide, 16, 19}, {wide, 10, 10}, {wide, 14, 17},
        {wide, -5, 0},  {narrow, 11, 10}, {GrammarProjection{10, 14, 3, 5}, 1, 0},
    };
    for (const auto& [projection, offset, expected] : cases) {
        EXPECT_EQ(raw_offset_for_grammar_projection(offset, projection), expected) << offset;
    }
}

TEST(Spans, OffsetAfterBoundedReplacement) {
    // The columns are offset, start, end, new length and result. Past the span, the offset moves
    // by the change in length: 12 - 4 + 2 = 10. An offset at the end moves too (9 to 11), but one
    // at the start stays, even for a pure insertion (5, 5, 5, 3).
    const std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t>> cases = {
        {5, 5, 9, 2, 5}, {12, 5, 9, 2, 10}, {7, 5, 9, 2, 7}, {5, 5, 5, 3, 5}, {3, 5, 9, 2, 3}, {9, 5, 9, 6, 11},
    };
    for (const auto& [offset, start, end, length, expected] : cases) {
        EXPECT_EQ(offset_after_bounded_replacement(offset, start, end, length), expected) << offset;
    }
}

// ---- Measures ---------------------------------------------------------------------------------------------------------

TEST(Measures, DistancesAndSimilarity) {
    struct Case {
        std::string a, b;
        // Plain edit distance, then the one that also counts a swap of neighbours as a single
        // edit.
        std::int64_t levenshtein, alignment;
        double similarity;
    };
    // Similarity is 1 minus the smaller distance over the longer length: for "chat" and "caht"
    // that is 1 - 1/4 = 0.75. The pair "ca" and "abc" tells the alignment distance, 3, from the
    // unrestricted one, which would be 2 by inserting between swapped letters. The measures do not
    // compose their input, hence two edits between é and its decomposed form.
    const std::vector<Case> cases = {
        {"chat", "caht", 2, 1, 0.75}, {"", "", 0, 0, 1.0},      {"abc", "", 3, 3, 0.0},
        {"ca", "ac", 2, 1, 0.5},      {"ca", "abc", 3, 3, 0.0}, {"été", "ete", 2, 2, 1.0 - 2.0 / 3.0},
        {"école", "ecole", 1, 1, 0.8}, {"é", "e\u0301", 2, 2, 0.0},
        {"développement", "dévelopement", 1, 1, 1.0 - 1.0 / 13.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(simple_levenshtein(c.a, c.b), c.levenshtein) << c.a << '/' << c.b;
        EXPECT_EQ(damerau_levenshtein(c.a, c.b), c.alignment) << c.a << '/' << c.b;
        EXPECT_EQ(similarity_ratio(c.a, c.b), c.similarity) << c.a << '/' << c.b;
        const std::u32string a = utf8_decode(c.a);
        const std::u32string b = utf8_decode(c.b);
        EXPECT_EQ(simple_levenshtein(a, b), c.levenshtein);
        EXPECT_EQ(damerau_levenshtein(a, b), c.alignment);
        EXPECT_EQ(similarity_ratio(a, b), c.similarity);
    }
}

TEST(Measures, CharNgrams) {
    // The text is cleaned and stripped of accents, then framed by ^ and $ before it is cut. The
    // frame does not count towards the length required: "ab" gives no trigram although "^ab$"
    // holds two. An n of 0 gives nothing.
    const std::vector<std::tuple<std::string, std::int64_t, Strings>> cases = {
        {"Été", 2, {"^e", "et", "te", "e$"}},
        {"ab", 3, {}},
        {"abc", 3, {"^ab", "abc", "bc$"}},
        {"a", 1, {"^", "a", "$"}},
        {"", 1, {}},
        {"", 0, {}},
        {"abc", 0, {}},
        {"cœur", 3, {"^cœ", "cœu", "œur", "ur$"}},
        {" \"Ça\" ", 2, {"^c", "ca", "a$"}},
    };
    for (const auto& [text, n, expected] : cases) EXPECT_EQ(char_ngrams(text, n), expected) << text << ' ' << n;
}

TEST(Measures, CollapseRepeatedChars) {
    // The limit applies to each run, and case separates runs: "Aaa" is one A and two a. A limit of
    // zero or less removes everything.
    const std::vector<std::tuple<std::string, std::int64_t, std::string>> cases = {
        {"cooool", 2, "cool"}, {"aaa", 1, "a"}, {"abc", 0, ""},       {"Aaa", 2, "Aaa"},
        {"", 2, ""},           {"ééééé", 3, "ééé"}, {"!!!??", 1, "!?"}, {"aaa", -1, ""},
    };
    for (const auto& [text, max_repeat, expected] : cases) {
        EXPECT_EQ(collapse_repeated_chars(text, max_repeat), expected) << text;
    }
    // Without a limit, runs are cut to two.
    EXPECT_EQ(collapse_repeated_chars("sooooo"), "soo");
}

// The shared start of two texts, on either side of the blocks compared at once: a difference in the first block, in
// its last byte, just past it or several blocks on, one text the start of the other, a character split after its
// shared first byte (é, è).
TEST(Measures, CommonPrefixBytes) {
    const std::string run(200, 'a');
    const auto differing_at = [&](std::size_t at) {
        std::string other = run;
        other[at] = 'b';
        return other;
    };
    // The last row counts bytes, not characters: é is C3 A9 and è is C3 A8, so the shared C3
    // brings 200 to 201. A caller that needs whole characters has to step back from such a result.
    const std::vector<std::tuple<std::string, std::string, std::size_t>> cases = {
        {"", "", 0},
        {"", "abc", 0},
        {"abc", "abd", 2},
        {run, differing_at(0), 0},
        {run, differing_at(63), 63},
        {run, differing_at(64), 64},
        {run, differing_at(65), 65},
        {run, differing_at(130), 130},
        {run, run, 200},
        {run, run.substr(0, 129), 129},
        {run + "é", run + "è", 201},
    };
    for (const auto& [left, right, expected] : cases) {
        EXPECT_EQ(common_prefix_bytes(left, right), expected) << left.size() << " " << right.size();
        // The arguments are exchanged to check that neither side is favoured when one text is
        // shorter.
        EXPECT_EQ(common_prefix_bytes(right, left), expected);
    }
}

TEST(Measures, Clamp) {
    EXPECT_EQ(clamp(5.0, 0.0, 1.0), 1.0);
    EXPECT_EQ(clamp(-5.0, 0.0, 1.0), 0.0);
    EXPECT_EQ(clamp(0.5, 0.0, 1.0), 0.5);
    EXPECT_EQ(clamp(0.5, 0.9, 0.1), 0.9);  // low wins when it exceeds high
}

// ---- Differential tests -------------------------------------------------------------------------------------------

// Full-matrix distances, straight from the definitions. Reference for the tests only.
std::int64_t naive_distance(const std::u32string& a, const std::u32string& b, bool swaps) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    // d[i][j] is the distance between the first i characters of a and the first j of b. The extra
    // row and column stand for the empty start.
    std::vector<std::vector<std::int64_t>> d(n + 1, std::vector<std::int64_t>(m + 1, 0));
    // Reaching an empty text from i characters takes i deletions, and the row below mirrors it
    // with j insertions.
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = static_cast<std::int64_t>(i);
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = static_cast<std::int64_t>(j);
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const std::int64_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // The bounds on i and j keep the indexes two back inside the texts. For "ca" and "ac"
            // this step takes d[0][0] + 1 = 1, where the three plain edits give 2. Starting from
            // two cells back means a swapped pair is not edited again.
            if (swaps && i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[n][m];
}

std::string random_text(std::mt19937& rng, const std::vector<std::string>& alphabet, std::size_t max_length) {
    std::uniform_int_distribution<std::size_t> length(0, max_length);
    // The alphabet must not be empty, or the upper bound would wrap around to a huge index.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string out;
    // The length counts pieces of the alphabet, not bytes. Neighbouring pieces may join: a lone C3
    // followed by a lone 80 makes a valid À.
    for (std::size_t k = length(rng); k > 0; --k) out += alphabet[pick(rng)];
    return out;
}

// The trailing run of word characters found by decoding the whole text from its start. Reference for the tests only.
std::size_t naive_trailing_token_offset(std::string_view text) {
    // The size of the text doubles as the mark for no open run, so a text that does not end in a
    // word character returns its own size.
    std::size_t run_start = text.size();
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Step step = utf8_next(text, i);
        // A broken sequence ends a run just as a separator does.
        const bool word = step.valid && is_word_codepoint(step.cp);
        if (!word) {
            run_start = text.size();
        } else if (run_start == text.size()) {
            // Set at the first character of a run and left alone while it goes on. In "a b" it is
            // 0, then reset to 3 by the space, then 2.
            run_start = i;
        }
        i += step.length;
    }
    return run_start;
}

TEST(Differential, TrailingTokenReadFromTheEndMatchesAWholeScan) {
    std::mt19937 rng(20240611);
    // Word characters of one to three bytes, separators, and broken sequences (a lone lead byte, a cut
    // apostrophe, a stray continuation byte) next to the separators the scan restarts after.
    const std::vector<std::string> alphabet = {"a", "Z", "-", "'", " ", "\n", ",", "1", "\xC3\xA9", "\xE2\x80\x99",
                                               "e\xCC\x81", "\xC5\x93", "\xC3", "\xE2\x80", "\x80", "\xF0\x9F\x98\x80"};
    for (int round = 0; round < 20000; ++round) {
        const std::string text = random_text(rng, alphabet, 12);
        // Prints the text with its unprintable bytes escaped, so a failing case with broken UTF-8
        // can still be read.
        SCOPED_TRACE(::testing::PrintToString(text));
        ASSERT_EQ(trailing_token_offset(text), naive_trailing_token_offset(text));
    }
}

TEST(Differential, DistancesMatchFullMatrix) {
    std::mt19937 rng(20240517);
    // With few letters, random pairs often share or swap characters; independent texts over the
    // wide alphabet seldom do.
    const std::vector<std::string> small = {"a", "b", "é", "e", "è"};
    const std::vector<std::string> wide = {"a", "b", "c", "é", "e", "ç", "œ", "'", "-", "\u0301", "x"};
    for (int round = 0; round < 6000; ++round) {
        const auto& alphabet = (round % 2 == 0) ? small : wide;
        // Long texts now and then, so the rows leave the stack buffer.
        const std::size_t max_length = (round % 97 == 0) ? 90 : 9;
        const std::string a = random_text(rng, alphabet, max_length);
        // Every fifth pair shares its whole start and differs by at most two added pieces, a shape
        // that random texts would rarely take.
        const std::string b = (round % 5 == 0) ? a + random_text(rng, alphabet, 2) : random_text(rng, alphabet, max_length);
        const std::u32string ua = utf8_decode(a);
        const std::u32string ub = utf8_decode(b);
        const std::int64_t lev = naive_distance(ua, ub, false);
        const std::int64_t osa = naive_distance(ua, ub, true);
        ASSERT_EQ(simple_levenshtein(a, b), lev) << a << '/' << b;
        ASSERT_EQ(simple_levenshtein(ua, ub), lev) << a << '/' << b;
        ASSERT_EQ(damerau_levenshtein(a, b), osa) << a << '/' << b;
        ASSERT_EQ(damerau_levenshtein(ua, ub), osa) << a << '/' << b;
        // The floor of 1 avoids dividing by zero: two empty texts give 1 - 0/1 = 1.
        const double longest = static_cast<double>(std::max<std::size_t>({ua.size(), ub.size(), 1}));
        // The comparison below is exact, so this must keep the same arithmetic as the measured
        // function; a rearranged formula could differ in the last bit.
        const double expected = std::max(std::max(0.0, 1.0 - static_cast<double>(lev) / longest),
                                         std::max(0.0, 1.0 - static_cast<double>(osa) / longest));
        ASSERT_EQ(similarity_ratio(a, b), expected) << a << '/' << b;
        ASSERT_EQ(similarity_ratio(ua, ub), expected) << a << '/' << b;
    }
}

// The fast paths (ASCII, Latin) must give the ICU path's bytes exactly.
void expect_fast_path_matches_icu(const std::string& text) {
    // A failing assertion leaves this helper but not the loops that call it, so one run can report
    // several texts.
    ASSERT_EQ(normalize_user_text(text), text_detail::normalize_user_text_icu(text)) << text;
    ASSERT_EQ(strip_accents(text), text_detail::strip_accents_icu(text)) << text;
    ASSERT_EQ(safe_token_clean(text), text_detail::safe_token_clean_icu(text)) << text;
    ASSERT_EQ(normalized_token(text), text_detail::normalized_token_icu(text)) << text;
    ASSERT_EQ(surface_form_key(text), text_detail::surface_form_key_icu(text)) << text;
    // Ties the combined function to its two separate steps: straighten the apostrophes, then
    // compose.
    ASSERT_EQ(to_nfc(normalize_apostrophes(text)), text_detail::normalize_user_text_icu(text)) << text;
    ASSERT_EQ(to_lower(text), text_detail::to_lower_icu(text)) << text;
    // The expected surface is put together from two ICU steps, cleaning first and lowering second.
    const std::string surface = text_detail::to_lower_icu(text_detail::safe_token_clean_icu(text));
    ASSERT_EQ(token_surface(text), surface) << text;
    std::string both_surface;
    std::string both_key;
    // Computing both results in one call must give the same bytes as computing each alone.
    token_surface_and_key(text, both_surface, both_key);
    ASSERT_EQ(both_surface, surface) << text;
    ASSERT_EQ(both_key, text_detail::normalized_token_icu(text)) << text;
}

TEST(Differential, FastPathsMatchIcuOnEveryLatinCodePoint) {
    // Starts at 0, so a NUL byte inside a string is covered, and ends with the combining marks,
    // whose block stops at U+036F.
    for (char32_t cp = 0; cp < 0x370; ++cp) {
        std::string one;
        utf8_append(one, cp);
        expect_fast_path_matches_icu(one);
        // Here a combining mark has a letter to attach to, and the capital before it must still be
        // lowered.
        expect_fast_path_matches_icu("A" + one + "b");
        // Blanks and quotes on both sides bring the cleaning step into play around each code
        // point.
        expect_fast_path_matches_icu(" \"" + one + "\" ");
    }
}

TEST(Differential, FastPathsMatchIcuOnLettersWithMarks) {
    for (char32_t base = 0x20; base < 0x370; ++base) {
        // Pairs each base with each mark, 848 by 112 or 94,976 texts, which covers both those that
        // compose into one letter and those that stay two code points.
        for (char32_t mark = 0x300; mark < 0x370; ++mark) {
            std::string text;
            utf8_append(text, base);
            utf8_append(text, mark);
            expect_fast_path_matches_icu(text);
        }
    }
}

TEST(Differential, FastPathsMatchIcuOnRandomTexts) {
    std::mt19937 rng(7);
    // Mixes ASCII, Latin letters, marks and broken bytes with characters beyond Latin, so one text
    // can pass from what a fast path handles to what it may have to hand over.
    std::vector<std::string> alphabet = {
        "a", "E", "é", "É", "ß", "œ", "Œ", "'", "’", "\"", " ", "\t", "\u00A0", "\u2000", "\u3000", "-", "\u0301",
        "\u0327", "\u0308", "\u0323", "İ", "ı", "ǅ", "Ⱥ", "ſ", "µ", "ÿ", "Ÿ", "Σ", "ς", "\u0345", "ﬁ", "1", "\xC3",
        "\xE2\x80", "\u212B", "x",
    };
    // Adds a sample of 62 characters, every seventh one from U+00A0 up to U+024F.
    for (char32_t cp = 0xA0; cp < 0x250; cp += 7) {
        std::string one;
        utf8_append(one, cp);
        alphabet.push_back(one);
    }
    for (int round = 0; round < 20000; ++round) expect_fast_path_matches_icu(random_text(rng, alphabet, 8));
}

TEST(Differential, EmptyTextGivesEmptyKeys) {
    EXPECT_EQ(normalized_token(""), "");
    EXPECT_EQ(compact_token_key(""), "");
    EXPECT_EQ(surface_form_key(""), "");
    EXPECT_EQ(safe_token_clean(""), "");
    EXPECT_EQ(strip_accents(""), "");
    EXPECT_EQ(normalize_user_text(""), "");
    EXPECT_EQ(extract_tokens(""), Strings{});
    EXPECT_EQ(remove_last_token(""), "");
    EXPECT_FALSE(can_begin_bounded_word("", 0));
}

}  // namespace
}  // namespace morlisse
