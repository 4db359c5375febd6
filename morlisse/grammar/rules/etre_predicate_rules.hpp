// The predicate after être (elles sont contents -> contentes, ils sont content -> contents, les murs sont bleu clair):
// rules of the table in morlisse/grammar/grammar_proposals.cpp, each with the test of its context. A reflexive
// participle after être has rules of its own (reflexive_participle_rules.hpp).
#pragma once

#include <optional>

#include "morlisse/grammar/detail/grammar_phrase.hpp"

namespace morlisse::grammar_rules {

// Whether the previous word follows a form of être and may have waited for the current one (see
// agreement_waits_for_next_word), asked of the words' keys alone.
bool after_predicate_that_may_wait(const RuleInput& in, const RuleContext& ctx);
// One word later: a predicate after être that waited for the word after it agrees unless that word makes a phrase
// with it that never agrees (les murs sont bleu clair, ces chaussures sont bon marché). The rules read the predicate
// as they would have at its own commit; the word after it stays as typed.
std::optional<GrammarProposal> etre_agreement_one_word_later(const RuleInput& in, const RuleContext& ctx);

// "elles" and a form of être of the third person plural before the word.
inline bool after_elles_and_etre(const RuleInput& in, const RuleContext&) {
    return in.before.key == "elles" && in_set(THIRD_PERSON_PLURAL_ETRE_COPULAS, in.previous.key);
}
// The feminine plural predicate of "elles" (elles sont contents -> contentes; rule id feminine_plural_ant_ent).
std::optional<GrammarProposal> feminine_plural_after_elles(const RuleInput& in, const RuleContext& ctx);

// A plural form of être just before the word.
inline bool after_plural_etre(const RuleInput& in, const RuleContext&) {
    return in_set(PLURAL_ETRE_FORMS, in.previous.key);
}
// A plural after a plural form of être, agreeing with the subject's gender, unless the word reads as a verb form (ils
// sont mange); "vous" with a singular predicate is the polite form (vous êtes libre, vous y serez familiarisé). Rule
// ids etre_<plural rule id>.
std::optional<GrammarProposal> plural_predicate_after_etre(const RuleInput& in, const RuleContext& ctx);

}  // namespace morlisse::grammar_rules
