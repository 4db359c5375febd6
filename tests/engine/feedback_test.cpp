/*
 * Checks what the engine learns and unlearns from the user: replacements, edit closures, implicit
 * accepts, re-edits, undo and completions, along with the grammar menu and failed writes. The
 * fixture builds one engine over a learned store in a temporary folder. Tests act through the
 * engine and read the stored pair back with record. Changes the engine makes to learned
 * corrections also enter a session log, whose revision the tests count and rewind. Table tests
 * clear the store before a row, and the log too where they check the revision. Re-edits are
 * counted in an EngineState, undo rejections in the store.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "morlisse/base/atomic_file.hpp"
#include "morlisse/engine/engine.hpp"
#include "morlisse/text/text.hpp"
#include "support/data_dir_sandbox.hpp"
#include "support/engine_probe.hpp"
#include "support/learned_store_fixture.hpp"
#include "support/lexicon_fixture.hpp"
#include "support/read_only_folder.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using test_support::EngineProbe;

// Base time of the tests; later events are written as offsets from it.
constexpr std::int64_t T0 = 1'700'000'000'000;

// The real files, with journal appends that fail once a given number of them went through.
struct FailingAppends : test_support::FaultyFileOps {
    // Empty means that no append fails. Set to n, it lets n appends through and fails the next
    // one.
    std::optional<int> appends_before_failure;

    void append(const fs::path& path, std::string_view content) override {
        // Tested before it is decremented. With 1, the first append sees 1, leaves 0 and is
        // written; the second sees 0 and throws.
        if (appends_before_failure && (*appends_before_failure)-- == 0) {
            // Disarmed before the throw, so one setting causes one failure and the appends after
            // it are written again.
            appends_before_failure.reset();
            throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "journal append");
        }
        FaultyFileOps::append(path, content);
    }
};

class FeedbackTest : public ::testing::Test {
protected:
    // The fixture keeps the same file operations object it hands to the store, which lets a test
    // make appends fail while the engine is running.
    FeedbackTest()
        : folder_(test_support::fixture_temp_folder()),
          ops_(std::make_shared<FailingAppends>()),
          engine_(std::make_unique<EngineProbe>(RealTimeEngineOptions{
              .config = test_support::fixture_config(folder_),
              .lexicon = test_support::fixture_lexicon(folder_),
              .learned = std::make_shared<LearnedCorrectionStore>(folder_ / "learned_corrections.json", ops_)})) {}

    EngineProbe& engine() { return *engine_; }
    LearnedCorrectionStore& store() { return *engine_->learned; }

    // Looks a pair up as the store keys it, by normalized typed word and then normalized
    // correction, so "Chein" and "chein" find the same record. The result is a copy and keeps its
    // values when the store changes afterwards, which the before and after comparisons need.
    std::optional<LearnedCandidate> record(std::string_view typed, std::string_view corrected) const {
        const LearnedPairs entries = engine_->learned->snapshot_entries();
        const auto bucket = entries.find(normalized_token(typed));
        if (bucket == entries.end()) return std::nullopt;
        const auto found = bucket->second.find(normalized_token(corrected));
        if (found == bucket->second.end()) return std::nullopt;
        return found->second;
    }
    // Gives -1 for a pair that is not stored, to tell it from a stored pair without rejections,
    // which gives 0.
    double rejections(std::string_view typed, std::string_view corrected) const {
        const auto item = record(typed, corrected);
        return item ? item->auto_reject_count : -1.0;
    }

    // The engine wrote "chien" for a typed "chein"; the user edits it back to `replacement`.
    bool reedit(EngineState& state, std::string_view replacement, InjectedReeditFeedbackOptions options = {}) {
        // Only fills in a missing time, so a case can still set its own.
        if (!options.now_ms) options.now_ms = T0 + 100;
        return engine_->observe_injected_reedit_negative_feedback(&state, "chein", "chien", replacement, options);
    }

    // Members are built in this order, and the engine needs the folder and the file operations, so
    // it has to stay last.
    fs::path folder_;
    std::shared_ptr<FailingAppends> ops_;
    std::unique_ptr<EngineProbe> engine_;
};

// Expected changes of one learned pair, not totals. The tests fill it by position, so the order of
// the fields must not change without them.
struct Counters {
    double count, accept_count, score, decision_count, decision_accept_count, manual_accept_count, auto_accept_count,
        auto_reject_count;
};

// Compares differences, so it works on a pair that already has a history as well as on an empty
// record taken as the start.
void expect_counter_changes(const LearnedCandidate& before, const LearnedCandidate& after, const Counters& delta) {
    EXPECT_DOUBLE_EQ(after.count - before.count, delta.count);
    EXPECT_DOUBLE_EQ(after.accept_count - before.accept_count, delta.accept_count);
    EXPECT_DOUBLE_EQ(after.score - before.score, delta.score);
    EXPECT_DOUBLE_EQ(after.decision_count - before.decision_count, delta.decision_count);
    EXPECT_DOUBLE_EQ(after.decision_accept_count - before.decision_accept_count, delta.decision_accept_count);
    EXPECT_DOUBLE_EQ(after.manual_accept_count - before.manual_accept_count, delta.manual_accept_count);
    EXPECT_DOUBLE_EQ(after.auto_accept_count - before.auto_accept_count, delta.auto_accept_count);
    EXPECT_DOUBLE_EQ(after.auto_reject_count - before.auto_reject_count, delta.auto_reject_count);
}

// Sets just the action and the reason; the implicit accept tests vary nothing else of a decision.
Decision decided_by(AnalysisReason reason) {
    Decision decision;
    decision.action = DecisionAction::apply;
    decision.reason = reason;
    return decision;
}

// ---- Counters of each path, and the session learning log -----------------------------------------------------

TEST_F(FeedbackTest, EachPathChangesTheCountersOfItsRowAndIsLogged) {
    // Each path runs on a pair that has been taught once, so the rejection has something to reject
    // and the others show what they add to an existing record.
    struct Case {
        const char* path;
        std::function<void(EngineProbe&)> act;
        Counters delta;
    };
    const std::vector<Case> cases{
        {"manual replacement",
         [](EngineProbe& e) { e.observe_manual_replacement("mainteant", "maintenant", {.now_ms = T0 + 10}); },
         {1, 1.0, 1.0, 1, 1, 1, 0, 0}},
        {"edit closure",
         [](EngineProbe& e) {
             e.observe_edit_closure_replacement("mainteant", "maintenant", {.now_ms = T0 + 10});
         },
         {1, 1.0, 1.0, 1, 1, 1, 0, 0}},
        {"implicit accept at the expert stage",
         [](EngineProbe& e) {
             EngineState state = e.new_state();
             const Decision decision = decided_by(AnalysisReason::phase5_error_family);
             // The reason sets the weight. An error family adds 0.18 to the accept count and the
             // score, while the decision counters still go up by a whole 1.
             e._learn_implicit_accept(state, "mainteant", "maintenant", T0 + 10, e.config, &decision);
         },
         {1, 0.18, 0.18, 1, 1, 0, 1, 0}},
        {"rejection (undo of an automatic application)",
         [](EngineProbe& e) { e.observe_auto_apply_undo_rejection("mainteant", "maintenant", T0 + 10); },
         {0, 0, 0, 1, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        store().clear();
        // Puts the revision back to 0, so that a row does not count the changes of the row before.
        engine().clear_session_learning_log();
        // Taught through the store and not through the engine, which leaves no entry in the log:
        // the revision of 1 below belongs to the path alone.
        store().observe("mainteant", "maintenant", 1.0, T0);
        const LearnedCandidate before = *record("mainteant", "maintenant");
        c.act(engine());
        const LearnedCandidate after = *record("mainteant", "maintenant");
        expect_counter_changes(before, after, c.delta);
        // A rejection moves the last seen time as well, although it leaves the count as it was.
        EXPECT_EQ(after.last_seen_ms, T0 + 10);
        // One logged change, which undo takes back.
        EXPECT_EQ(engine().learning_revision(), 1);
        engine().set_learning_revision(0);
        // The whole record is compared, so undo must restore the time and the counters together.
        EXPECT_EQ(record("mainteant", "maintenant"), before);
    }
}

TEST_F(FeedbackTest, ReplacementOutcomes) {
    // One call with its expected label and score. The last field tells whether the pair must end
    // up both in the store and in the log.
    struct Case {
        const char* what;
        const char* original;
        const char* replacement;
        std::function<ReplacementOutcome(EngineProbe&, const char*, const char*)> call;
        ReplacementOutcome outcome;
        bool learned;
    };
    // Builds the call for one provenance. The lambda keeps only the pointer, which is fine for the
    // string literals passed here.
    const auto manual = [](const char* provenance) {
        return [provenance](EngineProbe& e, const char* o, const char* r) {
            return e.observe_manual_replacement(o, r, {.now_ms = T0, .provenance = provenance});
        };
    };
    const auto closure = [](const char* reason, bool late) {
        return [reason, late](EngineProbe& e, const char* o, const char* r) {
            return e.observe_edit_closure_replacement(
                o, r, {.now_ms = T0, .close_reason = reason, .late_re_read_edit = late});
        };
    };
    // Classifies without learning: even a confirmed correction must leave the store and the log
    // untouched.
    const auto classify = [](EngineProbe& e, const char* o, const char* r) {
        return e.classify_manual_replacement(o, r, {.now_ms = T0});
    };
    // The pair "maisn" and "maison" goes through four routes. A user edit is refused by the manual
    // gate, classification alone confirms it with 0.9 but stores nothing, an idle close is a
    // rewrite, and the same close marked as a late re-read edit confirms it with 0.9 and learns
    // it.
    const std::vector<Case> cases{
        {"accepted typo fix", "mainteant", "maintenant", manual("user_edit"), {"correction_confirmee", 1.0}, true},
        {"grammar rewrite", "mainteant", "maintenant", manual("grammar_rewrite"), {"reformulation", 0.0}, false},
        // The typed word points to "mais": a correction by its shape that the manual gate refuses.
        {"gate refuses", "maisn", "maison", manual("user_edit"), {"reformulation", 0.0}, false},
        {"another word", "chat", "chien", manual("user_edit"), {"reformulation", 0.0}, false},
        {"nothing left", "chat", " ", manual("user_edit"), {"backspace_abandonne", 0.0}, false},
        {"classified only", "maisn", "maison", classify, {"correction_confirmee", 0.9}, false},
        {"edit closed idle", "maisn", "maison", closure("idle_same_word", false), {"reformulation", 0.0}, false},
        {"late re-read edit", "maisn", "maison", closure("idle_same_word", true), {"correction_confirmee", 0.9},
         true},
        {"edit to another word", "chat", "chien", closure("delimiter_commit", true), {"reformulation", 0.0},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store().clear();
        engine().clear_session_learning_log();
        EXPECT_EQ(c.call(engine(), c.original, c.replacement), c.outcome);
        EXPECT_EQ(record(c.original, c.replacement).has_value(), c.learned);
        // One learned replacement is one log entry, and a refused one must not leave an entry that
        // undo would then step through.
        EXPECT_EQ(engine().learning_revision(), c.learned ? 1 : 0);
    }
}

TEST_F(FeedbackTest, ImplicitAcceptsOnlyTheExpertReasonsOnSoundPairs) {
    // A pair offered for implicit learning, with the reason of the decision that wrote it and the
    // weight it should earn.
    struct Case {
        const char* raw;
        const char* final_token;
        std::optional<AnalysisReason> reason;  // none: no decision
        double weight;       // 0: nothing learned
    };
    // The refused pairs further down carry the exact pair reason, the one with the highest weight,
    // so it is the pair that is refused and not the reason.
    const std::vector<Case> cases{
        {"mainteant", "maintenant", AnalysisReason::phase5_exact_pair, 0.22},
        {"mainteant", "maintenant", AnalysisReason::phase5_error_family, 0.18},
        {"mainteant", "maintenant", AnalysisReason::phase5_confirmed_target_top1, 0.12},
        {"mainteant", "maintenant", AnalysisReason::mature_dominant_top1, 0.0},
        {"mainteant", "maintenant", std::nullopt, 0.0},
        {"mainteant", "mainteant", AnalysisReason::phase5_exact_pair, 0.0},
        // An accent-only change; three letters; a typed word of the lexicon; a phrase; a word outside it.
        {"ecole", "école", AnalysisReason::phase5_exact_pair, 0.0},
        {"cht", "chat", AnalysisReason::phase5_exact_pair, 0.0},
        {"mais", "maison", AnalysisReason::phase5_exact_pair, 0.0},
        {"parceque", "parce que", AnalysisReason::phase5_exact_pair, 0.0},
        {"mainteant", "maintenantt", AnalysisReason::phase5_exact_pair, 0.0},
        // Refused by the manual gate.
        {"maisn", "maison", AnalysisReason::phase5_exact_pair, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.raw) + " -> " + c.final_token + " by " +
                     (c.reason ? std::string(reason_text(*c.reason)) : "nothing"));
        store().clear();
        EngineState state = engine().new_state();
        // The fallback reason is only a filler: without a reason the call below receives a null
        // decision.
        const Decision decision = decided_by(c.reason.value_or(AnalysisReason::keep));
        engine()._learn_implicit_accept(state, c.raw, c.final_token, T0, engine().config,
                                        c.reason ? &decision : nullptr);
        const auto item = record(c.raw, c.final_token);
        if (c.weight == 0.0) {
            // A refusal must not even create an empty record.
            EXPECT_EQ(item, std::nullopt);
            continue;
        }
        ASSERT_TRUE(item.has_value());
        // The pair is new, so its record is compared with an empty one. The weight goes into the
        // accept count and the score; the count and the decisions go up by 1.
        expect_counter_changes(LearnedCandidate{}, *item, {1, c.weight, c.weight, 1, 1, 0, 1, 0});
    }
}

// ---- Exact re-edits of an injected correction --------------------------------------------------------------------

TEST_F(FeedbackTest, WhichReeditsCountAsARejection) {
    // A re-edit counts when it restores exactly what was typed, soon enough and in the same place.
    // Each option is varied alone with the exact replacement, and the last rows vary the
    // replacement without options.
    struct Case {
        const char* what;
        const char* replacement;
        InjectedReeditFeedbackOptions options;
        bool counts;
    };
    // The time limit includes its end: 10000 ms still counts and 10001 ms does not. A time or span
    // that is not known does not speak against counting.
    const std::vector<Case> cases{
        {"no timing known", "chein", {}, true},
        {"at 10000 ms", "chein", {.elapsed_ms = 10000}, true},
        {"at 10001 ms", "chein", {.elapsed_ms = 10001}, false},
        {"a negative time counts as 0", "chein", {.elapsed_ms = -50}, true},
        {"the same span", "chein", {.same_span = true}, true},
        {"another span", "chein", {.same_span = false}, false},
        {"closed by a delimiter", "chein", {.close_reason = "delimiter_commit"}, true},
        {"an empty close reason is an idle close", "chein", {.close_reason = ""}, true},
        {"closed by an arrow", "chein", {.close_reason = "leave_word_arrow"}, false},
        {"in selection mode", "chein", {.selection_mode = true}, false},
        {"a late re-read edit", "chein", {.late_re_read_edit = true}, false},
        {"the injected word continued", "chiens", {}, false},
        {"two words", "chein x", {}, false},
        {"not what was typed", "chine", {}, false},
        {"nothing left", " \" ", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store().clear();
        store().observe("chein", "chien", 1.0, T0);
        // A new state for each case, since a count left over from an earlier one would turn a
        // first re-edit into a second and delete the pair.
        EngineState state = engine().new_state();
        // False for the counted cases too, because the first re-edit deletes nothing. What was
        // counted shows only in the store and in the state.
        EXPECT_FALSE(reedit(state, c.replacement, c.options));
        // Expecting 0 and not -1 also checks that the pair is still stored.
        EXPECT_EQ(rejections("chein", "chien"), c.counts ? 1.0 : 0.0);
        EXPECT_EQ(state.negative_feedback_pairs.size(), c.counts ? 1u : 0u);
    }
    // No state, or no learned pair behind the injection: nothing.
    store().clear();
    EXPECT_FALSE(engine().observe_injected_reedit_negative_feedback(nullptr, "chein", "chien", "chein"));
    EngineState state = engine().new_state();
    // The exact re-edit would count if the pair were learned. The store was cleared, so it leaves
    // no trace in the state either.
    EXPECT_FALSE(reedit(state, "chein"));
    EXPECT_TRUE(state.negative_feedback_pairs.empty());
}

TEST_F(FeedbackTest, TheSecondExactReeditDeletesThePairAndSaysSo) {
    // Taught with capitals on purpose: the lookups and the re-edits below use lower case and must
    // reach the same pair.
    store().observe("Chein", "Chien", 1.0, T0);
    const LearnedCandidate learned = *record("chein", "chien");
    EngineState state = engine().new_state();

    EXPECT_FALSE(reedit(state, "chein", {.now_ms = T0 + 1, .elapsed_ms = 10000}));
    EXPECT_EQ(rejections("chein", "chien"), 1.0);
    // The outer parentheses are needed because the macro would otherwise split its arguments at
    // the comma inside the braces.
    EXPECT_EQ((state.negative_feedback_pairs[TokenPair{"chein", "chien"}]), 1);

    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(reedit(state, "chein", {.now_ms = T0 + 2, .elapsed_ms = 10000}));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "⚠️ [MOTEUR GUIDÉ] Annulation dynamique : suppression de la paire apprenante chein -> chien suite à 2 "
              "rééditions exactes.\n");
    EXPECT_EQ(record("chein", "chien"), std::nullopt);
    // The count goes away with the pair. Had it stayed, a pair learned again later would start
    // with old rejections against it.
    EXPECT_TRUE(state.negative_feedback_pairs.empty());
    // Two rejections and the deletion are logged: undo brings the pair back as it was learned.
    EXPECT_EQ(engine().learning_revision(), 3);
    engine().set_learning_revision(0);
    EXPECT_EQ(record("chein", "chien"), learned);

    // A counted re-edit after a backspace episode goes the same way.
    engine().set_learning_revision(3);
    store().observe("chein", "chien", 1.0, T0);
    // The new state starts its count at 0, so two calls are needed again before the pair is
    // deleted.
    EngineState other = engine().new_state();
    // The order of the words is the reverse of the re-edit call: first the corrected word, then
    // what the user put back.
    EXPECT_FALSE(engine()._observe_negative_feedback_unlearn(other, "chien", "chein", T0 + 3, engine().config));
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(engine()._observe_negative_feedback_unlearn(other, "chien", "chein", T0 + 4, engine().config));
    EXPECT_NE(::testing::internal::GetCapturedStdout(), "");
    // A change the guard does not tie to a stored pair counts nothing.
    EXPECT_FALSE(engine()._observe_negative_feedback_unlearn(other, "chien", "chein", T0 + 5, engine().config));
}

// At the last stage, a taught pair the user rejects by erasing the corrected word and retyping what they typed:
// each re-edit counts one rejection and no acceptance, and the key whose re-edit deletes the pair does not learn it
// again: the journal ends with the deletion.
TEST_F(FeedbackTest, TheKeyWhoseReeditDeletesAPairDoesNotLearnItAgain) {
    test_support::seed_learning_stage(store(), "expert");
    // Taught twice, half a second apart, and both times it must be confirmed, so that the engine
    // applies the pair on its own below.
    for (const std::int64_t at : {T0, T0 + 500}) {
        ASSERT_EQ(engine().observe_manual_replacement("masion", "maison", {.now_ms = at}).first,
                  "correction_confirmee");
    }
    EngineState state = engine().new_state();
    std::int64_t clock = T0 + 1000;
    test_support::type_text(engine(), state, "la masion ", clock);
    // Stops here if the correction was not applied, since there would be nothing for the user to
    // reject.
    ASSERT_EQ(state.committed_text, "la maison ");
    // Read after the first application, so whatever that one added is already part of the starting
    // point.
    const LearnedCandidate shown = *record("masion", "maison");
    const auto erase_and_retype = [&] {
        // Seven keys: the six letters of "maison" and the space after it, which leaves "la "
        // before the word is typed again.
        for (int n = 0; n < 7; ++n) {
            clock += 30;
            engine().process_event(state, "backspace", {.ts_ms = clock});
        }
        test_support::type_text(engine(), state, "masion ", clock);
    };

    erase_and_retype();
    // One rejection does not stop the engine from applying the pair again, which gives the user
    // the second occasion to reject it.
    EXPECT_EQ(state.committed_text, "la maison ");
    expect_counter_changes(shown, *record("masion", "maison"),
                           {0, 0, 0, 1, 0, 0, 0, 1});  // one rejection, no acceptance

    ::testing::internal::CaptureStdout();
    erase_and_retype();
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("masion -> maison"), std::string::npos);
    // The same space key closes the re-edit and commits the word, so an acceptance counted after
    // the deletion would bring the pair back.
    EXPECT_EQ(record("masion", "maison"), std::nullopt) << "what the message says stays true";
    const std::string journal = read_file_bytes(store().journal_path()).value_or("");
    // The search starts before the final newline, or it would find that one. In "a\nb\n", of size
    // 4, it starts at 2, finds the newline at 1 and returns "b\n". With a single line nothing is
    // found, and npos + 1 is 0, the whole text.
    const std::string last_line = journal.substr(journal.rfind('\n', journal.size() - 2) + 1);
    EXPECT_NE(last_line.find("\"op\":\"delete\""), std::string::npos) << last_line;
    EXPECT_NE(last_line.find("\"typed_key\":\"masion\""), std::string::npos) << last_line;
}

// The count in the state and the rejection in the store are separate: without a time the first
// goes up and the second does not.
TEST_F(FeedbackTest, CountingWithoutATimeRecordsNoRejection) {
    store().observe("chein", "chien", 1.0, T0);
    EngineState state = engine().new_state();
    const TokenPair pair{"chein", "chien"};
    EXPECT_FALSE(engine()._count_negative_feedback_pair(state, pair, std::nullopt));
    EXPECT_EQ(rejections("chein", "chien"), 0.0);
    ::testing::internal::CaptureStdout();
    // The second count deletes the pair although the store holds no rejection, so the decision
    // rests on the state alone.
    EXPECT_TRUE(engine()._count_negative_feedback_pair(state, pair, std::nullopt));
    ::testing::internal::GetCapturedStdout();
    // A pair already gone: the count ends, nothing is deleted.
    EXPECT_FALSE(engine()._count_negative_feedback_pair(state, pair, T0));
    // This call reaches the count of 2 with no pair left to delete. It returns false and drops the
    // count, so the state ends empty.
    EXPECT_FALSE(engine()._count_negative_feedback_pair(state, pair, T0));
    EXPECT_TRUE(state.negative_feedback_pairs.empty());
}

// ---- Undo of an automatic application -----------------------------------------------------------------------------

TEST_F(FeedbackTest, UndoRejectionsCountEveryEarlierRejectionInTheStore) {
    // After one counted re-edit, one undo deletes the pair, silently.
    store().observe("chein", "chien", 1.0, T0);
    EngineState state = engine().new_state();
    // Writes one rejection to the store and one count to the state; the undo below looks only at
    // the first.
    EXPECT_FALSE(reedit(state, "chein"));
    ::testing::internal::CaptureStdout();
    // The store goes from 1 rejection to 2, which deletes the pair. Unlike the second re-edit,
    // this path prints no message.
    EXPECT_TRUE(engine().observe_auto_apply_undo_rejection("chein", "chien", T0 + 5));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(record("chein", "chien"), std::nullopt);

    // After one undo, one re-edit does not delete: its count lives in the state, which starts at 0.
    store().observe("chein", "chien", 1.0, T0);
    EXPECT_FALSE(engine().observe_auto_apply_undo_rejection("chein", "chien", T0 + 6));
    EXPECT_EQ(rejections("chein", "chien"), 1.0);
    EngineState fresh = engine().new_state();
    EXPECT_FALSE(reedit(fresh, "chein"));
    // Two rejections are stored, yet the pair remains, because the state has counted only one
    // re-edit.
    EXPECT_EQ(rejections("chein", "chien"), 2.0);

    // A pair not stored, or one token only up to its accents: nothing recorded.
    const std::int64_t revision = engine().learning_revision();
    EXPECT_FALSE(engine().observe_auto_apply_undo_rejection("mainteant", "maintenant", T0));
    EXPECT_FALSE(engine().observe_auto_apply_undo_rejection("ecole", "école", T0));
    EXPECT_FALSE(engine().observe_auto_apply_undo_rejection(" ", "école", T0));
    // Compared with the revision just before the three calls, since the earlier parts of this test
    // have already logged changes.
    EXPECT_EQ(engine().learning_revision(), revision);
}

// ---- Completions ---------------------------------------------------------------------------------------------------

TEST_F(FeedbackTest, CompletionsLearnedAndOffered) {
    // Taught twice, so that "bonjour" has more behind it than "bonsoir" when the two are listed.
    EXPECT_TRUE(engine().observe_manual_completion("bon", "bonjour", T0));
    EXPECT_TRUE(engine().observe_manual_completion("bon", "bonjour", T0));
    // The capital makes no difference: this completion is offered for "bon" together with the
    // others.
    EXPECT_TRUE(engine().observe_manual_completion("Bon", "bonsoir", T0));
    // Refused, since "chien" does not begin with "chat" and so cannot complete it.
    EXPECT_FALSE(engine().observe_manual_completion("chat", "chien", T0));
    EXPECT_EQ(engine().completion_candidates_for("bon"), (std::vector<std::string>{"bonjour", "bonsoir"}));
    // The second argument limits the list, and the best candidate is the one that stays.
    EXPECT_EQ(engine().completion_candidates_for("bon", 1), (std::vector<std::string>{"bonjour"}));
    // Learned completions are not learned corrections: nothing in the session learning log.
    EXPECT_EQ(engine().learning_revision(), 0);
}

// ---- Grammar alternatives ------------------------------------------------------------------------------------------

TEST_F(FeedbackTest, GrammarMenuOffersTheRuleFormsThePhrasesAndTheAnalysisCandidates) {
    // A token with up to two words before it, and the exact menu in the order in which it is
    // offered.
    struct Case {
        const char* before_previous;
        const char* previous;
        const char* token;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        // The rule's participle in place of the infinitive; the typed case is kept.
        {"il", "a", "manger", {"mangé"}},
        {"il", "a", "Manger", {"Mangé"}},
        // A bare participle after a subject: the phrases with an auxiliary; the token itself is never listed.
        {"", "il", "mangé", {"a mangé", "avait mangé", "aurait mangé"}},
        // A typo: the analysis's suggestion and ranked candidates that the lexicon holds, the typed word left out.
        {"", "le", "chein", {"chien"}},
        {"", "la", "maisn", {"mais", "maison"}},
        // The analysis suggests "mangée", which the rule turns into "mangé" after "il a": listed once.
        {"il", "a", "mangee", {"mangé"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.previous) + " " + c.token);
        EXPECT_EQ(engine().contextual_grammar_candidates(
                      c.token, {.previous_token = c.previous, .before_previous_token = c.before_previous}),
                  c.expected);
    }
}

// Each call lacks one thing the menu needs: a previous word, a previous word that is more than a
// quotation mark, a token that is a single word, and a token at all.
TEST_F(FeedbackTest, GrammarMenuNeedsAWordAndItsPreviousWord) {
    EXPECT_TRUE(engine().contextual_grammar_candidates("mangé").empty());
    EXPECT_TRUE(engine().contextual_grammar_candidates("mangé", {.previous_token = " \" "}).empty());
    EXPECT_TRUE(engine().contextual_grammar_candidates("a mangé", {.previous_token = "il"}).empty());
    EXPECT_TRUE(engine().contextual_grammar_candidates("", {.previous_token = "il"}).empty());
}

// ---- Failed writes ---------------------------------------------------------------------------------------------------

TEST_F(FeedbackTest, AWriteFailingHalfWayPutsBackWhatTheOperationChanged) {
    // Both operations consist of two writes, a rejection and then a deletion, so a failure between
    // them would leave half of the work if nothing were rolled back.
    struct Case {
        const char* what;
        // Makes the first rejection (when the operation needs one) and returns the operation to run.
        std::function<std::function<bool()>(EngineState&)> prepare;
    };
    const std::vector<Case> cases{
        {"second exact re-edit",
         [this](EngineState& state) -> std::function<bool()> {
             reedit(state, "chein");
             // Holds the state by reference, so the state must outlive the returned operation; the
             // loop below declares it first.
             return [this, &state] { return reedit(state, "chein"); };
         }},
        {"undo after a rejection",
         [this](EngineState&) -> std::function<bool()> {
             engine().observe_auto_apply_undo_rejection("chein", "chien", T0 + 50);
             // The undo does not involve the state: the rejection made just above is in the store
             // and is enough to make this one delete the pair.
             return [this] { return engine().observe_auto_apply_undo_rejection("chein", "chien", T0 + 100); };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store().clear();
        engine().clear_session_learning_log();
        store().observe("chein", "chien", 1.0, T0);
        EngineState state = engine().new_state();
        const std::function<bool()> operation = c.prepare(state);
        // Taken after the preparation, so the state to return to includes the first rejection.
        const LearnedCandidate before = *record("chein", "chien");
        const std::int64_t revision = engine().learning_revision();

        // The rejection is written, the deletion is not.
        ops_->appends_before_failure = 1;
        EXPECT_THROW(operation(), std::system_error);
        // The new rejection had already been written when the deletion failed, and it must be
        // taken back: the count returns to 1.
        EXPECT_EQ(record("chein", "chien"), before);
        EXPECT_EQ(engine().learning_revision(), revision);
        // The re-edit case keeps the count of its first re-edit, so that a retry is still the
        // second one. The undo case has no count in the state.
        EXPECT_EQ(state.negative_feedback_pairs.size(), std::string(c.what).starts_with("second") ? 1u : 0u);
        // The files say the same after a restart.
        LearnedCorrectionStore reread(store().path());
        // The rejection had reached the journal, so taking it back in memory only would let it
        // reappear when the files are read again.
        EXPECT_EQ(reread.snapshot_entries(), store().snapshot_entries());

        // Once the folder takes writes again, the same operation succeeds.
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(operation());
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(record("chein", "chien"), std::nullopt);
        // The retry logs its rejection and its deletion, 2 entries; the failed attempt must not
        // have left one of its own.
        EXPECT_EQ(engine().learning_revision(), revision + 2);
    }
}

TEST_F(FeedbackTest, AReadOnlyDataFolderFailsTheLearningAndLogsNothing) {
    store().observe("chein", "chien", 1.0, T0);
    store().checkpoint();
    // Keeps the bytes of the store's file before the failures, to show at the end that none of
    // them touched it.
    const std::string snapshot = test_support::read_test_file(store().path());
    test_support::ReadOnlyFolder read_only(folder_);
    // Where the folder cannot be made read-only the writes below would go through and the
    // expectations would mean nothing, so the test is skipped with the reason.
    if (!read_only.active()) GTEST_SKIP() << read_only.why_inactive();

    // A correction, a rejection and a completion are tried in turn. The error has to reach the
    // caller each time, which is how it learns that nothing was kept.
    EXPECT_THROW(engine().observe_manual_replacement("mainteant", "maintenant", {.now_ms = T0}), std::system_error);
    EXPECT_THROW(engine().observe_auto_apply_undo_rejection("chein", "chien", T0), std::system_error);
    EXPECT_THROW(engine().observe_manual_completion("bonj", "bonjour", T0), std::system_error);
    // The pair at the top was taught through the store and is not logged, so any other value would
    // mean that a failed operation left an entry.
    EXPECT_EQ(engine().learning_revision(), 0);
    EXPECT_EQ(test_support::read_test_file(store().path()), snapshot);
}

}  // namespace
}  // namespace morlisse
