// The participle after an auxiliary (il a manger -> mangé, elle est aller -> allée): a rule of the table in
// morlisse/grammar/grammar_proposals.cpp, with the test of its context.
#pragma once

#include <optional>

#include "morlisse/grammar/detail/grammar_phrase.hpp"

namespace morlisse::grammar_rules {

// A form of avoir or être just before the word (after an elided subject too: j'ai).
inline bool after_auxiliary(const RuleInput&, const RuleContext& ctx) {
    return in_set(AVOIR_AUX, ctx.aux) || in_set(ETRE_AUX, ctx.aux);
}
// The most frequent past participle of the current word after an auxiliary; after être it agrees with the subject
// (il a manger -> mangé, elle est aller -> allée; the participle generator's rule ids, pp_er_inf and pp_er_fin).
std::optional<GrammarProposal> participle_after_auxiliary(const RuleInput& in, const RuleContext& ctx);

}  // namespace morlisse::grammar_rules
