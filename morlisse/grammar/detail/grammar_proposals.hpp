// The table of the grammar rules (the module's own steps, not its interface): each row names a rule, tests its
// context on the words' keys and makes its proposal. suggest_grammar_proposal tries the rows in order and the first
// proposal wins; a test may run one row alone.
//
//   const GrammarEarlierTokens earlier{.before_previous_token = "il"};
//   RuleInput in = phrase_input(lexicon, classes, "a", "manger", earlier);
//   read_phrase_words(in, earlier);
//   const RuleContext ctx = derive_context(in);
//   const GrammarRule* rule = grammar_rule_named("participle_after_auxiliary");
//   if (rule->context(in, ctx) && read_phrase_readings(in)) rule->propose(in, ctx);   // "mangé"
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "morlisse/grammar/detail/grammar_phrase.hpp"

namespace morlisse::grammar_rules {

struct GrammarRule {
    std::string_view name;  // what the rule does
    // Whether the rule's context is there, asked of the words' keys before the dictionary: the rule opens with this
    // test and proposes nothing where it fails.
    bool (*context)(const RuleInput&, const RuleContext&);
    // The rule's proposal, or nothing; it needs the dictionary's readings (read_phrase_readings).
    std::optional<GrammarProposal> (*propose)(const RuleInput&, const RuleContext&);
};

// The rows in the order they are tried.
std::span<const GrammarRule> grammar_rule_table();
// The row of that name; null when there is none.
const GrammarRule* grammar_rule_named(std::string_view name);

}  // namespace morlisse::grammar_rules
