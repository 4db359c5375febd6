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

// Closed-class readings that a noun after a determiner cannot have: the negation (ne… point), the preposition
// (suivant) and the pronoun (personne). Determiners, adverbs, numbers and conjunctions stay readings there (des
// quatre, les tout premiers).
constexpr std::uint32_t NOT_AFTER_DETERMINER =
    word_class::NEGATION | word_class::PREPOSITION | word_class::PRONOUN | word_class::GRAMMATICAL;

// Whether the key may be a form of être, on its letters and length: es and est, four letters at least after et
// (étais), ser (sera, seraient), sont and sommes, suis; also after a pronoun elided onto it (s'est, t'es, m'étais) and
// before a pronoun joined to it (sont-elles). It is asked of four words at every word, before any list is searched:
// most words, et and se among them, are set aside here.
bool elided_reflexive_head(std::string_view key) {
    return key.size() > 2 && key[1] == '\'' && (key[0] == 's' || key[0] == 'm' || key[0] == 't');
}

bool may_be_etre(std::string_view key) {
    if (elided_reflexive_head(key)) key.remove_prefix(2);
    std::size_t letters = 0;
    while (letters < key.size() && letters < 9 && key[letters] != '-') ++letters;
    if (letters < 2) return false;
    if (key[0] == 'e') return (key[1] == 's' && letters <= 3) || (key[1] == 't' && letters >= 4);
    if (key[0] != 's' || letters < 4) return false;
    if (key[1] == 'e') return key[2] == 'r';
    if (key[1] == 'o') return letters == 4 || letters == 6;
    return key[1] == 'u' && letters == 4;
}

// Whether a reflexive verb in a compound tense (see reflexive_shape) may stand before the current word, the previous
// one or the one before it: a form of être among the four nearest words with its reflexive pronoun elided onto it
// (s'est) or just before it (se sont; before the fourth word, the pronoun is not read here), or two adverbs before a
// form of être farther back (ne se sont pas encore). Most words have none: their shape is not read.
bool reflexive_shape_may_stand(const RuleInput& in) {
    const std::array<const Word*, 4> near{&in.previous, &in.before, &in.third, &in.fourth};
    for (std::size_t at = 0; at < near.size(); ++at) {
        const std::string& key = near[at]->key;
        if (!may_be_etre(key)) continue;
        if (elided_reflexive_head(key) || at + 1 == near.size() ||
            in_set(REFLEXIVE_PRONOUNS_BEFORE_ETRE, near[at + 1]->key)) {
            return true;
        }
    }
    return in_set(ADVERBS_BEFORE_PARTICIPLE, in.third.key) && in_set(ADVERBS_BEFORE_PARTICIPLE, in.fourth.key);
}

}  // namespace

// ---- Reading the phrase ---------------------------------------------------------------------------------------------

RuleInput phrase_input(const LexiconStore& lexicon, const WordClasses& classes, std::string_view previous_token,
                       std::string_view token, const GrammarEarlierTokens& earlier) {
    // Most tokens reach the grammar as they were typed, and then have no typed token of their own.
    return RuleInput{.lexicon = lexicon,
                     .classes = classes,
                     .previous = read_word(previous_token),
                     .current = read_word(token),
                     .before = read_word(earlier.before_previous_token),
                     .after_clause_break = earlier.after_clause_break,
                     .word_follows = earlier.word_follows,
                     .typed_token = earlier.typed_token != token ? earlier.typed_token : std::string_view()};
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
    // One capital letter standing alone is a name in a formula or a list (jusqu'à ce que A ferme, si B est vrai), never
    // the verb a.
    ctx.aux = lone_capital(in.previous) ? std::string() : std::string(after_elision(p, AUXILIARY_ELIDED_HEADS));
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
    const bool shape_may_stand = reflexive_shape_may_stand(in);
    for (std::size_t offset = 0; shape_may_stand && offset < ctx.reflexive_participle_at.size(); ++offset) {
        ctx.reflexive_participle_at[offset] = reflexive_shape(in, offset).has_value();
    }
    ctx.direct_feminine = in_set(FEMININE_SINGULAR_DETERMINERS, p);
    ctx.feminine_context =
        ctx.direct_feminine || (in_set(ETRE_AUX, ctx.aux) && (in_set(FEMININE_SINGULAR_SUBJECTS, b) ||
                                                              in_set(FEMININE_SINGULAR_DETERMINERS, in.third_key)));
    return ctx;
}

bool read_phrase_readings(RuleInput& in) {
    // A word the dictionary does not analyse gets no proposal: its class, lemma and forms are unknown. A participle
    // typed with an agreement it never takes is one (elles se sont menties), read through its stem by its rule.
    in.current_readings = grammar_agreement::read_token(in.classes, in.current.clean);
    if (!in.current_readings.known() && !reflexive_shape(in)) return false;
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

bool noun_subject(const Word& word, const TokenReadings& readings) {
    if (!readings.known()) return !word.clean.empty() && word.clean != word.lower;
    return !readings.any([](const WordReading& r) {
        return !r.is(word_class::NOUN | word_class::PROPER_NOUN) ||
               r.is(word_class::VERB | word_class::PREPOSITION | word_class::DETERMINER | word_class::ADVERB);
    });
}

bool possessive_is_avoir_without_apostrophe(const RuleInput& in) {
    return in_set(POSSESSIVES_LIKE_ELIDED_AVOIR, in.previous.key) &&
           in.current_readings.has_verb_form(VerbForm::past_participle) &&
           (subject_pronoun(in.before) || noun_subject(in.before, in.before_readings));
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
    for (const SubjectAgreement& pronoun : SUBJECT_PRONOUN_AGREEMENTS) {
        if (subject == pronoun.pronoun) return {pronoun.gender, pronoun.number};
    }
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

bool may_head_invariable_phrase(const Word& predicate) {
    return in_set(SHADED_COLOURS, predicate.key) || has_key(INVARIABLE_ADJECTIVE_PHRASES, predicate.key);
}

bool agreement_waits_for_next_word(const RuleInput& in) {
    return in.word_follows && may_head_invariable_phrase(in.current);
}

// ---- A reflexive verb in a compound tense ---------------------------------------------------------------------------

namespace {

// One of the four nearest words before the current one, as the input holds it; null beyond them.
const Word* near_word(const RuleInput& in, std::size_t position) {
    const std::array<const Word*, 4> near{&in.previous, &in.before, &in.third, &in.fourth};
    return position < near.size() ? near[position] : nullptr;
}

// The farther token at `position`, empty beyond the seventh.
std::string_view farther_token(const RuleInput& in, std::size_t position) {
    const std::size_t at = position - 4;
    return at < in.farther.size() ? in.farther[at] : std::string_view();
}

}  // namespace

std::string key_back(const RuleInput& in, std::size_t position) {
    if (const Word* word = near_word(in, position)) return word->key;
    return normalized_token(farther_token(in, position));
}

Word word_back(const RuleInput& in, std::size_t position) {
    if (const Word* word = near_word(in, position)) return *word;
    return read_word(farther_token(in, position));
}

namespace {

std::optional<EtreKey> etre_key(std::string_view key) {
    if (!may_be_etre(key)) return std::nullopt;
    std::string_view verb = key;
    std::string_view pronoun;
    if (const std::size_t hyphen = verb.find('-'); hyphen != std::string_view::npos) {
        pronoun = verb.substr(verb.rfind('-') + 1);
        if (grammar_agreement::subject_person(pronoun) == 0) return std::nullopt;
        verb = verb.substr(0, hyphen);
    }
    bool elided_pronoun = false;
    if (const std::size_t apostrophe = verb.find('\''); apostrophe != std::string_view::npos) {
        if (!in_set(REFLEXIVE_ELIDED_HEADS, verb.substr(0, apostrophe))) return std::nullopt;
        elided_pronoun = true;
        verb = verb.substr(apostrophe + 1);
    }
    if (!in_set(ETRE_AUX, verb)) return std::nullopt;
    return EtreKey{.verb = std::string(verb), .elided_pronoun = elided_pronoun, .inverted_subject = std::string(pronoun)};
}

}  // namespace

std::optional<ReflexiveShape> reflexive_shape(const RuleInput& in, std::size_t offset) {
    // It is asked at every word: the four nearest keys are the input's own, the farther ones are read only when the
    // shape reaches them.
    std::array<std::string, 3> farther;
    std::array<bool, 3> farther_read = {};
    const auto key = [&](std::size_t position) -> std::string_view {
        if (const Word* word = near_word(in, position)) return word->key;
        const std::size_t at = position - 4;
        if (at >= farther.size()) return {};
        if (!farther_read[at]) {
            farther[at] = key_back(in, position);
            farther_read[at] = true;
        }
        return farther[at];
    };
    std::size_t at = offset;
    std::optional<EtreKey> etre = etre_key(key(at));
    // At most two adverbs stand between être and the participle.
    for (int skipped = 0; !etre && skipped < 2; ++skipped) {
        if (!in_set(ADVERBS_BEFORE_PARTICIPLE, key(at))) return std::nullopt;
        etre = etre_key(key(++at));
    }
    if (!etre) return std::nullopt;
    ReflexiveShape shape{.etre = std::move(*etre)};
    shape.number = in_set(PLURAL_ETRE_FORMS, shape.etre.verb) ? WordNumber::plural : WordNumber::singular;
    ++at;
    if (!shape.etre.elided_pronoun) {
        if (!in_set(REFLEXIVE_PRONOUNS_BEFORE_ETRE, key(at))) return std::nullopt;
        ++at;
    }
    if (in_set(NEGATION_PARTICLES, key(at))) ++at;
    for (int skipped = 0; skipped < 2 && in_set(APPOSITIONS_TO_STRESSED_PRONOUNS, key(at)); ++skipped) ++at;
    shape.subject = at;
    return shape;
}

bool reflexive_participle(const RuleInput& in) {
    return in.current_readings.has_verb_form(VerbForm::past_participle) && reflexive_shape(in).has_value();
}

}  // namespace morlisse::grammar_rules
