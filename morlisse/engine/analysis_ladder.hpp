// The analysis ladder: the ordered tests that turn the figures of an analysis's top candidate into one action with
// one reason. Each rung is a predicate named after what it tests; the floors they compare against are gathered at
// the top of analysis_ladder.cpp, each with what it guards. The ladder reads figures only: the analysis works them
// out (token_analysis.cpp), and asks the expert-stage gate before it climbs.
//
//   const AnalysisLadder ladder(figures);
//   const bool risk = ladder.truncation_risk() || ladder.extendable_form_hold();  // for the lexical evidence
//   const LadderStep step = has_suggestion ? ladder.climb(expert_gate_reason) : ladder.judge_own_token(own_support);
#pragma once

#include <cstdint>
#include <optional>

#include "morlisse/engine/analysis_vocabulary.hpp"
#include "morlisse/engine/detail/engine_records.hpp"
#include "morlisse/records/config.hpp"
#include "morlisse/records/models.hpp"

namespace morlisse::engine_detail {

// What the ladder reads of one analysis: the stage and its thresholds, the typed token's figures, and those of the
// top candidate (the typed token itself when nothing is suggested).
struct LadderFigures {
    const LearningStage* stage = nullptr;
    TokenLengthPolicy typed_length = {};  // the typed token's length windows
    double suggest_threshold = 0.0;
    double inline_threshold = 0.0;
    double gray_zone = 0.0;  // scores this close to 0 are too weak to judge
    bool typed_in_vocab = false;
    double observed_error = 0.0;  // how likely the typed letters hold an error
    double continuation = 0.0;    // how likely the typed letters begin a longer word

    // The top candidate.
    bool suggestion = false;  // it is not the typed token
    double similarity = 0.0;
    double error = 0.0;
    double learned = 0.0;
    double final_score = 0.0;
    double margin = 0.0;                                   // its lead over the runner-up
    double confidence = 0.0;                               // top_confidence
    bool in_vocab = false;                                 // a word of the lexicon
    bool holds_space = false;                              // a split into words
    bool preferred_surface = false;                        // the lexicon's preferred written form of the typed token
    std::int64_t normal_len = 0;                           // length of its normalized letters
    bool same_letters = false;                             // its normalized letters are the typed token's
    bool begins_with_typed = false;                        // its normalized letters begin with the typed token's
    std::optional<double> own_final_score = std::nullopt;  // the typed token's score, when it is a candidate
};

// Where the ladder ends: the action and its reason.
struct LadderStep {
    DecisionAction action = DecisionAction::keep;
    AnalysisReason reason = AnalysisReason::keep;
};

// The stage's thresholds: the configured ones moved by the stage's deltas, kept within their bounds. The analysis and
// the commit judge a suggestion against these.
double stage_suggest_threshold(const EngineConfig& config, const LearningStage& stage);
double stage_inline_threshold(const EngineConfig& config, const LearningStage& stage);

// How confident the analysis is in its top candidate, in [0, 1]: from its validity, its lead and its learned score.
double top_confidence(double valid_score, double margin, double learned_score);

class AnalysisLadder {
public:
    explicit AnalysisLadder(const LadderFigures& figures) : figures_(figures) {}

    // The typed letters likely begin a longer word, and the top candidate is shorter than them: applying it would cut
    // the word being typed.
    bool truncation_risk() const;
    // A suggestion that does not extend the typed letters, while the typed token, which may still grow into its own
    // word, scores about as well.
    bool extendable_form_hold() const;

    // The ladder for a suggestion; `expert_gate` is the expert-stage gate's reason, when it let the top through.
    LadderStep climb(std::optional<AnalysisReason> expert_gate) const;
    // The judgement of a typed token that is its own top candidate; `own_support` is the best of its observed
    // validity and its vector support.
    LadderStep judge_own_token(double own_support) const;

private:
    // The rungs, in the order the ladder tries them.
    static bool gate_applies_below_suggestion_length(AnalysisReason expert_gate);
    bool own_token_scores_as_well() const;
    bool plausible_prefix() const;
    bool learned_correction() const;
    bool high_confidence_sequence() const;
    bool surface_variant() const;
    bool strong_unknown() const;
    bool mature_similar_and_confident() const;
    bool similar_and_dominant() const;
    bool mature_dominant() const;
    bool worth_suggesting() const;
    bool in_gray_zone() const;

    const LadderFigures& figures_;
};

}  // namespace morlisse::engine_detail
