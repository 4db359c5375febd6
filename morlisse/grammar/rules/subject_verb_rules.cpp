// The subject and its verb, and the readings that make "nous", "vous" or "elle" no subject of the word after them.
#include "morlisse/grammar/rules/subject_verb_rules.hpp"

#include "morlisse/grammar/detail/grammar_proposal_shapes.hpp"

namespace morlisse::grammar_rules {

namespace {

// A verb joined by hyphens to the pronouns after it: its subject in a question (puis-je, va-t-il, pouvez-vous), its
// objects in an imperative (laissez-moi, donne-le-lui). A compound the dictionary reads as a noun (rendez-vous)
// is none.
bool hyphenated_verb(const Word& word, const TokenReadings& readings, const WordClasses& classes) {
    const std::size_t hyphen = word.key.find('-');
    if (hyphen == std::string::npos || hyphen == 0 || readings.is(word_class::NOUN)) return false;
    std::string_view rest = std::string_view(word.key).substr(hyphen + 1);
    bool pronoun_last = false;
    while (true) {
        const std::size_t cut = rest.find('-');
        const std::string_view piece = rest.substr(0, cut);
        // The "t" between a verb and il, elle or on (va-t-il) is no pronoun of its own.
        pronoun_last = in_set(HYPHENATED_PRONOUNS, piece);
        if (!pronoun_last && (piece != "t" || cut == std::string_view::npos)) return false;
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return pronoun_last && grammar_agreement::read_token(classes, word.clean.substr(0, word.clean.find('-')))
                               .has_verb_form(VerbForm::finite);
}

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

}  // namespace morlisse::grammar_rules
