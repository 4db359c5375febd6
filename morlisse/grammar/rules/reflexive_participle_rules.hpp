// The participle of a reflexive verb in a compound tense, in every form (elles se sont levé -> levées, ma sœur s'est
// endormi -> endormie, se sont-elles amusé -> amusées, elles ne se sont pas excusé -> excusées, elles se sont parlées
// -> parlé, elles se sont lavées les mains -> lavé): rules of the table in morlisse/grammar/grammar_proposals.cpp,
// each with the test of its context.
//
// The participle agrees with its subject, in the subject's gender and the number of the form of être, when the
// pronoun is its direct object; where no word gives the subject's gender or number it stays as typed (qui, on, a
// name, the polite vous, a noun the dictionary gives no gender), never the masculine by default. A verb whose pronoun
// is its indirect object (se parler, s'écrire, se plaire) takes its plain form, with a personal pronoun as subject. A
// participle that a direct object may follow waits for the next word, and takes its plain form before its object.
#pragma once

#include <optional>

#include "morlisse/grammar/detail/grammar_phrase.hpp"

namespace morlisse::grammar_rules {

// A reflexive verb in a compound tense before the word (ils se sont, elle s'est, se sont-elles bien).
inline bool at_reflexive_participle(const RuleInput&, const RuleContext& ctx) { return ctx.reflexive_participle_at[0]; }
// A participle that never agrees, typed with an ending of agreement that makes it no participle (elles se sont plues,
// souries) or that the commit read as another word (ressemblés, written ressembles): its plain form, the ending
// taken off, with a personal pronoun as subject (rule id reflexive_plain_form).
std::optional<GrammarProposal> reflexive_participle_typed_agreed(const RuleInput& in, const RuleContext& ctx);
// At its own commit: the plain form of a participle whose pronoun is its indirect object (elles se sont parlées ->
// parlé; dire waits for an attribute); the agreement of any other at the end of its phrase (elles se sont levé. ->
// levées; rule ids reflexive_agreement, reflexive_plain_form).
std::optional<GrammarProposal> reflexive_participle_at_its_word(const RuleInput& in, const RuleContext& ctx);

// A reflexive verb in a compound tense before the previous word.
inline bool after_reflexive_participle(const RuleInput&, const RuleContext& ctx) {
    return ctx.reflexive_participle_at[1];
}
// One word later: the participle agrees unless the word after it may open its direct object (se sont lavé les mains,
// se sont rendu compte), is an infinitive (se sont laissé faire) or "de" (decided one word later); before au, aux,
// en and an elided de that opens a complement it agrees (se sont retrouvés au café, trompées d'adresse). dire agrees
// before its attribute (elles se sont dites prêtes) and takes its plain form before anything else. The word after it
// stays as typed.
std::optional<GrammarProposal> reflexive_participle_one_word_later(const RuleInput& in, const RuleContext& ctx);

// "de" after a reflexive participle.
inline bool after_reflexive_participle_and_de(const RuleInput& in, const RuleContext& ctx) {
    return ctx.reflexive_participle_at[2] && std::string_view(in.previous.key) == std::string_view("de");
}
// Two words later, past "de": the participle agrees when "de" opens a complement (ils se sont trompés de chemin,
// elles se sont occupées de tout, ils se sont moqués de moi); before what may be a direct object (se sont servi de la
// sauce, se sont fait de bons amis) it stays as typed. "de" and the word after it stay as typed.
std::optional<GrammarProposal> reflexive_participle_past_de(const RuleInput& in, const RuleContext& ctx);

// A determiner after a reflexive participle.
inline bool after_reflexive_participle_and_determiner(const RuleInput& in, const RuleContext& ctx) {
    return ctx.reflexive_participle_at[2] && in_set(DIRECT_OBJECT_DETERMINERS, in.previous.key);
}
// Two words later, at its direct object: a participle typed agreed takes its plain form (elles se sont lavées les
// mains -> lavé, elle s'est lavée les cheveux -> lavé), for a verb that takes such an object
// (REFLEXIVE_LEMMAS_WITH_DIRECT_OBJECT) and a noun that says no time (se sont retrouvées le lendemain stays). The
// determiner and the noun stay as typed.
std::optional<GrammarProposal> reflexive_participle_before_its_object(const RuleInput& in, const RuleContext& ctx);

}  // namespace morlisse::grammar_rules
