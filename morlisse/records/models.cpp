/*
 * Enforces the grammar records' invariants by throwing std::invalid_argument. Each make function
 * takes its record by value, validates it and hands it back, so a failed check yields no record. A
 * decision or result rechecks only the learning policy of the record nested directly in it, so
 * that record must already have passed its own make function.
 */
#include "morlisse/records/models.hpp"

#include <stdexcept>

namespace morlisse {

namespace {

// Grammar rewrites are never learned on any path; every grammar record says so explicitly.
constexpr std::string_view NON_LEARNABLE = "forbidden";

}  // namespace

void GrammarProposal::validate() const {
    // The default of 1 passes; 0 and 4 both throw.
    if (source_token_count < 1 || source_token_count > 3) {
        throw std::invalid_argument("grammar source_token_count must be between 1 and 3");
    }
    if (learning_policy != NON_LEARNABLE) {
        throw std::invalid_argument("grammar proposals must be explicitly non-learnable");
    }
}

void GrammarDecision::validate() const {
    if (learning_policy != NON_LEARNABLE || proposal.learning_policy != NON_LEARNABLE) {
        throw std::invalid_argument("grammar decisions must be explicitly non-learnable");
    }
    // A default-built decision has an empty disposition and is refused here, so the caller must
    // set one.
    if (disposition != GRAMMAR_DISPOSITION_APPLY && disposition != GRAMMAR_DISPOSITION_REJECT &&
        disposition != GRAMMAR_DISPOSITION_SUGGEST) {
        throw std::invalid_argument("unsupported grammar disposition");
    }
}

void GrammarRewriteResult::validate() const {
    if (learning_policy != NON_LEARNABLE || decision.learning_policy != NON_LEARNABLE) {
        throw std::invalid_argument("grammar rewrite results must be explicitly non-learnable");
    }
    if (provenance != "grammar_rewrite") {
        throw std::invalid_argument("grammar rewrite results must keep grammar provenance");
    }
}

GrammarProposal make_grammar_proposal(GrammarProposal fields) {
    fields.validate();
    return fields;
}

GrammarDecision make_grammar_decision(GrammarDecision fields) {
    fields.validate();
    return fields;
}

GrammarRewriteResult make_grammar_rewrite_result(GrammarRewriteResult fields) {
    fields.validate();
    return fields;
}

}  // namespace morlisse
