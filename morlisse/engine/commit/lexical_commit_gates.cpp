// The thirteen gates of the lexical commit and their floors. Each gate asks its own floors of the analysis' scores;
// a score floor is written against the stage's thresholds: at least the larger of the commit threshold and the
// suggestion threshold, each moved by the gate's lead (above) or slack (below).
#include "morlisse/engine/commit/lexical_commit_gates.hpp"

#include <algorithm>

namespace morlisse::engine_detail {

namespace {

// ---- The floors of the gates, one line each -------------------------------------------------------------------------

// A pair the user taught this strong writes its suggestion whatever the gates say.
constexpr double LEARNED_APPLY_MIN_SCORE = 0.5;

// The strong typo gate at a space, whichever mark ends the word.
constexpr double STRONG_SPACE_MIN_MARGIN = 0.05;        // the top candidate's lead over its rival
constexpr double STRONG_SPACE_MIN_WORD_SCORE = 0.62;    // a suggestion common enough to be written unasked
constexpr double STRONG_SPACE_SURE_FINAL_SCORE = 0.96;  // or an analysis all but sure of it: its score
constexpr double STRONG_SPACE_SURE_CONFIDENCE = 0.78;   // and its confidence
constexpr double STRONG_SPACE_MIN_ERROR = 0.55;         // the typed token reads as a typing error
constexpr double STRONG_SPACE_COMMIT_SLACK = 0.02;      // the score may fall this short of the commit threshold
constexpr double STRONG_SPACE_SUGGEST_LEAD = 0.18;      // and must clear the suggestion threshold by this much
constexpr double STRONG_SPACE_MIN_CONFIDENCE = 0.66;    // the analysis is that sure of its suggestion

// The unknown-word gate.
constexpr double UNKNOWN_MIN_ERROR = 0.62;       // the typed token reads as a typing error
constexpr double UNKNOWN_MIN_MARGIN = 0.08;      // the suggestion's lead over its rival
constexpr double UNKNOWN_MIN_CONFIDENCE = 0.62;  // the analysis is that sure of its suggestion

// The strong typo gate.
constexpr double STRONG_TYPO_MIN_SIMILARITY = 0.72;  // the suggestion is that close to what was typed
constexpr double STRONG_TYPO_MIN_ERROR = 0.2;        // the typed token reads that much as a typing error
constexpr double STRONG_TYPO_SUGGEST_LEAD = 0.12;    // the score clears the suggestion threshold by this much
constexpr double STRONG_TYPO_MIN_MARGIN = 0.07;      // the suggestion's lead over its first rival
constexpr double STRONG_TYPO_MIN_CONFIDENCE = 0.6;   // the analysis is that sure of its suggestion

// The rare word gate.
constexpr double RARE_MIN_SIMILARITY = 0.66;        // the suggestion is that close to what was typed
constexpr double RARE_SUGGEST_LEAD = 0.12;          // the score clears the suggestion threshold by this much
constexpr double RARE_MIN_MARGIN = 0.08;            // the suggestion's lead over its first rival
constexpr double RARE_MIN_CONFIDENCE = 0.6;         // the analysis is that sure of its suggestion
constexpr double RARE_MAX_TYPED_WORD_SCORE = 0.38;  // the typed word is that rare at most
constexpr double RARE_WORD_SCORE_LEAD = 0.28;       // and the suggestion that much more common

// The short valid word gate.
constexpr double SHORT_VALID_MIN_SIMILARITY = 0.66;        // the suggestion is that close to what was typed
constexpr double SHORT_VALID_MIN_ERROR = 0.16;             // the typed token reads that much as a typing error
constexpr double SHORT_VALID_SUGGEST_LEAD = 0.08;          // the score clears the suggestion threshold by this much
constexpr double SHORT_VALID_COMMIT_SLACK = 0.02;          // the score may fall this short of the commit threshold
constexpr double SHORT_VALID_MIN_MARGIN = 0.05;            // the suggestion's lead over its first rival
constexpr double SHORT_VALID_MIN_CONFIDENCE = 0.58;        // the analysis is that sure of its suggestion
constexpr double SHORT_VALID_MAX_TYPED_WORD_SCORE = 0.42;  // the typed word is that rare at most
constexpr double SHORT_VALID_WORD_SCORE_LEAD = 0.45;       // and the suggestion that much more common

// The short typo gate.
constexpr double SHORT_TYPO_MIN_SIMILARITY = 0.64;  // the suggestion is that close to what was typed
constexpr double SHORT_TYPO_SUGGEST_LEAD = 0.08;    // the score clears the suggestion threshold by this much
constexpr double SHORT_TYPO_COMMIT_SLACK = 0.02;    // the score may fall this short of the commit threshold
constexpr double SHORT_TYPO_MIN_MARGIN = 0.05;      // the suggestion's lead over its first rival
constexpr double SHORT_TYPO_MIN_CONFIDENCE = 0.58;  // the analysis is that sure of its suggestion
constexpr double SHORT_TYPO_MIN_WORD_SCORE = 0.7;   // the suggestion is a common word

// The common short word gate.
constexpr double COMMON_SHORT_MIN_SIMILARITY = 0.66;        // the suggestion is that close to what was typed
constexpr double COMMON_SHORT_MIN_MARGIN = 0.02;            // the suggestion's lead over its first rival
constexpr double COMMON_SHORT_MIN_CONFIDENCE = 0.6;         // the analysis is that sure of its suggestion
constexpr double COMMON_SHORT_MIN_WORD_SCORE = 0.74;        // the suggestion is a very common word
constexpr double COMMON_SHORT_MIN_ERROR = 0.68;             // a non-word reads as a clear typing error
constexpr double COMMON_SHORT_MAX_TYPED_WORD_SCORE = 0.22;  // or a word of the list is that rare at most
constexpr double COMMON_SHORT_WORD_SCORE_LEAD = 0.4;        // and the suggestion that much more common

// The long typo gate.
constexpr double LONG_TYPO_MIN_SIMILARITY = 0.82;  // the suggestion is that close to what was typed
constexpr double LONG_TYPO_MIN_ERROR = 0.28;       // the typed token reads that much as a typing error
constexpr double LONG_TYPO_COMMIT_LEAD = 0.02;     // the score clears the commit threshold by this much
constexpr double LONG_TYPO_SUGGEST_LEAD = 0.24;    // the score clears the suggestion threshold by this much
constexpr double LONG_TYPO_MIN_MARGIN = 0.07;      // the suggestion's lead over its first rival
constexpr double LONG_TYPO_MIN_CONFIDENCE = 0.6;   // the analysis is that sure of its suggestion
constexpr double LONG_TYPO_MIN_WORD_SCORE = 0.46;  // the suggestion is a word that common

// The split gate: the two words hold exactly the typed letters.
constexpr double SPLIT_MIN_SIMILARITY = 0.98;  // the suggestion is that close to what was typed
constexpr double SPLIT_COMMIT_LEAD = 0.02;     // the score clears the commit threshold by this much
constexpr double SPLIT_SUGGEST_LEAD = 0.28;    // the score clears the suggestion threshold by this much
constexpr double SPLIT_MIN_CONFIDENCE = 0.6;   // the analysis is that sure of its suggestion

// The noisy long word gate.
constexpr double NOISY_MIN_SIMILARITY = 0.64;  // the suggestion is that close to what was typed
constexpr double NOISY_MIN_MARGIN = 0.01;      // the suggestion's lead over its first rival
constexpr double NOISY_MIN_ERROR = 0.24;       // the typed token reads that much as a typing error
constexpr double NOISY_COMMIT_SLACK = 0.16;    // the score may fall this short of the commit threshold
constexpr double NOISY_SUGGEST_LEAD = 0.08;    // the score clears the suggestion threshold by this much
constexpr double NOISY_MIN_CONFIDENCE = 0.58;  // the analysis is that sure of its suggestion
constexpr double NOISY_MIN_WORD_SCORE = 0.22;  // the suggestion is a word that common

// The fixed replacement gate.
constexpr double EXPLICIT_MIN_CONFIDENCE = 0.55;  // the analysis is that sure of its suggestion

// The steady suggestion gate.
constexpr double STABLE_COMMIT_SLACK = 0.08;    // the score may fall this short of the commit threshold
constexpr double STABLE_MIN_MARGIN = 0.05;      // the suggestion's lead over its first rival
constexpr double STABLE_MIN_CONFIDENCE = 0.56;  // the analysis is that sure of its suggestion

// The accepting boundary gate.
constexpr double ACCEPT_MIN_MARGIN = 0.04;      // the suggestion's lead over its first rival
constexpr double ACCEPT_MIN_CONFIDENCE = 0.54;  // the analysis is that sure of its suggestion

// A suggestion the bubble showed is taken for the typed word's when the typed word is listed, a pair the user taught
// says as much, or the two are this close.
constexpr double SHOWN_MIN_LEARNED_SCORE = 0.24;
constexpr double SHOWN_MIN_SIMILARITY = 0.74;  // the suggestion is that close to what was typed

}  // namespace

bool analysis_applies(DecisionAction analysis_action) { return analysis_action == DecisionAction::apply; }

bool learned_pair_applies(double learned_score) { return learned_score >= LEARNED_APPLY_MIN_SCORE; }

bool strong_space_margin_clears(std::size_t candidate_count, double margin) {
    return candidate_count < 2 || margin >= STRONG_SPACE_MIN_MARGIN;
}

bool strong_space_word_fits(double suggestion_word_score, bool suggestion_is_entity, double final_score,
                            double confidence) {
    return suggestion_word_score >= STRONG_SPACE_MIN_WORD_SCORE || suggestion_is_entity ||
           (final_score >= STRONG_SPACE_SURE_FINAL_SCORE && confidence >= STRONG_SPACE_SURE_CONFIDENCE);
}

bool LexicalGateReadings::unknown_word_gate() const {
    return !at_space && !typed_in_vocab && suggestion_in_vocab && length_policy.unknown_commit_window() &&
           error_score >= UNKNOWN_MIN_ERROR && final_score >= std::max(suggest_threshold, commit_threshold) &&
           margin >= UNKNOWN_MIN_MARGIN && confidence >= UNKNOWN_MIN_CONFIDENCE;
}

bool LexicalGateReadings::strong_typo_gate() const {
    return !at_space && !typed_in_vocab && suggestion_in_vocab && length_policy.general_commit_window() &&
           similarity >= STRONG_TYPO_MIN_SIMILARITY && error_score >= STRONG_TYPO_MIN_ERROR &&
           final_score >= std::max(commit_threshold, suggest_threshold + STRONG_TYPO_SUGGEST_LEAD) &&
           margin >= STRONG_TYPO_MIN_MARGIN && confidence >= STRONG_TYPO_MIN_CONFIDENCE;
}

bool LexicalGateReadings::rare_word_gate() const {
    return !at_space && typed_listed && suggestion_in_vocab && length_policy.general_commit_window() &&
           similarity >= RARE_MIN_SIMILARITY &&
           final_score >= std::max(commit_threshold, suggest_threshold + RARE_SUGGEST_LEAD) &&
           margin >= RARE_MIN_MARGIN && confidence >= RARE_MIN_CONFIDENCE &&
           typed_word_score <= RARE_MAX_TYPED_WORD_SCORE &&
           suggestion_word_score >= typed_word_score + RARE_WORD_SCORE_LEAD;
}

bool LexicalGateReadings::short_valid_gate() const {
    return !at_space && typed_listed && suggestion_single_word && length_policy.short_commit_window() &&
           similarity >= SHORT_VALID_MIN_SIMILARITY && error_score >= SHORT_VALID_MIN_ERROR &&
           final_score >=
               std::max(suggest_threshold + SHORT_VALID_SUGGEST_LEAD, commit_threshold - SHORT_VALID_COMMIT_SLACK) &&
           margin >= SHORT_VALID_MIN_MARGIN && confidence >= SHORT_VALID_MIN_CONFIDENCE &&
           typed_word_score <= SHORT_VALID_MAX_TYPED_WORD_SCORE &&
           suggestion_word_score >= typed_word_score + SHORT_VALID_WORD_SCORE_LEAD;
}

bool LexicalGateReadings::short_typo_gate() const {
    return !at_space && !typed_in_vocab && suggestion_single_word && length_policy.short_commit_window() &&
           similarity >= SHORT_TYPO_MIN_SIMILARITY &&
           final_score >=
               std::max(suggest_threshold + SHORT_TYPO_SUGGEST_LEAD, commit_threshold - SHORT_TYPO_COMMIT_SLACK) &&
           margin >= SHORT_TYPO_MIN_MARGIN && confidence >= SHORT_TYPO_MIN_CONFIDENCE &&
           suggestion_word_score >= SHORT_TYPO_MIN_WORD_SCORE;
}

bool LexicalGateReadings::common_short_word_gate() const {
    const bool clear_error = !typed_in_vocab && error_score >= COMMON_SHORT_MIN_ERROR;
    const auto far_rarer_word = [&] {
        return typed_listed && typed_word_score <= COMMON_SHORT_MAX_TYPED_WORD_SCORE &&
               suggestion_word_score >= typed_word_score + COMMON_SHORT_WORD_SCORE_LEAD;
    };
    return word_ended && suggestion_single_word && length_policy.short_commit_window() &&
           similarity >= COMMON_SHORT_MIN_SIMILARITY && final_score >= suggest_threshold &&
           margin >= COMMON_SHORT_MIN_MARGIN && confidence >= COMMON_SHORT_MIN_CONFIDENCE &&
           suggestion_word_score >= COMMON_SHORT_MIN_WORD_SCORE && (clear_error || far_rarer_word());
}

bool LexicalGateReadings::long_typo_gate() const {
    return word_ended && !typed_in_vocab && suggestion_single_word && length_policy.long_typo_window() &&
           similarity >= LONG_TYPO_MIN_SIMILARITY && error_score >= LONG_TYPO_MIN_ERROR &&
           final_score >=
               std::max(commit_threshold + LONG_TYPO_COMMIT_LEAD, suggest_threshold + LONG_TYPO_SUGGEST_LEAD) &&
           margin >= LONG_TYPO_MIN_MARGIN && confidence >= LONG_TYPO_MIN_CONFIDENCE &&
           suggestion_word_score >= LONG_TYPO_MIN_WORD_SCORE;
}

bool LexicalGateReadings::split_space_gate() const {
    return at_space && !typed_in_vocab && splits_typed_letters && similarity >= SPLIT_MIN_SIMILARITY &&
           final_score >= std::max(commit_threshold + SPLIT_COMMIT_LEAD, suggest_threshold + SPLIT_SUGGEST_LEAD) &&
           confidence >= SPLIT_MIN_CONFIDENCE;
}

bool LexicalGateReadings::noisy_long_word_gate() const {
    return word_ended && !typed_in_vocab && suggestion_single_word && long_noisy_pair &&
           similarity >= NOISY_MIN_SIMILARITY && margin >= NOISY_MIN_MARGIN && error_score >= NOISY_MIN_ERROR &&
           final_score >= std::max(commit_threshold - NOISY_COMMIT_SLACK, suggest_threshold + NOISY_SUGGEST_LEAD) &&
           confidence >= NOISY_MIN_CONFIDENCE && suggestion_word_score >= NOISY_MIN_WORD_SCORE;
}

bool LexicalGateReadings::explicit_gate() const {
    return fixed_form_suggested && final_score >= suggest_threshold && confidence >= EXPLICIT_MIN_CONFIDENCE;
}

bool LexicalGateReadings::stable_suggestion_gate() const {
    return !at_space && suggestion_in_vocab && steady_in_bubble &&
           final_score >= std::max(suggest_threshold, commit_threshold - STABLE_COMMIT_SLACK) &&
           margin >= STABLE_MIN_MARGIN && confidence >= STABLE_MIN_CONFIDENCE && shown_suggestion_fits();
}

bool LexicalGateReadings::space_accept_gate() const {
    return word_ended && suggestion_in_vocab && length_policy.meets_suggestion_min() && accepted_by_boundary &&
           final_score >= suggest_threshold && margin >= ACCEPT_MIN_MARGIN && confidence >= ACCEPT_MIN_CONFIDENCE &&
           shown_suggestion_fits();
}

bool LexicalGateReadings::space_strong_typo_gate() const {
    return word_ended && !typed_in_vocab && suggestion_in_vocab && beyond_cold_start &&
           similarity >= strong_space_min_similarity && strong_space_margin_ok &&
           error_score >= STRONG_SPACE_MIN_ERROR &&
           final_score >=
               std::max(commit_threshold - STRONG_SPACE_COMMIT_SLACK, suggest_threshold + STRONG_SPACE_SUGGEST_LEAD) &&
           confidence >= STRONG_SPACE_MIN_CONFIDENCE && strong_space_word_ok;
}

bool LexicalGateReadings::shown_suggestion_fits() const {
    return typed_listed || learned_score >= SHOWN_MIN_LEARNED_SCORE || similarity >= SHOWN_MIN_SIMILARITY;
}

bool LexicalGates::any() const {
    return unknown_word || strong_typo || rare_word || short_valid || short_typo || common_short_word || long_typo ||
           split_space || noisy_long_word || explicit_form || stable_suggestion || space_accept || space_strong_typo;
}

LexicalGates LexicalGateReadings::open_gates() const {
    LexicalGates gates;
    if (!has_suggestion) return gates;
    gates.unknown_word = unknown_word_gate();
    gates.strong_typo = strong_typo_gate();
    gates.rare_word = rare_word_gate();
    gates.short_valid = short_valid_gate();
    gates.short_typo = short_typo_gate();
    gates.common_short_word = common_short_word_gate();
    gates.long_typo = long_typo_gate();
    gates.split_space = split_space_gate();
    gates.noisy_long_word = noisy_long_word_gate();
    gates.explicit_form = explicit_gate();
    gates.stable_suggestion = stable_suggestion_gate();
    gates.space_accept = space_accept_gate();
    gates.space_strong_typo = space_strong_typo_gate();
    return gates;
}

}  // namespace morlisse::engine_detail
