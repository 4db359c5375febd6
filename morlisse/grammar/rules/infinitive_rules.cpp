// The infinitive after a verb or a preposition, and what "de", "à", "pour" or "sans" call for after the word before
// them.
#include "morlisse/grammar/rules/infinitive_rules.hpp"

#include <algorithm>

#include "morlisse/grammar/detail/grammar_proposal_shapes.hpp"

namespace morlisse::grammar_rules {

namespace {

// A finite form after a preposition gives way to its infinitive only when the infinitive is this much more frequent.
constexpr double MIN_PREPOSITION_FINITE_TO_INFINITIVE_ZIPF_GAIN = 0.2;

// The proposal of the infinitive a rule found, over the current word.
std::optional<GrammarProposal> infinitive_proposal(const RuleInput& in, std::optional<CandidateForm> infinitive,
                                                   std::string_view context) {
    if (!infinitive) return std::nullopt;
    return one_token_proposal(in,
                              {.family = "verb_form",
                               .feature = "infinitive",
                               .rule_id = std::move(infinitive->rule_id),
                               .context = context},
                              std::move(infinitive->form));
}

// How firmly the preposition before the current word calls for an infinitive, and so whether a noun reading of a past
// participle keeps it as typed.
enum class InfinitiveCall {
    none,         // a noun or an adjective after it is in its place (rien de prévu, une tasse de thé glacé)
    unless_noun,  // a noun stays (à côté, un homme sans passé, un cadeau pour invité, type de donnée)
    always,       // only a verb follows (avant de partir, afin de voir, en train de manger)
};

bool attribute_verb(const TokenReadings& word) {
    return word.any(
        [](const WordReading& r) { return r.is(word_class::VERB) && in_set(ATTRIBUTE_VERB_LEMMAS, r.lemma); });
}

// Whether the word before "de" is an adjective of an impersonal phrase right after a form of être (il est possible
// de, c'est important de, serait-il utile de).
bool impersonal_adjective_before_de(const RuleInput& in) {
    if (!in_set(IMPERSONAL_DE_ADJECTIVES, in.before.key) || !in.before_readings.is(word_class::ADJECTIVE)) return false;
    const std::string_view verb = after_elision(in.third.key, AUXILIARY_ELIDED_HEADS);
    return in_set(ETRE_AUX, verb.substr(0, verb.find('-')));
}

bool infinitive_only_de_verb(const TokenReadings& word) {
    return word.any(
        [](const WordReading& r) { return r.is(word_class::VERB) && in_set(INFINITIVE_ONLY_DE_VERB_LEMMAS, r.lemma); });
}

// Whether the word before "de" is a verb there (oublié de fermer, je viens de terminer): a verb form that is no form
// of avoir or être (il y en a de cassés, c'est de saison) and takes no attribute after "de". A word that is also a
// noun (type, nombre, oublié) is the verb only where the word before it says so: a subject or object pronoun, a
// negation or an auxiliary (j'ai oublié de, il risque de, ne tente pas de), or a pronoun elided onto it (n'oublie).
bool verb_before_de(const RuleInput& in, const Word& verb, const TokenReadings& readings, const Word& before_verb) {
    const std::string_view aux = after_elision(verb.key, AUXILIARY_ELIDED_HEADS);
    if (!readings.is(word_class::VERB) || in_set(AVOIR_AUX, aux) || in_set(ETRE_AUX, aux) || attribute_verb(readings)) {
        return false;
    }
    if (!readings.is(word_class::NOUN) || after_elision(verb.key, PRONOUN_ELIDED_HEADS) != verb.key) return true;
    const std::string_view before_aux = after_elision(before_verb.key, AUXILIARY_ELIDED_HEADS);
    const TokenReadings before = grammar_agreement::read_token(in.classes, before_verb.clean);
    return in_set(AVOIR_AUX, before_aux) || in_set(ETRE_AUX, before_aux) ||
           before.is(word_class::SUBJECT_PRONOUN | word_class::NEGATION) ||
           (before.is(word_class::OBJECT_PRONOUN) && !before.is(word_class::DETERMINER));
}

// What "de" after a verb calls for: an infinitive and nothing else after a verb that never takes a bare noun there
// (je viens de rater), an infinitive unless a noun fits after another verb (il a changé de coupé), nothing after a
// word that is no verb there.
InfinitiveCall infinitive_call_after_verb(const RuleInput& in, const Word& verb, const TokenReadings& readings,
                                          const Word& before_verb) {
    if (!verb_before_de(in, verb, readings, before_verb)) return InfinitiveCall::none;
    return infinitive_only_de_verb(readings) ? InfinitiveCall::always : InfinitiveCall::unless_noun;
}

// What "de" before the current word calls for: an infinitive and nothing else after "avant", "afin", "en train",
// "merci" (merci de confirmer), an impersonal adjective (il est obligatoire de déclarer) and the verbs that never take
// a bare noun there; an infinitive unless a noun fits after "au lieu", after another verb, a verb and its negation
// (n'oublie pas de fermer) and a bare noun that avoir takes (avoir besoin de, envie de, hâte de). After a noun or a
// pronoun it opens their complement (quelque chose de cassé, rien de prévu).
InfinitiveCall infinitive_call_of_de(const RuleInput& in) {
    if (in_set(INFINITIVE_DE_HEADS, in.before.key) || (in.third.key == "en" && in.before.key == "train") ||
        in.before.key == "merci" || impersonal_adjective_before_de(in)) {
        return InfinitiveCall::always;
    }
    if (in.third.key == "au" && in.before.key == "lieu") return InfinitiveCall::unless_noun;
    if (in_set(NEGATION_BEFORE_DE, in.before.key)) {
        const TokenReadings third = grammar_agreement::read_token(in.classes, in.third.clean);
        return infinitive_call_after_verb(in, in.third, third, in.fourth);
    }
    if (in_set(AVOIR_AUX, after_elision(in.third.key, AUXILIARY_ELIDED_HEADS)) &&
        in.before_readings.is(word_class::NOUN) &&
        !in.before_readings.is(word_class::FUNCTION_WORD | word_class::ADJECTIVE | word_class::PROPER_NOUN)) {
        return InfinitiveCall::unless_noun;
    }
    return infinitive_call_after_verb(in, in.before, in.before_readings, in.third);
}

InfinitiveCall infinitive_call(const RuleInput& in) {
    const std::string& preposition = in.previous.lower;
    if (preposition == "à") return InfinitiveCall::unless_noun;
    if (in_set(PREPOSITIONS_BEFORE_INFINITIVES, preposition)) {
        return attribute_verb(in.before_readings) ? InfinitiveCall::none : InfinitiveCall::unless_noun;
    }
    if (preposition == "de") return infinitive_call_of_de(in);
    return InfinitiveCall::none;
}

// Whether a noun or an adjective after the preposition stands in its own place (base de données, rien de spécifié,
// à côté, sans arrêt). A past participle is the verb form, typed for the infinitive, where the preposition calls for
// an infinitive (oublié de fermé, pour mangé, elle commence à mangé), unless it is also a noun that fits there (un
// homme sans passé); after "avant de" nothing but the verb fits (avant de commencé).
bool nominal_after_preposition(const RuleInput& in) {
    const TokenReadings& current = in.current_readings;
    if (!current.is(word_class::NOUN | word_class::ADJECTIVE)) return false;
    if (!current.has_verb_form(VerbForm::past_participle)) return true;
    switch (infinitive_call(in)) {
        case InfinitiveCall::none: return true;
        case InfinitiveCall::unless_noun: return current.is(word_class::NOUN);
        case InfinitiveCall::always: return false;
    }
    return true;
}

// An adjective that is also a present form (double, ferme, vide) after a trigger verb joins the verb that follows
// (vous pouvez double cliquer): the infinitive of the present form is no fix there.
bool adjective_before_verb(const TokenReadings& current) {
    return current.any(
        [](const WordReading& r) { return r.is(word_class::ADJECTIVE) && r.verb_form != VerbForm::past_participle; });
}

}  // namespace

std::optional<GrammarProposal> infinitive_after_penser_a(const RuleInput& in, const RuleContext& ctx) {
    if (!after_penser_a(in, ctx)) return std::nullopt;
    std::optional<std::string> infinitive;
    if (_looks_like_bare_infinitive(in.current.clean) && in.lexicon.contains(in.current.clean) &&
        in.current_readings.has_verb_form(VerbForm::infinitive)) {
        infinitive = in.current.clean;
    } else {
        for (CandidateForm& candidate : _infinitive_candidates(in.current.clean)) {
            if (in.lexicon.contains(candidate.form) &&
                grammar_agreement::form_of_typed_word(in.classes, in.current_readings, candidate.form,
                                                      {.kind = FormWant::Kind::infinitive})) {
                infinitive = std::move(candidate.form);
                break;
            }
        }
    }
    if (!infinitive) return std::nullopt;
    return two_token_proposal(in,
                              {.family = "verb_complement",
                               .feature = "preposition_infinitive",
                               .rule_id = "penser_a_infinitive",
                               .context = "verb_preposition_infinitive",
                               .deterministic = true,
                               .anchor_token_offset = -1,
                               .features = {{"preposition", "à"}, {"verb_form", "infinitive"}}},
                              "à", *infinitive);
}

std::optional<GrammarProposal> infinitive_after_trigger(const RuleInput& in, const RuleContext& ctx) {
    if (!after_infinitive_trigger(in, ctx)) return std::nullopt;
    const TokenReadings& current = in.current_readings;
    if (current.is(word_class::FUNCTION_WORD) || current.has_verb_form(VerbForm::infinitive)) return std::nullopt;
    if (ctx.preposition_context && nominal_after_preposition(in)) return std::nullopt;
    if (ctx.bridged_infinitive && in_set(DETERMINER_CLITICS, in.previous.key) && current.is(word_class::NOUN)) {
        return std::nullopt;
    }
    const bool guarded = ctx.preposition_context && in.lexicon.contains(in.current.clean);
    const double floor =
        guarded ? in.lexicon.zipf(in.current.clean) + MIN_PREPOSITION_FINITE_TO_INFINITIVE_ZIPF_GAIN : 0.0;
    std::optional<CandidateForm> best =
        most_frequent_form(in, _infinitive_candidates(in.current.clean), current, {.kind = FormWant::Kind::infinitive},
                           [&](const CandidateForm& candidate, double zipf) {
                               if (candidate.rule_id != "inf_er_fin") return true;
                               return !(guarded && zipf < floor) && !adjective_before_verb(current);
                           });
    return infinitive_proposal(in, std::move(best), "infinitive_trigger");
}

// ---- The infinitive after an object pronoun -------------------------------------------------------------------------

namespace {

// The endings of a verb in -er typed for its infinitive after an object pronoun (vous remerciez, nous aidé, la
// terminée).
constexpr std::array<std::string_view, 5> FIRST_GROUP_ENDINGS_FOR_INFINITIVE{"ez", "é", "és", "ée", "ées"};

// Whether the word before an object pronoun governs the infinitive after it: a preposition of the list, or a verb that
// is no auxiliary and no subject, noun, pronoun or determiner as well (je voulais vous, il faut te, venez nous,
// pourriez-vous nous).
bool governs_infinitive_after_pronoun(const RuleInput& in) {
    if (in_set(PREPOSITIONS_BEFORE_PRONOUN_AND_INFINITIVE, in.before.lower)) return true;
    const TokenReadings& verb = in.before_readings;
    if (hyphenated_verb(in.before, verb, in.classes)) return true;
    const std::string_view aux = after_elision(in.before.key, AUXILIARY_ELIDED_HEADS);
    return verb.any([](const WordReading& r) { return r.is(word_class::VERB) && r.verb_form != VerbForm::none; }) &&
           !verb.is(word_class::SUBJECT_PRONOUN | word_class::PRONOUN | word_class::CONJUNCTION | word_class::NOUN |
                    word_class::DETERMINER | word_class::PREPOSITION) &&
           !in_set(AVOIR_AUX, aux) && !in_set(ETRE_AUX, aux);
}

// Whether "le", "la", "les" or "leur" before the current word is its object pronoun rather than its determiner: after
// "de" or "à", "le" and "les" are (de le faire: the article would have made du, des, au, aux); after "pour" and
// "sans", and "la" or "leur" after any preposition, only before a word that reads as a verb alone (pour les aidé, but
// pour les invités, de la purée). After a verb the determiner is as likely (affecte le barré): the infinitive after a
// verb that takes one comes through infinitive_after_trigger (je vais le mangé).
bool determiner_pronoun_is_object(const RuleInput& in) {
    if (!in_set(PREPOSITIONS_BEFORE_PRONOUN_AND_INFINITIVE, in.before.lower)) return false;
    if ((in.before.lower == "de" || in.before.lower == "à") && (in.previous.key == "le" || in.previous.key == "les")) {
        return true;
    }
    return only_verb_readings(in.current_readings);
}

}  // namespace

bool after_object_pronoun(const RuleInput& in, const RuleContext&) {
    // Asked at every word: an object pronoun has four letters at most, which most words have not.
    return in.previous.key.size() <= 4 && in_set(OBJECT_PRONOUNS_BEFORE_VERB, in.previous.key) &&
           std::ranges::any_of(FIRST_GROUP_ENDINGS_FOR_INFINITIVE,
                               [&](std::string_view ending) { return in.current.lower.ends_with(ending); });
}

std::optional<GrammarProposal> infinitive_after_object_pronoun(const RuleInput& in, const RuleContext& ctx) {
    const TokenReadings& current = in.current_readings;
    if (!after_object_pronoun(in, ctx) || in.before.clean.empty() || current.is(word_class::FUNCTION_WORD) ||
        current.has_verb_form(VerbForm::infinitive) || !governs_infinitive_after_pronoun(in) ||
        (in_set(OBJECT_PRONOUN_DETERMINERS, in.previous.key) && !determiner_pronoun_is_object(in))) {
        return std::nullopt;
    }
    return infinitive_proposal(
        in,
        most_frequent_form(in, _infinitive_candidates(in.current.clean), current, {.kind = FormWant::Kind::infinitive},
                           [](const CandidateForm&, double) { return true; }),
        "object_pronoun_infinitive");
}

}  // namespace morlisse::grammar_rules
