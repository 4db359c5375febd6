/*
 * Checks how learning figures turn into one of five stages, from cold_start to expert, and how far
 * along its stage a user is. The first two tests feed hand-made inputs to stage_for, which needs
 * no store, and compare the stage, its progress and its tuning values. The last two fill a real
 * correction store through learn_pairs, so the figures come from recorded observations, and check
 * that the stage follows the store both up and down. Each of those two works in its own temporary
 * folder.
 */
#include "morlisse/engine/progressive_learning.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/learned_store_fixture.hpp"

namespace morlisse {
namespace {

using test_support::TempFolder;

// One row of the threshold table. progress is often written as the quotient that yields it, so the
// limiting figure and its threshold stay readable.
struct StageCase {
    const char* name;
    LearningStageInputs inputs;
    const char* stage_id;
    double progress;
};

// Leaves the decision and entity fields at their defaults, so rows built with this alone are
// judged on the weighted accept rate. The two helpers below take the result by value and add those
// fields.
LearningStageInputs figures(double observations, std::int64_t pairs, double rate, std::int64_t confirmed = 0) {
    LearningStageInputs in;
    in.observations = observations;
    in.pairs = pairs;
    in.weighted_accept_rate = rate;
    in.confirmed_targets = confirmed;
    return in;
}

// Ten is just a positive number of decisions: the choice of rate depends on the count being above
// zero, as the expected_rate check in the loop shows.
LearningStageInputs with_decisions(LearningStageInputs in, double progress_rate) {
    in.progress_decisions = 10.0;
    in.progress_accept_rate = progress_rate;
    return in;
}

// Entities matter to the progress of cold_start alone in these rows: they seed the fraction but
// leave the stage id unchanged, even with 40 terms seen 400 times.
LearningStageInputs with_entities(LearningStageInputs in, std::int64_t terms, double observations) {
    in.entity_terms = terms;
    in.entity_observations = observations;
    return in;
}

TEST(ProgressiveLearning, StagesAtTheirThresholds) {
    // Progress is the weakest of the stage's requirements, measured from the stage's own entry
    // values. With 45 observations and 24 pairs in personal, observations are complete but pairs
    // give (24 - 15) / (25 - 15) = 0.9, so 0.9 is expected. The entity seed is not added to this:
    // 6 of 8 observations give 0.75, and a seed capped at 0.5 leaves it there. Expert has two ways
    // in, and the long one accepts a weighted rate of 0.795 where the usual one needs 0.8.
    const std::vector<StageCase> cases = {
        {"nothing learned", figures(0.0, 0, 0.0), "cold_start", 0.0},
        {"two entities seen three times", with_entities(figures(0.0, 0, 0.0), 2, 3.0), "cold_start", 0.25},
        {"entity seed caps at one half", with_entities(figures(0.0, 0, 0.0), 40, 400.0), "cold_start", 0.5},
        {"entity seed below own progress", with_entities(figures(6.0, 5, 1.0), 4, 4.0), "cold_start", 0.75},
        {"one observation short", figures(7.99, 5, 1.0), "cold_start", 7.99 / 8.0},
        {"one pair short", figures(8.0, 4, 1.0), "cold_start", 0.8},
        {"cold targets reached, no accepts", figures(8.0, 5, 0.0), "guided", 0.0},
        {"guided, rate just short", figures(25.0, 15, 0.6499), "guided", 0.6499 / 0.65},
        {"guided targets reached", figures(25.0, 15, 0.65), "personal", 0.0},
        {"decisions: progress rate wins over a higher weighted one", with_decisions(figures(25.0, 15, 0.9), 0.5),
         "guided", 0.5 / 0.65},
        {"no decisions: weighted rate used", figures(25.0, 15, 0.7), "personal", 0.0},
        {"personal, rate just short", figures(45.0, 25, 0.7499), "personal", (0.7499 - 0.65) / (0.75 - 0.65)},
        {"personal, one pair short", figures(45.0, 24, 0.75), "personal", 0.9},
        {"personal targets reached", figures(45.0, 25, 0.75), "mature", 0.0},
        {"mature, rate below expert", figures(70.0, 35, 0.79, 6), "mature", (0.79 - 0.75) / (0.8 - 0.75)},
        {"mature, one confirmed target short", figures(70.0, 35, 0.9, 5), "mature", 5.0 / 6.0},
        {"mature, observations short", figures(69.5, 35, 0.9, 6), "mature", 24.5 / 25.0},
        {"expert by rate", figures(70.0, 35, 0.8, 6), "expert", 1.0},
        {"expert by long history", figures(200.0, 80, 0.795, 24), "expert", 1.0},
        {"long history one confirmed target short", figures(200.0, 80, 0.795, 23), "mature",
         (0.795 - 0.75) / (0.8 - 0.75)},
        {"long history, weighted rate short", figures(200.0, 80, 0.7949, 24), "mature",
         (0.7949 - 0.75) / (0.8 - 0.75)},
        {"long history still needs personal's rate", with_decisions(figures(200.0, 80, 0.795, 24), 0.74),
         "personal", (0.74 - 0.65) / (0.75 - 0.65)},
    };
    for (const StageCase& c : cases) {
        // Names the row in any failure below, since all rows share the same assertions.
        SCOPED_TRACE(c.name);
        const LearningStage stage = CamborinMLProgressif::stage_for(c.inputs);
        EXPECT_EQ(stage.stage_id, c.stage_id);
        // The expected quotients are rounded in floating point, (0.7499 - 0.65) / (0.75 - 0.65)
        // for one, so an exact comparison could fail on the last bits.
        EXPECT_NEAR(stage.progress_fraction, c.progress, 1e-12);
        // The tolerance above would let through a value a hair below 0 or above 1; these two
        // bounds do not.
        EXPECT_GE(stage.progress_fraction, 0.0);
        EXPECT_LE(stage.progress_fraction, 1.0);
        // Input figures must come back unchanged in the result, hence the exact comparisons. Both
        // rates are reported even though one of them decides the stage.
        EXPECT_EQ(stage.observations, c.inputs.observations);
        EXPECT_EQ(stage.pairs, c.inputs.pairs);
        EXPECT_EQ(stage.weighted_accept_rate, c.inputs.weighted_accept_rate);
        EXPECT_EQ(stage.progress_accept_rate, c.inputs.progress_accept_rate);
        // Repeats the selection rule independently: one decision is enough to switch to the
        // progress rate. In the row with rates 0.9 and 0.5 this gives 0.5, which keeps the user in
        // guided.
        const double expected_rate =
            c.inputs.progress_decisions > 0.0 ? c.inputs.progress_accept_rate : c.inputs.weighted_accept_rate;
        EXPECT_EQ(stage.accept_rate, expected_rate);
    }
}

TEST(ProgressiveLearning, EachStageCarriesItsValues) {
    // The inputs that reach a stage, followed by the constants that stage must carry. Field order
    // matters because the rows below are filled by position.
    struct Expected {
        LearningStageInputs inputs;
        const char* stage_id;
        std::int64_t rank;
        const char* label;
        // Both targets are observation counts. The next_target of one row is the current_target of
        // the following one: 8, 25, 45, then 70.
        double current_target, next_target, weight, inline_delta, commit_delta, suggest_delta;
        std::int64_t stable;
        double hold_margin, hold_continuation;
    };
    // Expert has nothing above it, so its two targets are both 70. Going up the stages, the
    // learned score weighs more while the inline and commit deltas fall from positive to negative.
    // The labels spell the middle dot and accented letters as escapes, so they do not depend on
    // how this source is saved.
    const std::vector<Expected> stages = {
        {figures(0.0, 0, 0.0), "cold_start", 0, "phase 1 \u00b7 apprentissage", 0.0, 8.0, 0.55, 0.06, 0.07, -0.03, 3,
         0.035, 0.32},
        {figures(8.0, 5, 0.0), "guided", 1, "phase 2 \u00b7 moteur guid\u00e9", 8.0, 25.0, 0.8, 0.02, 0.02, -0.01, 2,
         0.022, 0.36},
        {figures(25.0, 15, 0.7), "personal", 2, "phase 3 \u00b7 ostrane fluide", 25.0, 45.0, 0.95, -0.01, -0.02, 0.0,
         2, 0.018, 0.39},
        {figures(45.0, 25, 0.75), "mature", 3, "phase 4 \u00b7 moteur personnel", 45.0, 70.0, 1.1, -0.03, -0.05, 0.0,
         2, 0.012, 0.42},
        {figures(70.0, 35, 0.8, 6), "expert", 4, "phase 5 \u00b7 moteur personnel + auto-validation", 70.0, 70.0,
         1.18, -0.06, -0.08, 0.0, 1, 0.01, 0.44},
    };
    for (const Expected& e : stages) {
        SCOPED_TRACE(e.stage_id);
        const LearningStage s = CamborinMLProgressif::stage_for(e.inputs);
        EXPECT_EQ(s.stage_id, e.stage_id);
        EXPECT_EQ(s.rank, e.rank);
        EXPECT_EQ(s.label, e.label);
        // Exact comparison is right from here on: these are fixed constants per stage, not
        // computed fractions.
        EXPECT_EQ(s.current_target, e.current_target);
        EXPECT_EQ(s.next_target, e.next_target);
        EXPECT_EQ(s.learned_score_weight, e.weight);
        EXPECT_EQ(s.inline_apply_delta, e.inline_delta);
        EXPECT_EQ(s.commit_apply_delta, e.commit_delta);
        EXPECT_EQ(s.suggest_delta, e.suggest_delta);
        EXPECT_EQ(s.stable_count_required, e.stable);
        EXPECT_EQ(s.extension_hold_margin, e.hold_margin);
        EXPECT_EQ(s.extension_hold_min_continuation, e.hold_continuation);
    }
}

// Pairs "mot<i>" typed for "mots<i>"-like words: distinct, learnable corrections.
void learn_pairs(LearnedCorrectionStore& store, int pairs, int observations, double weight) {
    // observations is the total, dealt out in turn over the pairs: 5 pairs and 8 observations give
    // a, b, c, d, e, a, b, c. pairs must be at least 1 for the modulo, and at most 26 for the
    // suffix to stay a letter.
    for (int i = 0; i < observations; ++i) {
        const std::string corrected = "correction" + std::string(1, static_cast<char>('a' + i % pairs));
        const std::string typed = "corection" + std::string(1, static_cast<char>('a' + i % pairs));
        // A fatal assertion needs a function returning void, and it leaves this helper alone, not
        // the calling test. Times restart from the same base at each call.
        ASSERT_TRUE(store.observe_delta(typed, corrected, weight, 1'700'000'000'000 + i).has_value());
    }
}

TEST(ProgressiveLearning, ReadsTheStoreAndFollowsItDownAtOnce) {
    TempFolder folder;
    LearnedCorrectionStore store(folder.path() / "learned_corrections.json");
    // The model is const and gets the store at each call, so a stage read here reflects the store
    // as it is at that moment.
    const CamborinMLProgressif model;

    // With no observation at all the rates must be 0 rather than the result of a division by zero.
    const LearningStage empty = model.stage(store);
    EXPECT_EQ(empty.stage_id, "cold_start");
    EXPECT_EQ(empty.accept_rate, 0.0);
    EXPECT_EQ(empty.progress_fraction, 0.0);
    EXPECT_EQ(empty.current_target, 0.0);
    EXPECT_EQ(empty.next_target, 8.0);
    // Entity figures are passed by the caller, not read from the store, so an empty store can
    // still show progress: 0.25 here, then the cap of 0.5.
    EXPECT_EQ(model.stage(store, 2, 3.0).progress_fraction, 0.25);
    EXPECT_EQ(model.stage(store, 4, 4.0).progress_fraction, 0.5);

    // Eight rejected observations over five pairs: guided, with nothing accepted yet.
    learn_pairs(store, 5, 8, 0.0);
    const LearningStage guided = model.stage(store);
    EXPECT_EQ(guided.stage_id, "guided");
    // A weight of 0 still counts as an observation; it just adds no acceptance. That is why eight
    // rejections are enough to leave cold_start.
    EXPECT_EQ(guided.observations, 8.0);
    EXPECT_EQ(guided.pairs, 5);
    EXPECT_EQ(guided.accept_rate, 0.0);
    EXPECT_EQ(guided.progress_fraction, 0.0);

    // Accepted observations lift both rates; the progress rate (decisions exist) is the one used.
    learn_pairs(store, 5, 8, 1.0);
    const LearningStage later = model.stage(store);
    EXPECT_EQ(later.weighted_accept_rate, store.global_accept_rate());
    EXPECT_EQ(later.progress_accept_rate, store.global_progress_accept_rate());
    // Eight accepted out of sixteen decisions. One half is exact in binary, so no tolerance is
    // needed. The stage id is not checked here.
    EXPECT_EQ(later.accept_rate, 0.5);
    EXPECT_EQ(later.observations, 16.0);

    // A pair unlearned below the pair target gives the lower stage at once.
    ASSERT_TRUE(store.unlearn_pair("corectiona", "correctiona"));
    // Pair a received observations 0 and 5 of both calls, four in all, so at least twelve of the
    // sixteen remain, above the target of 8. It is the fall from five pairs to four that brings
    // back cold_start.
    EXPECT_EQ(model.stage(store).stage_id, "cold_start");
    EXPECT_EQ(model.stage(store).pairs, 4);
}

TEST(ProgressiveLearning, StoreTotalsAreOneConsistentReading) {
    TempFolder folder;
    LearnedCorrectionStore store(folder.path() / "learned_corrections.json");
    // The second call reuses pairs a and b of the first, so it adds rejections to existing records
    // instead of new pairs.
    learn_pairs(store, 4, 10, 1.0);
    learn_pairs(store, 2, 3, 0.0);
    // Reads all the figures in one call; each is then compared with the getter that returns it
    // alone. Nothing writes in between, so the two ways of reading must agree exactly.
    const LearningTotals totals = store.learning_totals();
    EXPECT_EQ(totals.stats.pairs, store.total_pairs());
    EXPECT_EQ(totals.stats.observations, store.total_observations());
    EXPECT_EQ(totals.stats.accepts, store.total_accepts());
    EXPECT_EQ(totals.stats.progress_decisions, store.total_progress_decisions());
    EXPECT_EQ(totals.stats.progress_accepts, store.total_progress_accepts());
    EXPECT_EQ(totals.stats.confirmed_targets, store.confirmed_corrected_target_count());
    EXPECT_EQ(totals.accept_rate, store.global_accept_rate());
    EXPECT_EQ(totals.progress_accept_rate, store.global_progress_accept_rate());
    // Ten accepted and three rejected observations. This fixed number keeps the test from passing
    // merely because both readings are wrong in the same way.
    EXPECT_EQ(totals.stats.observations, 13.0);
}

}  // namespace
}  // namespace morlisse
