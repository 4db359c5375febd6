// The feminine singular after a feminine determiner or subject, and "grand" before the noun of a compound.
#include "morlisse/grammar/rules/feminine_rules.hpp"

#include "morlisse/grammar/detail/grammar_proposal_shapes.hpp"

namespace morlisse::grammar_rules {

using grammar_text::concat;

namespace {

// A name or a noun that may be the subject of the verb after it: a word the dictionary reads only as a noun (ma sœur,
// le garagiste), or a capitalised word it reads as a name or does not know (Lucas, Karim).
bool noun_subject(const Word& word, const TokenReadings& readings) {
    if (!readings.known()) return !word.clean.empty() && word.clean != word.lower;
    return !readings.any([](const WordReading& r) {
        return !r.is(word_class::NOUN | word_class::PROPER_NOUN) ||
               r.is(word_class::VERB | word_class::PREPOSITION | word_class::DETERMINER | word_class::ADVERB);
    });
}

// "ma", "ta" or "sa" between a subject and a past participle is "m'a", "t'a" or "s'a" typed without its apostrophe
// (il ma dit, on ta appelé, ça ma fait rire, Lucas ta répondu), not a possessive: a subject is followed by its verb,
// never by a determiner. Nothing agrees with it, and the participle stays as typed.
bool possessive_is_avoir_without_apostrophe(const RuleInput& in) {
    return in_set(POSSESSIVES_LIKE_ELIDED_AVOIR, in.previous.key) &&
           in.current_readings.has_verb_form(VerbForm::past_participle) &&
           (subject_pronoun(in.before) || noun_subject(in.before, in.before_readings));
}

}  // namespace

std::optional<GrammarProposal> feminine_after_determiner_or_subject(const RuleInput& in, const RuleContext& ctx) {
    if (!after_feminine_determiner_or_subject(in, ctx)) return std::nullopt;
    const TokenReadings& current = in.current_readings;
    if (current.is(word_class::FUNCTION_WORD) || current.any(grammar_agreement::feminine_or_epicene)) {
        return std::nullopt;
    }
    if (ctx.direct_feminine) {
        // The noun that may follow decides (ma grand mère, une grand maison): see feminine_grand_before_noun.
        if (in.word_follows && in.current.key == COMPOUND_HEAD_ADJECTIVE) return std::nullopt;
        if (!current.any(grammar_agreement::nominal) || object_pronoun_before_verb(in) ||
            possessive_is_avoir_without_apostrophe(in) || in_set(ORDINALS, in.current.key)) {
            return std::nullopt;
        }
    } else if (!current.any(adjective_or_participle) || agreement_waits_for_next_word(in) ||
               subject_agreement(in).gender != WordGender::feminine) {
        return std::nullopt;
    }
    const FormWant want = grammar_agreement::nominal_in(WordGender::feminine, WordNumber::singular);
    for (CandidateForm& candidate : _feminine_singular_candidates(in.current.clean)) {
        if (!in.lexicon.contains(candidate.form) ||
            !grammar_agreement::form_of_typed_word(in.classes, current, candidate.form, want)) {
            continue;
        }
        return one_token_proposal(
            in,
            {.family = "grammar_feminine",
             .feature = "feminine_singular",
             .rule_id = std::move(candidate.rule_id),
             .context = ctx.direct_feminine ? "direct_feminine_determiner" : "feminine_predicate"},
            std::move(candidate.form));
    }
    return std::nullopt;
}

std::optional<GrammarProposal> feminine_grand_before_noun(const RuleInput& in, const RuleContext& ctx) {
    if (!after_feminine_grand(in, ctx)) return std::nullopt;
    // A compound the dictionary lists itself: it joins any two of its words with a hyphen (grand-maison), but gives
    // readings only to its own.
    if (!in.classes.readings(concat(concat(in.previous.lower, "-"), in.current.lower)).empty()) return std::nullopt;
    const RuleInput adjective = previous_word_input(in);
    std::optional<GrammarProposal> feminine =
        feminine_after_determiner_or_subject(adjective, derive_context(adjective));
    if (!feminine) return std::nullopt;
    return previous_word_proposal(in, *feminine);
}

}  // namespace morlisse::grammar_rules
