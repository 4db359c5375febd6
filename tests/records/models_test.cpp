/*
 * Checks the grammar records' validity rules and the starting values of the plain record types.
 * The helpers fill in plain structs without any validation, nesting a proposal in a decision and a
 * decision in a result, so a broken inner record can reach the make_ function of the outer one.
 * Those functions either accept a record or throw std::invalid_argument with a fixed message, and
 * the order of their checks decides which message a doubly broken record gets.
 */
#include "morlisse/records/models.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace morlisse {
namespace {

// Varies only the two checked properties, count and policy. The count is not derived from
// source_span, which keeps its three words even when the count is 0 or 4.
GrammarProposal proposal_with(std::int64_t count, std::string policy) {
    GrammarProposal proposal;
    proposal.family = "verb_complement";
    proposal.feature = "infinitive";
    proposal.rule_id = "test_rule";
    proposal.source_token_count = count;
    proposal.source_span = "il faut manger";
    proposal.replacement_span = "il faut manger";
    proposal.learning_policy = std::move(policy);
    return proposal;
}

// Takes the decision's policy and its proposal's policy separately, so either can be learnable
// alone. The proposal count stays at 2, inside the allowed range, and cannot be the cause of an
// error.
GrammarDecision decision_with(std::string policy, std::string proposal_policy, std::string disposition) {
    GrammarDecision decision;
    decision.proposal = proposal_with(2, std::move(proposal_policy));
    decision.linguistic_status = "valid";
    decision.disposition = std::move(disposition);
    decision.policy_mode = "apply";
    decision.learning_policy = std::move(policy);
    return decision;
}

// The innermost proposal is always "forbidden" and the disposition always "reject", so an error
// can come only from the three arguments. The text offsets are not set and keep the struct's
// defaults.
GrammarRewriteResult result_with(std::string policy, std::string decision_policy, std::string provenance) {
    GrammarRewriteResult result;
    result.applied = false;
    result.committed_text = "il faut ";
    result.raw_committed_text = "il faut ";
    result.source_token_count = 2;
    result.replacement_token_count = 2;
    result.diagnostic = "policy_shadow";
    result.decision = decision_with(std::move(decision_policy), "forbidden", "reject");
    result.learning_policy = std::move(policy);
    result.provenance = std::move(provenance);
    return result;
}

// Holds the construction as a callable rather than a finished record, so that proposals, decisions
// and results share one table and the exception is raised inside the loop that expects it.
struct GrammarCheckCase {
    std::string name;
    std::function<void()> build;
    std::string expected_error;  // empty: the record is valid
};

TEST(GrammarRecordsTest, ChecksInvariantsInOrderWithTheSystemMessages) {
    const std::string count_message = "grammar source_token_count must be between 1 and 3";
    const std::string proposal_policy = "grammar proposals must be explicitly non-learnable";
    const std::string decision_policy = "grammar decisions must be explicitly non-learnable";
    const std::string disposition = "unsupported grammar disposition";
    const std::string result_policy = "grammar rewrite results must be explicitly non-learnable";
    const std::string provenance = "grammar rewrite results must keep grammar provenance";

    // Counts 1 and 3 are the edges of the allowed range, 0 and 4 the nearest values outside it.
    // Rows with two faults fix the order of checks: "result learnable" also carries the provenance
    // "other", yet expects the policy message. A learnable inner record is reported with the outer
    // record's message, so a decision holding an "allowed" proposal fails as a decision.
    const std::vector<GrammarCheckCase> cases = {
        {"proposal count 1", [] { make_grammar_proposal(proposal_with(1, "forbidden")); }, ""},
        {"proposal count 3", [] { make_grammar_proposal(proposal_with(3, "forbidden")); }, ""},
        {"proposal count 0", [] { make_grammar_proposal(proposal_with(0, "forbidden")); }, count_message},
        {"proposal count 4", [] { make_grammar_proposal(proposal_with(4, "forbidden")); }, count_message},
        // The count is checked before the learning policy.
        {"proposal count 0 and learnable", [] { make_grammar_proposal(proposal_with(0, "allowed")); },
         count_message},
        {"proposal count 4 and learnable", [] { make_grammar_proposal(proposal_with(4, "")); }, count_message},
        {"proposal count 2 and learnable", [] { make_grammar_proposal(proposal_with(2, "allowed")); },
         proposal_policy},
        {"decision apply", [] { make_grammar_decision(decision_with("forbidden", "forbidden", "apply")); }, ""},
        {"decision reject", [] { make_grammar_decision(decision_with("forbidden", "forbidden", "reject")); }, ""},
        {"decision suggest", [] { make_grammar_decision(decision_with("forbidden", "forbidden", "suggest")); }, ""},
        {"decision shadow", [] { make_grammar_decision(decision_with("forbidden", "forbidden", "shadow")); },
         disposition},
        // The learning policy is checked before the disposition.
        {"decision learnable and shadow", [] { make_grammar_decision(decision_with("allowed", "forbidden", "shadow")); },
         decision_policy},
        {"decision with learnable proposal",
         [] { make_grammar_decision(decision_with("forbidden", "allowed", "apply")); }, decision_policy},
        {"result not applied, offsets -1",
         [] { make_grammar_rewrite_result(result_with("forbidden", "forbidden", "grammar_rewrite")); }, ""},
        {"result learnable", [] { make_grammar_rewrite_result(result_with("allowed", "forbidden", "other")); },
         result_policy},
        {"result with learnable decision",
         [] { make_grammar_rewrite_result(result_with("forbidden", "allowed", "grammar_rewrite")); }, result_policy},
        {"result other provenance",
         [] { make_grammar_rewrite_result(result_with("forbidden", "forbidden", "user_edit")); }, provenance},
    };

    for (const GrammarCheckCase& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        // Valid rows finish here, since the branch below treats a missing exception as a failure.
        if (test_case.expected_error.empty()) {
            EXPECT_NO_THROW(test_case.build());
            continue;
        }
        // Only std::invalid_argument is caught. Another exception type leaves the loop and fails
        // the test, so the type is part of the contract as well as the text.
        try {
            test_case.build();
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& error) {
            // Compares the whole text, because the std::string operand makes this a content
            // comparison and not one of pointers.
            EXPECT_EQ(error.what(), test_case.expected_error);
        }
    }
}

TEST(GrammarRecordsTest, DefaultsAreNonLearnableAndUnapplied) {
    const GrammarRewriteResult result = make_grammar_rewrite_result(result_with("forbidden", "forbidden", "grammar_rewrite"));
    EXPECT_FALSE(result.applied);
    // The helper never assigns these five offsets, so -1 is the struct's default and the make
    // function must leave it alone.
    for (std::int64_t offset : {result.corrected_start, result.corrected_end_before, result.corrected_end_after,
                                result.raw_start, result.raw_end}) {
        EXPECT_EQ(offset, -1);
    }
    // Built without the helper, which sets the policy itself and would hide a wrong default.
    const GrammarProposal proposal;
    EXPECT_EQ(proposal.domain, "grammar");
    EXPECT_EQ(proposal.confidence_class, "guarded");
    EXPECT_EQ(proposal.linguistic_status, "valid");
    EXPECT_EQ(proposal.learning_policy, "forbidden");
    EXPECT_FALSE(proposal.context.has_value());
    EXPECT_FALSE(proposal.anchor_token_offset.has_value());
    EXPECT_EQ(GrammarRewriteResult{}.provenance, "grammar_rewrite");
}

TEST(RecordsTest, EachRecordGetsItsOwnEmptyContainers) {
    Decision first;
    first.action = DecisionAction::keep;
    Decision second;
    second.action = DecisionAction::keep;
    // Fills only the first record; the second must not notice, which would fail if the containers
    // were shared.
    first.candidates.push_back(CandidateScore{.candidate = "chat", .final_score = 0.5});
    first.diagnostics["note"] = 1;
    EXPECT_EQ(first.candidates.size(), 1U);
    EXPECT_TRUE(second.candidates.empty());
    // Needed before the emptiness check, because a null Json also reports itself as empty. The
    // first record proves nothing here, since assigning by key turns null into an object.
    ASSERT_TRUE(second.diagnostics.is_object());
    EXPECT_TRUE(second.diagnostics.empty());
    EXPECT_TRUE(EventResult{}.diagnostics.is_object());
}

}  // namespace
}  // namespace morlisse
