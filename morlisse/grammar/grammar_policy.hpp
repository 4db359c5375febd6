// The grammar policy: by learning stage and by channel, whether a grammar proposal is applied, offered as a
// suggestion or rejected, and why.
//
//   auto decision = morlisse::evaluate_grammar_proposal("expert", proposal);          // commit channel
//   decision.disposition;   // "apply", "suggest" or "reject"
//   decision.guard_reason;  // why it was not applied ("policy_shadow", "phase_disabled", ...), none when applied
//   morlisse::evaluate_grammar_proposal("cold_start", proposal, "menu");               // "suggest" for one token
//
// At a commit only the two last stages rewrite text, family by family; the grammar menu offers any one-token
// proposal whatever the stage. Pure functions: any thread may call them.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "morlisse/records/models.hpp"

namespace morlisse {

// Policy mode of a proposal family at a commit, for the two stages that allow grammar rewrites.
struct GrammarPolicyEntry {
    std::string_view family;
    std::string_view mature;
    std::string_view expert;
};

inline constexpr std::array<GrammarPolicyEntry, 9> GRAMMAR_POLICY{{
    {"agreement_number_group", "shadow", "apply"},
    {"agreement_gender_number", "shadow", "apply"},
    {"grammar_feminine", "apply", "apply"},
    {"agreement_number", "apply", "apply"},
    {"verb_conjugation", "apply", "apply"},
    {"verb_form", "apply", "apply"},
    {"compound_tense", "apply", "apply"},
    {"grammar", "apply", "apply"},
    {"verb_complement", "shadow", "apply"},
}};

// The commit-channel mode of a family in a stage: the table's mode, "disabled" for every other pair.
std::string_view grammar_policy_mode(std::string_view family, std::string_view stage_id);

// Judges a proposal for the stage `stage_id` ("cold_start", "guided", "personal", "mature", "expert") on the channel
// "commit" or "menu". Any other channel throws std::invalid_argument("unsupported grammar policy channel: ...").
GrammarDecision evaluate_grammar_proposal(std::string_view stage_id, const GrammarProposal& proposal,
                                          std::string_view channel = "commit");

}  // namespace morlisse
