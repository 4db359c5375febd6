// The learning stage: what the engine has learned from its user, turned into one of five stages whose values shift
// the engine's behaviour (weight of learned scores, apply and suggestion thresholds, stable repetitions needed before
// a commit applies a suggestion, the extension hold). The stage is recomputed at every call from the learned store's
// cached totals, so it rises and falls with the store at once (a prune, an undo of learning, a reset).
//
//   CamborinMLProgressif model;
//   LearningStage stage = model.stage(*learned, lexicon->total_entities(), lexicon->total_entity_observations());
//   if (stage.is(StageRank::expert)) { ... }            // branch on the rank; stage_id is the stage's text
//
// Thread safety: the model holds nothing; the store's totals are read as one consistent reading under its lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "morlisse/learning/learned_corrections.hpp"
#include "morlisse/records/models.hpp"

namespace morlisse {

// Observations that end cold_start, guided and personal, and that expert needs.
inline constexpr double PHASE1_OBS_TARGET = 8.0;
inline constexpr double PHASE2_OBS_TARGET = 25.0;
inline constexpr double PHASE3_OBS_TARGET = 45.0;
inline constexpr double PHASE4_OBS_TARGET = 70.0;
// Learned pairs that end cold_start, guided and personal, and that expert needs. The editor writes 5, 15 and 25 in
// its texts: keep them in step.
inline constexpr std::int64_t PHASE1_PAIR_TARGET = 5;
inline constexpr std::int64_t PHASE2_PAIR_TARGET = 15;
inline constexpr std::int64_t PHASE3_PAIR_TARGET = 25;
inline constexpr std::int64_t PHASE4_PAIR_TARGET = 35;
// Corrected words reached from several typed forms that expert needs.
inline constexpr std::int64_t PHASE5_CONFIRMED_TARGET_TARGET = 6;

// The figures a stage is computed from.
struct LearningStageInputs {
    double observations = 0.0;
    std::int64_t pairs = 0;
    std::int64_t confirmed_targets = 0;
    double weighted_accept_rate = 0.0;
    double progress_decisions = 0.0;
    double progress_accept_rate = 0.0;
    std::int64_t entity_terms = 0;
    double entity_observations = 0.0;
};

class CamborinMLProgressif {
public:
    // The current stage of `learned`; `entity_terms` and `entity_observations` are the lexicon's number of learned
    // quoted entities and the sum of their counts (they only lift the progress of the first stage).
    LearningStage stage(const LearnedCorrectionStore& learned, std::int64_t entity_terms = 0,
                        double entity_observations = 0.0) const;

    // The stage for given figures.
    static LearningStage stage_for(const LearningStageInputs& inputs);
};

// The rank of a stage given by its text ("cold_start" … "expert"), for a stage that reached its reader as text;
// nothing for any other text.
std::optional<StageRank> stage_rank_named(std::string_view stage_id);

}  // namespace morlisse
