// The decision of a word-boundary commit: what it did to the token (kept it, applied a change, or offered a learned
// span), and why, as the codes the editor, the learning and the diagnostics read (CommitReason, a learned span's
// ShortSpanMode: records/decision_codes.hpp). The reason is chosen here, in one place.
//
//   Decision decision = CommitDecisionStage::decide("voitrue", lexical, span, grammar, material);
//   decision.action;                // DecisionAction::apply
//   reason_text(decision.reason);   // "commit_strong_typo_apply"
#pragma once

#include <string_view>

#include "morlisse/engine/commit/commit_records.hpp"

namespace morlisse::engine_detail {

// A decision with no scores and no candidates: the ones a commit makes without an analysis.
Decision plain_commit_decision(DecisionAction action, std::string typed, std::string replacement,
                               DecisionReason reason);

class CommitDecisionStage {
public:
    // The decision of an evaluated commit: its action and reason, the analysis' scores and candidates, and the token
    // as committed.
    static Decision decide(std::string_view raw_token, const LexicalCommitEvaluation& lexical,
                           const SpanCommitEvaluation& span, const GrammarCommitEvaluation& grammar,
                           const MaterialCommit& material);

private:
    // Why the commit changed the token (`changed`) or kept it, when no learned span gives the reason.
    static CommitReason reason(bool changed, bool apostrophe_merge, const LexicalCommitEvaluation& lexical,
                               const SpanCommitEvaluation& span, const GrammarCommitEvaluation& grammar);
};

}  // namespace morlisse::engine_detail
