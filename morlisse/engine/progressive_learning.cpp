/*
 * Turns learning totals into one of five stages and a progress fraction. The instance method reads
 * the store's totals once, adds the caller's entity figures and passes the lot to the static
 * method, which works from its argument and constants alone. There, a chain of readiness gates
 * picks a rank, the rank's branch measures the way to the next gate, and the rank then indexes a
 * constant table for the values copied into the result. The name lookup searches the same table,
 * so the order of its rows carries meaning for both.
 */
#include "morlisse/engine/progressive_learning.hpp"

#include <algorithm>
#include <array>

#include "morlisse/text/text.hpp"

namespace morlisse {

namespace {

// Rows are filled by position and most fields are doubles, so swapping two fields here without
// swapping them in all five rows would still compile and silently exchange their values.
struct StageValues {
    std::string_view stage_id;
    std::string_view label;
    double current_target;
    // Equal to current_target in the expert row, so the difference between the two is 0 there and
    // can't serve as a divisor.
    double next_target;
    double learned_score_weight;
    // Signed: the apply deltas fall from positive at cold_start to negative from personal on,
    // while suggest_delta starts negative and reaches 0.0.
    double inline_apply_delta;
    double commit_apply_delta;
    double suggest_delta;
    std::int64_t stable_count_required;
    double extension_hold_margin;
    double extension_hold_min_continuation;
};

// In rank order. The labels' separator is a middle dot (U+00B7) between two blanks.
constexpr std::array<StageValues, 5> STAGES{{
    {"cold_start", "phase 1 \u00b7 apprentissage", 0.0, PHASE1_OBS_TARGET, 0.55, 0.06, 0.07, -0.03, 3, 0.035, 0.32},
    {"guided", "phase 2 \u00b7 moteur guid\u00e9", PHASE1_OBS_TARGET, PHASE2_OBS_TARGET, 0.8, 0.02, 0.02, -0.01, 2,
     0.022, 0.36},
    {"personal", "phase 3 \u00b7 ostrane fluide", PHASE2_OBS_TARGET, PHASE3_OBS_TARGET, 0.95, -0.01, -0.02, 0.0, 2,
     0.018, 0.39},
    {"mature", "phase 4 \u00b7 moteur personnel", PHASE3_OBS_TARGET, PHASE4_OBS_TARGET, 1.1, -0.03, -0.05, 0.0, 2,
     0.012, 0.42},
    {"expert", "phase 5 \u00b7 moteur personnel + auto-validation", PHASE4_OBS_TARGET, PHASE4_OBS_TARGET, 1.18, -0.06,
     -0.08, 0.0, 1, 0.01, 0.44},
}};

// Ranks are cast straight to row indexes and back, so a reordered row or enumerator would hand out
// another stage's values; this stops the build instead.
static_assert(STAGES[static_cast<std::size_t>(StageRank::cold_start)].stage_id == "cold_start" &&
              STAGES[static_cast<std::size_t>(StageRank::guided)].stage_id == "guided" &&
              STAGES[static_cast<std::size_t>(StageRank::personal)].stage_id == "personal" &&
              STAGES[static_cast<std::size_t>(StageRank::mature)].stage_id == "mature" &&
              STAGES[static_cast<std::size_t>(StageRank::expert)].stage_id == "expert");

// The rate that ends guided, not one that enters it. It is also the zero point of the rate
// progress within personal, as the next constant is within mature.
constexpr double GUIDED_ACCEPT_RATE = 0.65;
constexpr double PERSONAL_ACCEPT_RATE = 0.75;
constexpr double EXPERT_ACCEPT_RATE = 0.8;
// The second road to expert: a long history whose weighted rate is just under the expert rate.
constexpr double EXPERT_WEIGHTED_ACCEPT_RATE = 0.795;
constexpr double EXPERT_LONG_OBSERVATIONS = 200.0;
constexpr std::int64_t EXPERT_LONG_PAIRS = 80;
constexpr std::int64_t EXPERT_LONG_CONFIRMED_TARGETS = 24;
// Quoted entities the user taught lift the progress of the first stage: by the fewer of their terms and their
// observations, counted against this many, at this weight, up to this much.
constexpr double ENTITY_SEED_COUNT = 4.0;
constexpr double ENTITY_SEED_WEIGHT = 0.5;
constexpr double ENTITY_SEED_CAP = 0.5;

double unit(double value) { return clamp(value, 0.0, 1.0); }

// Converts before dividing, since integer division would turn 3 pairs of 5 into 0 instead of 0.6.
// The divisor must not be 0; callers pass constants or differences of constants.
double ratio(std::int64_t count, std::int64_t divisor) {
    return static_cast<double>(count) / static_cast<double>(divisor);
}

}  // namespace

LearningStage CamborinMLProgressif::stage(const LearnedCorrectionStore& learned, std::int64_t entity_terms,
                                          double entity_observations) const {
    const LearningTotals totals = learned.learning_totals();
    LearningStageInputs inputs;
    inputs.observations = totals.stats.observations;
    inputs.pairs = totals.stats.pairs;
    inputs.confirmed_targets = totals.stats.confirmed_targets;
    inputs.weighted_accept_rate = totals.accept_rate;
    inputs.progress_decisions = totals.stats.progress_decisions;
    inputs.progress_accept_rate = totals.progress_accept_rate;
    inputs.entity_terms = entity_terms;
    inputs.entity_observations = entity_observations;
    return stage_for(inputs);
}

LearningStage CamborinMLProgressif::stage_for(const LearningStageInputs& in) {
    const double observations = in.observations;
    const std::int64_t pairs = in.pairs;
    const std::int64_t confirmed = in.confirmed_targets;
    // Without progress decisions their rate says nothing, so the weighted rate stands in. The
    // gates and progress below use this choice, except the long-history test, which reads the
    // weighted rate directly.
    const double accept_rate = in.progress_decisions > 0.0 ? in.progress_accept_rate : in.weighted_accept_rate;
    // The scarcer figure decides: 2 terms with 6 observations give 0.5 * min(0.5, 1.5) = 0.25.
    // From 4 of each on, the result stays at 0.5.
    const double entity_seed =
        clamp(ENTITY_SEED_WEIGHT * std::min(static_cast<double>(in.entity_terms) / ENTITY_SEED_COUNT,
                                            in.entity_observations / ENTITY_SEED_COUNT),
              0.0, ENTITY_SEED_CAP);

    // Needs no accept rate, unlike the later gates. Targets rise from gate to gate, so passing a
    // later one implies passing those before it.
    const bool cold_ready = observations >= PHASE1_OBS_TARGET && pairs >= PHASE1_PAIR_TARGET;
    const bool guided_ready =
        observations >= PHASE2_OBS_TARGET && pairs >= PHASE2_PAIR_TARGET && accept_rate >= GUIDED_ACCEPT_RATE;
    const bool personal_ready =
        observations >= PHASE3_OBS_TARGET && pairs >= PHASE3_PAIR_TARGET && accept_rate >= PERSONAL_ACCEPT_RATE;
    const bool long_history = in.weighted_accept_rate >= EXPERT_WEIGHTED_ACCEPT_RATE &&
                              observations >= EXPERT_LONG_OBSERVATIONS && pairs >= EXPERT_LONG_PAIRS &&
                              confirmed >= EXPERT_LONG_CONFIRMED_TARGETS;
    // A long history replaces only the 0.8 rate test. A chosen rate of 0.76 can pass with a
    // weighted rate of 0.80, but below 0.75 personal_ready still blocks it.
    const bool expert_ready = personal_ready && observations >= PHASE4_OBS_TARGET && pairs >= PHASE4_PAIR_TARGET &&
                              confirmed >= PHASE5_CONFIRMED_TARGET_TARGET &&
                              (accept_rate >= EXPERT_ACCEPT_RATE || long_history);

    StageRank rank = StageRank::cold_start;
    double progress = 0.0;
    if (!cold_ready) {
        rank = StageRank::cold_start;
        // The seed can raise the displayed progress but never opens the gate: with no pairs and a
        // full seed the stage stays cold_start at 0.5.
        progress = std::max(unit(std::min(observations / PHASE1_OBS_TARGET, ratio(pairs, PHASE1_PAIR_TARGET))),
                            entity_seed);
    } else if (!guided_ready) {
        rank = StageRank::guided;
        // The weakest measure sets the progress: 20 observations, 10 pairs and a rate of 0.52 give
        // about 0.71, 0.5 and 0.8, hence 0.5. The cold gate has passed, so neither subtraction
        // goes below zero.
        progress = std::min({unit((observations - PHASE1_OBS_TARGET) / (PHASE2_OBS_TARGET - PHASE1_OBS_TARGET)),
                             unit(ratio(pairs - PHASE1_PAIR_TARGET, PHASE2_PAIR_TARGET - PHASE1_PAIR_TARGET)),
                             unit(accept_rate / GUIDED_ACCEPT_RATE)});
    } else if (!personal_ready) {
        rank = StageRank::personal;
        // The rate divisor is the double difference 0.09999999999999998: a rate of exactly 0.75 gives exactly 1.0.
        progress = std::min({unit((observations - PHASE2_OBS_TARGET) / (PHASE3_OBS_TARGET - PHASE2_OBS_TARGET)),
                             unit(ratio(pairs - PHASE2_PAIR_TARGET, PHASE3_PAIR_TARGET - PHASE2_PAIR_TARGET)),
                             unit((accept_rate - GUIDED_ACCEPT_RATE) / (PERSONAL_ACCEPT_RATE - GUIDED_ACCEPT_RATE))});
    } else if (!expert_ready) {
        rank = StageRank::mature;
        // Confirmed targets count from zero because no earlier gate asks for them: 3 of 6 hold the
        // progress at 0.5 or less, however good the rest.
        progress = std::min({unit((observations - PHASE3_OBS_TARGET) / (PHASE4_OBS_TARGET - PHASE3_OBS_TARGET)),
                             unit(ratio(pairs - PHASE3_PAIR_TARGET, PHASE4_PAIR_TARGET - PHASE3_PAIR_TARGET)),
                             unit((accept_rate - PERSONAL_ACCEPT_RATE) / (EXPERT_ACCEPT_RATE - PERSONAL_ACCEPT_RATE)),
                             unit(ratio(confirmed, PHASE5_CONFIRMED_TARGET_TARGET))});
    } else {
        rank = StageRank::expert;
        progress = 1.0;
    }

    const StageValues& values = STAGES[static_cast<std::size_t>(rank)];
    LearningStage out;
    out.stage_id = values.stage_id;
    out.label = values.label;
    out.rank = static_cast<std::int64_t>(rank);
    out.observations = observations;
    out.pairs = pairs;
    // Holds the rate chosen above; both candidates are also returned, unmixed, at the end.
    out.accept_rate = accept_rate;
    out.progress_fraction = progress;
    out.current_target = values.current_target;
    out.next_target = values.next_target;
    out.learned_score_weight = values.learned_score_weight;
    out.inline_apply_delta = values.inline_apply_delta;
    out.commit_apply_delta = values.commit_apply_delta;
    out.suggest_delta = values.suggest_delta;
    out.stable_count_required = values.stable_count_required;
    out.extension_hold_margin = values.extension_hold_margin;
    out.extension_hold_min_continuation = values.extension_hold_min_continuation;
    out.weighted_accept_rate = in.weighted_accept_rate;
    out.progress_accept_rate = in.progress_accept_rate;
    return out;
}

std::optional<StageRank> stage_rank_named(std::string_view stage_id) {
    // The match is exact and case-sensitive, and the index of the matching row is itself the rank.
    for (std::size_t rank = 0; rank < STAGES.size(); ++rank) {
        if (STAGES[rank].stage_id == stage_id) return static_cast<StageRank>(rank);
    }
    return std::nullopt;
}

}  // namespace morlisse
