// The plural of a noun group (des chat -> chats, les maisons verte -> vertes, les maison verte -> maisons vertes, les
// image générées -> images): rules of the table in morlisse/grammar/grammar_proposals.cpp, each with the test of its
// context.
#pragma once

#include <optional>
#include <string>

#include "morlisse/grammar/detail/grammar_phrase.hpp"

namespace morlisse::grammar_rules {

// A plural determiner of the closed list, or a determiner of quantity that the rules then ask the dictionary about.
inline bool plural_determiner_key(const std::string& key) {
    return in_set(PLURAL_DETERMINERS, key) || in_set(QUANTITY_PLURAL_DETERMINERS, key);
}

// "les" or "des" before the previous word.
inline bool after_group_plural_determiner(const RuleInput& in, const RuleContext&) {
    return in_set(GROUP_PLURAL_DETERMINERS, in.before.key);
}
// An adjective after a noun of a plural group takes the plural, and so does the noun when it lacks it (les maisons
// verte -> vertes, les maison verte -> maisons vertes; rule ids group_<plural rule id>).
std::optional<GrammarProposal> plural_modifier_in_noun_group(const RuleInput& in, const RuleContext& ctx);

// A plural determiner before the previous word.
inline bool after_plural_determiner_and_word(const RuleInput& in, const RuleContext&) {
    return plural_determiner_key(in.before.key);
}
// One word later, at a plural adjective or participle: after "les image" it shows "image" to be the noun of a plural
// group (les photographies et les image générées): the noun takes its plural and the modifier stays. At the noun
// itself "les" after "et" could still have been the object pronoun of a verb (et les affiche).
std::optional<GrammarProposal> plural_noun_before_plural_modifier(const RuleInput& in, const RuleContext& ctx);

// A plural determiner that may be an object pronoun too ("les") before the previous word.
inline bool after_plural_clitic_and_word(const RuleInput& in, const RuleContext& ctx) {
    return in_set(DETERMINER_CLITICS, in.before.key) && after_plural_determiner_and_word(in, ctx);
}
// One word later, at a verb: a verb in the third person plural after "les commande" shows "commande" to be the noun
// subject (alors les commande sont lues, plus les file ont): had "les" been the object pronoun of "commande" read as
// a verb, no second verb could follow it. The noun takes its plural and the verb stays.
std::optional<GrammarProposal> plural_noun_before_plural_verb(const RuleInput& in, const RuleContext& ctx);

// A plural determiner just before the word.
inline bool after_plural_determiner(const RuleInput& in, const RuleContext&) {
    return plural_determiner_key(in.previous.key);
}
// The most frequent plural of the current word's own lemma after a plural determiner (des chat -> chats; the plural
// generator's rule ids, plural_s, plural_x, plural_aux, ...).
std::optional<GrammarProposal> plural_after_plural_determiner(const RuleInput& in, const RuleContext& ctx);

// A noun that is a prefix written apart too (méta, mini, super) after a plural determiner, before the word.
inline bool after_prefix_noun(const RuleInput& in, const RuleContext&) {
    // Asked at every word: the prefixes have four to six letters.
    const std::size_t letters = in.previous.key.size();
    return letters >= 4 && letters <= 6 && in_set(PREFIXES_WRITTEN_APART, in.previous.key) &&
           plural_determiner_key(in.before.key);
}
// One word later: before a noun or an adjective the word is the prefix and takes no plural (des méta données, des
// mini jupes stay); before anything else it is the noun and takes its plural (des micro pour le studio -> micros).
// The word after it stays as typed.
std::optional<GrammarProposal> plural_of_prefix_noun_one_word_later(const RuleInput& in, const RuleContext& ctx);

}  // namespace morlisse::grammar_rules
