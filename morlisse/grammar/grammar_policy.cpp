// The grammar policy: the stage's mode for a proposal family, then the decision that mode and the proposal's
// linguistic status give.
#include "morlisse/grammar/grammar_policy.hpp"

#include <stdexcept>
#include <string>

namespace morlisse {

std::string_view grammar_policy_mode(std::string_view family, std::string_view stage_id) {
    for (const GrammarPolicyEntry& entry : GRAMMAR_POLICY) {
        if (entry.family != family) continue;
        if (stage_id == "mature") return entry.mature;
        if (stage_id == "expert") return entry.expert;
        break;
    }
    return "disabled";
}

GrammarDecision evaluate_grammar_proposal(std::string_view stage_id, const GrammarProposal& proposal,
                                          std::string_view channel) {
    std::string_view mode;
    if (channel == "menu") {
        mode = proposal.source_token_count == 1 ? "suggest" : "disabled";
    } else if (channel == "commit") {
        mode = grammar_policy_mode(proposal.family, stage_id);
    } else {
        throw std::invalid_argument("unsupported grammar policy channel: " + std::string(channel));
    }

    GrammarDecision decision;
    decision.proposal = proposal;
    decision.linguistic_status = proposal.linguistic_status;
    decision.policy_mode = std::string(mode);
    // The stage's mode is judged before the proposal's own status: a disabled phase rejects even an ambiguous
    // proposal.
    if (mode == "shadow" || mode == "disabled") {
        decision.disposition = "reject";
        decision.guard_reason = mode == "shadow" ? "policy_shadow" : "phase_disabled";
    } else if (proposal.linguistic_status == "invalid") {
        decision.disposition = "reject";
        decision.linguistic_status = "invalid";
        decision.guard_reason = "linguistically_invalid";
    } else if (proposal.linguistic_status == "ambiguous") {
        decision.disposition = "suggest";
        decision.linguistic_status = "ambiguous";
        decision.guard_reason = "linguistically_ambiguous";
    } else if (mode == "apply") {
        decision.disposition = "apply";
    } else if (mode == "suggest") {
        decision.disposition = "suggest";
        decision.guard_reason = "policy_suggest";
    } else {
        decision.disposition = "reject";
        decision.guard_reason = "policy_reject";
    }
    return make_grammar_decision(std::move(decision));
}

}  // namespace morlisse
