// The subject and its verb (il manger -> mange, nous parler -> parlons): a rule of the table in
// morlisse/grammar/grammar_proposals.cpp, with the test of its context.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "morlisse/grammar/detail/grammar_phrase.hpp"

namespace morlisse::grammar_rules {

// A subject of the present rule just before the word, or before a reflexive pronoun before it (il se laver).
inline bool after_subject(const RuleInput&, const RuleContext& ctx) { return ctx.subject.has_value(); }
// A verb in -er after its subject takes the present (il manger -> mange; rule ids present_er_<subject>).
std::optional<GrammarProposal> present_after_subject(const RuleInput& in, const RuleContext& ctx);

// The person a stressed pronoun gives the verb after "qui" or "seul" (moi: the first singular); 0 for another word.
inline std::uint8_t stressed_pronoun_person(std::string_view key) {
    for (const auto& [pronoun, person] : STRESSED_PRONOUN_PERSONS) {
        if (pronoun == key) return person;
    }
    return 0;
}
// "qui" or "seul" after a stressed pronoun that gives a person (moi, toi, nous, vous).
inline bool after_stressed_pronoun_and_qui_or_seul(const RuleInput& in, const RuleContext&) {
    const std::string_view previous = in.previous.key;
    if (previous.empty() || (previous[0] != 'q' && previous[0] != 's')) return false;
    return (previous == std::string_view("qui") || in_set(SEUL_FORMS, previous)) &&
           stressed_pronoun_person(in.before.key) != 0;
}
// The verb after "qui" or "seul" takes the person of the stressed pronoun before them, where that pronoun is the
// subject: "qui" in a cleft sentence or at the start of the phrase (c'est moi qui a -> ai, c'est vous qui est ->
// êtes, moi qui croyait -> croyais), "seul" at the start of the phrase (toi seul peut -> peux). After a preposition
// "qui" stands for another word (un ami à moi qui a appelé stays). Rule id stressed_pronoun_person.
std::optional<GrammarProposal> verb_after_stressed_pronoun(const RuleInput& in, const RuleContext& ctx);

}  // namespace morlisse::grammar_rules
