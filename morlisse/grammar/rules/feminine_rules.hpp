// The feminine singular (la petit -> petite, elle est content -> contente, une grand maison -> grande): rules of the
// table in morlisse/grammar/grammar_proposals.cpp, each with the test of its context.
#pragma once

#include <optional>

#include "morlisse/grammar/detail/grammar_phrase.hpp"

namespace morlisse::grammar_rules {

// "grand" after a feminine determiner, the noun after it being the current word.
inline bool after_feminine_grand(const RuleInput& in, const RuleContext&) {
    return in.previous.key == COMPOUND_HEAD_ADJECTIVE && in_set(FEMININE_SINGULAR_DETERMINERS, in.before.key);
}
// One word later: "grand" after a feminine determiner takes the feminine unless it heads, with the noun after it, a
// compound of the dictionary whose "grand" never agrees (une grand maison -> grande; ma grand mère, la grand rue and
// pas grand chose stay). The rule reads "grand" as it would have at its own commit; the noun stays as typed.
std::optional<GrammarProposal> feminine_grand_before_noun(const RuleInput& in, const RuleContext& ctx);

// A feminine determiner just before the word, or a form of être after "elle" or a feminine noun group.
inline bool after_feminine_determiner_or_subject(const RuleInput&, const RuleContext& ctx) {
    return ctx.feminine_context;
}
// The feminine singular after a feminine determiner (la petit -> petite), or as the predicate of a feminine subject
// (elle est content -> contente); the feminine generator's rule ids (feminin_e, feminin_eux_euse, ...).
std::optional<GrammarProposal> feminine_after_determiner_or_subject(const RuleInput& in, const RuleContext& ctx);

}  // namespace morlisse::grammar_rules
