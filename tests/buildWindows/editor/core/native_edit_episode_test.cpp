/*
 * Checks the functions that follow one edit of a word or short span from its start to the learning
 * call it leads to. An episode begins from a selection or from the word at the cursor, is tested
 * against the current span to see whether it still follows the same word, and ends by reading the
 * replacement and planning the closure. The guard over an accepted inline suggestion is tested
 * last. The functions keep no state: text, offsets and the time are passed in, so a fixed NOW is
 * enough. Offsets are half-open ranges.
 */
#include "buildWindows/editor/core/native_edit_episode.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "buildWindows/editor/core/recent_auto_apply.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/engine/engine.hpp"

namespace ostrane {
namespace {

using morlisse::utf8_decode;

// Far from zero on purpose: tests subtract up to 3000 ms from it, and a timestamp of 0 means that
// no time is known.
constexpr std::int64_t NOW = 5'000'000;

// Wraps the engine's own short-span rule so that it can be passed as a callable, and the episodes
// are judged by the real rule rather than a copy.
bool short_span(std::string_view text) { return morlisse::RealTimeEngine::_is_short_span_source(text); }

TEST(NativeEditEpisodeTest, ASelectionBeginsAnEpisodeOnlyOverAWordOrAShortSpan) {
    struct Case {
        const char* what;
        const char* text;
        OffsetRange selection;
        bool begins;
        std::int64_t start, end;
        const char* original;
        bool span;
    };
    // The first selection, [4, 6), lies inside "chat" and grows to [3, 7). Two words are kept as a
    // span exactly as selected. The others begin nothing: too many words, a word that is too long,
    // or no word at all.
    const std::vector<Case> cases = {
        {"part of a word grows to the word", "le chat noir dort bien ", {4, 6}, true, 3, 7, "chat", false},
        {"two short words", "le chat noir dort bien ", {3, 12}, true, 3, 12, "chat noir", true},
        {"four words", "un deux trois quatre et la suite ", {0, 20}, false, 0, 0, "", false},
        {"a word of more than 8 letters", "le anticonstitutionnel ", {0, 22}, false, 0, 0, "", false},
        {"punctuation only", "oui , non", {4, 5}, false, 0, 0, "", false},
        {"blanks only", "oui   non", {3, 6}, false, 0, 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto episode = episode_from_selection(utf8_decode(c.text), c.selection, {}, short_span, NOW);
        // An assertion, not an expectation: reading a missing episode below would be undefined.
        ASSERT_EQ(episode.has_value(), c.begins);
        if (!episode) continue;
        EXPECT_EQ(episode->start, c.start);
        EXPECT_EQ(episode->end, c.end);
        EXPECT_EQ(episode->original, c.original);
        EXPECT_EQ(episode->allow_span_rewrite, c.span);
        EXPECT_TRUE(episode->selection_mode);
        EXPECT_EQ(episode->close_reason, "selection_replace");
        EXPECT_EQ(episode->updated_ts_ms, NOW);
    }
}

TEST(NativeEditEpisodeTest, AWordEpisodeTakesTheWordAtTheCursorAndTheCorrectionRememberedThere) {
    const std::u32string text = utf8_decode("le chat dort bien ici avec nous tous ");
    const auto episode = episode_from_token(text, 5, {}, NOW);
    ASSERT_TRUE(episode);
    EXPECT_EQ(episode->original, "chat");
    EXPECT_EQ((OffsetRange{episode->start, episode->end}), (OffsetRange{3, 7}));
    // The text has 37 characters and its last word ends at 36; the episode ends at 7, so the
    // distance is 36 - 7 = 29.
    EXPECT_EQ(episode->distance_to_end, 29);  // the logical end drops the trailing blank
    EXPECT_FALSE(episode->selection_mode);
    EXPECT_EQ(episode->close_reason, "idle_same_word");
    EXPECT_TRUE(episode->source_override.empty());
    EXPECT_EQ(episode->source_override_start, -1);
    EXPECT_EQ(episode_from_token(text, 2, {}, NOW)->original, "le") << "right after a word is on that word";
    // Offset 4 is a blank with another blank before it and a comma after it, so no word touches
    // the cursor.
    EXPECT_FALSE(episode_from_token(utf8_decode("oui  , non"), 4, {}, NOW));

    // The remembered automatic correction that made "chat" at [3, 7]; the newest entry for the span wins.
    const std::vector<RecentAutoApply> memory = {
        {"cht", "chat", 3, 7, NOW - 100, "commit_lexical_apply", ""},
        {"chta", "chat", 3, 7, NOW - 50, "commit_lexical_apply", "learned"},
        {"chien", "chat", 8, 12, NOW - 10, "commit_lexical_apply", ""},
    };
    const auto overridden = episode_from_token(text, 4, memory, NOW);
    ASSERT_TRUE(overridden);
    EXPECT_EQ(overridden->source_override, "chta");
    EXPECT_EQ(overridden->source_override_ts_ms, NOW - 50);
    EXPECT_EQ(overridden->source_override_start, 3);
    EXPECT_EQ(overridden->source_override_end, 7);
    EXPECT_EQ(overridden->source_override_provenance, "learned");
    // Another word at that span is not the corrected word.
    EXPECT_FALSE(recent_auto_applied_match(memory, 3, 7, "chien"));
    // The span must match exactly; one offset more at the end is enough to reject the entry.
    EXPECT_FALSE(recent_auto_applied_match(memory, 3, 8, "chat"));
    EXPECT_FALSE(recent_auto_applied_match(memory, 3, 7, "..."));
}

TEST(NativeEditEpisodeTest, TheEpisodeFollowsTheWordWhileOneOfItsEndsStaysInIt) {
    NativeEditEpisode word;
    word.start = 3;
    word.end = 7;
    NativeEditEpisode span = word;
    span.allow_span_rewrite = true;
    NativeEditEpisode at_start;
    at_start.start = 0;
    at_start.end = 4;
    struct Case {
        const char* what;
        const NativeEditEpisode* episode;
        OffsetRange current;
        std::int64_t cursor;
        bool selection;
        bool follows;
    };
    // One end of either range must lie within the other. [2, 8) holds both ends of the episode's
    // [3, 7), and [6, 10) starts inside it, while [8, 12) shares nothing. The cursor may stand
    // right at the end of the span, as 5 does for [0, 5), and a start of 0 is an ordinary
    // position.
    const std::vector<Case> cases = {
        {"the word grew by a letter", &word, {3, 8}, 6, false, true},
        {"a letter typed before it", &word, {2, 8}, 2, false, true},
        {"only its last letter is left in the span", &word, {6, 10}, 8, false, true},
        {"another word", &word, {8, 12}, 9, false, false},
        {"an empty span", &word, {5, 5}, 5, false, false},
        {"the cursor outside the span", &word, {3, 8}, 9, false, false},
        {"a selection", &word, {3, 8}, 5, true, false},
        {"a span episode never follows", &span, {3, 8}, 5, false, false},
        {"a word at the very start", &at_start, {0, 5}, 5, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(episode_follows_span(*c.episode, c.current, c.cursor, c.selection), c.follows);
    }
}

TEST(NativeEditEpisodeTest, TheReplacementIsWhatStandsWhereTheEpisodeWas) {
    NativeEditEpisode word;
    word.start = 3;
    word.end = 7;
    EXPECT_EQ(episode_replacement(utf8_decode("le chien dort"), word, 8), "chien");
    // The word was deleted and the cursor stands between two blanks, so the reading falls back to
    // the word that ends before them.
    EXPECT_EQ(episode_replacement(utf8_decode("le  dort"), word, 3), "le") << "the word just before";
    EXPECT_EQ(episode_replacement(utf8_decode("   "), word, 3), "");
    NativeEditEpisode span = word;
    span.allow_span_rewrite = true;
    // A span is read as a whole, hyphen included. Four words are too many for a short span, so the
    // next line gets an empty replacement.
    EXPECT_EQ(episode_replacement(utf8_decode("le chat-noir dort"), span, 12), "chat-noir");
    EXPECT_EQ(episode_replacement(utf8_decode("le un deux trois quatre"), span, 23), "");
}

TEST(NativeEditEpisodeTest, ClosingPlansTheLearningCalls) {
    NativeEditEpisode plain;
    plain.original = "chat";
    plain.start = 3;
    plain.end = 7;
    plain.distance_to_end = 24;
    // An empty reason falls back to "idle_same_word" in the plan.
    plain.close_reason = "";

    EditClosurePlan plan = plan_edit_closure(plain, "chats", NOW);
    EXPECT_EQ(plan.kind, EditClosurePlan::Kind::edit_closure);
    EXPECT_EQ(plan.learning_source, "chat");
    EXPECT_EQ(plan.provenance, "user_edit");
    EXPECT_EQ(plan.close_reason, "idle_same_word");
    EXPECT_FALSE(plan.late_re_read);
    EXPECT_FALSE(plan.second_try_candidate);
    EXPECT_FALSE(plan.reedit_feedback);

    // 24 characters from the end was not yet a late re-read and 25 is, so the limit is 25
    // inclusive.
    plain.distance_to_end = 25;
    EXPECT_TRUE(plan_edit_closure(plain, "chats", NOW).late_re_read);
    EXPECT_EQ(plan_edit_closure(plain, "", NOW).kind, EditClosurePlan::Kind::nothing_left);

    NativeEditEpisode span = plain;
    span.allow_span_rewrite = true;
    span.original = "a cote";
    EXPECT_EQ(plan_edit_closure(span, "\u00e0 c\u00f4t\u00e9", NOW).kind, EditClosurePlan::Kind::span_rewrite);

    // An automatic correction "chta" -> "chat" at offset 0, edited again into "chaton".
    NativeEditEpisode reedit;
    reedit.original = "chat";
    reedit.source_override = "chta";
    reedit.source_override_ts_ms = NOW - 3000;
    reedit.source_override_start = 0;
    reedit.source_override_end = 4;
    reedit.source_override_provenance = "learned";
    reedit.start = 0;
    reedit.end = 4;
    reedit.close_reason = "leave_word_arrow";
    plan = plan_edit_closure(reedit, "chaton", NOW);
    // Learning starts from what the user first typed, "chta", and not from "chat", which the
    // automatic correction wrote.
    EXPECT_EQ(plan.learning_source, "chta");
    EXPECT_EQ(plan.provenance, "learned");
    EXPECT_EQ(plan.close_reason, "leave_word_arrow");
    EXPECT_TRUE(plan.second_try_candidate);
    EXPECT_TRUE(plan.reedit_feedback);
    EXPECT_TRUE(plan.same_span) << "offset 0 is a span like any other";
    EXPECT_EQ(plan.elapsed_ms, 3000);

    struct Case {
        const char* what;
        std::function<void(NativeEditEpisode&)> change;
        const char* replacement;
        bool second_try, feedback, same_span;
    };
    // "Chat" differs from the correction by case alone, so it counts as left unchanged and gives
    // no feedback. An original equal to the override rules out a second try but keeps the
    // feedback. The last four break just the same-span condition: a selection, a start of 1, an
    // end of 3 instead of 4, or no remembered span.
    const std::vector<Case> cases = {
        {"the word left as the correction made it", [](NativeEditEpisode&) {}, "Chat", false, false, false},
        {"the original reads as the override", [](NativeEditEpisode& e) { e.original = "chta"; }, "chaton", false,
         true, true},
        {"a selection episode", [](NativeEditEpisode& e) { e.selection_mode = true; }, "chaton", true, true, false},
        {"the edit began elsewhere", [](NativeEditEpisode& e) { e.start = 1; }, "chaton", true, true, false},
        {"the word is shorter than the span", [](NativeEditEpisode& e) { e.end = 3; }, "cha", true, true, false},
        {"no span remembered", [](NativeEditEpisode& e) { e.source_override_start = -1; }, "chaton", true, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NativeEditEpisode episode = reedit;
        c.change(episode);
        plan = plan_edit_closure(episode, c.replacement, NOW);
        EXPECT_EQ(plan.second_try_candidate, c.second_try);
        EXPECT_EQ(plan.reedit_feedback, c.feedback);
        EXPECT_EQ(plan.same_span, c.same_span);
    }
    // 0 means the time of the correction is unknown, so the plan gives no elapsed time instead of
    // one counted from zero.
    reedit.source_override_ts_ms = 0;
    EXPECT_FALSE(plan_edit_closure(reedit, "chaton", NOW).elapsed_ms);
}

TEST(NativeEditEpisodeTest, TheAcceptedSuggestionIsGuardedForAWhileAndOnlyWhereItStands) {
    // The typographic apostrophe is stored as a plain one, so the guard can be compared with text
    // written either way. Five characters from offset 3 give the end, 8.
    const auto guard = inline_accept_guard(3, "c\u2019est", NOW);
    ASSERT_TRUE(guard);
    EXPECT_EQ(*guard, (InlineAcceptGuard{3, 8, "c'est", NOW}));
    EXPECT_FALSE(inline_accept_guard(3, "", NOW));
    // A negative start is raised to 0 rather than refused.
    EXPECT_EQ(inline_accept_guard(-2, "oui", NOW)->start, 0);

    struct Case {
        const char* what;
        const char* text;
        OffsetRange span;
        std::int64_t now;
        bool holds;
    };
    // The guard holds for 1600 ms inclusive, and for a non-empty span that lies wholly inside [3,
    // 8). It also needs the accepted text to be still there: "c'ezt" at the same offsets ends it.
    const std::vector<Case> cases = {
        {"the accepted word", "et c'est bon", {3, 8}, NOW + 1600, true},
        {"part of it", "et c'est bon", {5, 8}, NOW, true},
        {"too late", "et c'est bon", {3, 8}, NOW + 1601, false},
        {"a span reaching beyond it", "et c'est bon", {3, 9}, NOW, false},
        {"an empty span", "et c'est bon", {4, 4}, NOW, false},
        {"the accepted text was changed", "et c'ezt bon", {3, 8}, NOW, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(inline_accept_guard_holds(*guard, c.text, c.span.start, c.span.end, c.now), c.holds);
    }
}

}  // namespace
}  // namespace ostrane
