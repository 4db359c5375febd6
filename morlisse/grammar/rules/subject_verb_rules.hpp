// The subject and its verb (il manger -> mange, nous parler -> parlons): a rule of the table in
// morlisse/grammar/grammar_proposals.cpp, with the test of its context.
#pragma once

#include <optional>

#include "morlisse/grammar/detail/grammar_phrase.hpp"

namespace morlisse::grammar_rules {

// A subject of the present rule just before the word, or before a reflexive pronoun before it (il se laver).
inline bool after_subject(const RuleInput&, const RuleContext& ctx) { return ctx.subject.has_value(); }
// A verb in -er after its subject takes the present (il manger -> mange; rule ids present_er_<subject>).
std::optional<GrammarProposal> present_after_subject(const RuleInput& in, const RuleContext& ctx);

}  // namespace morlisse::grammar_rules
