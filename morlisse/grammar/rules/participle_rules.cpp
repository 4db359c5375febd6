// The participle after an auxiliary, and what already reads as the word after one.
#include "morlisse/grammar/rules/participle_rules.hpp"

#include "morlisse/grammar/detail/grammar_proposal_shapes.hpp"

namespace morlisse::grammar_rules {

namespace {

// After être, an attested word gives way to a participle in -é only when the participle is this much more frequent.
constexpr double ETRE_PARTICIPLE_ZIPF_GAIN = 0.15;

// Whether the current word already reads as what follows an auxiliary: a participle (agreeing with the subject of
// être), a noun or adjective that is no verb form (il a faim, il est professeur), a word of a closed class, an
// infinitive after "c'est", or an adjective that is an infinitive too after être (je suis fier). A present form or
// an infinitive does not (il a manger, il a donne, elle est aller).
bool fits_after_auxiliary(const RuleInput& in, bool after_etre, const Agreement& subject) {
    const TokenReadings& current = in.current_readings;
    if (current.is(word_class::FUNCTION_WORD)) return true;
    // An adjective that is an infinitive too (fier, ménager) is the adjective after être, unless a reflexive pronoun
    // before être makes it the verb (je me suis fier à lui: fié).
    if (after_etre && current.has_verb_form(VerbForm::infinitive) &&
        !in_set(REFLEXIVE_PRONOUNS_BEFORE_ETRE, in.before.key) && current.any([](const WordReading& r) {
            return r.is(word_class::ADJECTIVE) && r.verb_form != VerbForm::past_participle;
        })) {
        return true;
    }
    if (current.has_verb_form(VerbForm::infinitive)) return after_etre && in.previous.key.starts_with("c'");
    if (current.any([&](const WordReading& r) {
            return r.verb_form == VerbForm::past_participle && (!after_etre || grammar_agreement::agrees(r, subject));
        })) {
        return true;
    }
    if (after_etre && current.any(adjective_or_participle)) {
        return current.any([&](const WordReading& r) { return grammar_agreement::agrees(r, subject); });
    }
    if (!after_etre && in_set(AVOIR_BARE_NOUNS, in.current.key)) return true;
    return current.is(word_class::NOUN | word_class::ADJECTIVE) && !current.has_verb_form(VerbForm::finite);
}

// A bare "a" after a verb is the preposition à written without its accent (il commence a manger), not avoir; so is
// one with no word before it in its phrase, which leaves avoir no subject (maison de 1950 a rénover, 10h a valider).
bool preposition_written_as_a(const RuleInput& in) {
    if (in.previous.lower != "a") return false;
    if (in.before.clean.empty()) return true;
    return in.before_readings.is(word_class::VERB) &&
           !in.before_readings.is(word_class::NOUN | word_class::PROPER_NOUN | word_class::SUBJECT_PRONOUN |
                                  word_class::PRONOUN);
}

}  // namespace

std::optional<GrammarProposal> participle_after_auxiliary(const RuleInput& in, const RuleContext& ctx) {
    if (!after_auxiliary(in, ctx) || ctx.preposition_context || preposition_written_as_a(in)) return std::nullopt;
    const bool after_etre = in_set(ETRE_AUX, ctx.aux);
    const Agreement subject = after_etre ? subject_agreement(in) : Agreement{};
    if (fits_after_auxiliary(in, after_etre, subject)) return std::nullopt;

    const bool current_known = after_etre && in.lexicon.contains(in.current.clean);
    const double floor = current_known ? in.lexicon.zipf(in.current.clean) + ETRE_PARTICIPLE_ZIPF_GAIN : 0.0;
    std::optional<CandidateForm> best =
        most_frequent_form(in, _past_participle_candidates(in.current.clean), in.current_readings,
                           {.kind = FormWant::Kind::past_participle}, [&](const CandidateForm& candidate, double zipf) {
                               return !(current_known && candidate.rule_id == "pp_er_fin" && zipf < floor);
                           });
    if (!best) return std::nullopt;
    std::string form = std::move(best->form);
    if (after_etre && (subject.gender != WordGender::unspecified || subject.number != WordNumber::unspecified)) {
        form = grammar_agreement::agreeing_form(in.classes, in.lexicon, in.current_readings, form, subject);
        if (form.empty()) return std::nullopt;
    }
    return one_token_proposal(in,
                              {.family = "compound_tense",
                               .feature = "past_participle",
                               .rule_id = std::move(best->rule_id),
                               .context = "auxiliary_past_participle"},
                              std::move(form));
}

}  // namespace morlisse::grammar_rules
