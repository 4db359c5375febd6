/*
 * Pins the arithmetic that finds words, tokens and edit ranges in the editor's text. The text is
 * decoded first, so offsets count code points and not bytes, and ranges include their start but
 * not their end. A span with nothing in it is still placed at a definite offset, which the cases
 * check as strictly as the text it holds.
 */
#include "buildWindows/editor/core/buffer_spans.hpp"

#include <gtest/gtest.h>

#include "morlisse/base/utf8.hpp"

namespace ostrane {
namespace {

using morlisse::utf8_decode;

TEST(BufferSpansTest, LogicalEndSkipsTrailingWhiteSpace) {
    EXPECT_EQ(logical_text_end(utf8_decode("mot  \n\t\n")), 3);
    // The no-break space and the paragraph separator count as white space. The result is 3
    // although "été" takes five bytes.
    EXPECT_EQ(logical_text_end(utf8_decode("été\u00a0\u2029")), 3);
    EXPECT_EQ(logical_text_end(utf8_decode("   ")), 0);
    EXPECT_EQ(logical_text_end(utf8_decode("")), 0);
}

TEST(BufferSpansTest, LastWordSpan) {
    struct Case {
        const char* text;
        SelectionSpan expected;
    };
    // Blanks and punctuation after the last word are skipped, so "monde" is found before " !  ".
    // With no word at all the span is empty and sits at the end of the text (6), not at 0.
    // Apostrophes, straight or typographic, and hyphens inside a word do not split it.
    const std::vector<Case> cases = {
        {"", {0, 0, ""}},
        {"Bonjour le monde !  ", {11, 16, "monde"}},
        {" ,;!  ", {6, 6, ""}},
        {"aujourd'hui", {0, 11, "aujourd'hui"}},
        {"l’été.", {0, 5, "l’été"}},
        {"un peut-être", {3, 12, "peut-être"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(last_word_span(utf8_decode(c.text)), c.expected);
    }
}

TEST(BufferSpansTest, TokenSpanAtOffset) {
    const std::u32string text = utf8_decode("un  élève, là");
    struct Case {
        std::int64_t offset;
        SelectionSpan expected;
    };
    // The text has 13 code points: "un" at 0-2, two blanks, "élève" at 4-9, a comma at 9, a blank
    // at 10 and "là" at 11-13. An offset touching the end of a word still belongs to that word. At
    // 10 the character before is the comma, so no word is touched and the span is empty there.
    const std::vector<Case> cases = {
        {0, {0, 2, "un"}},
        {1, {0, 2, "un"}},
        {2, {0, 2, "un"}},       // just after a word, on a blank: that word
        {3, {3, 3, ""}},         // between two blanks
        {4, {4, 9, "élève"}},
        {9, {4, 9, "élève"}},    // on the comma, after the word
        {10, {10, 10, ""}},
        {13, {11, 13, "là"}},    // the end
        {99, {11, 13, "là"}},    // clamped
        {-3, {0, 2, "un"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(token_span_at_offset(text, c.offset), c.expected);
    }
    // In an empty text any offset is clamped to 0.
    EXPECT_EQ(token_span_at_offset(U"", 5), (SelectionSpan{0, 0, ""}));
}

TEST(BufferSpansTest, TokenSpanAroundCursor) {
    const std::u32string text = utf8_decode("le chat, noir");
    EXPECT_EQ(token_span_around_cursor(text, 5, std::nullopt), (SelectionSpan{3, 7, "chat"}));
    EXPECT_EQ(token_span_around_cursor(text, 7, std::nullopt), (SelectionSpan{3, 7, "chat"}));
    // Offset 8 lies between the comma and the blank, so it touches no word.
    EXPECT_EQ(token_span_around_cursor(text, 8, std::nullopt), (SelectionSpan{8, 8, ""}));
    // A selection is the span, whatever it holds.
    EXPECT_EQ(token_span_around_cursor(text, 0, OffsetRange{6, 10}), (SelectionSpan{6, 10, "t, n"}));
}

TEST(BufferSpansTest, CursorInsideQuotes) {
    const std::u32string text = utf8_decode("il dit \"bonjour\" puis \"au");
    // The cursor is inside when an odd number of quotes precedes it: none before 7, one before 8,
    // two before 16. The third quote is never closed, so the end of the text counts as inside.
    EXPECT_FALSE(cursor_inside_quotes(text, 7));
    EXPECT_TRUE(cursor_inside_quotes(text, 8));
    EXPECT_FALSE(cursor_inside_quotes(text, 16));
    EXPECT_TRUE(cursor_inside_quotes(text, static_cast<std::int64_t>(text.size())));
}

TEST(BufferSpansTest, ShortSpanReplacementCapture) {
    struct Case {
        const char* name;
        const char* text;
        std::int64_t start;
        std::int64_t cursor;
        std::string expected;
    };
    // An empty result means there is nothing to capture. Both a fourth token and an overlong key
    // cause it: the 29 characters of the long case are refused although it has three tokens. A
    // cursor past the end is pulled back, so 4 to 99 in "oui non" reads "non", but a start outside
    // the text is refused rather than clamped.
    const std::vector<Case> cases = {
        {"two words", "il a ete la", 5, 11, "ete la"},
        {"blanks and quotes stripped", "x \" en fait \" y", 2, 13, "en fait"},
        {"four tokens", "un deux trois quatre", 0, 20, ""},
        {"three tokens, long key", "anticonstitutionnel trop long", 0, 29, ""},
        {"cursor clamped to the end", "oui non", 4, 99, "non"},
        {"cursor before start counts as start", "oui non", 4, 1, ""},
        {"start outside the text", "oui", 4, 4, ""},
        {"negative start", "oui", -1, 2, ""},
        {"empty text", "", 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(capture_short_span_replacement(utf8_decode(c.text), c.start, c.cursor), c.expected);
    }
}

TEST(BufferSpansTest, SuggestionMenuForASelection) {
    const std::u32string text = utf8_decode("il a ete la hier soir");
    int asked = 0;
    // Counts its calls, so the test can tell which selections are decided without asking the
    // engine.
    const auto short_span = [&asked](std::string_view selected) {
        ++asked;
        return selected == "ete la";
    };
    // Having no selection allows the menu, but an empty selection at an offset does not.
    EXPECT_TRUE(selection_allows_suggestion_menu(text, std::nullopt, short_span));
    EXPECT_FALSE(selection_allows_suggestion_menu(text, OffsetRange{4, 4}, short_span));
    EXPECT_TRUE(selection_allows_suggestion_menu(text, OffsetRange{5, 8}, short_span));  // one token
    // The three selections so far are settled by their shape alone, without a lookup.
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(selection_allows_suggestion_menu(text, OffsetRange{5, 11}, short_span));
    // Offsets 0 to 21 cover the whole text; with several tokens the lookup decides, and it
    // refuses.
    EXPECT_FALSE(selection_allows_suggestion_menu(text, OffsetRange{0, 21}, short_span));
    EXPECT_EQ(asked, 2);
    // No engine loaded: only one-token selections.
    EXPECT_FALSE(selection_allows_suggestion_menu(text, OffsetRange{5, 11}, {}));
}

TEST(BufferSpansTest, SuggestionSpanForEdit) {
    const std::u32string text = utf8_decode("un  mot ; fin");
    struct Case {
        const char* name;
        std::int64_t cursor;
        std::optional<OffsetRange> selection;
        std::optional<SelectionSpan> recomposition;
        SelectionSpan expected;
    };
    // The order of choice is recomposition, then selection, then the word at the cursor, then a
    // neighbouring word. At 3 a blank follows, so the search goes forward to "mot" at 4. At 8 a
    // semicolon follows, so it goes back to the same word instead of on to "fin".
    const std::vector<Case> cases = {
        {"recomposition first", 5, std::nullopt, SelectionSpan{0, 2, "un"}, {0, 2, "un"}},
        {"word at the cursor", 5, std::nullopt, std::nullopt, {4, 7, "mot"}},
        {"selection", 0, OffsetRange{1, 5}, std::nullopt, {1, 5, "n  m"}},
        {"next word after blanks", 3, std::nullopt, std::nullopt, {4, 7, "mot"}},
        {"next character is punctuation: word before", 8, std::nullopt, std::nullopt, {4, 7, "mot"}},
        {"end of text after a word", 13, std::nullopt, std::nullopt, {10, 13, "fin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(suggestion_span_for_edit(text, c.cursor, c.selection, c.recomposition), c.expected);
    }
    // With no word on either side the span is empty and stays at the cursor.
    EXPECT_EQ(suggestion_span_for_edit(utf8_decode(" ; "), 1, std::nullopt, std::nullopt), (SelectionSpan{1, 1, ""}));
}

TEST(BufferSpansTest, PreviousWordDeletion) {
    // The word goes together with the blanks between it and the cursor: "le" at 8-10 and two
    // blanks give 8 to 12.
    EXPECT_EQ(previous_word_deletion(utf8_decode("Bonjour le  "), 12), (OffsetRange{8, 12}));
    EXPECT_EQ(previous_word_deletion(utf8_decode("Bonjour, toi"), 12), (OffsetRange{9, 12}));
    // Punctuation with letters on both sides does not stop the deletion, so "a.b-c" goes as a
    // whole.
    EXPECT_EQ(previous_word_deletion(utf8_decode("a.b-c"), 5), (OffsetRange{0, 5}));
    EXPECT_EQ(previous_word_deletion(utf8_decode("abc"), 0), (OffsetRange{0, 0}));
    EXPECT_EQ(previous_word_deletion(utf8_decode("   "), 3), (OffsetRange{0, 3}));
}

TEST(BufferSpansTest, NormalisationWindow) {
    struct Case {
        const char* name;
        std::u32string text;
        std::int64_t start;
        std::int64_t end;
        std::int64_t window_start;
        std::int64_t window_end;
        std::string normalized;
        bool changed;
        std::int64_t new_right;
    };
    // The window takes one code point on each side of the edit, then widens while it would cut a
    // letter from its combining marks. For "stacked marks" the edit at 3 reaches back to a mark at
    // 2 and from there to the letter at 0. new_right is where the edit's right end lands once the
    // window is rewritten: "cafe" plus an acute shrinks from 5 to 4, since the e and its mark
    // become one code point.
    const std::vector<Case> cases = {
        // An acute typed after an e: the window reaches the e and the pair composes.
        {"mark after letter", U"cafe\u0301", 4, 5, 3, 5, "é", true, 4},
        // A letter typed before a mark: the window reaches over the mark after it.
        {"letter before mark", U"e\u0301x", 0, 1, 0, 2, "é", true, 1},
        {"letter before two marks", U"xa\u0323\u0302", 1, 2, 0, 4, "x\u1ead", true, 2},
        {"typographic apostrophe", U"l\u2019a", 1, 2, 0, 3, "l'a", true, 2},
        {"already canonical", U"abc", 1, 2, 0, 3, "abc", false, 2},
        {"clamped", U"ab", -4, 40, 0, 2, "ab", false, 2},
        // Marks before the window's start are taken in, back to their letter.
        {"stacked marks", U"a\u0323\u0302b", 3, 4, 0, 4, "\u1ead" "b", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Window bounds and new_right are in code points, while the normalized window is UTF-8
        // text.
        const NormalizationPlan plan = plan_buffer_normalization(c.text, c.start, c.end);
        EXPECT_EQ(plan.window_start, c.window_start);
        EXPECT_EQ(plan.window_end, c.window_end);
        EXPECT_EQ(plan.normalized_window, c.normalized);
        EXPECT_EQ(plan.changed, c.changed);
        EXPECT_EQ(plan.new_right, c.new_right);
    }
}

}  // namespace
}  // namespace ostrane
