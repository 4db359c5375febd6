/*
 * Follows what a backspace does to an engine state: the text it removes, the decision it leaves,
 * and what the engine learns from it. A backspace shortens the active token or, when there is
 * none, deletes a committed character or brings the last committed word back as the active one.
 * Around that, the state tracks an episode from the first erased letter to the next commit, traces
 * of the suggestion on show, and a marker for a span just applied. Some tests play typing scripts
 * through the public event entry; others set the state by hand and call the handlers directly to
 * control text and time exactly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "morlisse/engine/engine.hpp"
#include "morlisse/text/text.hpp"
#include "support/data_dir_sandbox.hpp"
#include "support/engine_probe.hpp"
#include "support/lexicon_fixture.hpp"
#include "support/read_only_folder.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using test_support::EngineProbe;

// A fixed start time in milliseconds. Every time in these tests is derived from it, so the time
// windows do not depend on the real clock.
constexpr std::int64_t T0 = 1'700'000'000'000;

// Owns an engine on a temporary folder together with a simulated clock. States are made by the
// tests, so several of them can share one engine and what it has learned.
class BackspaceTest : public ::testing::Test {
protected:
    // The engine is built from the folder, which works because folder_ is declared before engine_
    // and members are initialised in that order.
    BackspaceTest() : folder_(test_support::fixture_temp_folder()), engine_(test_support::fixture_engine(folder_)) {}

    EngineProbe& engine() { return *engine_; }
    const EngineConfig& cfg() { return engine_->config; }

    // The events of a typing script, each `step_ms` after the previous one: "t:xyz" types x, y and z; "b" is one
    // backspace; "c:D" is the delimiter D (one space when D is empty), which commits the active token or, with no
    // active token, is only appended.
    void run(EngineState& state, const std::string& script) {
        // Steps are split on blanks, so a step cannot contain one: "c: " is read as "c:", which
        // stands for a space.
        std::istringstream steps(script);
        std::string step;
        while (steps >> step) {
            if (step == "b") {
                event(state, "backspace", "");
            } else if (step.starts_with("t:")) {
                // Goes byte by byte, so scripts can only type ASCII letters. Accented text has to
                // be put into the state directly.
                for (char c : step.substr(2)) event(state, "char", std::string(1, c));
            } else if (step.starts_with("c:")) {
                event(state, "delimiter", step.size() > 2 ? step.substr(2) : " ");
            } else {
                // FAIL returns from this function only. The rest of the script is skipped, but the
                // calling test goes on.
                FAIL() << "unknown step " << step;
            }
        }
    }

    // The clock moves before the event is sent, so after the call now_ is the time of that event.
    // Tests rely on this when they compare timestamps with now_.
    EventResult event(EngineState& state, std::string_view kind, std::string value) {
        now_ += step_ms_;
        return engine().process_event(state, kind, {.value = std::move(value), .ts_ms = now_});
    }

    // The folder backs the engine's learning data, and has to be declared before the engine that
    // is built from it.
    fs::path folder_;
    std::unique_ptr<EngineProbe> engine_;
    std::int64_t now_ = T0;
    std::int64_t step_ms_ = 100;
};

// ---- The episode's states -------------------------------------------------------------------------------------------

TEST_F(BackspaceTest, EpisodeStateTable) {
    // Walks an episode through none, open and closed. Each script reaches the state named before
    // the comma, then plays the event named after it.
    struct Expected {
        std::string original_token;
        std::string source_mode;
        // Tells whether the erased token was still being typed, "raw", or had been committed and
        // was brought back, "committed".
        std::int64_t backspace_count;
        std::string replacement_token;
        std::optional<std::string> classification;  // absent: open
    };
    struct Case {
        const char* from_to;
        const char* script;
        // Empty means that no episode may exist at the end of the script.
        std::optional<Expected> episode;
    };
    // In "t:chta b b t:at c: " two backspaces leave "ch", the letters a and t make it "chat", and
    // the space commits that, which closes the episode with a count of 2. After a commit the first
    // backspace removes only the delimiter and is not counted, so "t:chat c:  b b" gives a count
    // of 1.
    const std::vector<Case> cases{
        {"none, backspace in the active token: open, raw", "t:chta b", Expected{"chta", "raw", 1, "cht", {}}},
        {"none, backspace reviving a committed word: open, committed", "t:chat c:  b b",
         Expected{"chat", "committed", 1, "cha", {}}},
        {"open, backspace in the active token: one more", "t:chta b b", Expected{"chta", "raw", 2, "ch", {}}},
        {"open, typed character: the replacement follows", "t:chta b b t:a", Expected{"chta", "raw", 2, "cha", {}}},
        {"open, a committed character deleted: unchanged", "t:ab c:, t:x b b", Expected{"x", "raw", 1, "", {}}},
        {"open, a revival: closed, then a new one on the revived word", "t:chat c:  t:x b b b",
         Expected{"chat", "committed", 1, "cha", {}}},
        {"open, delimiter without a token: closed with what is left", "t:chta b b b b c:.",
         Expected{"chta", "raw", 4, "", "backspace_abandonne"}},
        {"open, commit of a token: closed with the committed token", "t:chta b b t:at c: ",
         Expected{"chta", "raw", 2, "chat", "correction_confirmee"}},
        {"closed, backspace in the active token: a new one", "t:chta b b t:at c:  t:xy b",
         Expected{"xy", "raw", 1, "x", {}}},
        {"closed, a revival: a new one", "t:chta b b t:at c:  b b", Expected{"chat", "committed", 1, "cha", {}}},
        {"closed, delimiter: unchanged", "t:chta b b t:at c:  c:.",
         Expected{"chta", "raw", 2, "chat", "correction_confirmee"}},
        {"none, delimiter: none", "t:chat c:  c:.", std::nullopt},
        {"none, a committed character deleted: none", "t:chat c:, b", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from_to) + ": " + c.script);
        // The state is new for each case while the engine is shared, so whatever it learns from
        // earlier scripts is still there.
        EngineState state = engine().new_state();
        run(state, c.script);
        if (!c.episode) {
            EXPECT_EQ(state.backspace_episode.has_value(), false);
            // Skips the field comparisons, which need an episode to read.
            continue;
        }
        // Stops the test here on failure, as reading an empty optional below would be undefined.
        ASSERT_TRUE(state.backspace_episode.has_value());
        const BackspaceEpisode& episode = *state.backspace_episode;
        EXPECT_EQ(episode.original_token, c.episode->original_token);
        EXPECT_EQ(episode.source_mode, c.episode->source_mode);
        EXPECT_EQ(episode.backspace_count, c.episode->backspace_count);
        EXPECT_EQ(episode.replacement_token, c.episode->replacement_token);
        EXPECT_EQ(episode.classification, c.episode->classification);
    }
}

// Looks at the episode between its events, then closes it by hand to check the result and the
// confidence.
TEST_F(BackspaceTest, AnEpisodeFromErasingToRetyping) {
    EngineState state = engine().new_state();
    run(state, "t:chta b");
    // Kept because the start of the episode must stay at this time while the time of the last
    // backspace moves on.
    const std::int64_t first_backspace = now_;
    run(state, "b");
    EXPECT_EQ(state.backspace_episode->replacement_token, "ch");
    EXPECT_EQ(state.backspace_episode->start_ts_ms, first_backspace);
    EXPECT_EQ(state.backspace_episode->last_backspace_ts_ms, now_);
    // Zero means that no replacement letter has been typed yet.
    EXPECT_EQ(state.backspace_episode->replacement_started_ts_ms, 0);
    run(state, "t:a");
    const std::int64_t retyped = now_;
    EXPECT_EQ(state.backspace_episode->replacement_token, "cha");
    run(state, "t:t");
    EXPECT_EQ(state.backspace_episode->replacement_token, "chat");
    EXPECT_EQ(state.backspace_episode->replacement_started_ts_ms, retyped);  // stamped once

    // Called directly with the token to commit, with no delimiter sent, so only the closing of the
    // episode is under test.
    const auto outcome = engine()._finalize_backspace_episode(state, "chat", now_, cfg());
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->first, "correction_confirmee");
    EXPECT_EQ(state.backspace_episode->classification, "correction_confirmee");
    // The confidence is not computed a second way: it must equal what the learning guard gives for
    // the same pair at the same time.
    EXPECT_EQ(state.backspace_episode->confidence,
              engine().learning_guard->classify_replacement_pair("chta", "chat", now_, cfg()).confidence);
    // A closed episode ends only once.
    EXPECT_EQ(engine()._finalize_backspace_episode(state, "chat", now_, cfg()), std::nullopt);
    // Erasing everything and leaving: nothing usable.
    EngineState erased = engine().new_state();
    // Four backspaces empty the four-letter token, so the full stop arrives with nothing to commit
    // and the episode closes as abandoned.
    run(erased, "t:chta b b b b c:.");
    EXPECT_EQ(erased.backspace_episode->classification, "backspace_abandonne");
}

// ---- Texts and decisions ----------------------------------------------------------------------------------------

TEST_F(BackspaceTest, WhatEachBackspaceErases) {
    // The committed text holds words as corrected, the raw one as typed. They may differ, and a
    // backspace has to shorten both in step.
    struct Case {
        const char* what;
        const char* committed;
        const char* raw_committed;
        const char* active;
        int backspaces;
        const char* committed_after;
        const char* raw_committed_after;
        const char* active_after;
        const char* preview_after;
        // Null means that the decision is expected to be a fresh analysis of the remaining token,
        // not a plain backspace.
        const char* reason;  // of the last decision, when the action is "backspace"
    };
    // With "le chat " shown for a typed "le chta ", the first backspace removes both spaces. The
    // second takes each last word back without its final letter, so the active token is "cha" from
    // the corrected form and the preview "cht" from the typed one.
    const std::vector<Case> cases{
        {"the delimiter after a word goes first", "le chat ", "le chat ", "", 1, "le chat", "le chat", "", "",
         "backspace_committed"},
        {"then the word comes back less its last letter", "le chat ", "le chat ", "", 2, "le ", "le ", "cha", "cha",
         nullptr},
        {"a corrected word comes back corrected; its typed form follows it", "le chat ", "le chta ", "", 2, "le ",
         "le ", "cha", "cht", nullptr},
        {"a one-letter word leaves nothing active", "je a ", "je a ", "", 2, "je ", "je ", "", "",
         "backspace_revived_token_cleared"},
        {"punctuation is deleted, not revived", "le chat,", "le chat,", "", 1, "le chat", "le chat", "", "",
         "backspace_committed"},
        {"a line feed is deleted, never the word before it", "foo\n", "foo\n", "", 1, "foo", "foo", "", "",
         "backspace_committed"},
        {"the word after a line feed comes back", "un\ndeux", "un\ndeux", "", 1, "un\n", "un\n", "deu", "deu",
         nullptr},
        {"an empty state changes nothing", "", "", "", 1, "", "", "", "", "backspace_committed"},
        {"in the active token, one letter", "le ", "le ", "chat", 1, "le ", "le ", "cha", "cha", nullptr},
        {"the active token's last letter", "le ", "le ", "c", 1, "le ", "le ", "", "", "backspace_active_cleared"},
        {"a letter of several bytes", "le ", "le ", "été", 1, "le ", "le ", "ét", "ét", nullptr},
        {"a combining accent is a character of its own", "", "", "e\xCC\x81t\xCC\x81", 1, "", "", "e\xCC\x81t",
         "e\xCC\x81t", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineState state = engine().new_state();
        // Filled in directly, because typing could not reliably produce a corrected text that
        // differs from the typed one, nor letters of several bytes.
        state.committed_text = c.committed;
        state.raw_committed_text = c.raw_committed;
        state.raw_active = c.active;
        state.raw_preview_active = c.active;
        // Calls the handler without the event entry, with times one millisecond apart.
        for (int i = 0; i < c.backspaces; ++i) engine()._handle_backspace(state, T0 + i, cfg());
        EXPECT_EQ(state.committed_text, c.committed_after);
        EXPECT_EQ(state.raw_committed_text, c.raw_committed_after);
        EXPECT_EQ(state.raw_active, c.active_after);
        EXPECT_EQ(state.raw_preview_active, c.preview_after);
        ASSERT_TRUE(state.last_decision.has_value());
        if (c.reason != nullptr) {
            EXPECT_EQ(action_text(state.last_decision->action), "backspace");
            EXPECT_EQ(reason_text(state.last_decision->reason), c.reason);
            // Nothing is active any more, so nothing may remain on display.
            EXPECT_EQ(state.display_active, "");
        } else {
            // The decision is the analysis of what stays active.
            const Decision analysed = engine().analyze_token(c.active_after, {.now_ms = T0, .config = &cfg()});
            EXPECT_EQ(reason_text(state.last_decision->reason), reason_text(analysed.reason));
            EXPECT_EQ(state.last_decision->typed, analysed.typed);
        }
    }
}

// Text after an opening double brace that is not yet closed is shielded from correction: display
// and replacement must both equal the typed letters.
TEST_F(BackspaceTest, InsideAnUnclosedBracketTheTokenIsKeptAsTyped) {
    struct Case {
        const char* committed;
        const char* active;
        const char* active_after;
    };
    const std::vector<Case> cases{
        {"voir {{", "Kerlouan", "Kerloua"},
        // A revived word inside the brackets is kept too.
        {"voir {{Kerlouan", "", "Kerloua"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.committed) + "|" + c.active);
        EngineState state = engine().new_state();
        state.committed_text = c.committed;
        state.raw_committed_text = c.committed;
        state.raw_active = c.active;
        state.raw_preview_active = c.active;
        // Planted so that its removal can be seen. A suggestion must not stay on show for a token
        // that is no longer corrected.
        state.suggestion_trace.emplace();
        state.suggestion_trace->typed_seq = c.active;
        state.suggestion_trace->suggested_seq = "x";
        // In the second case there is no active token, and the text does not end in a delimiter,
        // so this single call revives the word and removes its last letter.
        engine()._handle_backspace(state, T0, cfg());
        EXPECT_EQ(state.raw_active, c.active_after);
        EXPECT_EQ(state.display_active, c.active_after);
        EXPECT_EQ(action_text(state.last_decision->action), "keep");
        EXPECT_EQ(reason_text(state.last_decision->reason), "bracketed_sequence");
        EXPECT_EQ(state.last_decision->replacement, c.active_after);
        EXPECT_FALSE(state.suggestion_trace.has_value());
    }
}

// Two traces are involved: one remembers the suggestion on show and when it appeared, the other
// counts the backspaces that came soon after one.
TEST_F(BackspaceTest, BackspaceTraceAndSuggestionTrace) {
    EngineState state = engine().new_state();
    run(state, "t:chein");
    ASSERT_TRUE(state.suggestion_trace.has_value());
    ASSERT_EQ(state.suggestion_trace->typed_seq, "chein");
    // Copied out, since the backspace below replaces or clears the trace that holds it.
    const std::int64_t shown = state.suggestion_trace->ts_ms;

    // Within 1200 ms of the suggestion: counted against the sequence it was shown for.
    engine()._handle_backspace(state, shown + 1200, cfg());
    ASSERT_TRUE(state.backspace_trace.has_value());
    EXPECT_EQ(state.backspace_trace->source_seq, "chein");
    EXPECT_EQ(state.backspace_trace->count, 1);
    // The suggestion trace starts again for the shorter token.
    if (state.suggestion_trace) {
        EXPECT_EQ(state.suggestion_trace->typed_seq, "chei");
        EXPECT_EQ(state.suggestion_trace->stable_count, 1);
    }
    // The letter typed again and erased again: the same sequence, counted twice.
    now_ = shown + 1200;
    run(state, "t:n");
    engine()._handle_backspace(state, now_ + 10, cfg());
    EXPECT_EQ(state.backspace_trace->source_seq, "chein");
    // The count goes on because the source sequence is again "chein"; only the time is renewed.
    EXPECT_EQ(state.backspace_trace->count, 2);
    EXPECT_EQ(state.backspace_trace->ts_ms, now_ + 10);

    // Later than the window, or with no suggestion showing: the trace stays as it was.
    run(state, "t:n");
    // A copy, since the handler may change the trace inside the state.
    const BackspaceTrace before = *state.backspace_trace;
    // One millisecond past the window, so neither the count nor the time may move.
    engine()._handle_backspace(state, state.suggestion_trace->ts_ms + 1201, cfg());
    EXPECT_EQ(state.backspace_trace->count, before.count);
    EXPECT_EQ(state.backspace_trace->ts_ms, before.ts_ms);
    // Removing the suggestion isolates the second condition: with none on show, the time no longer
    // matters.
    state.suggestion_trace.reset();
    engine()._handle_backspace(state, now_, cfg());
    EXPECT_EQ(state.backspace_trace->count, before.count);
}

TEST_F(BackspaceTest, SuggestionTraceRestartsAfterABackspace) {
    EngineState state = engine().new_state();
    run(state, "t:maintean");
    ASSERT_TRUE(state.suggestion_trace.has_value());
    // Copied before typing goes on, to compare how long the suggestion has been stable.
    const SuggestionTrace first = *state.suggestion_trace;
    EXPECT_EQ(first.suggested_seq, "maintenant");
    // The same suggestion for a token that grew: held steady since it was first seen.
    run(state, "t:t");
    EXPECT_EQ(state.suggestion_trace->stable_count, first.stable_count + 1);
    EXPECT_EQ(state.suggestion_trace->first_seen_ts_ms, first.first_seen_ts_ms);
    // A backspace leaves a shorter token: the same suggestion starts again.
    run(state, "b");
    EXPECT_EQ(state.suggestion_trace->typed_seq, "maintean");
    EXPECT_EQ(state.suggestion_trace->suggested_seq, "maintenant");
    EXPECT_EQ(state.suggestion_trace->stable_count, 1);
    // The first-seen time becomes that of the backspace, so stability gained by the longer token
    // is not carried over to the shorter one.
    EXPECT_EQ(state.suggestion_trace->first_seen_ts_ms, now_);
    // No suggestion for what is left: no trace.
    run(state, "b b b b");
    EXPECT_EQ(state.raw_active, "main");
    // Does not assume whether "main" gets a suggestion, only that a trace exists exactly when the
    // decision has one.
    EXPECT_EQ(state.suggestion_trace.has_value(), state.last_decision->suggestion.has_value());
}

// ---- Rejections when an episode ends ------------------------------------------------------------------------------

TEST_F(BackspaceTest, EpisodesEndingOnTheTypedWordRejectTheLearnedCorrection) {
    // Teaches the pair beforehand, since a rejection is only counted against a correction the
    // engine has learned.
    engine().learned->observe("chein", "chien", 1.0, T0);
    // A lambda, so that each use reads the current count.
    const auto rejections = [&] { return engine().learned->pair_decision_metrics("chein", "chien").auto_reject_count; };
    // The engine wrote "chien" for a typed "chein"; the user revives it and puts back what they typed.
    const auto revive_and_retype = [&](EngineState& state) {
        state.committed_text = "le chien ";
        state.raw_committed_text = "le chein ";
        state.raw_active.clear();
        state.raw_preview_active.clear();
        run(state, "b b b b t:ein");
        // A failure here leaves only the lambda, not the test.
        ASSERT_EQ(state.raw_active, "chein");
    };

    // The commit keeps what the user typed: the change from the erased word rejects the pair that made it.
    EngineState state = engine().new_state();
    revive_and_retype(state);
    const auto outcome = engine()._finalize_backspace_episode(state, "chein", now_, cfg());
    // Going from the erased "chien" back to "chein" is not classed as a correction, yet it counts
    // as one rejection of the pair that had produced "chien".
    EXPECT_EQ(outcome->first, "reformulation");
    EXPECT_EQ(rejections(), 1.0);

    // The commit brought "chien" back over the retyped "chein": what the user typed was rejected once more, and the
    // second rejection in this state deletes the pair.
    revive_and_retype(state);
    ::testing::internal::CaptureStdout();
    // The committed token is now "chien" while the user had typed "chein", so the rejection comes
    // from the commit overriding what was retyped.
    engine()._finalize_backspace_episode(state, "chien", now_, cfg());
    // Deleting the pair prints a message. Output is captured to prove that it does and to keep it
    // out of the test log.
    EXPECT_NE(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(engine().learned->exact_pair_active("chein", "chien"));

    // Without a learned pair behind the erased word, nothing is counted.
    EngineState other = engine().new_state();
    revive_and_retype(other);
    engine()._finalize_backspace_episode(other, "chein", now_, cfg());
    EXPECT_TRUE(other.negative_feedback_pairs.empty());
}

// A backspace soon after an automatic span correction is taken as a refusal of it, unless too much
// time has passed or something else was typed in between.
TEST_F(BackspaceTest, ABackspaceRightAfterAnAppliedSpanRejectsIt) {
    test_support::seed_learning_stage(*engine().learned, "mature");
    const auto rejections = [&] {
        // Read from the rewrite store on each call, so the difference between two calls is what a
        // single backspace added.
        return engine().span_rewrites->pair_decision_metrics("l ami", "l'ami")["auto_reject_count"].get<double>();
    };
    struct Case {
        const char* what;
        const char* after_commit;  // events after the commit, before the backspace that may reject
        // Counted from the last event, which is the commit unless the case plays further events.
        std::int64_t wait_ms;      // before that backspace
        double rejected;
    };
    // The two middle rows sit on either side of the limit: 1800 ms still rejects and 1801 ms does
    // not. In the last row the delay is short, so only the letter typed in between can have
    // cancelled the rejection.
    const std::vector<Case> cases{
        {"right after", "", 100, 1.0},
        {"at the end of the window", "", 1800, 1.0},
        {"too late", "", 1801, 0.0},
        {"after a character typed and erased", "t:x b", 100, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Seen three times by hand at the mature stage: applied at the commit.
        engine().span_rewrites->clear();
        for (int i = 0; i < 3; ++i) engine().observe_manual_span_rewrite("l ami", "l'ami", {.now_ms = now_});
        EngineState state = engine().new_state();
        // Types "c'est l ami " with a space after the l. The final commit joins the last two words
        // into "l'ami", which is the span a backspace may reject.
        run(state, "t:c'est c:  t:l c:  t:ami c: ");
        ASSERT_EQ(state.committed_text, "c'est l'ami ");
        ASSERT_EQ(state.last_short_span_target, "l'ami");
        run(state, c.after_commit);
        // Taken after the extra events, so that only the final backspace is measured.
        const double before = rejections();
        // The event itself adds one step of 100 ms, so that is taken off first: for a wait of 1800
        // the clock moves 1700 here and 100 in the event.
        now_ += c.wait_ms - step_ms_;
        run(state, "b");
        EXPECT_EQ(rejections() - before, c.rejected);
        // The marker is gone in every case, rejected or not, so a further backspace cannot reject
        // the same span again.
        EXPECT_EQ(state.last_short_span_source, "");
        // Rejecting the span does not restore the typed form; the backspace only deletes the
        // space.
        EXPECT_EQ(state.committed_text, "c'est l'ami");
    }
}

// ---- A data folder that can no longer be written ------------------------------------------------------------------

TEST_F(BackspaceTest, ALearningWriteThatFailsDoesNotStopTheEdit) {
    // Must come before the folder is made read-only, as the pair has to be stored for the
    // rejection to have something to update.
    engine().span_rewrites->observe("l ami", "l'ami", 1.0, T0);
    test_support::ReadOnlyFolder read_only(folder_);
    // Skips when the folder could not really be made unwritable, since the write would then
    // succeed and the test would prove nothing.
    if (!read_only.active()) GTEST_SKIP() << read_only.why_inactive();

    // The rejection of the span just applied cannot be written: the space is deleted all the same.
    EngineState state = engine().new_state();
    state.committed_text = "c'est l'ami ";
    state.raw_committed_text = "c'est l ami ";
    // Sets the marker directly in place of typing and committing the span, which would themselves
    // need to write learning data.
    EngineProbe::_arm_short_span_feedback_marker(state, "l ami", "l'ami", T0);
    // Only 10 ms after the marker, well inside the rejection window, so the write is attempted and
    // fails.
    engine()._handle_backspace(state, T0 + 10, cfg());
    EXPECT_EQ(state.committed_text, "c'est l'ami");
    EXPECT_EQ(reason_text(state.last_decision->reason), "backspace_committed");
    // The failure is not lost: it is reported in the diagnostics of the decision while the edit
    // goes through.
    EXPECT_NE(json_find(state.last_decision->diagnostics, "learning_error"), nullptr);
    // The marker is cleared even though the write failed, so the next backspace does not try the
    // same rejection again.
    EXPECT_EQ(state.last_short_span_target, "");
}

}  // namespace
}  // namespace morlisse
