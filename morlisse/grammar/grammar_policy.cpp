// The grammar policy: the stage's mode for a proposal family, then the decision that mode and the proposal's
// linguistic status give.
#include "morlisse/grammar/grammar_policy.hpp"

#include <stdexcept>
#include <string>
#include <utility>

namespace morlisse {

namespace {

// The linguistic statuses of a proposal that the decision weighs.
constexpr std::string_view STATUS_INVALID = "invalid";
constexpr std::string_view STATUS_AMBIGUOUS = "ambiguous";

// The mode of the menu channel: any one-token proposal is offered.
GrammarPolicyMode menu_mode(const GrammarProposal& proposal) {
    return proposal.source_token_count == 1 ? GrammarPolicyMode::suggest : GrammarPolicyMode::disabled;
}

}  // namespace

GrammarPolicyMode grammar_policy_mode(std::string_view family, const LearningStage& stage) {
    for (const GrammarPolicyEntry& entry : GRAMMAR_POLICY) {
        if (entry.family != family) continue;
        if (stage.is(StageRank::mature)) return entry.mature;
        if (stage.is(StageRank::expert)) return entry.expert;
        break;
    }
    return GrammarPolicyMode::disabled;
}

GrammarDecision evaluate_grammar_proposal(const LearningStage& stage, const GrammarProposal& proposal,
                                          std::string_view channel) {
    GrammarPolicyMode mode = GrammarPolicyMode::disabled;
    if (channel == GRAMMAR_CHANNEL_MENU) {
        mode = menu_mode(proposal);
    } else if (channel == GRAMMAR_CHANNEL_COMMIT) {
        mode = grammar_policy_mode(proposal.family, stage);
    } else {
        throw std::invalid_argument("unsupported grammar policy channel: " + std::string(channel));
    }

    GrammarDecision decision;
    decision.proposal = proposal;
    decision.linguistic_status = proposal.linguistic_status;
    decision.policy_mode = std::string(grammar_policy_mode_text(mode));
    const auto decide = [&](std::string_view disposition, std::optional<std::string_view> guard_reason) {
        decision.disposition = std::string(disposition);
        if (guard_reason) decision.guard_reason = std::string(*guard_reason);
    };
    // The stage's mode is judged before the proposal's own status: a disabled phase rejects even an ambiguous
    // proposal.
    if (mode == GrammarPolicyMode::shadow) {
        decide(GRAMMAR_DISPOSITION_REJECT, "policy_shadow");
    } else if (mode == GrammarPolicyMode::disabled) {
        decide(GRAMMAR_DISPOSITION_REJECT, "phase_disabled");
    } else if (proposal.linguistic_status == STATUS_INVALID) {
        decide(GRAMMAR_DISPOSITION_REJECT, "linguistically_invalid");
    } else if (proposal.linguistic_status == STATUS_AMBIGUOUS) {
        decide(GRAMMAR_DISPOSITION_SUGGEST, "linguistically_ambiguous");
    } else if (mode == GrammarPolicyMode::apply) {
        decide(GRAMMAR_DISPOSITION_APPLY, std::nullopt);
    } else {
        decide(GRAMMAR_DISPOSITION_SUGGEST, "policy_suggest");
    }
    return make_grammar_decision(std::move(decision));
}

}  // namespace morlisse
