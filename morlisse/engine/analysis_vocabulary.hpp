// The analysis's vocabulary: what a Decision does with the typed token (its action), why (its reason), the kind of
// change a candidate makes (its error family), and how the lexical evidence counts at a stage. The engine branches
// on these values; their texts are what a Decision, its diagnostics and the lexical evidence carry, written in one
// place each (action_text, reason_text, error_family_text, evidence_policy_text).
//
//   decision.action = std::string(action_text(DecisionAction::apply));          // "apply"
//   decision.reason = std::string(reason_text(AnalysisReason::learned_correction));
//   if (decision.action == action_text(DecisionAction::apply)) { ... }
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace morlisse {

// What an analysis does with the typed token: nothing (no word), keep it, wait for more keys, offer the top
// candidate, apply it while the word is typed; `backspace` is the action of the decision a backspace leaves.
enum class DecisionAction { noop, keep, wait, suggest, apply, backspace };

constexpr std::string_view action_text(DecisionAction action) {
    constexpr std::array<std::string_view, 6> TEXTS{"noop", "keep", "wait", "suggest", "apply", "backspace"};
    return TEXTS[static_cast<std::size_t>(action)];
}
static_assert(action_text(DecisionAction::backspace) == "backspace");

// Why an analysis ends in its action: the rung of the ladder that decided, or the expert-stage gate's test that let
// the top candidate through (the `phase5_...` reasons and lexical_evidence_strong).
enum class AnalysisReason {
    non_word,                      // no letter: nothing to judge
    keep,                          // the typed token stands
    short_prefix,                  // too short for a suggestion
    extendable_form_hold,          // the typed token may still grow into its own word
    plausible_prefix,              // an unknown token that begins longer words
    learned_correction,            // a pair the user taught
    high_confidence_sequence,      // a clear error with a strong top candidate
    surface_variant_apply,         // the better written form of a known word
    strong_unknown_top1,           // a long unknown token, one close word of the lexicon
    mature_sim_conf_top1,          // mature and up: a close, confident word of the lexicon
    sim_dominant_top1,             // personal and up: a very close word well ahead of the others
    mature_dominant_top1,          // mature and up: a top candidate well ahead of the others
    candidate_competition,         // offered: the candidates compete
    gray_zone,                     // a score too close to zero to judge
    unknown_word_unconfirmed,      // an unknown token without any candidate
    error_without_candidate,       // a likely error without any candidate
    phase5_feedback_hold,          // expert gate: a pair the user rejected after an automatic application
    phase5_exact_pair,             // expert gate: a pair the user accepted
    phase5_error_family,           // expert gate: a learned family of typed forms of the word
    phase5_confirmed_target_top1,  // expert gate: a word reached from several typed forms
    phase5_pragmatic_short_top1,   // expert gate: a frequent short word
    phase5_similarity_top1,        // expert gate: a close, likely word
    lexical_evidence_strong,       // expert gate: the lexical evidence alone
    beyond_longest_word,           // longer than any word: kept as typed, not judged
};

constexpr std::string_view reason_text(AnalysisReason reason) {
    constexpr std::array<std::string_view, 24> TEXTS{
        "non_word",
        "keep",
        "short_prefix",
        "extendable_form_hold",
        "plausible_prefix",
        "learned_correction",
        "high_confidence_sequence",
        "surface_variant_apply",
        "strong_unknown_top1",
        "mature_sim_conf_top1",
        "sim_dominant_top1",
        "mature_dominant_top1",
        "candidate_competition",
        "gray_zone",
        "unknown_word_unconfirmed",
        "error_without_candidate",
        "phase5_feedback_hold",
        "phase5_exact_pair",
        "phase5_error_family",
        "phase5_confirmed_target_top1",
        "phase5_pragmatic_short_top1",
        "phase5_similarity_top1",
        "lexical_evidence_strong",
        "beyond_longest_word",
    };
    return TEXTS[static_cast<std::size_t>(reason)];
}
static_assert(reason_text(AnalysisReason::error_without_candidate) == "error_without_candidate" &&
              reason_text(AnalysisReason::beyond_longest_word) == "beyond_longest_word");

// The kind of change from a typed token to a candidate, as the lexical evidence and the diagnostics name it: none,
// a split into words, an apostrophe, a hyphen or accents alone, two letters swapped, one letter missing, one too many
// or one struck for another, runs of repeated letters, or anything else.
enum class ErrorFamily {
    none,
    multiword,
    apostrophe,
    hyphen,
    accent,
    transposition,
    missing_character,
    extra_character,
    substitution,
    repeated_character,
    fuzzy,
};

constexpr std::string_view error_family_text(ErrorFamily family) {
    constexpr std::array<std::string_view, 11> TEXTS{
        "none",          "multiword",         "apostrophe",      "hyphen",       "accent",
        "transposition", "missing_character", "extra_character", "substitution", "repeated_character",
        "fuzzy",
    };
    return TEXTS[static_cast<std::size_t>(family)];
}
static_assert(error_family_text(ErrorFamily::fuzzy) == "fuzzy");

// How the lexical evidence counts at a stage: applied (expert), worked out and reported only (mature), or not at
// all.
enum class EvidencePolicy { disabled, shadow, apply };

constexpr std::string_view evidence_policy_text(EvidencePolicy policy) {
    constexpr std::array<std::string_view, 3> TEXTS{"disabled", "shadow", "apply"};
    return TEXTS[static_cast<std::size_t>(policy)];
}
static_assert(evidence_policy_text(EvidencePolicy::apply) == "apply");

}  // namespace morlisse
