// The analysis's vocabulary: what a Decision does with the typed token and why (its action and reason, the codes of
// records/decision_codes.hpp), the kind of change a candidate makes (its error family), and how the lexical evidence
// counts at a stage. The engine branches on these values; their texts are what the diagnostics and the lexical
// evidence carry, written in one place each (error_family_text, evidence_policy_text).
//
//   decision.action = DecisionAction::apply;
//   decision.reason = AnalysisReason::learned_correction;
//   error_family_text(ErrorFamily::accent);   // "accent"
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "morlisse/records/decision_codes.hpp"

namespace morlisse {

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
