// The infinitive after a verb or a preposition (pense a manger -> pense à manger, je vais mangé -> manger, pour mange
// -> manger): rules of the table in morlisse/grammar/grammar_proposals.cpp, each with the test of its context.
#pragma once

#include <optional>

#include "morlisse/grammar/detail/grammar_phrase.hpp"

namespace morlisse::grammar_rules {

// "a" after a form of penser.
inline bool after_penser_a(const RuleInput& in, const RuleContext&) {
    return in.previous.lower == "a" && !lone_capital(in.previous) && in_set(PENSER_A_FORMS, in.before.key);
}
// "pense a manger" -> "pense à manger": the preposition takes its accent and the verb its infinitive, over two
// tokens (rule id penser_a_infinitive).
std::optional<GrammarProposal> infinitive_after_penser_a(const RuleInput& in, const RuleContext& ctx);

// A trigger of the infinitive: a preposition, a modal or motion verb (with a pronoun after it), or a participle such
// as "pu" after an auxiliary.
inline bool after_infinitive_trigger(const RuleInput&, const RuleContext& ctx) { return ctx.infinitive_context; }
// The most frequent infinitive of the current word after a trigger (je vais mangé -> manger; the infinitive
// generator's rule ids, inf_er_pp and inf_er_fin). After a preposition a noun or an adjective is in its place (base
// de données, rien de spécifié); so is a noun after a pronoun that may be a determiner (je veux la place).
std::optional<GrammarProposal> infinitive_after_trigger(const RuleInput& in, const RuleContext& ctx);

// An object pronoun just before a word with an ending of a verb in -er typed for its infinitive (-ez, -é, -és, -ée).
bool after_object_pronoun(const RuleInput& in, const RuleContext& ctx);
// After a verb or a preposition and an object pronoun, that form is the infinitive (je voulais vous remerciez ->
// remercier, pour nous aidé -> aider, de vous dérangez -> déranger): the pronoun is the object of the infinitive. A
// subject before the pronoun keeps the verb (vous nous aidez, quand vous remerciez); "le", "la", "les" or "leur" may be
// the determiner of the word (pour les invités, de la purée, affecte le barré). The infinitive generator's rule ids.
std::optional<GrammarProposal> infinitive_after_object_pronoun(const RuleInput& in, const RuleContext& ctx);

}  // namespace morlisse::grammar_rules
