// The predicate after être: its plural and its feminine plural, and the agreement that waits for the word after it (a
// colour and its shade, bon marché). A reflexive participle has rules of its own (reflexive_participle_rules).
#include "morlisse/grammar/rules/etre_predicate_rules.hpp"

#include "morlisse/base/utf8.hpp"
#include "morlisse/grammar/detail/grammar_proposal_shapes.hpp"
#include "morlisse/grammar/rules/feminine_rules.hpp"

namespace morlisse::grammar_rules {

using grammar_text::concat;

namespace {

// A word in -e after a plural form of être reads as a verb when its infinitive is at least this frequent.
constexpr double PLURAL_ETRE_INFINITIVE_MIN_ZIPF = 3.0;

// A word that shades the colour before it: one of the usual shades, or any noun or adjective (blanc cassé, rose
// bonbon, blond vénitien) that is no conjunction, preposition or determiner as well (blancs et bleus, blancs depuis
// hier, blancs cette année). A word the dictionary does not know may be one too.
bool shades_colour(const Word& word, const TokenReadings& readings) {
    if (in_set(COLOUR_SHADES, word.key) || !readings.known()) return true;
    return readings.is(word_class::NOUN | word_class::ADJECTIVE) &&
           !readings.is(word_class::CONJUNCTION | word_class::PREPOSITION | word_class::DETERMINER);
}

// Whether the word after `predicate` makes a phrase with it that never agrees: a colour and its shade (bleu clair,
// blanc cassé), bon marché.
bool invariable_phrase(const Word& predicate, const Word& next, const TokenReadings& next_readings) {
    if (in_set(SHADED_COLOURS, predicate.key)) return shades_colour(next, next_readings);
    const std::optional<std::string_view> phrase_end = table_value(INVARIABLE_ADJECTIVE_PHRASES, predicate.key);
    return phrase_end && *phrase_end == next.key;
}

// The agreement of a predicate that waited, read as at its own commit at the end of a phrase: the feminine singular,
// the feminine plural, then the plural after être.
std::optional<GrammarProposal> waited_predicate_agreement(RuleInput predicate) {
    predicate.word_follows = false;
    const RuleContext ctx = derive_context(predicate);
    std::optional<GrammarProposal> agreement = feminine_after_determiner_or_subject(predicate, ctx);
    if (!agreement) agreement = feminine_plural_after_elles(predicate, ctx);
    if (!agreement) agreement = plural_predicate_after_etre(predicate, ctx);
    return agreement;
}

}  // namespace

std::optional<GrammarProposal> feminine_plural_after_elles(const RuleInput& in, const RuleContext& ctx) {
    if (!after_elles_and_etre(in, ctx) || in_set(NOUNS_USED_AS_ADJECTIVES, in.current.key) ||
        agreement_waits_for_next_word(in)) {
        return std::nullopt;
    }
    const Agreement feminine_plural{WordGender::feminine, WordNumber::plural};
    if (in.current_readings.is(word_class::FUNCTION_WORD) || in.current_readings.any([&](const WordReading& r) {
            return grammar_agreement::nominal(r) && r.gender == WordGender::feminine && plural_or_invariable(r);
        })) {
        return std::nullopt;
    }
    auto candidate = _attested_feminine_plural_predicate_candidate(in.current.clean, in.lexicon);
    if (!candidate || !grammar_agreement::form_of_typed_word(
                          in.classes, in.current_readings, candidate->form,
                          grammar_agreement::nominal_in(feminine_plural.gender, feminine_plural.number))) {
        return std::nullopt;
    }
    return one_token_proposal(in,
                              {.family = "agreement_gender_number",
                               .feature = "feminine_plural_predicate",
                               .rule_id = std::move(candidate->rule_id),
                               .context = "explicit_feminine_plural_subject_copula",
                               .deterministic = true,
                               .anchor_token_offset = -2,
                               .features = {{"subject_gender", "feminine"},
                                            {"subject_number", "plural"},
                                            {"copula_lemma", "être"},
                                            {"copula_surface", in.previous.clean},
                                            {"copula_person", "3"},
                                            {"copula_number", "plural"},
                                            {"target_gender", "feminine"},
                                            {"target_number", "plural"}}},
                              std::move(candidate->form));
}

std::optional<GrammarProposal> plural_predicate_after_etre(const RuleInput& in, const RuleContext& ctx) {
    if (!after_plural_etre(in, ctx) || in_set(SECOND_PERSON_PLURAL_ETRE_FORMS, in.previous.key) ||
        in_set(NOUNS_USED_AS_ADJECTIVES, in.current.key) || agreement_waits_for_next_word(in) ||
        reflexive_participle(in)) {
        return std::nullopt;
    }
    const Word& current = in.current;
    if (current.lower.ends_with("e") && !current.lower.ends_with("ée")) {
        const std::string infinitive = _match_case(current.clean, concat(utf8_drop_last(current.clean, 1), "er"));
        if (in.lexicon.contains(infinitive) && in.lexicon.zipf(infinitive) >= PLURAL_ETRE_INFINITIVE_MIN_ZIPF) {
            return std::nullopt;
        }
    }
    if (!takes_plural(in.current, in.current_readings, false)) return std::nullopt;
    Agreement subject = subject_agreement(in);
    subject.number = WordNumber::plural;
    const double floor = in.lexicon.zipf(current.clean) - MAX_PLURAL_ZIPF_DROP;
    const FormWant plural = grammar_agreement::nominal_in(WordGender::unspecified, WordNumber::plural);
    for (CandidateForm& candidate : _plural_candidates(current.clean)) {
        if (!in.lexicon.contains(candidate.form) || in.lexicon.zipf(candidate.form) < floor) continue;
        if (!grammar_agreement::form_of_typed_word(in.classes, in.current_readings, candidate.form, plural)) continue;
        std::string form = std::move(candidate.form);
        if (subject.gender != WordGender::unspecified) {
            form = grammar_agreement::agreeing_form(in.classes, in.lexicon, in.current_readings, form, subject);
            if (form.empty()) return std::nullopt;
        }
        return one_token_proposal(in,
                                  {.family = "agreement_number",
                                   .feature = "plural",
                                   .rule_id = concat("etre_", candidate.rule_id),
                                   .context = "plural_predicate"},
                                  std::move(form));
    }
    return std::nullopt;
}

bool after_predicate_that_may_wait(const RuleInput& in, const RuleContext&) {
    // The predicate first: it is asked at every word, and a colour is rarer than être.
    const std::string& etre = in.before.key;
    return may_head_invariable_phrase(in.previous) &&
           (in_set(ETRE_AUX, after_elision(etre, AUXILIARY_ELIDED_HEADS)) || in_set(PLURAL_ETRE_FORMS, etre));
}

std::optional<GrammarProposal> etre_agreement_one_word_later(const RuleInput& in, const RuleContext& ctx) {
    if (!after_predicate_that_may_wait(in, ctx)) return std::nullopt;
    RuleInput predicate = previous_word_input(in);
    predicate.word_follows = true;
    if (!agreement_waits_for_next_word(predicate) || invariable_phrase(in.previous, in.current, in.current_readings)) {
        return std::nullopt;
    }
    std::optional<GrammarProposal> agreement = waited_predicate_agreement(std::move(predicate));
    if (!agreement) return std::nullopt;
    return previous_word_proposal(in, *agreement);
}

}  // namespace morlisse::grammar_rules
