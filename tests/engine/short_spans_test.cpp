/*
 * Covers learned rewrites of short spans, two or three typed words such as "l ami" that become
 * "l'ami". The static shape checks decide which pairs can be learned at all; manual corrections,
 * kept applications and backspaces then change the counters of a pair's record. From that record
 * and the current learning stage the engine proposes to hold, suggest or apply a rewrite.
 * Backspace feedback relies on a marker in the editing state, which has to be armed when a span is
 * applied and is spent by the next backspace. The last test checks what happens when the data
 * folder refuses writes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "morlisse/engine/engine.hpp"
#include "morlisse/learning/span_keys.hpp"
#include "support/data_dir_sandbox.hpp"
#include "support/engine_probe.hpp"
#include "support/lexicon_fixture.hpp"
#include "support/read_only_folder.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using test_support::EngineProbe;
using test_support::stage_named;

// A fixed present for all tests. Strength depends on how long ago a span was seen, so real time
// would make the expected values drift.
constexpr std::int64_t T0 = 1'700'000'000'000;

// Each test gets a fresh engine, so no learned span carries over. folder_ is declared before
// engine_ because the engine's configuration is built from it.
class ShortSpansTest : public ::testing::Test {
protected:
    ShortSpansTest()
        : folder_(test_support::fixture_temp_folder()),
          engine_(std::make_unique<EngineProbe>(RealTimeEngineOptions{
              .config = test_support::fixture_config(folder_), .lexicon = test_support::fixture_lexicon(folder_)})) {}

    EngineProbe& engine() { return *engine_; }

    // Finds a pair's record through the same normalized keys the engine uses, so callers may pass
    // the text as typed. Empty when the source or the target is unknown. The result is a copy:
    // read it again after a change to see the new counters.
    std::optional<LearnedSpanCandidate> record(std::string_view source, std::string_view corrected) const {
        const SpanRewriteMap entries = engine_->span_rewrites->entries();
        const auto bucket = entries.find(normalized_span_source_key(source));
        if (bucket == entries.end()) return std::nullopt;
        const auto found = bucket->second.find(normalized_span_target_key(corrected));
        if (found == bucket->second.end()) return std::nullopt;
        return found->second;
    }

    // All repetitions carry the same time, so they raise the counters without ageing the record.
    // The assertion stops the loop at the first refused pair.
    void learn_by_hand(std::string_view source, std::string_view corrected, int times, std::int64_t at = T0) {
        for (int i = 0; i < times; ++i) {
            ASSERT_TRUE(engine_->observe_manual_span_rewrite(source, corrected, {.now_ms = at}));
        }
    }

    fs::path folder_;
    std::unique_ptr<EngineProbe> engine_;
};

// ---- Shape tests ------------------------------------------------------------------------------------------------

TEST(ShortSpanShape, SourcesAndLearnablePairs) {
    // source_ok is the verdict on the typed words alone, pair_ok on both sides together. A valid
    // source is needed for a valid pair, so no row has pair_ok without source_ok.
    struct Case {
        const char* source;
        const char* corrected;
        bool source_ok;
        bool pair_ok;
    };
    // The compact key joins the words without spaces: "toujours parfois" gives 8 + 7 = 15
    // characters and is refused, "toujours partis" gives 8 + 6 = 14 and passes. "l a" gives two,
    // one under the minimum. Several rows with a good source fail on the target alone, which shows
    // that the two checks are separate.
    const std::vector<Case> cases{
        // Apostrophe restored, false space removed, a short locution.
        {"de l ami", "de l'ami", true, true},
        {"l ami", "l'ami", true, true},
        {"pa rce", "parce", true, true},
        {"  \"Pa rce\" ", "parce", true, true},
        // Word counts: one or four source words; four corrected words.
        {"lami", "l'ami", false, false},
        {"un de l ami", "un de l'ami", false, false},
        {"l ami de", "l a mi de", true, false},
        // A source word of nine letters; compact keys of 15 (refused) and 14 (accepted) characters.
        {"le chocolats", "les chocolats", false, false},
        {"toujours parfois", "toujours parfoi", false, false},
        {"toujours partis", "toujours parti", true, true},
        // A compact key under three characters; on the corrected side too.
        {"l a", "la", false, false},
        {"e t", "et", false, false},
        // The same key on both sides (case, accents): nothing to learn.
        {"l ami", "L ami", true, false},
        {"de ete", "dé été", true, false},
        // Too far apart.
        {"l ami", "bonjour", true, false},
        // Nothing left once cleaned.
        {" \"\" ", "l'ami", false, false},
        {"l ami", "  ", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.corrected);
        // Both checks are static, so no engine or data folder is needed for this test.
        EXPECT_EQ(RealTimeEngine::_is_short_span_source(c.source), c.source_ok);
        EXPECT_EQ(EngineProbe::_is_short_span_rewrite_candidate(c.source, c.corrected), c.pair_ok);
    }
}

// ---- Counters ---------------------------------------------------------------------------------------------------

TEST_F(ShortSpansTest, EachPathChangesTheCountersOfItsRow) {
    // Expected differences, not totals: each row states what one action adds to a record that
    // already exists.
    struct Counters {
        double count, accept_count, score, decision_count, decision_accept_count, manual_accept_count,
            auto_accept_count, auto_reject_count;
    };
    struct Case {
        const char* path;
        std::function<void(EngineProbe&)> act;
        Counters delta;
    };
    // A correction by hand counts as a full accept of 1, while an applied span that the user
    // leaves in place adds 0.22 to the accepts and the score. Both add one accepted decision. A
    // backspace adds a decision without an accept and one automatic rejection, and leaves count
    // and score alone.
    const std::vector<Case> cases{
        {"span rewritten by hand",
         [](EngineProbe& e) { e.observe_manual_span_rewrite("l ami", "l'ami", {.now_ms = T0 + 10}); },
         {1, 1.0, 1.0, 1, 1, 1, 0, 0}},
        {"applied span kept by the user",
         [](EngineProbe& e) { e._learn_implicit_short_span_accept("l ami", "l'ami", T0 + 10); },
         {1, 0.22, 0.22, 1, 1, 0, 1, 0}},
        {"backspace right after an applied span",
         [](EngineProbe& e) {
             EngineState state = e.new_state();
             // The committed text must end with the applied span, followed by white space, or the
             // backspace is not taken as a rejection.
             state.committed_text = "c'est l'ami ";
             // Armed at T0 + 5 and judged at T0 + 10, well inside the time allowed for a backspace
             // to count.
             EngineProbe::_arm_short_span_feedback_marker(state, "l ami", "l'ami", T0 + 5);
             e._maybe_record_short_span_backspace_feedback(state, T0 + 10, e.config);
         },
         {0, 0, 0, 1, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Starts each row from one manual observation. The seed is also what makes it valid to
        // dereference record() below, and a rejection needs an existing record to act on.
        engine().span_rewrites->clear();
        learn_by_hand("l ami", "l'ami", 1);
        const LearnedSpanCandidate before = *record("l ami", "l'ami");
        c.act(engine());
        const LearnedSpanCandidate after = *record("l ami", "l'ami");
        // Differences such as 1.22 - 1 are not exactly 0.22 in binary, so these comparisons allow
        // for rounding.
        EXPECT_DOUBLE_EQ(after.count - before.count, c.delta.count);
        EXPECT_DOUBLE_EQ(after.accept_count - before.accept_count, c.delta.accept_count);
        EXPECT_DOUBLE_EQ(after.score - before.score, c.delta.score);
        EXPECT_DOUBLE_EQ(after.decision_count - before.decision_count, c.delta.decision_count);
        EXPECT_DOUBLE_EQ(after.decision_accept_count - before.decision_accept_count, c.delta.decision_accept_count);
        EXPECT_DOUBLE_EQ(after.manual_accept_count - before.manual_accept_count, c.delta.manual_accept_count);
        EXPECT_DOUBLE_EQ(after.auto_accept_count - before.auto_accept_count, c.delta.auto_accept_count);
        EXPECT_DOUBLE_EQ(after.auto_reject_count - before.auto_reject_count, c.delta.auto_reject_count);
        // The seed was seen at T0, so this shows that the action updated the time. A rejection
        // does so too.
        EXPECT_EQ(after.last_seen_ms, T0 + 10);
        EXPECT_EQ(after.kind, "apostrophe_merge");
    }
}

TEST_F(ShortSpansTest, RefusedRewritesAndGrammarRewritesTouchNothing) {
    // The same pair is accepted by hand elsewhere in these tests; here its provenance alone gets
    // it refused. The next one is refused for its four source words.
    EXPECT_FALSE(engine().observe_manual_span_rewrite("de l ami", "de l'ami", {.provenance = "grammar_rewrite"}));
    EXPECT_FALSE(engine().observe_manual_span_rewrite("un de l ami", "un de l'ami"));
    // This path returns nothing to check, so the empty store and the missing file below are the
    // evidence that it was ignored.
    engine()._learn_implicit_short_span_accept("l ami", "l'ami", T0, PROVENANCE_GRAMMAR_REWRITE);
    EXPECT_TRUE(engine().span_rewrites->entries().empty());
    // A refusal must not even create the file: nothing is written until there is something to
    // keep.
    EXPECT_FALSE(fs::exists(folder_ / "learned_span_rewrites.json"));
    // A rejection of a pair never learned records nothing.
    EXPECT_FALSE(engine().observe_short_span_negative_feedback("l ami", "l'ami", T0));
    EXPECT_TRUE(engine().span_rewrites->entries().empty());
}

// ---- Best span and mode -----------------------------------------------------------------------------------------

TEST_F(ShortSpansTest, ModeByHistoryAndStage) {
    // A history and the mode it should give at each stage, so that what was learned and how far
    // the user has come can be varied separately.
    struct Case {
        const char* history;
        std::function<void(EngineProbe&)> learn;
        // Expected mode at cold_start, guided, personal, mature, expert ("" for no proposal).
        std::vector<const char*> modes;
    };
    // times is captured by value because the returned function runs later, after by_hand has
    // ended. The two helpers below copy their captures for the same reason.
    const auto by_hand = [](int times) {
        return [times](EngineProbe& e) {
            for (int i = 0; i < times; ++i) e.observe_manual_span_rewrite("l ami", "l'ami", {.now_ms = T0});
        };
    };
    const auto reject = [](int times) {
        return [times](EngineProbe& e) {
            for (int i = 0; i < times; ++i) e.observe_short_span_negative_feedback("l ami", "l'ami", T0);
        };
    };
    const auto both = [](auto first, auto second) {
        return [first, second](EngineProbe& e) {
            first(e);
            second(e);
        };
    };
    // Repetition alone does not apply a rewrite: twice by hand is suggested at all five stages,
    // and a third time applies from mature on. One rejection outweighs up to three accepts, since
    // 3 <= max(3, 1 + 2) still holds the span; with four accepts the limit is passed and the stage
    // decides again.
    const std::vector<Case> cases{
        {"seen once by hand", by_hand(1), {"suggest", "suggest", "suggest", "suggest", "suggest"}},
        {"seen twice by hand", by_hand(2), {"suggest", "suggest", "suggest", "suggest", "suggest"}},
        {"seen three times by hand", by_hand(3), {"suggest", "suggest", "suggest", "apply", "apply"}},
        // One rejection: trust 0.28, one exact accept.
        {"once by hand, rejected once", both(by_hand(1), reject(1)), {"hold", "hold", "hold", "hold", "hold"}},
        // Three accepts, one rejection: trust 0.66, and 3 <= max(3, 1 + 2): still held.
        {"three by hand, rejected once", both(by_hand(3), reject(1)), {"hold", "hold", "hold", "hold", "hold"}},
        // Four accepts: past the hold's ceiling; trust 0.712 is enough to apply.
        {"four by hand, rejected once", both(by_hand(4), reject(1)),
         {"suggest", "suggest", "suggest", "apply", "apply"}},
        // Imported with no accept and long unseen: strength 0.075 and no exact accept.
        {"never accepted",
         [](EngineProbe& e) { e.span_rewrites->import_candidate("l ami", "l'ami", 1.0, 0.0, 0.0, 0); },
         {"", "", "", "", ""}},
    };
    // In the same order as the modes of each row, because both are read with the same index.
    const char* stages[] = {"cold_start", "guided", "personal", "mature", "expert"};
    // Spans are formed from the last previous words and the current one, so "l" and "ami" match
    // the learned pair. The longer "c'est l ami" is not learned and gives no match.
    const std::vector<std::string> previous{"c'est", "l"};
    for (const Case& c : cases) {
        engine().span_rewrites->clear();
        // The history is built once and read at five stages, so asking for a proposal must leave
        // the record as it was.
        c.learn(engine());
        for (int s = 0; s < 5; ++s) {
            SCOPED_TRACE(std::string(c.history) + " at " + stages[s]);
            const auto proposal =
                engine()._best_learned_short_span(previous, "ami", T0, stage_named(stages[s]));
            // An empty mode stands for no proposal at all. That differs from "hold", which is a
            // proposal saying the span should not be changed.
            if (std::string(c.modes[s]).empty()) {
                EXPECT_EQ(proposal, std::nullopt);
                continue;
            }
            // Fatal, because the lines below dereference the proposal.
            ASSERT_TRUE(proposal.has_value());
            EXPECT_EQ(proposal->mode, c.modes[s]);
            EXPECT_EQ(proposal->reason, std::string("learned_short_span_") + c.modes[s]);
        }
    }
}

TEST_F(ShortSpansTest, ProposalFieldsAndTheLongerSpanWins) {
    // Three accepts make the short span strong enough to apply at expert, one leaves the long span
    // at suggest. That sets length against mode, and length wins.
    learn_by_hand("l ami", "l'ami", 3);
    learn_by_hand("de l ami", "de l'ami", 1);
    // The capital in "De" tests both halves of the rule: the lookup ignores case, while source_seq
    // gives back the words as typed. The spaces around " ami " below must be dropped too.
    const std::vector<std::string> previous{"Il", "parle", "De", "l"};

    // The three-word span is only suggested, the two-word one would apply: the longer one is the proposal.
    const auto proposal = engine()._best_learned_short_span(previous, " ami ", T0, stage_named("expert"));
    ASSERT_TRUE(proposal.has_value());
    // Strength of a span seen once by hand, at the time it was seen: 0.5 + 0.3 x 0.25 + 0.2.
    EXPECT_DOUBLE_EQ(proposal->strength, 0.775);
    // Compares all the fields at once. strength is copied from the proposal itself because the
    // line above has already checked it with a tolerance.
    EXPECT_EQ(*proposal, (LearnedShortSpanProposal{.token_count = 3,
                                                   .corrected_seq = "de l'ami",
                                                   .mode = "suggest",
                                                   .reason = "learned_short_span_suggest",
                                                   .strength = proposal->strength,
                                                   .source_seq = "De l ami",
                                                   .kind = "apostrophe_merge"}));
    // Checks the order of the keys as well as their names, so moving or renaming a field in
    // to_json fails here.
    const Json map = to_json(*proposal);
    std::vector<std::string> keys;
    for (const auto& item : map.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"token_count", "corrected_seq", "mode", "reason", "strength",
                                              "source_seq", "kind"}));

    // With one previous word only the two-word span is tried.
    const std::vector<std::string> one{"l"};
    // The three-word record is still in the store but cannot be formed from a single previous
    // word, so the shorter span gets its turn and applies.
    const auto shorter = engine()._best_learned_short_span(one, "ami", T0, stage_named("expert"));
    ASSERT_TRUE(shorter.has_value());
    EXPECT_EQ(shorter->token_count, 2);
    EXPECT_EQ(shorter->mode, "apply");
    // The word count and span of the best proposal at the current stage (an empty store: cold_start).
    EXPECT_EQ(engine()._best_span_rewrite(one, "ami", T0), std::make_pair(std::int64_t{2}, std::string("l'ami")));
    // No current token, no previous word, no learned span.
    EXPECT_EQ(engine()._best_learned_short_span(one, "  ", T0, stage_named("expert")), std::nullopt);
    // A span takes at least two words, so without a previous word there is nothing to look up,
    // however well the pair is known.
    EXPECT_EQ(engine()._best_learned_short_span({}, "ami", T0, stage_named("expert")), std::nullopt);
    const std::vector<std::string> other{"un"};
    EXPECT_EQ(engine()._best_span_rewrite(other, "ami", T0), std::nullopt);
}

// ---- Backspace right after an applied span ------------------------------------------------------------------------

TEST_F(ShortSpansTest, BackspaceFeedbackRejectsOnlyTheSpanJustApplied) {
    // Both pairs need a record beforehand, since feedback on an unknown pair is ignored and
    // record() would be empty below.
    learn_by_hand("l ami", "l'ami", 3);
    learn_by_hand("de l ami", "de l'ami", 3);
    // committed is the text at the moment of the backspace, and elapsed_ms the time since the span
    // was applied.
    struct Case {
        const char* committed;
        const char* source;
        const char* target;
        std::int64_t elapsed_ms;
        bool rejected;
    };
    // The time limit is inclusive: 1800 ms still counts as a rejection, 1801 does not. Matching
    // ignores case and accepts any white space between the words, so "DE  L'Ami" followed by a tab
    // counts, while a comma between or after the words breaks the match. The marker alone is never
    // enough: "l'ami " without "de" before it does not reject the two-word target.
    const std::vector<Case> cases{
        {"c'est l'ami ", "l ami", "l'ami", 1800, true},
        {"c'est l'ami ", "l ami", "l'ami", 1801, false},
        {"c'est l'ami ", "l ami", "l'ami", 0, true},
        // The text no longer ends with the span.
        {"c'est l'ami de ", "l ami", "l'ami", 10, false},
        {"c'est l'ami,", "l ami", "l'ami", 10, false},
        // A target of two words: both must end the text, separated by white space alone.
        {"il parle de l'ami ", "de l ami", "de l'ami", 10, true},
        {"il parle DE  L'Ami\t", "de l ami", "de l'ami", 10, true},
        {"il parle du l'ami ", "de l ami", "de l'ami", 10, false},
        {"il parle de, l'ami ", "de l ami", "de l'ami", 10, false},
        {"l'ami ", "de l ami", "de l'ami", 10, false},
        // Text on several lines: the last word is found after the line feeds.
        {"bonjour\nl'ami ", "l ami", "l'ami", 10, true},
        {"bonjour\nl'ami\n", "l ami", "l'ami", 10, true},
        {"bonjour\nde\nl'ami\n", "de l ami", "de l'ami", 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.committed) + " after " + std::to_string(c.elapsed_ms) + " ms");
        // The store is not cleared between rows, so rejections add up from one to the next. Just
        // the difference made by this row is checked.
        const double before = record(c.source, c.target)->auto_reject_count;
        EngineState state = engine().new_state();
        state.committed_text = c.committed;
        EngineProbe::_arm_short_span_feedback_marker(state, c.source, c.target, T0);
        const std::int64_t now = T0 + c.elapsed_ms;
        engine()._maybe_record_short_span_backspace_feedback(state, now, engine().config);
        EXPECT_EQ(record(c.source, c.target)->auto_reject_count - before, c.rejected ? 1.0 : 0.0);
        // The marker is spent either way.
        EXPECT_EQ(state.last_short_span_source, "");
        EXPECT_EQ(state.last_short_span_target, "");
        EXPECT_EQ(state.last_short_span_ts_ms, 0);
        // A second backspace finds no marker.
        engine()._maybe_record_short_span_backspace_feedback(state, now + 1, engine().config);
        // The text still ends with the span at this second call, so it is the spent marker that
        // prevents a second rejection.
        EXPECT_EQ(record(c.source, c.target)->auto_reject_count - before, c.rejected ? 1.0 : 0.0);
    }
}

TEST_F(ShortSpansTest, MarkerIsStoredCleaned) {
    EngineState state = engine().new_state();
    // Surrounding spaces and quotes are removed on arming, so the stored target can be compared
    // directly with the words at the end of the text.
    EngineProbe::_arm_short_span_feedback_marker(state, "  \"l ami\" ", " l'ami ", T0 + 7);
    EXPECT_EQ(state.last_short_span_source, "l ami");
    EXPECT_EQ(state.last_short_span_target, "l'ami");
    EXPECT_EQ(state.last_short_span_ts_ms, T0 + 7);
    // A marker with an empty side is left alone.
    state.last_short_span_source = " ";
    engine()._maybe_record_short_span_backspace_feedback(state, T0 + 8, engine().config);
    EXPECT_EQ(state.last_short_span_target, "l'ami");
}

// ---- A data folder that can no longer be written ------------------------------------------------------------------

TEST_F(ShortSpansTest, AFailedWriteReachesTheCallerAndLeavesTheFileAsItWas) {
    // Learned while the folder is still writable, so that there is a file to compare with and a
    // record for the negative feedback to act on.
    learn_by_hand("l ami", "l'ami", 1);
    const fs::path file = folder_ / "learned_span_rewrites.json";
    const std::string written = test_support::read_test_file(file);
    // Made after the file is read and kept to the end of the test, so all the writes below meet a
    // read-only folder.
    test_support::ReadOnlyFolder read_only(folder_);
    // Some environments let the process write regardless. No exception would come then, so the
    // test is skipped with the reason instead of failing.
    if (!read_only.active()) GTEST_SKIP() << read_only.why_inactive();

    // One new pair and then one rejection of a known pair: both have to save, and neither may hide
    // the failure from its caller.
    EXPECT_THROW(engine().observe_manual_span_rewrite("de l ami", "de l'ami", {.now_ms = T0}), std::system_error);
    EXPECT_THROW(engine().observe_short_span_negative_feedback("l ami", "l'ami", T0), std::system_error);
    EngineState state = engine().new_state();
    state.committed_text = "l'ami ";
    EngineProbe::_arm_short_span_feedback_marker(state, "l ami", "l'ami", T0);
    EXPECT_THROW(engine()._maybe_record_short_span_backspace_feedback(state, T0 + 1, engine().config),
                 std::system_error);
    EXPECT_EQ(state.last_short_span_source, "");  // the marker is spent: the next backspace does not retry
    // The same bytes as before the three failed writes: a failure must not leave the file cut
    // short or half updated.
    EXPECT_EQ(test_support::read_test_file(file), written);
}

}  // namespace
}  // namespace morlisse
