// The decision of a word-boundary commit: its action and its reason.
#include "morlisse/engine/commit/commit_decision.hpp"

#include <string>

namespace morlisse::engine_detail {

// Sets just these four fields; the others keep whatever a default Decision holds. Both strings
// come in by value and are moved on, so a caller that passes temporaries pays for no second copy.
Decision plain_commit_decision(DecisionAction action, std::string typed, std::string replacement,
                               DecisionReason reason) {
    Decision decision;
    decision.action = action;
    decision.typed = std::move(typed);
    decision.replacement = std::move(replacement);
    decision.reason = reason;
    return decision;
}

// The action and the reason are drawn from the same two flags, `changed` and `apostrophe_merge`,
// so they agree, unless a learned span takes over either of them.
Decision CommitDecisionStage::decide(std::string_view raw_token, const LexicalCommitEvaluation& lexical,
                                     const SpanCommitEvaluation& span, const GrammarCommitEvaluation& grammar,
                                     const MaterialCommit& material) {
    const Decision& analysis = lexical.decision;
    const std::string& final_token = material.commit_surface;
    // Changed: the token, or earlier text through a merge into the previous word, is not as typed (the text after the
    // commit is not the text before it followed by the raw token, compared in place: the texts may be long).
    const std::string_view before = material.committed_before;
    const std::string& after = material.committed_after;
    // The length test keeps the prefix and the suffix from overlapping. With "le " before and
    // "voitrue" typed, "le voitrue" passes (10 = 3 + 7); "le voiture" has the same length but
    // fails on its ending.
    const bool as_typed =
        after.size() == before.size() + raw_token.size() && after.starts_with(before) && after.ends_with(raw_token);
    const bool changed = final_token != raw_token || !as_typed;
    const bool span_offers = span.offers_learned_span();
    const bool apostrophe_merge = material.boundary_rewrite == BOUNDARY_APOSTROPHE_MERGE;
    // An offered span comes first: the action is `suggest` even when the text changed. An
    // apostrophe merge counts as `apply` even when `changed` is false.
    const DecisionAction action = span_offers
                                      ? DecisionAction::suggest
                                      : (changed || apostrophe_merge ? DecisionAction::apply : DecisionAction::keep);

    Decision decision;
    decision.action = action;
    decision.typed = std::string(raw_token);
    decision.replacement = final_token;
    decision.display = "";
    // Only the suggestion comes from the span. The confidence, scores and candidates below stay
    // those of the lexical analysis, so they do not rate an offered span.
    decision.suggestion = span_offers ? span.suggestion : analysis.suggestion;
    decision.confidence = analysis.confidence;
    decision.valid_score = analysis.valid_score;
    decision.error_score = analysis.error_score;
    decision.learned_score = analysis.learned_score;
    decision.final_score = analysis.final_score;
    decision.candidates = analysis.candidates;
    // This tests the span's mode, not `span_offers`: a span with a mode gives the reason whatever
    // the action is, and the gates are then not consulted.
    decision.reason = span.mode ? DecisionReason(*span.mode)
                                : DecisionReason(reason(changed, apostrophe_merge, lexical, span, grammar));
    return decision;
}

// The first match wins, so the order of the tests is the priority of the reasons: with both
// `unknown_word` and `strong_typo` set, the result is `unknown_word_apply`.
CommitReason CommitDecisionStage::reason(bool changed, bool apostrophe_merge, const LexicalCommitEvaluation& lexical,
                                         const SpanCommitEvaluation& span, const GrammarCommitEvaluation& grammar) {
    const LexicalGates& gates = lexical.gates;
    // Gates explain a change and nothing else. One may have passed while the text stayed as typed,
    // and the reason must then not claim a correction.
    if (changed) {
        if (span.resegmented_space_pair) return CommitReason::space_resegment_apply;
        if (grammar.applied()) return CommitReason::grammar_apply;
        if (gates.unknown_word) return CommitReason::unknown_word_apply;
        if (gates.explicit_form) return CommitReason::explicit_apply;
        if (gates.strong_typo) return CommitReason::strong_typo_apply;
        if (gates.rare_word) return CommitReason::rare_word_apply;
        if (gates.split_space) return CommitReason::split_apply;
        if (gates.noisy_long_word) return CommitReason::noisy_long_word_apply;
        if (gates.common_short_word) return CommitReason::short_common_typo_apply;
        if (gates.long_typo) return CommitReason::long_typo_apply;
        if (gates.short_typo) return CommitReason::short_typo_apply;
    }
    // Also reached by a changed commit that no test above explains; the merge is then named before
    // the general `apply`.
    if (apostrophe_merge) return CommitReason::apostrophe_merge_apply;
    return changed ? CommitReason::apply : CommitReason::keep;
}

}  // namespace morlisse::engine_detail
