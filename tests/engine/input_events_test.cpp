/*
 * Sends typed keys to the engine one event at a time and checks the text, decision and diagnostics
 * that come back. The engine holds what is shared between texts, such as learned pairs and the
 * lexicon, while an EngineState holds one text: "char" events grow the active token, a "delimiter"
 * event moves it, corrected or not, into the committed text, and "reset" empties the text. Whether
 * some corrections are applied depends on the learning stage, so tests that need them seed a stage
 * before typing. The end-to-end tests also follow a commit into the learned store's files.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "morlisse/morlisse.hpp"
#include "support/engine_probe.hpp"
#include "support/learned_store_fixture.hpp"
#include "support/lexicon_fixture.hpp"

namespace morlisse {
namespace {

using test_support::fixture_engine;
using test_support::fixture_temp_folder;
using test_support::seed_learning_stage;
using test_support::type_text;

// Fixed start time in milliseconds, so that checks on times compare with known values. Tests that
// use type_text copy it into a local clock, because the helper advances the clock it is given and
// leaves it 30 ms past the last key.
constexpr std::int64_t NOW = 1'700'000'000'000;

TEST(InputEvents, CharactersBuildTheActiveTokenAndNothingElse) {
    auto engine = fixture_engine(fixture_temp_folder());
    EngineState state = engine->new_state("gtk-main");
    // Nothing to type: the state is untouched and the previous decision (none yet) comes back.
    for (const char* nothing : {"", "\u0000"}) {
        const EventResult idle = engine->process_event(state, "char", {.value = std::string(nothing), .ts_ms = NOW});
        EXPECT_EQ(action_text(idle.action), "noop");
        EXPECT_EQ(reason_text(idle.reason), "idle");
        EXPECT_EQ(state.raw_active, "");
    }
    // From here the keys carry advancing times. With no delimiter typed, the whole word must stay
    // in the active token and the committed text must stay empty.
    std::int64_t clock = NOW;
    const std::vector<EventResult> results = type_text(*engine, state, "chat", clock);
    EXPECT_EQ(state.raw_active, "chat");
    EXPECT_EQ(state.raw_preview_active, "chat");
    EXPECT_EQ(results.back().rendered_text, "chat");
    EXPECT_EQ(results.back().session_id, "gtk-main");
    EXPECT_EQ(state.committed_text, "");
    EXPECT_EQ(action_text(results.back().action), "keep");
    // A combining accent composes with the letter before it.
    EngineState accent = engine->new_state();
    // The letter and the accent arrive as two events, so the composition has to happen on the
    // active token: neither event's value holds the finished letter.
    engine->process_event(accent, "char", {.value = "e", .ts_ms = NOW});
    engine->process_event(accent, "char", {.value = "\u0301", .ts_ms = NOW});
    EXPECT_EQ(accent.raw_active, "é");
}

TEST(InputEvents, AnAppliedCandidateIsShownWhileTyping) {
    auto engine = fixture_engine(fixture_temp_folder());
    // The stage decides whether a candidate is applied or merely proposed. Seeding has to come
    // before the first key, since each key is analysed as it arrives.
    seed_learning_stage(*engine->learned, "personal");
    EngineState state = engine->new_state();
    std::int64_t clock = NOW;
    const EventResult last = type_text(*engine, state, "ecole", clock).back();
    EXPECT_EQ(action_text(last.action), "apply");
    // The correction is for display alone at this point: the raw token keeps the typed letters, so
    // later keys extend "ecole" and not "école".
    EXPECT_EQ(state.raw_active, "ecole");
    EXPECT_EQ(last.display_active, "école");
    EXPECT_EQ(last.rendered_text, "école");
}

TEST(InputEvents, TheSuggestionTraceCountsAStableSuggestion) {
    auto engine = fixture_engine(fixture_temp_folder());
    EngineState state = engine->new_state();
    // "gouvernemen", "gouvernemenn", "gouvernemennt": the same suggestion key after key.
    std::int64_t clock = NOW;
    type_text(*engine, state, "gouvernemen", clock);
    ASSERT_TRUE(state.suggestion_trace);
    // The count and first time are read here instead of being written as numbers, because the test
    // does not fix at which letter the suggestion first appeared. What matters is the change: two
    // more keys with the same suggestion add 2 and leave the first time alone.
    const std::int64_t first_count = state.suggestion_trace->stable_count;
    const std::int64_t first_seen = state.suggestion_trace->first_seen_ts_ms;
    type_text(*engine, state, "nt", clock);
    ASSERT_TRUE(state.suggestion_trace);
    EXPECT_EQ(state.suggestion_trace->suggested_seq, "gouvernement");
    EXPECT_EQ(state.suggestion_trace->stable_count, first_count + 2);
    EXPECT_EQ(state.suggestion_trace->first_seen_ts_ms, first_seen);
    // A token that no longer begins with the traced text restarts the count.
    state.suggestion_trace->typed_seq = "xyz";
    type_text(*engine, state, "t", clock);
    ASSERT_TRUE(state.suggestion_trace);
    // The restarted count is 1, not 0, because the key that restarts it already carries the
    // suggestion. Its first time is that key's own time, which is clock - 30 since type_text has
    // moved the clock on by then.
    EXPECT_EQ(state.suggestion_trace->stable_count, 1);
    EXPECT_EQ(state.suggestion_trace->first_seen_ts_ms, clock - 30);
}

TEST(InputEvents, ResetUnknownKindsAndEventTimes) {
    auto engine = fixture_engine(fixture_temp_folder());
    EngineState state = engine->new_state();
    // Planted by hand so that the reset further down has something to spare: rejected pairs
    // outlive a reset, while the text and the suggestion trace do not.
    state.negative_feedback_pairs.insert_or_assign(TokenPair{"chta", "chat"}, 1);
    std::int64_t clock = NOW;
    type_text(*engine, state, "de le chat", clock);
    // Shows that typing left the field empty, so the value planted next is the one the failing
    // event has to clear.
    ASSERT_EQ(state.last_commit_boundary_rewrite, "");

    // An unknown kind: the error names it; only the boundary rewrite kind was cleared.
    state.last_commit_boundary_rewrite = "contraction_merge";
    // The kind is rejected after the boundary rewrite has been cleared, but before any text is
    // touched. A caller that catches the error can go on with the same state, as the delimiter
    // event below does.
    try {
        engine->process_event(state, "undo");
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()), "unsupported event kind: undo");
    }
    EXPECT_EQ(state.committed_text, "de le ");
    EXPECT_EQ(state.raw_active, "chat");
    EXPECT_EQ(state.last_commit_boundary_rewrite, "");

    // A time of 0 is a time.
    const EventResult at_zero = engine->process_event(state, "delimiter", {.value = " ", .ts_ms = 0});
    // Zero must not be taken for a missing time and replaced by another one. It also lies before
    // the times of the keys already typed, and the commit still reports it unchanged.
    EXPECT_EQ(at_zero.diagnostics["commit_ts_ms"], 0);

    const EventResult reset = engine->process_event(state, "reset");
    EXPECT_EQ(reset.rendered_text, "");
    EXPECT_EQ(action_text(reset.action), "noop");
    EXPECT_EQ(reason_text(reset.reason), "idle");
    EXPECT_FALSE(state.suggestion_trace);
    EXPECT_EQ(state.negative_feedback_pairs.size(), 1u);

    // A delimiter with nothing active and nothing to add changes no text and leaves the decision.
    const EventResult empty = engine->process_event(state, "delimiter", {.value = "", .ts_ms = NOW});
    // The event follows a reset, so "idle" is the reset's decision carried over, not the outcome
    // of a new analysis.
    EXPECT_EQ(empty.rendered_text, "");
    EXPECT_EQ(reason_text(empty.reason), "idle");
}

// A commit at the instant of the token's last key takes the analysis that key made, unless a learned pair changed
// in between: either way it commits what a new analysis would, which a commit without the key's analysis shows.
TEST(InputEvents, ACommitAtTheInstantOfTheLastKeyTakesThatKeysAnalysis) {
    struct Case {
        const char* name;
        bool learn_in_between;
    };
    for (const Case& c : {Case{"nothing in between", false}, Case{"a pair learned in between", true}}) {
        SCOPED_TRACE(c.name);
        // Each run builds its own engine, folder and state, so a pair learned in one run cannot
        // affect the one it is compared with.
        const auto commit = [&](bool keep_key_analysis) {
            auto engine = fixture_engine(fixture_temp_folder());
            EngineState state = engine->new_state();
            for (const char ch : std::string("mainteant")) {
                // Every key has the same time as the commit that follows, which is the condition
                // for taking over the last key's analysis. Learning is off, so the pair learned in
                // between is the sole learning that separates the two cases.
                engine->process_event(state, "char", {.value = std::string(1, ch), .ts_ms = NOW, .learn = false});
            }
            EXPECT_TRUE(state.last_key_analysis);
            if (c.learn_in_between) {
                // Three replacements are enough here for the pair to be applied at the commit, as
                // the expected "maintenant " at the end shows.
                for (int time = 0; time < 3; ++time) {
                    engine->observe_manual_replacement("mainteant", "maintenant", {.now_ms = NOW});
                }
            }
            // Dropping the stored analysis forces the commit to analyse the token afresh, which
            // gives the reference result.
            if (!keep_key_analysis) state.last_key_analysis.reset();
            const EventResult result =
                engine->process_event(state, "delimiter", {.value = " ", .ts_ms = NOW, .learn = false});
            // A commit uses up the key's analysis in both runs. Left in place, it would describe a
            // token that is no longer active.
            EXPECT_FALSE(state.last_key_analysis);
            return result;
        };
        const EventResult reused = commit(true);
        const EventResult analysed = commit(false);
        EXPECT_EQ(reused.committed_text, analysed.committed_text);
        EXPECT_EQ(action_text(reused.action), action_text(analysed.action));
        EXPECT_EQ(reason_text(reused.reason), reason_text(analysed.reason));
        // Comparing the whole diagnostics as text also catches differences in fields that no other
        // check here names.
        EXPECT_EQ(reused.diagnostics.dump(), analysed.diagnostics.dump());
        // Two equal results could both be wrong, so the text itself is fixed too. It also proves
        // that the learned pair changes the outcome: an outdated analysis would give "mainteant "
        // where "maintenant " is due.
        EXPECT_EQ(reused.committed_text, c.learn_in_between ? "maintenant " : "mainteant ");
    }
}

TEST(InputEvents, TheResultReportsTheGrammarOfTheCommitItsDecisionCameFrom) {
    auto engine = fixture_engine(fixture_temp_folder());
    // At this stage the grammar proposal is applied. The next test types the same sentence without
    // seeding a stage, and there it is not.
    seed_learning_stage(*engine->learned, "expert");
    EngineState state = engine->new_state();
    std::int64_t clock = NOW;
    const EventResult commit = type_text(*engine, state, "il a manger ", clock).back();
    const Json& d = commit.diagnostics;
    ASSERT_EQ(d["grammar_rewrite_applied"], true);
    // The same offsets, provenance and policy as the commit's diagnostics say.
    EXPECT_EQ(commit.grammar_rewrite_start, d["grammar_corrected_start"].get<std::int64_t>());
    EXPECT_EQ(commit.grammar_rewrite_end_before, d["grammar_corrected_end_before"].get<std::int64_t>());
    EXPECT_EQ(commit.grammar_rewrite_end_after, d["grammar_corrected_end_after"].get<std::int64_t>());
    EXPECT_EQ(commit.grammar_raw_start, d["grammar_raw_start"].get<std::int64_t>());
    EXPECT_EQ(commit.grammar_raw_end, d["grammar_raw_end"].get<std::int64_t>());
    // Offsets count from the start of the text: "il a " takes positions 0 to 4, so the rewritten
    // word starts at 5. It ends at 10, which makes it 5 long, one less than the typed "manger".
    EXPECT_EQ(commit.grammar_rewrite_start, 5);
    EXPECT_EQ(commit.grammar_rewrite_end_after, 10);
    EXPECT_EQ(commit.rewrite_provenance, "grammar_rewrite");
    EXPECT_EQ(commit.learning_policy, "forbidden");

    // An event that leaves the decision as it was reports the same grammar.
    const EventResult nothing = engine->process_event(state, "char", {.value = "", .ts_ms = clock});
    EXPECT_EQ(reason_text(nothing.reason), reason_text(commit.reason));
    EXPECT_EQ(nothing.grammar_rewrite_start, commit.grammar_rewrite_start);
    EXPECT_EQ(nothing.grammar_raw_end, commit.grammar_raw_end);
    EXPECT_EQ(nothing.rewrite_provenance, "grammar_rewrite");
    EXPECT_EQ(nothing.learning_policy, "forbidden");

    // The analysis of the next key is no commit: no grammar.
    const EventResult key = engine->process_event(state, "char", {.value = "x", .ts_ms = clock + 30});
    EXPECT_FALSE(key.grammar_rewrite_start);
    EXPECT_FALSE(key.grammar_raw_end);
    EXPECT_EQ(key.rewrite_provenance, "");
    EXPECT_EQ(key.learning_policy, "");
}

TEST(InputEvents, AProposalTheStageDoesNotApplyReportsItsPolicyAlone) {
    auto engine = fixture_engine(fixture_temp_folder());
    EngineState state = engine->new_state();
    std::int64_t clock = NOW;
    const EventResult commit = type_text(*engine, state, "il a manger ", clock).back();
    // Guards the premise: a proposal was made but not applied. The offsets and provenance describe
    // a change to the text, so they stay unset, while the policy belongs to the proposal and is
    // still reported.
    ASSERT_EQ(commit.diagnostics["grammar_rewrite_applied"], false);
    EXPECT_FALSE(commit.grammar_rewrite_start);
    EXPECT_FALSE(commit.grammar_rewrite_end_before);
    EXPECT_FALSE(commit.grammar_raw_start);
    EXPECT_EQ(commit.rewrite_provenance, "");
    EXPECT_EQ(commit.learning_policy, "forbidden");
    // A reset leaves no decision, and no grammar.
    const EventResult reset = engine->process_event(state, "reset");
    EXPECT_EQ(reset.learning_policy, "");
}

TEST(InputEvents, TwoStatesKeepTheirOwnTexts) {
    auto engine = fixture_engine(fixture_temp_folder());
    EngineState left = engine->new_state("left");
    EngineState right = engine->new_state("right");
    std::int64_t clock = NOW;
    // Both texts are left in the middle of a word before the other goes on. If the active token or
    // the previous word were kept in the engine, "ch" and "arb" would run into each other.
    type_text(*engine, left, "le ch", clock);
    type_text(*engine, right, "l arb", clock);
    type_text(*engine, left, "at ", clock);
    type_text(*engine, right, "re ", clock);
    EXPECT_EQ(left.committed_text, "le chat ");
    EXPECT_EQ(right.committed_text, "l'arbre ");
}

TEST(InputEvents, SimulateTextTypesAWholeTextHeadless) {
    auto engine = fixture_engine(fixture_temp_folder());
    Json out = engine->simulate_text("maison");
    EXPECT_EQ(out["output"], "maison");
    EXPECT_EQ(out["stats"]["event_count"], 7);  // six characters and the final empty delimiter
    EXPECT_EQ(out["stats"]["apply_count"], 0);
    // A digit is a delimiter.
    out = engine->simulate_text("a1");
    EXPECT_EQ(out["output"], "a1");
    EXPECT_EQ(out["stats"]["event_count"], 2);
    out = engine->simulate_text("");
    EXPECT_EQ(out["output"], "");
    EXPECT_EQ(out["stats"]["event_count"], 0);
    // With no events there is nothing to average, and the result must be a plain 0.0 instead of a
    // division by zero.
    EXPECT_EQ(out["stats"]["avg_latency_ms"], 0.0);
    EXPECT_EQ(out["stats"]["suggest_count"], 0);
}

// ---- Typing end to end ---------------------------------------------------------------------------------------------

TEST(TypingEndToEnd, SentencesAndTheActionsOfTheirCommits) {
    struct Row {
        const char* stage;
        const char* typed;
        const char* committed;
        // Each delimiter character has its own entry, even with no word before it: the comma and
        // the space after "vrai" give two. The action belongs to the commit at which a correction
        // happens, which can be a word late: "a" becomes "à" when "manger" is committed, hence
        // "apply" in fourth place.
        std::vector<std::string> actions;  // of the delimiter events, in order
    };
    const std::vector<Row> rows = {
        {"cold_start", "le chat est noir.", "le chat est noir.", {"keep", "keep", "keep", "keep"}},
        {"cold_start", "cest vrai, de le chat !", "c'est vrai, de le chat !",
         {"apply", "keep", "keep", "keep", "keep", "keep", "keep"}},
        {"cold_start", "lesenfants {{Maisno}} ", "les enfants {{Maisno}} ",
         {"apply", "keep", "keep", "keep", "keep", "keep"}},
        {"expert", "je pense a manger une pomme", "je pense à manger une pomme",
         {"keep", "keep", "keep", "apply", "keep", "keep"}},
        {"expert", "la voitrue de mon pere", "la voiture de mon père", {"keep", "apply", "keep", "keep", "apply"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.stage) + " '" + row.typed + "'");
        auto engine = fixture_engine(fixture_temp_folder());
        seed_learning_stage(*engine->learned, row.stage);
        EngineState state = engine->new_state();
        std::int64_t clock = NOW;
        std::vector<std::string> actions;
        for (const EventResult& result : type_text(*engine, state, row.typed, clock)) {
            // An empty active token in the result marks a delimiter event, since a letter leaves
            // at least itself in the token.
            if (result.raw_active.empty()) actions.emplace_back(action_text(result.action));
        }
        // A text that does not end in a delimiter leaves its last word active. The empty delimiter
        // commits it without adding a character, so "pere" is still corrected and the committed
        // text gets no trailing space.
        if (!state.raw_active.empty()) {
            actions.emplace_back(
                action_text(engine->process_event(state, "delimiter", {.value = "", .ts_ms = clock}).action));
        }
        EXPECT_EQ(state.committed_text, row.committed);
        // The typed text is kept beside the corrected one, letter for letter, whatever was
        // applied.
        EXPECT_EQ(state.raw_committed_text, row.typed);
        EXPECT_EQ(actions, row.actions);
    }
}

// An engine at the expert stage that has learned "voitrue" -> "voiture" twice: its analysis applies the pair
// ("phase5_exact_pair"), and a commit that keeps the correction confirms it once more.
std::unique_ptr<test_support::EngineProbe> engine_knowing_the_pair(const std::filesystem::path& folder,
                                                              std::shared_ptr<LearnedCorrectionStore> learned) {
    // The caller passes in the learned store, and so chooses its file and file operations; the
    // tests below use this to reopen the file or to make a write fail.
    auto engine = std::make_unique<test_support::EngineProbe>(
        RealTimeEngineOptions{.config = test_support::fixture_config(folder),
                              .lexicon = test_support::fixture_lexicon(folder),
                              .learned = std::move(learned),
                              .qdrant = test_support::hints_off()});
    seed_learning_stage(*engine->learned, "expert");
    // With both decision amounts at zero, the two observations add only to the pair's own count,
    // 1.0 each, which gives the 2.0 the tests start from.
    const LearnedObserveOptions no_decision{.decision_delta = 0.0, .decision_accept_delta = 0.0};
    engine->learned->observe_delta("voitrue", "voiture", 1.0, NOW, no_decision);
    engine->learned->observe_delta("voitrue", "voiture", 1.0, NOW, no_decision);
    return engine;
}

TEST(TypingEndToEnd, CommitsLearnIntoTheDataFolderUnlessToldNot) {
    for (const bool learn : {true, false}) {
        SCOPED_TRACE(learn ? "learning" : "not learning");
        const auto folder = fixture_temp_folder();
        auto engine = engine_knowing_the_pair(
            folder, std::make_shared<LearnedCorrectionStore>(folder / "learned_corrections.json"));
        EngineState state = engine->new_state();
        std::int64_t clock = NOW;
        // The word is typed without its space, so the decision can be checked before the commit.
        // The flag under test then applies to the committing space.
        type_text(*engine, state, "la voitrue", clock);
        ASSERT_EQ(reason_text(state.last_decision->reason), "phase5_exact_pair");
        type_text(*engine, state, " ", clock, learn);
        ASSERT_EQ(state.committed_text, "la voiture ");
        // The commit confirms the pair once: 2.0 + 1.0 = 3.0. Without learning the correction is
        // still applied, but the count stays at 2.0.
        const double expected = learn ? 3.0 : 2.0;
        EXPECT_EQ(engine->learned->exact_confirmation_count("voitrue", "voiture"), expected);
        // What was learned is in the data folder: another store on the same files sees it.
        LearnedCorrectionStore reopened(folder / "learned_corrections.json");
        // The engine and its store are still alive here, so the count must have been written by
        // the commit itself and not on closing.
        EXPECT_EQ(reopened.exact_confirmation_count("voitrue", "voiture"), expected);
    }
}

TEST(TypingEndToEnd, ALearningWriteThatFailsNeverLeavesTheTokenTwice) {
    const auto folder = fixture_temp_folder();
    // The test keeps a handle on the file operations it gives to the store, so that it can let the
    // setup writes through and arrange the failure later.
    auto ops = std::make_shared<test_support::FaultyFileOps>();
    auto engine = engine_knowing_the_pair(
        folder, std::make_shared<LearnedCorrectionStore>(folder / "learned_corrections.json", ops));
    EngineState state = engine->new_state();
    std::int64_t clock = NOW;
    type_text(*engine, state, "la voitrue", clock);
    ops->fail_at = ops->steps;  // the data folder refuses the next write
    const EventResult commit = engine->process_event(state, "delimiter", {.value = " ", .ts_ms = clock});
    // The text must be complete although the write failed: the token is in the committed text once
    // and no longer active. Were it still active, the next delimiter would commit it a second
    // time.
    EXPECT_EQ(state.committed_text, "la voiture ");
    EXPECT_EQ(state.raw_active, "");
    EXPECT_EQ(commit.rendered_text, "la voiture ");
    EXPECT_EQ(action_text(commit.action), "apply");
    // The failure is reported in the diagnostics and not thrown, so the caller still receives the
    // result of a commit that did happen.
    ASSERT_TRUE(json_find(commit.diagnostics, "learning_error"));
    EXPECT_FALSE(commit.diagnostics["learning_error"].get<std::string>().empty());
    // Typing goes on.
    type_text(*engine, state, "rouge ", clock);
    EXPECT_EQ(state.committed_text, "la voiture rouge ");
}


// A token of `length` letters made of one word said again with no space (voitruevoitruevoit...).
std::string run_on(std::size_t length) {
    std::string out;
    while (out.size() < length) out += "voitrue";
    // The loop adds whole words and may overshoot; the cut gives the exact length. For 10 it
    // builds 14 letters and keeps "voitruevoi". A shorter run is therefore the beginning of a
    // longer one, which the backspace check below relies on.
    out.resize(length);
    return out;
}

TEST(TypingEndToEnd, ATokenLongerThanAnyWordIsKeptAsTypedWithoutCandidates) {
    // The lengths below are written for a bound of 40. If the constant changes, the test stops
    // here instead of checking the wrong side of the bound.
    ASSERT_EQ(LONGEST_WORD_LENGTH, 40u);
    const auto folder = fixture_temp_folder();
    auto engine = engine_knowing_the_pair(
        folder, std::make_shared<LearnedCorrectionStore>(folder / "learned_corrections.json"));
    std::int64_t clock = NOW;
    // Up to the bound a token is analysed as it is typed, and candidates come with it.
    EngineState at_bound = engine->new_state();
    const EventResult analysed = type_text(*engine, at_bound, "la " + run_on(40), clock).back();
    EXPECT_NE(reason_text(analysed.reason), "beyond_longest_word");
    EXPECT_FALSE(analysed.candidates.empty());

    struct Row {
        std::string typed_before;
        std::string token;
    };
    // The rows cover one letter past the bound, a length far beyond it, and a long word behind an
    // elided "l'", where the prefix must not bring the word back under the bound.
    const std::vector<Row> rows = {{"la ", run_on(41)}, {"la ", run_on(1000)}, {"", "l'" + run_on(41)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.token.size());
        EngineState state = engine->new_state();
        type_text(*engine, state, row.typed_before, clock);
        for (const EventResult& key : type_text(*engine, state, row.token, clock)) {
            // 42 is the bound of 40 plus the two characters of "l'", so keys are checked from
            // where the token is too long even with that prefix counted. The 41-letter row ends
            // before that and is judged by its commit.
            if (key.raw_active.size() <= 42) continue;
            ASSERT_EQ(action_text(key.action), "keep");
            ASSERT_EQ(reason_text(key.reason), "beyond_longest_word");
            ASSERT_TRUE(key.candidates.empty());
            ASSERT_EQ(key.display_active, key.raw_active);
        }
        const EventResult commit = engine->process_event(state, "delimiter", {.value = " ", .ts_ms = clock});
        EXPECT_EQ(state.committed_text, row.typed_before + row.token + " ");
        EXPECT_EQ(reason_text(commit.reason), "beyond_longest_word");
        EXPECT_TRUE(commit.candidates.empty());
        EXPECT_EQ(commit.diagnostics["winning_commit_gates"], Json({"longest_word_bound"}));
        // The word after it is committed as usual.
        type_text(*engine, state, "voitrue ", clock);
        // "voitrue" still becomes "voiture", so the long token has not disturbed the learned pair
        // or the state.
        EXPECT_EQ(state.committed_text, row.typed_before + row.token + " voiture ");
    }

    // Erased in part and typed again, it teaches nothing: it is no word, and nothing corrects it.
    const std::int64_t pairs = engine->learned->total_pairs();
    EngineState retyped = engine->new_state();
    type_text(*engine, retyped, "la " + run_on(60), clock);
    for (int i = 0; i < 3; ++i) engine->process_event(retyped, "backspace", {.ts_ms = clock});
    type_text(*engine, retyped, "xyz ", clock);
    // Three letters erased from 60 leave run_on(57), and "xyz" brings the token back to 60, so it
    // is past the bound again when it is committed.
    EXPECT_EQ(retyped.committed_text, "la " + run_on(57) + "xyz ");
    EXPECT_EQ(engine->learned->total_pairs(), pairs);

    // Nor is a name that long, typed between {{ and }}, remembered; a short one is.
    EngineState quoted = engine->new_state();
    type_text(*engine, quoted, "{{" + run_on(41) + "}} {{Zorglub}} ", clock);
    // Two names were typed in braces and the total is 1. As the next check finds "zorglub", looked
    // up in lower case, the 41-letter name was left out.
    EXPECT_EQ(engine->lexicon->total_entities(), 1);
    EXPECT_EQ(engine->lexicon->entity_count("zorglub"), 1.0);
}

}  // namespace
}  // namespace morlisse
