/*
 * Checks the whole life of a word typed or joined in the middle of existing text, kept as a
 * RecompositionEpisode. An episode starts from the text and cursor of the moment, through
 * begin_inserted_word or begin_deleted_space, and is then re-located against each later text,
 * which either updates it or drops it. An undo may bring it back, and at the end the engine's
 * state and result are turned into the text to show and to write between the two fragments.
 * Offsets count decoded characters, not bytes. Nearly all tests are tables of cases, and the time
 * is passed in, so nothing depends on a clock.
 */
#include "buildWindows/editor/core/recomposition.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

#include "morlisse/base/utf8.hpp"

namespace ostrane {
namespace {

using morlisse::RecompositionEpisode;
using morlisse::utf8_decode;

constexpr std::int64_t NOW = 7'000'000;

// Ties the members so that one EXPECT_EQ compares two whole episodes. The tuple holds references,
// so the episode must outlive the comparison; a field left out here would go unchecked.
auto fields(const RecompositionEpisode& e) {
    return std::tie(e.join_offset, e.left_bound, e.start_offset, e.end_offset, e.left_fragment, e.right_fragment,
                    e.source, e.started_ts_ms, e.updated_ts_ms);
}

TEST(RecompositionTest, AnInsertedWordBeginsOnlyBeforeExistingTextAndNotAgainstAWord) {
    struct Case {
        const char* what;
        const char* text;
        std::int64_t cursor;
        bool begins;
        bool prefix_edit;
    };
    // In the first case offset 8 lies between the two line breaks: the text goes on after the
    // cursor, so the word begins, but a line break follows directly, so it is no prefix edit. At 3
    // in "le chat dort" the next character is the "c" of "chat", which makes it one.
    const std::vector<Case> cases = {
        {"on an empty line above the text", "le chat\n\ndort", 8, true, false},
        {"after a blank, before a word", "le chat dort", 3, true, true},
        {"at the very start", "chat", 0, true, true},
        {"at the end of the text", "le chat ", 8, false, false},
        {"right after a letter", "le chat dort", 5, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto episode = begin_inserted_word(utf8_decode(c.text), c.cursor, NOW);
        ASSERT_EQ(episode.has_value(), c.begins);
        // A refused case has no episode to read, so its prefix_edit value is never looked at.
        if (!episode) continue;
        EXPECT_EQ(episode->source, "inserted_word");
        EXPECT_EQ(episode->start_offset, c.cursor);
        EXPECT_EQ(episode->end_offset, c.cursor);
        // The fragments hold all the text on each side of the cursor, line breaks included, and
        // the word between them is still empty.
        EXPECT_EQ(episode->left_fragment + episode->right_fragment, c.text);
        EXPECT_EQ(is_prefix_edit(*episode), c.prefix_edit);
    }
}

TEST(RecompositionTest, ADeletedSpaceJoinsTheTwoWordsAroundIt) {
    // The text is the one before the deletion. BackSpace at 8 and Delete at 7 both take out the
    // space at offset 7, so they must give the same episode: "pour" starts at 3, the halves meet
    // at 7, and the joined word ends at 3 + 4 + 4 = 11.
    const auto backspace = begin_deleted_space(utf8_decode("et pour quoi faire"), 8, true, NOW);
    ASSERT_TRUE(backspace);
    const RecompositionEpisode expected{7, 3, 3, 11, "pour", "quoi", "deleted_space", NOW, NOW};
    EXPECT_EQ(fields(*backspace), fields(expected));
    const auto del = begin_deleted_space(utf8_decode("et pour quoi faire"), 7, false, NOW);
    ASSERT_TRUE(del);
    EXPECT_EQ(fields(*del), fields(expected));
    struct Case {
        const char* what;
        const char* text;
        std::int64_t cursor;
        bool backward;
    };
    // A join needs exactly one plain space with a word directly on both sides. With "pour, quoi"
    // at 6, the space at 5 goes but its left neighbour is the comma; with two spaces, the right
    // neighbour is another blank.
    const std::vector<Case> refused = {
        {"a space at the start", " pour", 1, true},
        {"a space at the end", "pour ", 5, true},
        {"next to punctuation", "pour, quoi", 6, true},
        {"two spaces", "pour  quoi", 5, true},
        {"not a plain space", "pour\u00a0quoi", 5, true},
        {"not a space", "pourquoi", 4, true},
        {"BackSpace at the start", "pour quoi", 0, true},
        {"Delete at the end", "pour quoi", 9, false},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(begin_deleted_space(utf8_decode(c.text), c.cursor, c.backward, NOW));
    }
}

TEST(RecompositionTest, ReLocationFollowsTheWordOrDropsTheEpisode) {
    // An inserted word "gr" typed at 3 in "le |chat".
    RecompositionEpisode inserted{3, 3, 3, 5, "le ", "chat", "inserted_word", NOW, NOW};
    struct Case {
        const char* what;
        const char* text;
        std::int64_t cursor;
        bool selection;
        bool keep;
        std::optional<SelectionSpan> word;
    };
    // The word is whatever stands between the unchanged fragments: "le grchat" has 9 characters,
    // less 3 for "le " and 4 for "chat", which leaves [3, 5]. The keep flag and the word are
    // separate answers: with the cursor at 8 the episode lives on, but no word is reported.
    const std::vector<Case> inserted_cases = {
        {"on the word", "le grchat", 5, false, true, SelectionSpan{3, 5, "gr"}},
        {"the cursor elsewhere keeps it", "le grchat", 8, false, true, std::nullopt},
        {"the text before it changed", "la grchat", 5, false, false, std::nullopt},
        {"the text after it changed", "le grchats", 5, false, false, std::nullopt},
        {"a selection", "le grchat", 5, true, false, std::nullopt},
    };
    for (const Case& c : inserted_cases) {
        SCOPED_TRACE(c.what);
        // Re-location writes into the episode it is given, so each case works on its own copy.
        RecompositionEpisode episode = inserted;
        const Relocation where = relocate_recomposition(episode, utf8_decode(c.text), c.cursor, c.selection, NOW + 1);
        EXPECT_EQ(where.keep, c.keep);
        EXPECT_EQ(where.word, c.word);
    }

    // "pour quoi" joined at 7 in "et pour quoi faire".
    const RecompositionEpisode joined{7, 3, 3, 11, "pour", "quoi", "deleted_space", NOW, NOW};
    // Unlike an inserted word, a joined word is dropped as soon as the cursor leaves it. Its end
    // counts as on it: 11 keeps the episode, while 13, inside "faire", ends it.
    const std::vector<Case> joined_cases = {
        {"the joined word", "et pourquoi faire", 7, false, true, SelectionSpan{3, 11, "pourquoi"}},
        {"the cursor at its end", "et pourquoi faire", 11, false, true, SelectionSpan{3, 11, "pourquoi"}},
        {"the cursor left it", "et pourquoi faire", 13, false, false, std::nullopt},
        {"the word is gone", "et   ", 3, false, false, std::nullopt},
        {"an empty text", "", 0, false, false, std::nullopt},
        {"a selection", "et pourquoi faire", 7, true, false, std::nullopt},
    };
    for (const Case& c : joined_cases) {
        SCOPED_TRACE(c.what);
        RecompositionEpisode episode = joined;
        const Relocation where = relocate_recomposition(episode, utf8_decode(c.text), c.cursor, c.selection, NOW + 1);
        EXPECT_EQ(where.keep, c.keep);
        EXPECT_EQ(where.word, c.word);
        if (where.word) {
            EXPECT_EQ(episode.start_offset, where.word->left);
            EXPECT_EQ(episode.end_offset, where.word->right);
            EXPECT_EQ(episode.updated_ts_ms, NOW + 1);
        }
    }
    // The left bound only moves left: a letter typed before the word takes it along.
    RecompositionEpisode grown = joined;
    // Here "x" stands where the space at 2 was, so "et" is now part of the word too and its start
    // falls from 3 to 0.
    ASSERT_TRUE(relocate_recomposition(grown, utf8_decode("etxpourquoi faire"), 5, false, NOW).word);
    EXPECT_EQ(grown.left_bound, 0);
    EXPECT_EQ(grown.start_offset, 0);
}

TEST(RecompositionTest, AnUndoBringsBackAnInsertedWordOnlyWithTheCursorOnIt) {
    // "cest" typed at 0 above "le chat dort": the word spans [0, 4].
    const auto inserted = begin_inserted_word(utf8_decode("\nle chat dort"), 0, NOW);
    ASSERT_TRUE(inserted);
    RecompositionEpisode typed = *inserted;
    // Set by hand, as a re-location would after the four letters were typed.
    typed.end_offset = 4;
    const auto joined = begin_deleted_space(utf8_decode("pour quoi"), 5, true, NOW);
    ASSERT_TRUE(joined);
    struct Case {
        const char* what;
        std::optional<RecompositionEpisode> episode;
        std::int64_t cursor;
        bool selection;
        bool restored;
    };
    // With "cest" in place the text has 4 + 13 = 17 characters, so cursor 17 is its very end. Both
    // ends of the word, 0 and 4, still count as on it.
    const std::vector<Case> cases = {
        {"the cursor at the word's end", typed, 4, false, true},
        {"the cursor at the word's start", typed, 0, false, true},
        {"the cursor left for the end of the text (the snapshot of its commit)", typed, 17, false, false},
        {"a selection", typed, 4, true, false},
        {"a deleted space, whatever the cursor: its re-location decides", *joined, 0, false, true},
        {"no episode", std::nullopt, 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto restored = restorable_recomposition(c.episode, c.cursor, c.selection);
        EXPECT_EQ(restored.has_value(), c.restored);
        if (restored) {
            EXPECT_EQ(fields(*restored), fields(*c.episode));
        }
    }
}

TEST(RecompositionTest, TheInsertedWordShowsAsTheEngineDisplaysItExceptAgainstTheNextWord) {
    morlisse::EngineState state;
    state.raw_active = "theatre";
    state.display_active = "th\u00e9\u00e2tre";
    // What counts is the character after the word: a line break allows the accented display form,
    // while the "c" of "chat" keeps the letters as typed.
    const RecompositionEpisode before_line{4, 4, 4, 4, "abc\n", "\ndef", "inserted_word", NOW, NOW};
    const RecompositionEpisode against_word{3, 3, 3, 3, "le ", "chat", "inserted_word", NOW, NOW};
    EXPECT_EQ(bounded_projection(before_line, state), "th\u00e9\u00e2tre");
    EXPECT_EQ(bounded_projection(against_word, state), "theatre");
    // With no display form to show, the raw letters are used even before a line break.
    state.display_active.clear();
    EXPECT_EQ(bounded_projection(before_line, state), "theatre");
}

TEST(RecompositionTest, TheCommitIsWrittenBackWithinTheWordOnly) {
    const RecompositionEpisode episode{4, 4, 4, 11, "abc\n", "\ndef", "inserted_word", NOW, NOW};
    morlisse::EngineState state;
    morlisse::EventResult result;

    // The engine's committed text goes on from the left fragment: the rest is written.
    state.committed_text = "abc\nth\u00e9\u00e2tre ";
    result.raw_committed_text = "abc\ntheatre ";
    // The committed text starts with the left fragment "abc\n", so its 4 characters are skipped
    // and the rest is written at offset 4. The preserved raw text is the raw commit followed by
    // the right fragment.
    BoundedCommit commit = plan_bounded_commit(episode, state, "theatre", " ", false, result);
    EXPECT_EQ(commit.write_offset, 4);
    EXPECT_EQ(commit.text, "th\u00e9\u00e2tre ");
    EXPECT_EQ(commit.preserved_raw_text, "abc\ntheatre \ndef");
    EXPECT_FALSE(commit.projection);
    // The window's own boundary writes no space.
    commit = plan_bounded_commit(episode, state, "theatre", " ", true, result);
    EXPECT_EQ(commit.text, "th\u00e9\u00e2tre");
    EXPECT_EQ(commit.preserved_raw_text, "abc\ntheatre\ndef");

    // The engine rewrote the text before the word without a marker that grants it: the word as typed goes in.
    state.committed_text = "xyz\ntheatre ";
    // "xyz\n" no longer matches the fragment "abc\n", so the engine's text can't be cut there; the
    // typed word and its delimiter are written instead, and the text before offset 4 stays
    // untouched.
    commit = plan_bounded_commit(episode, state, "theatre", ",", false, result);
    EXPECT_EQ(commit.write_offset, 4);
    EXPECT_EQ(commit.text, "theatre,");

    // A grammar rewrite with its coordinates: written from the rewrite's start, projection kept.
    const RecompositionEpisode second{8, 8, 8, 10, "les bon ", "\nfin", "inserted_word", NOW, NOW};
    state.committed_text = "les bons amis ";
    result.raw_committed_text = "les bon amis ";
    result.commit_boundary_rewrite = "grammar_rewrite_2";
    result.rewrite_provenance = "grammar_rewrite";
    // Offset 4 is the "b" of "bon". The stretch "bon amis" ends at 12 before the rewrite and "bons
    // amis" at 13 after it, so writing starts at 4, ahead of the episode's own start at 8.
    result.grammar_rewrite_start = 4;
    result.grammar_rewrite_end_before = 12;
    result.grammar_rewrite_end_after = 13;
    result.grammar_raw_start = 4;
    result.grammar_raw_end = 12;
    commit = plan_bounded_commit(second, state, "amis", " ", false, result);
    EXPECT_EQ(commit.write_offset, 4);
    EXPECT_EQ(commit.text, "bons amis ");
    EXPECT_EQ(commit.preserved_raw_text, "les bon amis \nfin");
    ASSERT_TRUE(commit.projection);
    EXPECT_EQ(commit.projection->corrected_end_after, 13);
    // The projection needs the complete set of coordinates; one missing end is enough to leave it
    // out.
    result.grammar_raw_end.reset();
    EXPECT_FALSE(plan_bounded_commit(second, state, "amis", " ", false, result).projection);
}

}  // namespace
}  // namespace ostrane
