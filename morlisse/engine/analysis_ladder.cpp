// The analysis ladder: its floors, then its rungs in the order the ladder tries them.
#include "morlisse/engine/analysis_ladder.hpp"

#include <algorithm>
#include <cmath>

#include "morlisse/text/text.hpp"

namespace morlisse::engine_detail {

namespace {

// ---- The floors of the ladder ----------------------------------------------------------------------------------------
namespace ladder_floors {

// The thresholds of the stage: the configured ones moved by the stage's deltas, kept within these bounds.
constexpr double SUGGEST_THRESHOLD_MIN = 0.05;
constexpr double SUGGEST_THRESHOLD_MAX = 0.95;
constexpr double INLINE_THRESHOLD_MIN = 0.1;
constexpr double INLINE_THRESHOLD_MAX = 0.98;

// Confidence: a base, then the top candidate's validity, its lead over the runner-up and its learned score.
constexpr double CONFIDENCE_BASE = 0.42;
constexpr double CONFIDENCE_PER_VALIDITY = 0.28;
constexpr double CONFIDENCE_PER_MARGIN = 0.2;
constexpr double CONFIDENCE_PER_LEARNED = 0.2;

// Truncation risk: the continuation from which a shorter top candidate would cut the word (the stage's own
// extension-hold continuation when higher).
constexpr double TRUNCATION_MIN_CONTINUATION = 0.4;

// Extendable form hold: the typed token is kept rather than waited on when it scores this close to the top.
constexpr double EXTENDABLE_KEEP_SLACK = 0.015;

// Plausible prefix: an unknown token likely to go on into a longer word waits.
constexpr double PREFIX_MIN_CONTINUATION = 0.45;

// Learned correction: a pair the user taught, learned this strongly, applies once the score reaches a suggestion.
constexpr double LEARNED_MIN_SCORE = 0.55;

// High-confidence sequence: a clear error, at the inline-apply threshold.
constexpr double SEQUENCE_MIN_ERROR = 0.55;

// Surface variant (personal and up): the better written form of a typed word of the lexicon, well ahead.
constexpr double VARIANT_SUGGEST_LEAD = 0.12;
constexpr double VARIANT_INLINE_SLACK = 0.14;
constexpr double VARIANT_MIN_MARGIN = 0.06;
constexpr double VARIANT_MIN_CONFIDENCE = 0.6;

// Strong unknown (personal and up): a long unknown token and one close, confident word of the lexicon.
constexpr double STRONG_UNKNOWN_MIN_SCORE = 0.92;
constexpr double STRONG_UNKNOWN_MIN_CONFIDENCE = 0.76;
constexpr double STRONG_UNKNOWN_MIN_SIMILARITY = 0.88;
constexpr double STRONG_UNKNOWN_MIN_MARGIN = 0.04;

// Mature similar and confident (mature and up): an unknown token and a close, confident word of the lexicon.
constexpr double MATURE_CLOSE_SUGGEST_LEAD = 0.12;
constexpr double MATURE_CLOSE_INLINE_SLACK = 0.16;
constexpr double MATURE_CLOSE_MIN_MARGIN = 0.08;
constexpr double MATURE_CLOSE_MIN_CONFIDENCE = 0.62;
constexpr double MATURE_CLOSE_MIN_SIMILARITY = 0.83;

// Similar and dominant (personal and up): a very close word of the lexicon well ahead of the others; the personal
// stage asks more than the later ones.
constexpr double DOMINANT_SUGGEST_LEAD = 0.18;
constexpr double DOMINANT_INLINE_SLACK = 0.12;
struct DominanceFloors {
    double margin;
    double confidence;
    double similarity;
};
constexpr DominanceFloors DOMINANT_AT_PERSONAL{.margin = 0.12, .confidence = 0.76, .similarity = 0.9};
constexpr DominanceFloors DOMINANT_LATER{.margin = 0.09, .confidence = 0.72, .similarity = 0.84};

// Mature dominant (mature and up): a top well ahead of the others, close, learned or a clear error.
constexpr double MATURE_DOMINANT_INLINE_SLACK = 0.1;
constexpr double MATURE_DOMINANT_SUGGEST_LEAD = 0.26;
constexpr double MATURE_DOMINANT_MIN_MARGIN = 0.09;
constexpr double MATURE_DOMINANT_MIN_CONFIDENCE = 0.72;
constexpr double MATURE_DOMINANT_SIMILARITY = 0.84;
constexpr double MATURE_DOMINANT_LEARNED = 0.45;
constexpr double MATURE_DOMINANT_ERROR = 0.48;

// The typed token as its own top: a word of the lexicon this well supported is kept; an unknown token this weakly
// supported waits.
constexpr double OWN_WORD_MIN_SUPPORT = 0.4;
constexpr double OWN_UNKNOWN_SUPPORT_BELOW = 0.48;

}  // namespace ladder_floors

}  // namespace

double stage_suggest_threshold(const EngineConfig& config, const LearningStage& stage) {
    using namespace ladder_floors;
    return clamp(config.suggest_threshold + stage.suggest_delta, SUGGEST_THRESHOLD_MIN, SUGGEST_THRESHOLD_MAX);
}

double stage_inline_threshold(const EngineConfig& config, const LearningStage& stage) {
    using namespace ladder_floors;
    return clamp(config.inline_apply_threshold + stage.inline_apply_delta, INLINE_THRESHOLD_MIN, INLINE_THRESHOLD_MAX);
}

double top_confidence(double valid_score, double margin, double learned_score) {
    using namespace ladder_floors;
    return clamp(CONFIDENCE_BASE + CONFIDENCE_PER_VALIDITY * valid_score + CONFIDENCE_PER_MARGIN * margin +
                     CONFIDENCE_PER_LEARNED * learned_score,
                 0.0, 1.0);
}

bool AnalysisLadder::truncation_risk() const {
    using namespace ladder_floors;
    const LadderFigures& f = figures_;
    return f.continuation >= std::max(TRUNCATION_MIN_CONTINUATION, f.stage->extension_hold_min_continuation) &&
           f.normal_len < f.typed_length.token_len;
}

bool AnalysisLadder::extendable_form_hold() const {
    const LadderFigures& f = figures_;
    return f.suggestion && f.own_final_score && f.continuation >= f.stage->extension_hold_min_continuation &&
           *f.own_final_score >= f.final_score - f.stage->extension_hold_margin &&
           f.typed_length.meets_reinforced_suggestion_min() && !f.same_letters && !f.begins_with_typed;
}

LadderStep AnalysisLadder::climb(std::optional<AnalysisReason> expert_gate) const {
    using enum DecisionAction;
    if (!figures_.typed_length.meets_suggestion_min()) {
        if (expert_gate && gate_applies_below_suggestion_length(*expert_gate)) return {apply, *expert_gate};
        return {wait, AnalysisReason::short_prefix};
    }
    if (extendable_form_hold()) {
        return {own_token_scores_as_well() ? keep : wait, AnalysisReason::extendable_form_hold};
    }
    if (expert_gate == AnalysisReason::phase5_feedback_hold) {
        return {worth_suggesting() ? suggest : wait, AnalysisReason::phase5_feedback_hold};
    }
    if (expert_gate) return {apply, *expert_gate};
    if (plausible_prefix()) return {wait, AnalysisReason::plausible_prefix};
    if (learned_correction()) return {apply, AnalysisReason::learned_correction};
    if (high_confidence_sequence()) return {apply, AnalysisReason::high_confidence_sequence};
    if (surface_variant()) return {apply, AnalysisReason::surface_variant_apply};
    if (strong_unknown()) return {apply, AnalysisReason::strong_unknown_top1};
    if (mature_similar_and_confident()) return {apply, AnalysisReason::mature_sim_conf_top1};
    if (similar_and_dominant()) return {apply, AnalysisReason::sim_dominant_top1};
    if (mature_dominant()) return {apply, AnalysisReason::mature_dominant_top1};
    if (worth_suggesting()) return {suggest, AnalysisReason::candidate_competition};
    if (in_gray_zone()) return {wait, AnalysisReason::gray_zone};
    return {keep, AnalysisReason::keep};
}

LadderStep AnalysisLadder::judge_own_token(double own_support) const {
    using namespace ladder_floors;
    using enum DecisionAction;
    const LadderFigures& f = figures_;
    if (f.typed_in_vocab && own_support >= OWN_WORD_MIN_SUPPORT) return {keep, AnalysisReason::keep};
    if (!f.typed_in_vocab && f.typed_length.meets_suggestion_min() && own_support < OWN_UNKNOWN_SUPPORT_BELOW) {
        return {wait, AnalysisReason::unknown_word_unconfirmed};
    }
    if (f.observed_error >= f.suggest_threshold && f.typed_length.meets_suggestion_min()) {
        return {wait, AnalysisReason::error_without_candidate};
    }
    return {keep, AnalysisReason::keep};
}

// A token too short for a suggestion is applied only on a pair the user taught or a learned family of its forms.
bool AnalysisLadder::gate_applies_below_suggestion_length(AnalysisReason expert_gate) {
    return expert_gate == AnalysisReason::phase5_exact_pair || expert_gate == AnalysisReason::phase5_error_family;
}

bool AnalysisLadder::own_token_scores_as_well() const {
    using namespace ladder_floors;
    return *figures_.own_final_score >= figures_.final_score - EXTENDABLE_KEEP_SLACK;
}

bool AnalysisLadder::plausible_prefix() const {
    using namespace ladder_floors;
    const LadderFigures& f = figures_;
    const bool top_does_not_extend = f.normal_len <= f.typed_length.token_len || !f.begins_with_typed;
    return !f.typed_in_vocab && f.continuation >= PREFIX_MIN_CONTINUATION && f.typed_length.plausible_prefix_window() &&
           top_does_not_extend;
}

bool AnalysisLadder::learned_correction() const {
    using namespace ladder_floors;
    return figures_.learned >= LEARNED_MIN_SCORE && figures_.final_score >= figures_.suggest_threshold;
}

bool AnalysisLadder::high_confidence_sequence() const {
    using namespace ladder_floors;
    const LadderFigures& f = figures_;
    return f.typed_length.meets_inline_apply_min() && f.final_score >= f.inline_threshold &&
           f.error >= SEQUENCE_MIN_ERROR;
}

bool AnalysisLadder::surface_variant() const {
    using namespace ladder_floors;
    const LadderFigures& f = figures_;
    return f.stage->at_least(StageRank::personal) && f.typed_in_vocab && f.in_vocab && f.preferred_surface &&
           f.typed_length.meets_reinforced_suggestion_min() && f.same_letters &&
           f.final_score >=
               std::max(f.suggest_threshold + VARIANT_SUGGEST_LEAD, f.inline_threshold - VARIANT_INLINE_SLACK) &&
           f.margin >= VARIANT_MIN_MARGIN && f.confidence >= VARIANT_MIN_CONFIDENCE;
}

bool AnalysisLadder::strong_unknown() const {
    using namespace ladder_floors;
    const LadderFigures& f = figures_;
    return f.stage->at_least(StageRank::personal) && !f.typed_in_vocab && f.in_vocab && !f.holds_space &&
           f.typed_length.strong_unknown_window() && f.final_score >= STRONG_UNKNOWN_MIN_SCORE &&
           f.confidence >= STRONG_UNKNOWN_MIN_CONFIDENCE && f.similarity >= STRONG_UNKNOWN_MIN_SIMILARITY &&
           f.margin >= STRONG_UNKNOWN_MIN_MARGIN && !truncation_risk();
}

bool AnalysisLadder::mature_similar_and_confident() const {
    using namespace ladder_floors;
    const LadderFigures& f = figures_;
    return f.stage->at_least(StageRank::mature) && !f.typed_in_vocab && f.in_vocab && !f.holds_space &&
           f.typed_length.meets_reinforced_suggestion_min() &&
           f.final_score >= std::max(f.suggest_threshold + MATURE_CLOSE_SUGGEST_LEAD,
                                     f.inline_threshold - MATURE_CLOSE_INLINE_SLACK) &&
           f.margin >= MATURE_CLOSE_MIN_MARGIN && f.confidence >= MATURE_CLOSE_MIN_CONFIDENCE &&
           f.similarity >= MATURE_CLOSE_MIN_SIMILARITY && !truncation_risk();
}

bool AnalysisLadder::similar_and_dominant() const {
    using namespace ladder_floors;
    const LadderFigures& f = figures_;
    const DominanceFloors& floors = f.stage->is(StageRank::personal) ? DOMINANT_AT_PERSONAL : DOMINANT_LATER;
    return f.stage->at_least(StageRank::personal) && f.in_vocab && f.typed_length.meets_reinforced_suggestion_min() &&
           f.final_score >=
               std::max(f.suggest_threshold + DOMINANT_SUGGEST_LEAD, f.inline_threshold - DOMINANT_INLINE_SLACK) &&
           f.margin >= floors.margin && f.confidence >= floors.confidence && f.similarity >= floors.similarity &&
           !truncation_risk();
}

bool AnalysisLadder::mature_dominant() const {
    using namespace ladder_floors;
    const LadderFigures& f = figures_;
    const bool close_learned_or_clear_error = f.similarity >= MATURE_DOMINANT_SIMILARITY ||
                                              f.learned >= MATURE_DOMINANT_LEARNED || f.error >= MATURE_DOMINANT_ERROR;
    return f.stage->at_least(StageRank::mature) && f.typed_length.meets_suggestion_min() &&
           f.final_score >= std::max(f.inline_threshold - MATURE_DOMINANT_INLINE_SLACK,
                                     f.suggest_threshold + MATURE_DOMINANT_SUGGEST_LEAD) &&
           f.margin >= MATURE_DOMINANT_MIN_MARGIN && f.confidence >= MATURE_DOMINANT_MIN_CONFIDENCE &&
           close_learned_or_clear_error && !truncation_risk();
}

bool AnalysisLadder::worth_suggesting() const { return figures_.final_score >= figures_.suggest_threshold; }

bool AnalysisLadder::in_gray_zone() const { return std::abs(figures_.final_score) <= figures_.gray_zone; }

}  // namespace morlisse::engine_detail
