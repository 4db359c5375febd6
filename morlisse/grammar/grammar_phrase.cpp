// The shared reading of the phrase that the grammar rules read: its words, what they open, who the subject is.
#include "morlisse/grammar/detail/grammar_phrase.hpp"

#include <initializer_list>

#include "morlisse/base/utf8.hpp"
#include "morlisse/lexicon/language_context.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse::grammar_rules {

using grammar_text::read_word;

namespace {

// At least two letters, all of them capitals.
bool all_capitals(const std::string& token) {
    return utf8_length(token) >= 2 && to_upper(token) == token && to_lower(token) != token;
}

// A noun group "determiner noun" before the verb (la maison est …) is taken as the subject only where a clause
// begins: at the start of the phrase or after a conjunction (quand la clé est …), not after a preposition or a verb
// (la clé de la maison est …, qui n'est pas une option est …). An adjective counts as the noun: the dictionary
// knows "locale" only as one.
bool determiner_group_is_subject(const RuleInput& in) {
    if (!in.before_readings.is(word_class::NOUN | word_class::ADJECTIVE)) return false;
    if (in.fourth.clean.empty()) return true;
    const TokenReadings fourth = grammar_agreement::read_token(in.classes, in.fourth.clean);
    return fourth.is(word_class::CONJUNCTION) && !is_preposition(in.fourth, fourth);
}

// Gender of the noun's readings (or its adjective readings, for an adjective used as a noun) when they all agree on
// one.
WordGender noun_gender(const TokenReadings& noun) {
    const std::uint32_t classes = noun.is(word_class::NOUN) ? word_class::NOUN : word_class::ADJECTIVE;
    WordGender gender = WordGender::unspecified;
    for (const WordReading& reading : noun.all) {
        if (!reading.is(classes)) continue;
        if (gender != WordGender::unspecified && gender != reading.gender) return WordGender::unspecified;
        gender = reading.gender;
    }
    return gender == WordGender::epicene ? WordGender::unspecified : gender;
}

// The input with the reflexive pronoun before the form of être left out: the words before it name the subject (elles
// se sont levées, mes sœurs se sont mariées).
RuleInput without_reflexive_pronoun(const RuleInput& in) {
    RuleInput subject = in;
    subject.before = in.third;
    subject.before_readings =
        in.third.clean.empty() ? TokenReadings{} : grammar_agreement::read_token(in.classes, in.third.clean);
    subject.third = in.fourth;
    subject.third_key = in.fourth.key;
    subject.fourth = read_word(in.farther[0]);
    subject.farther = {in.farther[1], in.farther[2], {}};
    return subject;
}

// Closed-class readings that a noun after a determiner cannot have: the negation (ne… point), the preposition
// (suivant) and the pronoun (personne). Determiners, adverbs, numbers and conjunctions stay readings there (des
// quatre, les tout premiers).
constexpr std::uint32_t NOT_AFTER_DETERMINER =
    word_class::NEGATION | word_class::PREPOSITION | word_class::PRONOUN | word_class::GRAMMATICAL;

}  // namespace

// ---- Reading the phrase ---------------------------------------------------------------------------------------------

RuleInput phrase_input(const LexiconStore& lexicon, const WordClasses& classes, std::string_view previous_token,
                       std::string_view token, const GrammarEarlierTokens& earlier) {
    return RuleInput{.lexicon = lexicon,
                     .classes = classes,
                     .previous = read_word(previous_token),
                     .current = read_word(token),
                     .before = read_word(earlier.before_previous_token),
                     .after_clause_break = earlier.after_clause_break,
                     .word_follows = earlier.word_follows};
}

bool read_phrase_words(RuleInput& in, const GrammarEarlierTokens& earlier) {
    if (in.previous.key.empty() || in.current.key.empty()) return false;
    // A word typed in capitals before a word that is not is a name or an acronym (historiques DES simple), not a
    // determiner or a subject.
    if (!all_capitals(in.current.clean) && (all_capitals(in.previous.clean) || all_capitals(in.before.clean))) {
        return false;
    }
    // French rules say nothing of an English stretch (in a range, is a file).
    if (reads_as_english({in.previous.key, in.before.key, normalized_token(earlier.third_previous_token)})) {
        return false;
    }
    in.third = read_word(earlier.third_previous_token);
    const std::string& third = in.third.clean;
    in.third_key = in.third.key;
    in.fourth = read_word(earlier.fourth_previous_token);
    in.farther = earlier.farther_tokens;
    for (const std::string* part : std::initializer_list<const std::string*>{&in.fourth.clean, &third, &in.before.clean,
                                                                             &in.previous.clean, &in.current.clean}) {
        if (!part->empty()) in.context_tokens.push_back(*part);
    }
    return true;
}

RuleContext derive_context(const RuleInput& in) {
    RuleContext ctx;
    const std::string& p = in.previous.key;
    const std::string& b = in.before.key;
    ctx.aux = after_elision(p, AUXILIARY_ELIDED_HEADS);
    // "à" elided onto by "qu'" or "jusqu'" is still the preposition (il ne reste qu'à passer); a word without an
    // apostrophe is read as it is.
    ctx.preposition_context =
        in_set(INFINITIVE_PREPOSITIONS, after_elision(in.previous.lower, PREPOSITION_ELIDED_HEADS));
    ctx.bridged_infinitive = in_set(INFINITIVE_BRIDGE_TOKENS, p) && in_set(INFINITIVE_TRIGGER_VERBS, b);
    ctx.infinitive_context =
        ctx.preposition_context || ctx.bridged_infinitive || in_set(INFINITIVE_TRIGGER_VERBS, p) ||
        (in_set(INFINITIVE_TRIGGER_PARTICIPLES, p) && (in_set(AVOIR_AUX, b) || in_set(ETRE_AUX, b)));
    if (!ctx.infinitive_context) {
        if (has_key(PRESENT_ER_SUBJECT_ENDINGS, p)) {
            ctx.subject = p;
        } else if (in_set(REFLEXIVE_SUBJECT_BRIDGES, p) && has_key(PRESENT_ER_SUBJECT_ENDINGS, b)) {
            ctx.subject = b;
        }
    }
    ctx.direct_feminine = in_set(FEMININE_SINGULAR_DETERMINERS, p);
    ctx.feminine_context =
        ctx.direct_feminine || (in_set(ETRE_AUX, ctx.aux) && (in_set(FEMININE_SINGULAR_SUBJECTS, b) ||
                                                              in_set(FEMININE_SINGULAR_DETERMINERS, in.third_key)));
    return ctx;
}

bool read_phrase_readings(RuleInput& in) {
    // A word the dictionary does not analyse gets no proposal: its class, lemma and forms are unknown.
    in.current_readings = grammar_agreement::read_token(in.classes, in.current.clean);
    if (!in.current_readings.known()) return false;
    in.previous_readings = grammar_agreement::read_token(in.classes, in.previous.clean);
    if (!in.before.clean.empty()) in.before_readings = grammar_agreement::read_token(in.classes, in.before.clean);
    return in.classes.knows(in.previous.clean) && (in.before.clean.empty() || in.classes.knows(in.before.clean));
}

RuleInput previous_word_input(const RuleInput& in) {
    RuleInput earlier{.lexicon = in.lexicon,
                      .classes = in.classes,
                      .previous = in.before,
                      .current = in.previous,
                      .before = in.third,
                      .third = in.fourth,
                      .third_key = in.fourth.key,
                      .fourth = read_word(in.farther[0]),
                      .farther = {in.farther[1], in.farther[2], {}},
                      .context_tokens = in.context_tokens,
                      .current_readings = in.previous_readings,
                      .previous_readings = in.before_readings,
                      .after_clause_break = in.after_clause_break};
    if (!earlier.before.clean.empty()) {
        earlier.before_readings = grammar_agreement::read_token(in.classes, earlier.before.clean);
    }
    return earlier;
}

// ---- Small readings
// ---------------------------------------------------------------------------------------------------

bool only_verb_readings(const TokenReadings& word) {
    return word.known() && !word.any([](const WordReading& r) {
        return !r.is(word_class::VERB) || r.is(word_class::NOUN | word_class::PRONOUN) ||
               (r.is(word_class::ADJECTIVE) && r.verb_form != VerbForm::past_participle);
    });
}

bool subject_pronoun(const Word& word) {
    return grammar_agreement::subject_person(after_elision(word.key, SUBJECT_ELIDED_HEADS)) != 0;
}

bool object_pronoun_before_verb(const RuleInput& in) {
    if (!in_set(DETERMINER_CLITICS, in.previous.key)) return false;
    const TokenReadings& verb = in.current_readings;
    // After a verb form or "tous", the word is a determiner: an object pronoun stands before its own verb (régler
    // les paramètres, d'émuler les brosses, tous les masques).
    if (in_set(PLURAL_PREDETERMINERS, in.before.key) || only_verb_readings(in.before_readings)) return false;
    // After a conjunction that opens a clause the word begins the clause's subject (si les commandes, quand les
    // recherches): an object pronoun there would want a subject before it. "que" and "comme" stay out, a verb may
    // follow them with its subject after it (tels que les affiche ls).
    if (in_set(CLAUSE_OPENING_CONJUNCTIONS, in.before.key)) return false;
    if (!verb.has_verb_form(VerbForm::infinitive) && !in.third.clean.empty()) {
        // After an infinitive that is no noun of a determiner (pour lire les lignes, but le dîner les attend), and
        // after a subject pronoun and its verb (il affiche les couples), the word is a determiner: a pronoun
        // stands before its own verb.
        const TokenReadings third = grammar_agreement::read_token(in.classes, in.third.clean);
        if (in.before_readings.has_verb_form(VerbForm::infinitive) && !third.is(word_class::DETERMINER)) return false;
        if (in.before_readings.has_verb_form(VerbForm::finite) && third.is(word_class::SUBJECT_PRONOUN) &&
            !third.is(word_class::OBJECT_PRONOUN)) {
            return false;
        }
    }
    // After another object pronoun, "la" or "le" is one too, and before a participle it is "l'a" typed without its
    // apostrophe (me la demandé, te le dit): the participle agrees with nothing there.
    if (in_set(REFLEXIVE_OBJECT_PRONOUNS, in.before.key) && verb.has_verb_form(VerbForm::past_participle)) return true;
    const bool after_preposition = is_preposition(in.before, in.before_readings);
    // A present participle after the pronoun opens a participle clause (la Boîte à outils, la remplaçant par…);
    // only a preposition other than "en" makes the word a determiner again.
    if (verb.has_verb_form(VerbForm::present_participle) && (!after_preposition || in.before.key == "en")) {
        return true;
    }
    if (in.before.key.empty()) return false;
    if (after_preposition) return verb.has_verb_form(VerbForm::infinitive);
    if (in_set(INFINITIVE_TRIGGER_VERBS, in.before.key)) return verb.has_verb_form(VerbForm::infinitive);
    return verb.has_verb_form(VerbForm::finite);
}

bool takes_plural(const Word& word, const TokenReadings& current, bool after_determiner) {
    const bool singular_noun = after_determiner && current.any([](const WordReading& r) {
        return r.is(word_class::NOUN) && r.number == WordNumber::singular;
    });
    const bool closed_class = current.any([after_determiner, singular_noun](const WordReading& r) {
        const bool set_aside = (after_determiner && r.is(word_class::NEGATION)) ||
                               (singular_noun && (r.classes & ~NOT_AFTER_DETERMINER) == 0);
        return r.is(word_class::FUNCTION_WORD) && !set_aside;
    });
    const bool plural = current.any([singular_noun](const WordReading& r) {
        return r.number == WordNumber::plural || (r.number == WordNumber::invariable && !singular_noun);
    });
    return !closed_class && current.any(grammar_agreement::nominal) && !plural && !word.key.ends_with("ieme") &&
           !in_set(ORDINALS, word.key);
}

// ---- The subject and the agreement after être
// -------------------------------------------------------------------------

Agreement subject_agreement(const RuleInput& in) {
    const std::string_view subject = after_elision(in.before.key, SUBJECT_ELIDED_HEADS);
    if (subject == "elle") return {WordGender::feminine, WordNumber::singular};
    if (subject == "elles") return {WordGender::feminine, WordNumber::plural};
    if (subject == "il") return {WordGender::masculine, WordNumber::singular};
    if (subject == "ils") return {WordGender::masculine, WordNumber::plural};
    if (subject == "je" || subject == "tu" || subject == "on") return {WordGender::unspecified, WordNumber::singular};
    if (subject == "nous") return {WordGender::unspecified, WordNumber::plural};
    if (!determiner_group_is_subject(in)) return {};
    const WordGender gender = noun_gender(in.before_readings);
    if (in_set(FEMININE_SINGULAR_DETERMINERS, in.third_key) && gender != WordGender::masculine) {
        return {WordGender::feminine, WordNumber::singular};
    }
    if (in_set(MASCULINE_SINGULAR_DETERMINERS, in.third_key) && gender != WordGender::feminine) {
        return {WordGender::masculine, WordNumber::singular};
    }
    if (is_plural_determiner(in.third_key)) return {gender, WordNumber::plural};
    return {};
}

Agreement predicate_subject_agreement(const RuleInput& in) {
    if (!in_set(REFLEXIVE_PRONOUNS_BEFORE_ETRE, in.before.key)) return subject_agreement(in);
    return subject_agreement(without_reflexive_pronoun(in));
}

bool reflexive_participle(const RuleInput& in) {
    return in_set(REFLEXIVE_PRONOUNS_BEFORE_ETRE, in.before.key) &&
           in.current_readings.has_verb_form(VerbForm::past_participle);
}

bool may_head_invariable_phrase(const Word& predicate) {
    return in_set(SHADED_COLOURS, predicate.key) || has_key(INVARIABLE_ADJECTIVE_PHRASES, predicate.key);
}

bool agreement_waits_for_next_word(const RuleInput& in) {
    return in.word_follows && (may_head_invariable_phrase(in.current) || reflexive_participle(in));
}

}  // namespace morlisse::grammar_rules
