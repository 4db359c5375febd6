// The grammar policy: by learning stage and by channel, whether a grammar proposal is applied, offered as a
// suggestion or rejected, and why.
//
//   auto decision = morlisse::evaluate_grammar_proposal(stage, proposal);             // commit channel
//   decision.disposition;   // "apply", "suggest" or "reject"
//   decision.guard_reason;  // why it was not applied ("policy_shadow", "phase_disabled", ...), none when applied
//   morlisse::evaluate_grammar_proposal(stage, proposal, GRAMMAR_CHANNEL_MENU);      // "suggest" for one token
//
// At a commit only the two last stages rewrite text, family by family; the grammar menu offers any one-token
// proposal whatever the stage. The stage counts by its rank; the decision carries the texts of its mode and
// disposition. Pure functions: any thread may call them.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "morlisse/records/models.hpp"

namespace morlisse {

// What a stage does with a proposal family: applies it, offers it, works it out without acting on it (shadow), or
// does not run it.
enum class GrammarPolicyMode { disabled, shadow, suggest, apply };

// The text of a mode, as GrammarDecision::policy_mode carries it.
constexpr std::string_view grammar_policy_mode_text(GrammarPolicyMode mode) {
    constexpr std::array<std::string_view, 4> TEXTS{"disabled", "shadow", "suggest", "apply"};
    return TEXTS[static_cast<std::size_t>(mode)];
}
static_assert(grammar_policy_mode_text(GrammarPolicyMode::apply) == "apply");

// The channels a proposal is judged for: a commit at a word boundary, or the suggestion menu.
inline constexpr std::string_view GRAMMAR_CHANNEL_COMMIT = "commit";
inline constexpr std::string_view GRAMMAR_CHANNEL_MENU = "menu";

// Policy mode of a proposal family at a commit, for the two stages that allow grammar rewrites.
struct GrammarPolicyEntry {
    std::string_view family;
    GrammarPolicyMode mature;
    GrammarPolicyMode expert;
};

inline constexpr std::array<GrammarPolicyEntry, 9> GRAMMAR_POLICY{{
    {"agreement_number_group", GrammarPolicyMode::shadow, GrammarPolicyMode::apply},
    {"agreement_gender_number", GrammarPolicyMode::shadow, GrammarPolicyMode::apply},
    {"grammar_feminine", GrammarPolicyMode::apply, GrammarPolicyMode::apply},
    {"agreement_number", GrammarPolicyMode::apply, GrammarPolicyMode::apply},
    {"verb_conjugation", GrammarPolicyMode::apply, GrammarPolicyMode::apply},
    {"verb_form", GrammarPolicyMode::apply, GrammarPolicyMode::apply},
    {"compound_tense", GrammarPolicyMode::apply, GrammarPolicyMode::apply},
    {"grammar", GrammarPolicyMode::apply, GrammarPolicyMode::apply},
    {"verb_complement", GrammarPolicyMode::shadow, GrammarPolicyMode::apply},
}};

// The commit-channel mode of a family at a stage: the table's mode, disabled for every other pair (any stage but
// mature and expert, a family outside the table).
GrammarPolicyMode grammar_policy_mode(std::string_view family, const LearningStage& stage);

// Judges a proposal for `stage` on the channel GRAMMAR_CHANNEL_COMMIT or GRAMMAR_CHANNEL_MENU. Any other channel
// throws std::invalid_argument("unsupported grammar policy channel: ...").
GrammarDecision evaluate_grammar_proposal(const LearningStage& stage, const GrammarProposal& proposal,
                                          std::string_view channel = GRAMMAR_CHANNEL_COMMIT);

}  // namespace morlisse
