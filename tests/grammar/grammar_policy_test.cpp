/*
 * Checks how the policy turns a grammar proposal into a decision to apply, suggest or reject it. A
 * small builder makes proposals that differ in family, token count and status, and a shared helper
 * compares each decision with an expected outcome. The channel and the stage set the mode first,
 * and the linguistic status can then lower the result. The commit channel reads a table by stage
 * and family, while the menu channel looks at the token count.
 */
#include "morlisse/grammar/grammar_policy.hpp"

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/engine_probe.hpp"

namespace morlisse {
namespace {

using test_support::stage_named;

// The feature and the rule id are fixed, because the tests vary just the family, the token count,
// the status, the stage and the channel. The spans follow the count: one token turns "chat" into
// "chats", any other count uses "les chat".
GrammarProposal proposal_of(std::string family, std::int64_t tokens = 1, std::string status = "valid") {
    GrammarProposal fields;
    fields.family = std::move(family);
    fields.feature = "plural";
    fields.rule_id = "plural_s";
    fields.source_token_count = tokens;
    fields.source_span = tokens == 1 ? "chat" : "les chat";
    fields.replacement_span = tokens == 1 ? "chats" : "les chats";
    fields.linguistic_status = std::move(status);
    return make_grammar_proposal(std::move(fields));
}

// The mode and the disposition are separate: a proposal in mode "apply" can still end as "suggest"
// or "reject" because of its status. The guard names the reason and is empty when the proposal is
// applied.
struct Outcome {
    std::string disposition;
    std::optional<std::string> guard;
    std::string mode;
};

// These four have static storage, so the rows below can hold pointers to them instead of copies.
const Outcome APPLY{"apply", std::nullopt, "apply"};
const Outcome SHADOW{"reject", "policy_shadow", "shadow"};
const Outcome DISABLED{"reject", "phase_disabled", "disabled"};
const Outcome SUGGEST{"suggest", "policy_suggest", "suggest"};

// Besides the outcome, it checks what every decision passes on: the status and the replacement of
// the proposal stay unchanged even when it is rejected, and learning stays forbidden.
void expect_outcome(const GrammarDecision& decision, const Outcome& expected, const GrammarProposal& proposal) {
    EXPECT_EQ(decision.disposition, expected.disposition);
    EXPECT_EQ(decision.guard_reason, expected.guard);
    EXPECT_EQ(decision.policy_mode, expected.mode);
    EXPECT_EQ(decision.linguistic_status, proposal.linguistic_status);
    EXPECT_EQ(decision.learning_policy, "forbidden");
    EXPECT_EQ(decision.proposal.replacement_span, proposal.replacement_span);
}

// The order is part of the tests, since the position of a stage here selects the column of the
// same position in each row.
const std::array<std::string, 5> STAGES{"cold_start", "guided", "personal", "mature", "expert"};

TEST(GrammarPolicy, CommitChannelByStageAndFamily) {
    // One row per family: the outcome in each stage, in the order of STAGES.
    struct Row {
        std::string family;
        std::array<const Outcome*, 5> by_stage;
    };
    // In the first three stages nothing is applied. The mature stage applies the families that
    // change a single agreement or verb form and keeps "verb_complement" and the two agreement
    // group families in shadow; the expert stage applies them all.
    const std::vector<Row> rows{
        {"agreement_number_group", {&DISABLED, &DISABLED, &DISABLED, &SHADOW, &APPLY}},
        {"agreement_gender_number", {&DISABLED, &DISABLED, &DISABLED, &SHADOW, &APPLY}},
        {"grammar_feminine", {&DISABLED, &DISABLED, &DISABLED, &APPLY, &APPLY}},
        {"agreement_number", {&DISABLED, &DISABLED, &DISABLED, &APPLY, &APPLY}},
        {"verb_conjugation", {&DISABLED, &DISABLED, &DISABLED, &APPLY, &APPLY}},
        {"verb_form", {&DISABLED, &DISABLED, &DISABLED, &APPLY, &APPLY}},
        {"compound_tense", {&DISABLED, &DISABLED, &DISABLED, &APPLY, &APPLY}},
        {"grammar", {&DISABLED, &DISABLED, &DISABLED, &APPLY, &APPLY}},
        {"verb_complement", {&DISABLED, &DISABLED, &DISABLED, &SHADOW, &APPLY}},
        {"orthography", {&DISABLED, &DISABLED, &DISABLED, &DISABLED, &DISABLED}},  // not in the table
    };
    for (const Row& row : rows) {
        for (std::size_t s = 0; s < STAGES.size(); ++s) {
            SCOPED_TRACE(row.family + " in " + STAGES[s]);
            // In this channel the token count has no effect, unlike in the menu, so one and two
            // tokens share the expected outcome.
            for (std::int64_t tokens : {1, 2}) {
                const GrammarProposal proposal = proposal_of(row.family, tokens);
                expect_outcome(evaluate_grammar_proposal(stage_named(STAGES[s]), proposal), *row.by_stage[s], proposal);
                // Repeats the call with the channel spelled out, which shows that leaving it off
                // means "commit".
                expect_outcome(evaluate_grammar_proposal(stage_named(STAGES[s]), proposal, "commit"), *row.by_stage[s],
                               proposal);
            }
        }
    }
    // An unknown stage id has no table entry either.
    const GrammarProposal proposal = proposal_of("compound_tense");
    expect_outcome(evaluate_grammar_proposal(stage_named("legendary"), proposal), DISABLED, proposal);
    // Asks for the mode directly, without a proposal or a channel, and compares its text form.
    const auto mode = [](std::string_view family, std::string_view stage_id) {
        return grammar_policy_mode_text(grammar_policy_mode(family, stage_named(stage_id)));
    };
    EXPECT_EQ(mode("compound_tense", "mature"), "apply");
    EXPECT_EQ(mode("verb_complement", "mature"), "shadow");
    EXPECT_EQ(mode("verb_complement", "personal"), "disabled");
}

// The menu does not read the stage table: even "orthography", disabled everywhere for commits, is
// suggested. A two-token proposal is disabled here, even for a family that the expert stage would
// apply on commit.
TEST(GrammarPolicy, MenuChannelSuggestsOneTokenProposalsInEveryStage) {
    for (const std::string& stage : STAGES) {
        SCOPED_TRACE(stage);
        for (const std::string family : {"agreement_number", "verb_complement", "orthography"}) {
            const GrammarProposal one = proposal_of(family, 1);
            expect_outcome(evaluate_grammar_proposal(stage_named(stage), one, "menu"), SUGGEST, one);
            const GrammarProposal two = proposal_of(family, 2);
            expect_outcome(evaluate_grammar_proposal(stage_named(stage), two, "menu"), DISABLED, two);
        }
    }
}

// A status other than valid is looked at only once the mode lets the proposal through. The
// reported mode stays the one that was found: an ambiguous proposal in the expert stage ends as
// "suggest" while its mode still reads "apply".
TEST(GrammarPolicy, LinguisticStatusComesAfterTheMode) {
    struct Case {
        std::string stage;
        std::string channel;
        std::string status;
        Outcome expected;
    };
    const std::vector<Case> cases{
        {"expert", "commit", "ambiguous", {"suggest", "linguistically_ambiguous", "apply"}},
        {"guided", "commit", "ambiguous", DISABLED},  // the mode is judged first
        {"expert", "commit", "invalid", {"reject", "linguistically_invalid", "apply"}},
        {"mature", "commit", "invalid", {"reject", "linguistically_invalid", "apply"}},
        {"cold_start", "menu", "ambiguous", {"suggest", "linguistically_ambiguous", "suggest"}},
        {"cold_start", "menu", "invalid", {"reject", "linguistically_invalid", "suggest"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage + " " + c.channel + " " + c.status);
        const GrammarProposal proposal = proposal_of("agreement_number", 1, c.status);
        const GrammarDecision decision = evaluate_grammar_proposal(stage_named(c.stage), proposal, c.channel);
        expect_outcome(decision, c.expected, proposal);
        // The helper compares the status with the proposal, so this line ties it to the literal of
        // the row as well.
        EXPECT_EQ(decision.linguistic_status, c.status);
    }
}

TEST(GrammarPolicy, UnknownChannelIsAnInvalidArgument) {
    const GrammarProposal proposal = proposal_of("agreement_number");
    // A plain try block is used because the text of the exception is checked too, and it must name
    // the rejected channel. FAIL reports the case where nothing is thrown.
    try {
        evaluate_grammar_proposal(stage_named("expert"), proposal, "toolbar");
        FAIL() << "expected std::invalid_argument";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "unsupported grammar policy channel: toolbar");
    }
    // An empty channel is an error too and does not fall back to "commit", which applies only when
    // the argument is left out.
    EXPECT_THROW(evaluate_grammar_proposal(stage_named("expert"), proposal, ""), std::invalid_argument);
}

}  // namespace
}  // namespace morlisse
