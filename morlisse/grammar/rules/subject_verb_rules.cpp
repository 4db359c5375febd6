// The subject and its verb, and the readings that make "nous", "vous" or "elle" no subject of the word after them.
#include "morlisse/grammar/rules/subject_verb_rules.hpp"

#include <algorithm>

#include "morlisse/grammar/detail/grammar_proposal_shapes.hpp"

namespace morlisse::grammar_rules {

namespace {

// "nous" or "vous" after a preposition, a verb, an adverb or "ne" is an object (pour vous aider, veuillez vous
// reporter, ne peut pas vous aider, puis-je vous aider, laissez-moi vous expliquer), and so after a conjunction that
// follows a verb (peut donc vous informer) and after a comma.
bool object_nous_vous(const RuleInput& in) {
    if (in.previous.key != "nous" && in.previous.key != "vous") return false;
    // After a comma the pronoun may belong to an infinitive that a verb before the break governs (vous pouvez donc,
    // si nécessaire, vous reporter à), or to the infinitive of an instruction (Pour plus de détails, vous reporter
    // à la page).
    if (in.before.key.empty()) return in.after_clause_break;
    if (in_set(NEGATION_PARTICLES, in.before.key) || is_preposition(in.before, in.before_readings) ||
        in.before_readings.is(word_class::ADVERB) || hyphenated_verb(in.before, in.before_readings, in.classes)) {
        return true;
    }
    if (in.before_readings.is(word_class::CONJUNCTION) && !in.third.clean.empty() &&
        grammar_agreement::read_token(in.classes, in.third.clean).is(word_class::VERB)) {
        return true;
    }
    return in.before_readings.is(word_class::VERB) &&
           !in.before_readings.is(word_class::SUBJECT_PRONOUN | word_class::PRONOUN | word_class::CONJUNCTION);
}

// "elle", "elles", "nous" or "vous" after a preposition is no subject (chez elle chercher, pour nous aider, avec elles
// se reposer): `subject` names the pronoun, the previous word or the one before it.
bool stressed_pronoun_after_preposition(const RuleInput& in, std::string_view subject) {
    if (!in_set(STRESSED_SUBJECT_PRONOUNS, subject)) return false;
    if (subject == in.previous.key) return !in.before.clean.empty() && is_preposition(in.before, in.before_readings);
    return !in.third.clean.empty() &&
           is_preposition(in.third, grammar_agreement::read_token(in.classes, in.third.clean));
}

}  // namespace

std::optional<GrammarProposal> present_after_subject(const RuleInput& in, const RuleContext& ctx) {
    if (!after_subject(in, ctx)) return std::nullopt;
    if (*ctx.subject == in.previous.key && object_nous_vous(in)) return std::nullopt;
    if (stressed_pronoun_after_preposition(in, *ctx.subject)) return std::nullopt;
    const std::uint8_t person = grammar_agreement::subject_person(*ctx.subject);
    if (in.current_readings.any(
            [person](const WordReading& r) { return r.verb_form == VerbForm::finite && (r.persons & person) != 0; })) {
        return std::nullopt;
    }
    for (CandidateForm& candidate : _subject_present_candidates(in.current.clean, *ctx.subject)) {
        if (!in.lexicon.contains(candidate.form)) continue;
        if (!grammar_agreement::form_of_typed_word(in.classes, in.current_readings, candidate.form,
                                                   {.kind = FormWant::Kind::present, .persons = person})) {
            continue;
        }
        return one_token_proposal(in,
                                  {.family = "verb_conjugation",
                                   .feature = "present",
                                   .rule_id = std::move(candidate.rule_id),
                                   .context = "explicit_subject"},
                                  std::move(candidate.form));
    }
    return std::nullopt;
}

std::optional<GrammarProposal> verb_after_stressed_pronoun(const RuleInput& in, const RuleContext& ctx) {
    if (!after_stressed_pronoun_and_qui_or_seul(in, ctx)) return std::nullopt;
    const bool opens_phrase = in.third.clean.empty() && !in.after_clause_break;
    if (!opens_phrase && (in.previous.key != "qui" || !in_set(CLEFT_ETRE, in.third.key))) return std::nullopt;
    const std::uint8_t person = stressed_pronoun_person(in.before.key);
    const TokenReadings& verb = in.current_readings;
    if (!verb.has_verb_form(VerbForm::finite) || verb.any([person](const WordReading& r) {
            return r.verb_form == VerbForm::finite && (r.persons & person) != 0;
        })) {
        return std::nullopt;
    }
    // A form of the verb's own lemma for that person, in the tense typed: the generator's forms, the dictionary's
    // word.
    for (const WordReading& reading : verb.all) {
        if (reading.verb_form != VerbForm::finite) continue;
        for (std::string& form : _person_candidates(in.current.clean, reading.lemma, person)) {
            if (!in.lexicon.contains(form)) continue;
            const bool same_verb_and_tense = std::ranges::any_of(in.classes.readings(form), [&](const WordReading& r) {
                return r.lemma == reading.lemma && r.verb_form == VerbForm::finite && (r.persons & person) != 0 &&
                       r.present == reading.present;
            });
            if (!same_verb_and_tense) continue;
            return one_token_proposal(in,
                                      {.family = "verb_conjugation",
                                       .feature = "person",
                                       .rule_id = "stressed_pronoun_person",
                                       .context = "stressed_pronoun_subject"},
                                      std::move(form));
        }
    }
    return std::nullopt;
}

}  // namespace morlisse::grammar_rules
