// The decision of a word-boundary commit: what it did to the token (kept it, applied a change, or offered a learned
// span), and why, in the words the editor, the learning and the diagnostics read ("commit_keep", "commit_apply",
// "commit_grammar_apply"...). The reasons are typed here and written into the decision in one place.
//
//   Decision decision = CommitDecisionStage::decide("voitrue", lexical, span, grammar, material);
//   decision.action;   // "apply"
//   decision.reason;   // "commit_strong_typo_apply"
#pragma once

#include <string_view>

#include "morlisse/engine/commit/commit_records.hpp"

namespace morlisse::engine_detail {

// Why an evaluated commit changed the token or kept it, the first that holds in this order (a learned span gives
// its own reason).
enum class CommitReason {
    space_resegment_apply,
    grammar_apply,
    unknown_word_apply,
    explicit_apply,
    strong_typo_apply,
    rare_word_apply,
    split_apply,
    noisy_long_word_apply,
    short_common_typo_apply,
    long_typo_apply,
    short_typo_apply,
    apostrophe_merge_apply,
    apply,
    keep,
};

// Reasons of the decisions a commit makes without evaluating the token.
inline constexpr std::string_view REASON_BRACKETED_SEQUENCE = "bracketed_sequence";  // inside an unclosed "{{"
inline constexpr std::string_view REASON_DELIMITER_ONLY = "delimiter_only";          // a delimiter with no token

std::string_view commit_reason_text(CommitReason reason);

// A decision with no scores and no candidates: the ones a commit makes without an analysis.
Decision plain_commit_decision(DecisionAction action, std::string typed, std::string replacement,
                               std::string_view reason);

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
