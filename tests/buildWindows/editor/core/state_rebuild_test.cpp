/*
 * Checks how the engine's state is rebuilt from text already in the editor. cursor_mode_context
 * picks the word at the cursor and tells whether the cursor is near the live end. One fill
 * function splits the whole buffer, the other splits around a given word, and both send the active
 * word through an analysis callback. The last test covers the text as typed, which is carried
 * alongside a grammar rewrite so that the second fill function can map offsets between the two.
 */
#include "buildWindows/editor/core/state_rebuild.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "morlisse/base/utf8.hpp"

namespace ostrane {
namespace {

using morlisse::utf8_decode;

TEST(StateRebuildTest, ModeFromTheCursor) {
    struct Case {
        const char* what;
        const char* text;
        std::int64_t cursor;
        std::optional<OffsetRange> selection;
        bool near_live_end;
        OffsetRange span;
        // Defaults to none, so a row names it only when a freshly typed word must be told apart
        // from the letters that follow it.
        std::optional<OffsetRange> typed_word = std::nullopt;
    };
    // The distance to the end is taken after trailing blanks are cut, and 4 is the largest that
    // still counts: "le chat, oui" has 12 characters and the cursor is at 8, while one more letter
    // makes it 5. Being close is not enough inside a word or at its start, as cursors 5 and 3 in
    // "le chat" show.
    const std::vector<Case> cases = {
        {"right after the last word", "le chat", 7, {}, true, {3, 7}},
        {"in the last word", "le chat", 5, {}, false, {3, 7}},
        {"at the start of the last word", "le chat", 3, {}, false, {3, 7}},
        {"between words, 4 before the end", "le chat, oui", 8, {}, true, {8, 8}},
        {"between words, 5 before the end", "le chat, ouis", 8, {}, false, {8, 8}},
        {"trailing blanks do not count", "le chat, oui \n\n  ", 8, {}, true, {8, 8}},
        {"after trailing blanks", "le chat  \n", 10, {}, true, {10, 10}},
        {"right after a word far from the end", "un deux trois quatre", 2, {}, false, {0, 2}},
        {"a selection", "un deux trois quatre", 3, OffsetRange{3, 7}, false, {3, 7}},
        {"an empty buffer", "", 0, {}, true, {0, 0}},
        // A word typed in front of the text is the cursor's word while it runs on into the next one, and the cursor
        // on it is never at the live end, however close to it.
        {"typed against the next word, read as one word", "cestle chat dort", 4, {}, false, {0, 6}},
        {"typed against the next word", "cestle chat dort", 4, {}, false, {0, 4}, OffsetRange{0, 4}},
        {"typed against the last word", "le chat cdort ", 9, {}, false, {8, 9}, OffsetRange{8, 9}},
        {"typed before a blank near the end", "le chat ab ok", 10, {}, false, {8, 10}, OffsetRange{8, 10}},
        {"the same without the typed word", "le chat ab ok", 10, {}, true, {8, 10}},
        {"a selection wins over it", "cestle chat dort", 11, OffsetRange{7, 11}, false, {7, 11}, OffsetRange{0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The text is decoded first because the cursor and the spans count characters, not bytes.
        const CursorModeContext where =
            cursor_mode_context(utf8_decode(c.text), c.cursor, c.selection, c.typed_word);
        EXPECT_EQ(where.span, c.span);
        EXPECT_EQ(where.near_live_end, c.near_live_end);
    }
}

// An analysis that corrects "dor" to "dort" and keeps every other word.
std::optional<morlisse::Decision> analyze(std::string_view token) {
    morlisse::Decision decision;
    decision.typed = std::string(token);
    decision.action = token == "dor" ? morlisse::DecisionAction::apply : morlisse::DecisionAction::keep;
    decision.display = token == "dor" ? "dort" : std::string(token);
    return decision;
}

TEST(StateRebuildTest, FromTheBuffer) {
    struct Case {
        const char* text;
        const char* committed;
        const char* active;
        const char* display;
    };
    // The active word is the one that touches the end of the buffer. A blank or a full stop after
    // it closes it, so everything is committed, while an apostrophe stays inside the word. A
    // closed "dor" is committed as it stands: the rebuild does not correct finished words.
    const std::vector<Case> cases = {
        {"Le chat dor", "Le chat ", "dor", "dort"},
        {"Le chat mange", "Le chat ", "mange", "mange"},
        {"Le chat dor ", "Le chat dor ", "", ""},
        {"Le chat dor.", "Le chat dor.", "", ""},
        {"l'\u00e9t\u00e9", "", "l'\u00e9t\u00e9", "l'\u00e9t\u00e9"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        morlisse::EngineState state;
        state.session_id = "gtk-main";
        fill_state_from_buffer(state, c.text, analyze);
        EXPECT_EQ(state.committed_text, c.committed);
        // The buffer is the sole source here, so the raw text and the shown text cannot differ.
        EXPECT_EQ(state.raw_committed_text, c.committed);
        EXPECT_EQ(state.raw_active, c.active);
        EXPECT_EQ(state.raw_preview_active, c.active);
        EXPECT_EQ(state.display_active, c.display);
        // A decision is recorded only when there is an active word to analyse.
        EXPECT_EQ(state.last_decision.has_value(), std::string_view(c.active) != "");
    }
    // Without an engine there is no analysis: the word stays as it is.
    morlisse::EngineState state;
    fill_state_from_buffer(state, "Le chat dor", nullptr);
    EXPECT_EQ(state.display_active, "dor");
    EXPECT_FALSE(state.last_decision);
}

TEST(StateRebuildTest, FromTheCursorContext) {
    const std::u32string text = utf8_decode("Le chat dor bien");
    morlisse::EngineState state;
    // The first text is the one shown, the second the one typed, equal here since there is no
    // rewrite. What is committed stops at offset 8, where the word starts, and " bien" after the
    // word goes nowhere in the state.
    fill_state_from_cursor_context(state, text, text, std::nullopt, {8, 11, "dor"}, analyze);
    EXPECT_EQ(state.committed_text, "Le chat ");
    EXPECT_EQ(state.raw_committed_text, "Le chat ");
    EXPECT_EQ(state.raw_active, "dor");
    EXPECT_EQ(state.display_active, "dort");

    // No word at the cursor: everything committed.
    morlisse::EngineState empty;
    fill_state_from_cursor_context(empty, utf8_decode("Le chat "), utf8_decode("Le chat "), std::nullopt,
                                   {8, 8, ""}, analyze);
    EXPECT_EQ(empty.committed_text, "Le chat ");
    EXPECT_EQ(empty.raw_active, "");

    // After a grammar rewrite "les chat" -> "les chats", the raw text as typed is read through the rewrite's span.
    const std::u32string corrected = utf8_decode("les chats mange");
    const std::u32string raw = utf8_decode("les chat mange");
    // Characters 0 to 9 of the shown text stand for 0 to 8 of the typed one. "mange" starts at 10
    // when shown, one past the rewrite, so it starts at 8 + 1 = 9 when typed, and the raw
    // committed text is the first 9 characters, "les chat ".
    const morlisse::GrammarProjection projection{0, 9, 0, 8};
    morlisse::EngineState mapped;
    fill_state_from_cursor_context(mapped, corrected, raw, projection, {10, 15, "mange"}, analyze);
    EXPECT_EQ(mapped.committed_text, "les chats ");
    EXPECT_EQ(mapped.raw_committed_text, "les chat ");
    EXPECT_EQ(mapped.raw_active, "mange");
}

TEST(StateRebuildTest, GrammarRawTextIsKeptWhileTheBufferShowsTheRewrite) {
    morlisse::EventResult result;
    result.rewrite_provenance = "grammar_rewrite";
    result.rendered_text = "les chats ";
    result.raw_committed_text = "les chat ";
    result.grammar_rewrite_start = 0;
    result.grammar_rewrite_end_after = 9;
    result.grammar_raw_start = 0;
    result.grammar_raw_end = 8;
    // The raw text is kept only while the buffer equals the rendered text exactly. One more
    // letter, as in "les chats x", makes the stored spans unreliable and the answer is empty.
    const auto kept = preserved_grammar_raw_text(result, "les chats ");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->raw_text, "les chat ");
    ASSERT_TRUE(kept->projection);
    EXPECT_EQ(kept->projection->corrected_end_after, 9);
    EXPECT_FALSE(preserved_grammar_raw_text(result, "les chats x"));
    // With one bound missing there is no projection to map offsets with, but the raw text itself
    // is still expected.
    result.grammar_raw_end.reset();
    EXPECT_FALSE(preserved_grammar_raw_text(result, "les chats ")->projection);
    // Matching text is not enough: the result must also say that it came from a grammar rewrite.
    result.rewrite_provenance = "";
    EXPECT_FALSE(preserved_grammar_raw_text(result, "les chats "));
    EXPECT_FALSE(preserved_grammar_raw_text(std::nullopt, ""));
}

}  // namespace
}  // namespace ostrane
