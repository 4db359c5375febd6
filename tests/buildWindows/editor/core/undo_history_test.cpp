/*
 * Checks the editor's undo and redo stacks, then the short memory of automatic corrections. A push
 * records a state, and taking an undo or redo moves the current state to the opposite stack with a
 * reason of its own. The correction tests follow one path: an engine result yields a typed and
 * corrected pair, the pair is stored with its place in the text and a time, old entries are
 * pruned, and an undo that restores the typed word counts as a rejection.
 */
#include "buildWindows/editor/core/undo_history.hpp"

#include <gtest/gtest.h>

#include "buildWindows/editor/core/recent_auto_apply.hpp"
#include "buildWindows/editor/core/window_constants.hpp"
#include "morlisse/base/utf8.hpp"

namespace ostrane {
namespace {

// The defaults let a test name only the parts it compares; learning_rev matters where a test
// follows it through the stacks.
UndoSnapshot snapshot(const std::string& text, std::int64_t cursor, std::optional<OffsetRange> selection = {},
                      std::int64_t learning_rev = 0) {
    UndoSnapshot s;
    s.text = text;
    s.cursor = cursor;
    s.selection = selection;
    s.learning_rev = learning_rev;
    return s;
}

TEST(UndoHistoryTest, ARepeatedStateIsRecordedOnceAndKeepsTheRedoStack) {
    UndoHistory history;
    EXPECT_TRUE(history.push(snapshot("le", 2), "composition_input"));
    // The redo state is put in by hand, so the test can see which pushes leave it alone and which
    // empty the stack.
    history.redo_stack.push_back(snapshot("le c", 4));

    // Same text, cursor and selection as the newest (whatever the revision): skipped, the redo stack stays.
    EXPECT_FALSE(history.push(snapshot("le", 2, std::nullopt, 7), "paste"));
    ASSERT_EQ(history.undo_stack.size(), 1U);
    // The first reason stands: the skipped push does not relabel the entry as "paste".
    EXPECT_EQ(history.undo_stack.back().reason, "composition_input");
    EXPECT_EQ(history.redo_stack.size(), 1U);

    // A different cursor or selection is a different state; recording it empties the redo stack.
    EXPECT_TRUE(history.push(snapshot("le", 1), "edit_insert"));
    EXPECT_TRUE(history.redo_stack.empty());
    EXPECT_TRUE(history.push(snapshot("le", 1, OffsetRange{0, 2}), "selection_replace"));
    EXPECT_EQ(history.undo_stack.size(), 3U);
}

TEST(UndoHistoryTest, BothStacksKeepTheNewest240) {
    UndoHistory history;
    // The bound is inclusive, so 0 to 240 makes 241 pushes, one over the limit. Each text differs,
    // because a repeated state would be skipped and the stack would not fill.
    for (int n = 0; n <= UNDO_STACK_LIMIT; ++n) history.push(snapshot(std::to_string(n), 0), "composition_input");
    ASSERT_EQ(history.undo_stack.size(), 240U);
    EXPECT_EQ(history.undo_stack.front().text, "1");  // the 241st push dropped the first

    // Each undo hands over the same "now" state and all 240 land on the redo stack, so the rule
    // that skips repeats holds for push, not for these moves.
    int restored = 0;
    while (history.take_undo(snapshot("now", 0))) ++restored;
    EXPECT_EQ(restored, 240);
    EXPECT_EQ(history.redo_stack.size(), 240U);
    EXPECT_FALSE(history.take_undo(snapshot("now", 0))) << "an empty undo stack changes nothing";
    EXPECT_EQ(history.redo_stack.size(), 240U);
}

TEST(UndoHistoryTest, UndoAndRedoCarryTheirReturnReasons) {
    UndoHistory history;
    history.push(snapshot("le", 2, {}, 1), "composition_input");
    // The caller passes the state being left, "le " at revision 2. It goes to the redo stack as
    // "undo_retour", while the returned entry keeps the reason it was recorded with.
    const auto back = history.take_undo(snapshot("le ", 3, {}, 2));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->reason, "composition_input");
    ASSERT_EQ(history.redo_stack.size(), 1U);
    EXPECT_EQ(history.redo_stack.back().reason, "undo_retour");
    EXPECT_EQ(history.redo_stack.back().learning_rev, 2);

    // The mirror move: the state being left goes back to the undo stack, and the redo entry comes
    // out with the revision it went in with.
    const auto forward = history.take_redo(snapshot("le", 2, {}, 1));
    ASSERT_TRUE(forward);
    EXPECT_EQ(forward->reason, "undo_retour");  // shown as "redo:undo_retour"
    EXPECT_EQ(forward->learning_rev, 2);
    ASSERT_EQ(history.undo_stack.size(), 1U);
    EXPECT_EQ(history.undo_stack.back().reason, "redo_retour");  // an undo now shows "undo:redo_retour"
    EXPECT_FALSE(history.take_redo(snapshot("x", 0)));
}

// ---- Recent automatic corrections ------------------------------------------------------------------------------

constexpr std::int64_t NOW = 1'700'000'000'000;

// Builds a result that passes as an applied correction; a case then changes one part of it to be
// refused.
morlisse::EventResult applied(morlisse::DecisionReason reason, const std::string& replacement) {
    morlisse::EventResult result;
    result.action = morlisse::DecisionAction::apply;
    result.reason = reason;
    result.replacement = replacement;
    return result;
}

TEST(RecentAutoApplyTest, OnlyCorrectionsAppliedAtAWordBoundaryAreRemembered) {
    morlisse::EngineState state;
    // The last decision supplies the typed word of the pair, and the corrected word too when the
    // result's own replacement is empty.
    state.last_decision = morlisse::Decision{};
    state.last_decision->typed = "mosn";
    state.last_decision->replacement = "mois";
    struct Case {
        morlisse::EventResult result;
        bool remembered;
        const char* corrected;
    };
    using morlisse::AnalysisReason;
    using morlisse::CommitReason;
    morlisse::EventResult kept = applied(CommitReason::strong_typo_apply, "mons");
    kept.action = morlisse::DecisionAction::keep;
    // The first row is the plain accepted case. Each refused row departs from it in one respect:
    // the kind of reason, the commit reason, the number of tokens, or the action.
    const std::vector<Case> cases = {
        {applied(CommitReason::strong_typo_apply, "mons"), true, "mons"},
        {applied(CommitReason::strong_typo_apply, ""), true, "mois"},  // the decision's replacement
        {applied(AnalysisReason::high_confidence_sequence, "mons"), false, ""},
        {applied(CommitReason::keep, "mons"), false, ""},
        {applied(CommitReason::strong_typo_apply, "les mons"), false, ""},  // two tokens
        {kept, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(morlisse::reason_text(c.result.reason)) + " " + c.result.replacement);
        const auto pair = recent_auto_apply_pair(c.result, state);
        EXPECT_EQ(pair.has_value(), c.remembered);
        if (pair) {
            EXPECT_EQ(pair->first, "mosn");
            EXPECT_EQ(pair->second, c.corrected);
        }
    }
    // Without a decision the typed word is unknown, so even an accepted result gives no pair.
    state.last_decision.reset();
    EXPECT_FALSE(recent_auto_apply_pair(applied(morlisse::CommitReason::strong_typo_apply, "mons"), state));
}

TEST(RecentAutoApplyTest, RememberingAskForTheCorrectedWordAtTheEndAndKeepsTwelve) {
    std::vector<RecentAutoApply> memory;
    const std::u32string text = morlisse::utf8_decode("il fait beau ");
    remember_recent_auto_applied_token(memory, text, "beua", "beau", "commit_lexical_apply", "", NOW);
    ASSERT_EQ(memory.size(), 1U);
    // In "il fait beau " the last word covers offsets 8 to 12, end excluded; the space after it is
    // passed over when the word is looked for.
    EXPECT_EQ(memory[0], (RecentAutoApply{"beua", "beau", 8, 12, NOW, "commit_lexical_apply", ""}));
    // The same span and word again: replaced, not doubled.
    remember_recent_auto_applied_token(memory, text, "bau", "beau", "commit_lexical_apply", "", NOW + 1);
    ASSERT_EQ(memory.size(), 1U);
    // The span and the corrected word identify an entry; the typed word is only its content, so
    // the later "bau" takes the place of "beua".
    EXPECT_EQ(memory[0].typed, "bau");
    // Not the last word, or the same surface: nothing.
    remember_recent_auto_applied_token(memory, text, "fiat", "fait", "r", "", NOW);
    // "BEAU" and "beau" differ only in case, which counts as the same surface.
    remember_recent_auto_applied_token(memory, text, "BEAU", "beau", "r", "", NOW);
    EXPECT_EQ(memory.size(), 1U);
    // With n letters and a space in front, the word starts at n + 1, so the starts run from 1 to
    // 14. At n = 7 the span is again 8 to 12 and replaces the entry already there, which leaves 14
    // different entries for a memory of twelve.
    for (int n = 0; n < 14; ++n) {
        const std::u32string longer = morlisse::utf8_decode(std::string(static_cast<std::size_t>(n), 'x') + " beau");
        remember_recent_auto_applied_token(memory, longer, "beua", "beau", "r", "", NOW + n);
    }
    ASSERT_EQ(memory.size(), 12U);
    // The newest entry is at the back: 13 letters and a space put it at offset 14.
    EXPECT_EQ(memory.back().start, 14);
}

TEST(RecentAutoApplyTest, PruningDropsUnstampedAndOldEntries) {
    // The rows are a time of 0, one millisecond past the window, exactly at its edge, and now. The
    // edge still belongs to the window, so the last two stay.
    std::vector<RecentAutoApply> memory = {
        {"a", "b", 0, 1, 0, "", ""},
        {"a", "b", 0, 1, NOW - RECENT_AUTO_APPLY_WINDOW_MS - 1, "", ""},
        {"a", "b", 0, 1, NOW - RECENT_AUTO_APPLY_WINDOW_MS, "", ""},
        {"a", "b", 0, 1, NOW, "", ""},
    };
    prune_recent_auto_applied_tokens(memory, NOW);
    ASSERT_EQ(memory.size(), 2U);
    EXPECT_EQ(memory[0].ts_ms, NOW - RECENT_AUTO_APPLY_WINDOW_MS);
}

TEST(RecentAutoApplyTest, AnUndoThatBringsBackTheTypedWordRejectsTheCorrection) {
    // The offsets are those of the two words in "le chat noir ": 3 to 7 and 8 to 12.
    const std::vector<RecentAutoApply> memory = {
        {"chta", "chat", 3, 7, NOW, "commit_lexical_apply", ""},
        {"nior", "noir", 8, 12, NOW, "commit_lexical_apply", ""},
    };
    const std::u32string now = morlisse::utf8_decode("le chat noir ");
    struct Case {
        const char* what;
        const char* snapshot;
        std::optional<std::pair<std::string, std::string>> expected;
    };
    // A correction is rejected when the snapshot has the typed word where the current text has the
    // corrected one. In the third row the snapshot ends at offset 8, so the newer "nior" entry
    // cannot match and the older "chta" one is found.
    const std::vector<Case> cases = {
        {"the last correction undone", "le chat nior ", std::pair<std::string, std::string>{"nior", "noir"}},
        {"the space before it undone", "le chat nior", std::pair<std::string, std::string>{"nior", "noir"}},
        {"an earlier correction undone", "le chta ", std::pair<std::string, std::string>{"chta", "chat"}},
        {"nothing typed back", "le chat noir", std::nullopt},
        {"another word", "le chat blanc", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(auto_apply_rejection_restored_by_snapshot(memory, now, morlisse::utf8_decode(c.snapshot)),
                  c.expected);
    }
    // The corrected word is no longer in place: nothing to reject.
    EXPECT_FALSE(auto_apply_rejection_restored_by_snapshot(memory, morlisse::utf8_decode("le chien"),
                                                           morlisse::utf8_decode("le chta")));
}

}  // namespace
}  // namespace ostrane
