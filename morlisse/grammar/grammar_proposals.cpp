// French grammar proposals: the rules that read the word just finished with up to four words before it. Each rule
// names a context, generates candidate forms and proposes the first (or the most frequent) that is a word of the
// lexicon, and only when the French dictionary agrees on two points: the typed word has no reading that already fits
// the context (la question, base de données, des quatre, ne les installe), and the form is the feminine, plural,
// infinitive, participle or present form of the typed word's own lemma (questionne is a verb, not the feminine of
// question). Without the dictionary the rules propose nothing.
#include <algorithm>

#include "morlisse/base/utf8.hpp"
#include "morlisse/grammar/detail/grammar_agreement.hpp"
#include "morlisse/grammar/detail/grammar_forms.hpp"
#include "morlisse/grammar/grammar_fr.hpp"
#include "morlisse/lexicon/language_context.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse {

using namespace grammar_text;
using grammar_agreement::Agreement;
using grammar_agreement::FormWant;
using grammar_agreement::TokenReadings;

namespace {

// The five tokens of one proposal, what the dictionary says of the three nearest, and the lexicon.
struct RuleInput {
    const LexiconStore& lexicon;
    const WordClasses& classes;
    Word previous;
    Word current;
    Word before = {};
    Word third = {};
    std::string third_key = {};
    Word fourth = {};
    std::array<std::string_view, 3> farther = {};  // the fifth to seventh tokens, read when a rule shifts to them
    std::vector<std::string> context_tokens = {};
    TokenReadings current_readings = {};
    TokenReadings previous_readings = {};
    TokenReadings before_readings = {};
    bool after_clause_break = false;
    bool word_follows = false;
};

// What the rules derive from the tokens before the current one.
struct RuleContext {
    std::string aux;  // the auxiliary key: P, or its verb after an elided subject (j'ai -> ai)
    bool preposition_context = false;
    bool infinitive_context = false;
    bool bridged_infinitive = false;  // the infinitive context comes through a pronoun after a trigger verb
    std::optional<std::string_view> subject = std::nullopt;
    bool direct_feminine = false;
    bool feminine_context = false;
};

// Fields that differ between the rules; everything else is filled the same way for all proposals.
struct ProposalShape {
    std::string_view family;
    std::string_view feature;
    std::string rule_id;
    std::string_view context;
    bool deterministic = false;
    std::optional<std::int64_t> anchor_token_offset = std::nullopt;
    std::vector<std::pair<std::string, std::string>> features = {};
};

GrammarProposal one_token_proposal(const RuleInput& in, ProposalShape shape, std::string replacement) {
    GrammarProposal proposal;
    proposal.family = std::string(shape.family);
    proposal.feature = std::string(shape.feature);
    proposal.rule_id = std::move(shape.rule_id);
    proposal.source_token_count = 1;
    proposal.source_span = in.current.clean;
    proposal.replacement_span = std::move(replacement);
    proposal.context_tokens = in.context_tokens;
    proposal.context = std::string(shape.context);
    proposal.grammatical_features = std::move(shape.features);
    proposal.anchor_token_offset = shape.anchor_token_offset;
    proposal.confidence_class = shape.deterministic ? "deterministic" : "guarded";
    return make_grammar_proposal(std::move(proposal));
}

GrammarProposal two_token_proposal(const RuleInput& in, ProposalShape shape, std::string_view previous_replacement,
                                   std::string_view current_replacement) {
    std::string replacement = concat(previous_replacement, " ");
    replacement.append(current_replacement);
    GrammarProposal proposal = one_token_proposal(in, std::move(shape), std::move(replacement));
    proposal.source_token_count = 2;
    proposal.source_span = concat(in.previous.clean, " ");
    proposal.source_span.append(in.current.clean);
    return make_grammar_proposal(std::move(proposal));
}

// At least two letters, all of them capitals.
bool all_capitals(const std::string& token) {
    return utf8_length(token) >= 2 && to_upper(token) == token && to_lower(token) != token;
}

// The key after an elided head: j'ai -> ai, c'est -> est, qu'elle -> elle; s'est and m'a stay whole. `heads` names
// the elided words that are set aside.
template <std::size_t N>
std::string after_elision(const std::string& key, const std::array<std::string_view, N>& heads) {
    if (key.find('\'') == std::string::npos) return key;
    std::vector<std::string_view> pieces;
    std::string_view rest = key;
    while (true) {
        const std::size_t cut = rest.find('\'');
        const std::string_view piece = rest.substr(0, cut);
        if (!piece.empty()) pieces.push_back(piece);
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    if (pieces.size() >= 2 && in_set(heads, pieces.front())) return std::string(pieces.back());
    return key;
}

constexpr std::array<std::string_view, 7> AUXILIARY_ELIDED_HEADS{"c", "d", "j", "l", "n", "t", "qu"};
// Conjunctions elided before a subject pronoun (qu'elle est, lorsqu'il a).
constexpr std::array<std::string_view, 4> SUBJECT_ELIDED_HEADS{"qu", "lorsqu", "puisqu", "quoiqu"};
// Conjunctions that open a clause whose subject comes next (si, quand, puisque les fichiers …).
constexpr std::array<std::string_view, 6> CLAUSE_OPENING_CONJUNCTIONS{"si",      "quand",   "lorsque",
                                                                      "puisque", "quoique", "car"};
// Conjunctions elided before a preposition (qu'à, jusqu'à).
constexpr std::array<std::string_view, 2> PREPOSITION_ELIDED_HEADS{"qu", "jusqu"};
// Object pronouns that are no determiners: a "la" or "le" after them is an object pronoun too (me la donne).
constexpr std::array<std::string_view, 3> REFLEXIVE_OBJECT_PRONOUNS{"me", "te", "se"};
// Object pronouns that are also determiners.
constexpr std::array<std::string_view, 4> DETERMINER_CLITICS{"la", "le", "les", "l'"};
constexpr std::array<std::string_view, 2> NEGATION_PARTICLES{"ne", "n'"};
// Ordinals stand before their noun and agree with it, not with the determiner alone (la dernier taquet is "le
// dernier taquet" as often as "la dernière"; les troisième et quatrième chiffres).
constexpr std::array<std::string_view, 6> ORDINALS{"premier", "premiere", "dernier", "derniere", "second", "seconde"};
// "les" after these is a determiner (tous les fichiers), never the object pronoun.
constexpr std::array<std::string_view, 2> PLURAL_PREDETERMINERS{"tous", "toutes"};
// Forms of être whose subject is "vous", which may be the polite singular (vous êtes libre, vous y serez habitué).
constexpr std::array<std::string_view, 4> SECOND_PERSON_PLURAL_ETRE_FORMS{"etes", "etiez", "serez", "seriez"};
constexpr std::array<std::string_view, 9> MASCULINE_SINGULAR_DETERMINERS{"le",  "un",  "ce",    "cet",  "mon",
                                                                        "ton", "son", "notre", "votre"};
// Possessives that read, without an apostrophe, as avoir after an object pronoun (ma -> m'a, ta -> t'a, sa -> s'a).
constexpr std::array<std::string_view, 3> POSSESSIVES_LIKE_ELIDED_AVOIR{"ma", "ta", "sa"};
// Possessives that read, without an apostrophe, as être after a reflexive pronoun (mes -> m'es, tes -> t'es, ses ->
// s'est).
constexpr std::array<std::string_view, 3> POSSESSIVES_LIKE_ELIDED_ETRE{"mes", "tes", "ses"};
// Pronouns joined by a hyphen to the verb before them, as its subject or its object.
constexpr std::array<std::string_view, 18> HYPHENATED_PRONOUNS{"je",   "tu",  "il",    "elle", "on",  "nous",
                                                               "vous", "ils", "elles", "moi",  "toi", "le",
                                                               "la",   "les", "lui",   "leur", "en",  "y"};
// An adjective that stays as it is before the feminine nouns of its compounds, which people type without their hyphen
// (grand-mère, grand-tante, grand-messe, grand-chose): after a feminine determiner the noun decides its agreement.
constexpr std::string_view COMPOUND_HEAD_ADJECTIVE = "grand";
// Colours that stay as they are before the word that shades them (bleu clair, vert foncé, rose pâle, châtain foncé).
constexpr std::array<std::string_view, 16> SHADED_COLOURS{"beige", "blanc", "bleu",  "blond", "brun",    "chatain",
                                                          "gris",  "jaune", "mauve", "noir",  "pourpre", "rose",
                                                          "rouge", "roux",  "vert",  "violet"};
// Words that shade a colour before them (bleu clair, vert pomme, bleu marine, rouge vif).
constexpr std::array<std::string_view, 24> COLOUR_SHADES{
    "acier",      "bouteille", "canard", "cendre", "citron",  "ciel",   "clair",  "dore",
    "electrique", "emeraude",  "fonce",  "fluo",   "lavande", "marine", "nuit",   "olive",
    "pale",       "pastel",    "perle",  "pomme",  "roi",     "sombre", "tendre", "vif"};
// Adjectives that stay as they are before the word they make a phrase with (bon marché).
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> INVARIABLE_ADJECTIVE_PHRASES{
    {{"bon", "marche"}}};
// Nouns used as adjectives after être, which then never agree (les frites sont maison, les yaourts sont nature).
constexpr std::array<std::string_view, 3> NOUNS_USED_AS_ADJECTIVES{"maison", "nature", "tendance"};
// Object pronouns that make the verb after them reflexive before a form of être (ils se sont lavé, nous nous sommes
// rendu compte).
constexpr std::array<std::string_view, 5> REFLEXIVE_PRONOUNS_BEFORE_ETRE{"me", "te", "se", "nous", "vous"};
// Verbs whose reflexive pronoun is their indirect object (ils se sont parlé, elles se sont écrit, ils se sont
// succédé): the participle never agrees, whatever follows it.
constexpr std::array<std::string_view, 17> INDIRECT_REFLEXIVE_LEMMAS{
    "complaire", "convenir", "demander", "déplaire",  "dire",       "écrire",  "mentir",   "nuire",     "parler",
    "plaire",    "répondre", "ressembler", "sourire", "succéder",   "suffire", "survivre", "téléphoner"};
// Words of quantity that open the direct object of a reflexive participle (elles se sont posé beaucoup de questions,
// ils se sont fait plein d'amis, se sont offert quelques jours).
constexpr std::array<std::string_view, 9> QUANTITY_WORDS{"assez", "autant",   "beaucoup", "peu", "plein",
                                                         "tant",  "plusieurs", "quelques", "trop"};

template <std::size_t N>
bool has_key(const std::array<std::pair<std::string_view, std::string_view>, N>& table, std::string_view key) {
    return table_value(table, key).has_value();
}

bool is_preposition(const Word& word, const TokenReadings& readings) {
    return in_set(INFINITIVE_PREPOSITIONS, word.lower) || readings.is(word_class::PREPOSITION);
}

bool adjective_or_participle(const WordReading& reading) {
    return reading.is(word_class::ADJECTIVE) || reading.verb_form == VerbForm::past_participle;
}

bool plural_or_invariable(const WordReading& reading) {
    return reading.number == WordNumber::plural || reading.number == WordNumber::invariable;
}

// Every reading of the word is a verb form (régler, d'émuler, installé): no noun, adjective or pronoun.
bool only_verb_readings(const TokenReadings& word) {
    return word.known() && !word.any([](const WordReading& r) {
        return !r.is(word_class::VERB) || r.is(word_class::NOUN | word_class::PRONOUN) ||
               (r.is(word_class::ADJECTIVE) && r.verb_form != VerbForm::past_participle);
    });
}

// "la", "le", "les" or "l'" before a verb form is an object pronoun, not a determiner: before a finite verb unless a
// preposition comes first (ne les installe, et les affiche; but pour les fichier), before an infinitive after a
// preposition or a trigger verb (pour la voir), before a present participle after "en" (en la glissant).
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

// A subject pronoun, after an elided conjunction too (il, on, ça, qui, qu'il, lorsqu'on).
bool subject_pronoun(const Word& word) {
    return grammar_agreement::subject_person(after_elision(word.key, SUBJECT_ELIDED_HEADS)) != 0;
}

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

// The gender and number of the subject of a form of être: a subject pronoun just before it, or a determiner and its
// noun; unspecified where the words do not say.
Agreement subject_agreement(const RuleInput& in) {
    const std::string subject = after_elision(in.before.key, SUBJECT_ELIDED_HEADS);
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

// The subject a predicate after a form of être agrees with: a reflexive pronoun between them is none, the words before
// it are.
Agreement predicate_subject_agreement(const RuleInput& in) {
    if (!in_set(REFLEXIVE_PRONOUNS_BEFORE_ETRE, in.before.key)) return subject_agreement(in);
    return subject_agreement(without_reflexive_pronoun(in));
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

// ---- The rules ------------------------------------------------------------------------------------------------------

// Rule 1: "pense a manger" -> "pense à manger".
std::optional<GrammarProposal> penser_a_infinitive(const RuleInput& in) {
    if (in.previous.lower != "a" || !in_set(PENSER_A_FORMS, in.before.key)) return std::nullopt;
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

// "elle", "elles", "nous" or "vous" after a preposition is no subject (chez elle chercher, pour nous aider, avec elles
// se reposer): `subject` names the pronoun, the previous word or the one before it.
bool stressed_pronoun_after_preposition(const RuleInput& in, std::string_view subject) {
    if (!in_set(STRESSED_SUBJECT_PRONOUNS, subject)) return false;
    if (subject == in.previous.key) return !in.before.clean.empty() && is_preposition(in.before, in.before_readings);
    return !in.third.clean.empty() &&
           is_preposition(in.third, grammar_agreement::read_token(in.classes, in.third.clean));
}

// Rule 2: a verb in -er after its subject takes the present (il manger -> mange).
std::optional<GrammarProposal> subject_present(const RuleInput& in, const RuleContext& ctx) {
    if (!ctx.subject) return std::nullopt;
    if (*ctx.subject == in.previous.key && object_nous_vous(in)) return std::nullopt;
    if (stressed_pronoun_after_preposition(in, *ctx.subject)) return std::nullopt;
    const std::uint8_t person = grammar_agreement::subject_person(*ctx.subject);
    if (in.current_readings.any([person](const WordReading& r) {
            return r.verb_form == VerbForm::finite && (r.persons & person) != 0;
        })) {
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

bool may_head_invariable_phrase(const Word& predicate) {
    return in_set(SHADED_COLOURS, predicate.key) || has_key(INVARIABLE_ADJECTIVE_PHRASES, predicate.key);
}

// A past participle after a reflexive pronoun and a form of être (ils se sont lavé): it agrees with the pronoun only
// when the pronoun is its direct object, which a direct object after it rules out (se sont lavé les mains).
bool reflexive_participle(const RuleInput& in) {
    return in_set(REFLEXIVE_PRONOUNS_BEFORE_ETRE, in.before.key) &&
           in.current_readings.has_verb_form(VerbForm::past_participle);
}

// A reflexive participle whose pronoun is the indirect object of its verb (se sont parlé, se sont écrit).
bool indirect_reflexive_participle(const RuleInput& in) {
    return reflexive_participle(in) && in.current_readings.any([](const WordReading& r) {
               return r.verb_form == VerbForm::past_participle && in_set(INDIRECT_REFLEXIVE_LEMMAS, r.lemma);
           });
}

// A word that may open the direct object of a reflexive participle: a determiner or a number (les mains, une maison,
// du vin; "de" is decided one word later), a word of quantity (beaucoup de questions), or a noun that is no adverb and
// no preposition (rendez-vous, compte, visite; but tôt, hier, vers, dans).
bool may_open_direct_object(const Word& word, const TokenReadings& readings) {
    if (in_set(QUANTITY_WORDS, word.key) || readings.is(word_class::DETERMINER | word_class::NUMBER)) return true;
    return readings.is(word_class::NOUN) && !readings.is(word_class::ADVERB | word_class::PREPOSITION);
}

// Whether the word after "de" makes it the preposition of a complement, not the partitive of a direct object: a
// pronoun (de moi, de tout), an infinitive (de partir) or a noun without its determiner that is no adjective (de
// chemin). Before a determiner (de la, de leur), an adjective (de bons amis) or an elided word it may be either.
bool de_opens_complement(const Word& word, const TokenReadings& readings) {
    if (word.key.find('\'') != std::string::npos || noun_group_opener(word.key)) return false;
    if (readings.has_verb_form(VerbForm::infinitive)) return true;
    if (readings.is(word_class::PRONOUN | word_class::SUBJECT_PRONOUN | word_class::OBJECT_PRONOUN)) return true;
    return readings.is(word_class::NOUN) &&
           !readings.is(word_class::ADJECTIVE | word_class::DETERMINER | word_class::NUMBER);
}

// Whether the agreement of the predicate after a form of être waits for the word after it, as the commit at a space
// allows: that word may make a phrase with it that never agrees (bleu clair, bon marché), or be the direct object of
// its reflexive verb (ils se sont lavé les mains, se sont rendu compte). At the end of a phrase it agrees at once.
bool agreement_waits_for_next_word(const RuleInput& in) {
    return in.word_follows && (may_head_invariable_phrase(in.current) || reflexive_participle(in));
}

// Rule 3: feminine singular after a feminine determiner, or as the predicate of a feminine subject.
std::optional<GrammarProposal> feminine_singular(const RuleInput& in, const RuleContext& ctx) {
    if (!ctx.feminine_context) return std::nullopt;
    const TokenReadings& current = in.current_readings;
    if (current.is(word_class::FUNCTION_WORD) || current.any(grammar_agreement::feminine_or_epicene)) {
        return std::nullopt;
    }
    if (ctx.direct_feminine) {
        // The noun that may follow decides (ma grand mère, une grand maison): see feminine_before_noun.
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

// The input the rules read at the previous word's own commit: the previous word is the current one, and the tokens
// before it move up by one.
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

// What a rule proposed for the previous word read at its own commit (see previous_word_input), over the previous and
// the current word: the previous one takes the form, the current one stays as typed.
GrammarProposal previous_word_proposal(const RuleInput& in, const GrammarProposal& earlier) {
    return two_token_proposal(in,
                              {.family = earlier.family,
                               .feature = earlier.feature,
                               .rule_id = earlier.rule_id,
                               .context = *earlier.context,
                               .anchor_token_offset = -1},
                              earlier.replacement_span, in.current.clean);
}

// The same over the word before the previous one and the two after it, which stay as typed.
GrammarProposal before_previous_word_proposal(const RuleInput& in, const GrammarProposal& earlier) {
    std::string replacement = concat(earlier.replacement_span, " ");
    replacement.append(in.previous.clean);
    GrammarProposal proposal = two_token_proposal(in,
                                                  {.family = earlier.family,
                                                   .feature = earlier.feature,
                                                   .rule_id = earlier.rule_id,
                                                   .context = *earlier.context,
                                                   .anchor_token_offset = -2},
                                                  replacement, in.current.clean);
    proposal.source_token_count = 3;
    proposal.source_span = concat(concat(in.before.clean, " "), proposal.source_span);
    return make_grammar_proposal(std::move(proposal));
}

// Rule 3 one word later: "grand" after a feminine determiner takes the feminine unless it heads, with the noun after
// it, a compound of the dictionary whose "grand" never agrees (une grand maison -> grande; ma grand mère, la grand
// rue and pas grand chose stay). The rule reads "grand" as it would have at its own commit; the noun stays as typed.
std::optional<GrammarProposal> feminine_before_noun(const RuleInput& in) {
    if (in.previous.key != COMPOUND_HEAD_ADJECTIVE || !in_set(FEMININE_SINGULAR_DETERMINERS, in.before.key)) {
        return std::nullopt;
    }
    // A compound the dictionary lists itself: it joins any two of its words with a hyphen (grand-maison), but gives
    // readings only to its own.
    if (!in.classes.readings(concat(concat(in.previous.lower, "-"), in.current.lower)).empty()) return std::nullopt;
    const RuleInput adjective = previous_word_input(in);
    std::optional<GrammarProposal> feminine = feminine_singular(adjective, derive_context(adjective));
    if (!feminine) return std::nullopt;
    return previous_word_proposal(in, *feminine);
}

// Rule 4: feminine plural predicate (elles sont contents -> contentes).
std::optional<GrammarProposal> feminine_plural_predicate(const RuleInput& in) {
    if (in.before.key != "elles" || !in_set(THIRD_PERSON_PLURAL_ETRE_COPULAS, in.previous.key) ||
        in_set(NOUNS_USED_AS_ADJECTIVES, in.current.key) || agreement_waits_for_next_word(in)) {
        return std::nullopt;
    }
    const Agreement feminine_plural{WordGender::feminine, WordNumber::plural};
    if (in.current_readings.is(word_class::FUNCTION_WORD) ||
        in.current_readings.any([&](const WordReading& r) {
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

// Nouns that avoir takes without a determiner (avoir envie, avoir hâte) and that are also present forms of a verb
// in -er: after avoir they are the noun, not a participle without its accent.
constexpr std::array<std::string_view, 5> AVOIR_BARE_NOUNS{"envie", "hate", "charge", "cure", "peine"};

// Whether the current word already reads as what follows an auxiliary: a participle (agreeing with the subject of
// être), a noun or adjective that is no verb form (il a faim, il est professeur), a word of a closed class, or an
// infinitive after "c'est". A present form or an infinitive does not (il a manger, il a donne, elle est aller).
bool fits_after_auxiliary(const RuleInput& in, bool after_etre, const Agreement& subject) {
    const TokenReadings& current = in.current_readings;
    if (current.is(word_class::FUNCTION_WORD)) return true;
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

// The most frequent of `candidates` that the list holds, that `keep` accepts (given its frequency), and that the
// dictionary reads as the form `want` of the typed word's own lemma.
template <typename Keep>
std::optional<CandidateForm> most_frequent_form(const RuleInput& in, std::vector<CandidateForm> candidates,
                                                const TokenReadings& typed, const FormWant& want, Keep keep) {
    std::optional<CandidateForm> best;
    double best_zipf = 0.0;
    for (CandidateForm& candidate : candidates) {
        if (!in.lexicon.contains(candidate.form)) continue;
        const double zipf = in.lexicon.zipf(candidate.form);
        if (!keep(candidate, zipf)) continue;
        if (!grammar_agreement::form_of_typed_word(in.classes, typed, candidate.form, want)) continue;
        if (!best || zipf > best_zipf) {
            best = std::move(candidate);
            best_zipf = zipf;
        }
    }
    return best;
}

// Rule 5: the most frequent past participle of the current word after an auxiliary; after être it agrees with the
// subject (elle est aller -> allée).
std::optional<GrammarProposal> auxiliary_participle(const RuleInput& in, const RuleContext& ctx) {
    const bool after_etre = in_set(ETRE_AUX, ctx.aux);
    if ((!in_set(AVOIR_AUX, ctx.aux) && !after_etre) || ctx.preposition_context || preposition_written_as_a(in)) {
        return std::nullopt;
    }
    const Agreement subject = after_etre ? subject_agreement(in) : Agreement{};
    if (fits_after_auxiliary(in, after_etre, subject)) return std::nullopt;

    const bool current_known = after_etre && in.lexicon.contains(in.current.clean);
    const double floor = current_known ? in.lexicon.zipf(in.current.clean) + ETRE_PARTICIPLE_ZIPF_GAIN : 0.0;
    std::optional<CandidateForm> best = most_frequent_form(
        in, _past_participle_candidates(in.current.clean), in.current_readings,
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

// How firmly the preposition before the current word calls for an infinitive, and so whether a noun reading of a past
// participle keeps it as typed.
enum class InfinitiveCall {
    none,         // a noun or an adjective after it is in its place (rien de prévu, une tasse de thé glacé)
    unless_noun,  // a noun stays (à côté, un homme sans passé, un cadeau pour invité, type de donnée)
    always,       // only a verb follows (avant de partir, afin de voir, en train de manger)
};

// Prepositions that take a verb only in the infinitive (pour manger, sans regarder, après manger).
constexpr std::array<std::string_view, 4> PREPOSITIONS_BEFORE_INFINITIVES{"pour", "sans", "après", "apres"};
// Words that make the "de" after them take an infinitive and nothing else (avant de partir, afin de voir).
constexpr std::array<std::string_view, 2> INFINITIVE_DE_HEADS{"avant", "afin"};
// Verbs after which "pour" or "de" introduces an attribute, not an infinitive (tenir pour établi, passer pour
// cultivé, être qualifié de dépassé).
constexpr std::array<std::string_view, 6> ATTRIBUTE_VERB_LEMMAS{"tenir",   "passer",    "prendre",
                                                                "laisser", "qualifier", "traiter"};
// Verbs whose "de" takes an infinitive and never a noun without its determiner (je viens de rater, il m'a proposé
// de passer, j'ai oublié de couper): after them a past participle is the infinitive even where it is also a noun.
constexpr std::array<std::string_view, 22> INFINITIVE_ONLY_DE_VERB_LEMMAS{
    "accepter",  "arrêter",   "cesser",  "choisir",   "conseiller", "continuer", "décider", "demander",
    "empêcher",  "envisager", "essayer", "éviter",    "finir",      "mériter",   "oublier", "permettre",
    "promettre", "proposer",  "refuser", "regretter", "tenter",     "venir"};
// Adjectives of an impersonal phrase whose "de" takes an infinitive and nothing else (il est obligatoire de
// déclarer, serait-il possible de décaler), read so only right after a form of être (a charge utile de données stays);
// keys, without accents.
constexpr std::array<std::string_view, 14> IMPERSONAL_DE_ADJECTIVES{
    "possible", "impossible", "obligatoire", "necessaire", "important", "essentiel",  "indispensable",
    "utile",    "inutile",    "facile",      "difficile",  "interdit",  "preferable", "urgent"};
// Adverbs of negation between a verb and its "de" (n'oublie pas de fermer).
constexpr std::array<std::string_view, 3> NEGATION_BEFORE_DE{"pas", "plus", "jamais"};
// Pronouns elided onto a verb (j'oublie, n'oublie, s'arrête).
constexpr std::array<std::string_view, 5> PRONOUN_ELIDED_HEADS{"j", "m", "n", "s", "t"};

bool attribute_verb(const TokenReadings& word) {
    return word.any(
        [](const WordReading& r) { return r.is(word_class::VERB) && in_set(ATTRIBUTE_VERB_LEMMAS, r.lemma); });
}

// Whether the word before "de" is an adjective of an impersonal phrase right after a form of être (il est possible
// de, c'est important de, serait-il utile de).
bool impersonal_adjective_before_de(const RuleInput& in) {
    if (!in_set(IMPERSONAL_DE_ADJECTIVES, in.before.key) || !in.before_readings.is(word_class::ADJECTIVE)) return false;
    const std::string verb = after_elision(in.third.key, AUXILIARY_ELIDED_HEADS);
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
    const std::string aux = after_elision(verb.key, AUXILIARY_ELIDED_HEADS);
    if (!readings.is(word_class::VERB) || in_set(AVOIR_AUX, aux) || in_set(ETRE_AUX, aux) || attribute_verb(readings)) {
        return false;
    }
    if (!readings.is(word_class::NOUN) || after_elision(verb.key, PRONOUN_ELIDED_HEADS) != verb.key) return true;
    const std::string before_aux = after_elision(before_verb.key, AUXILIARY_ELIDED_HEADS);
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
    return current.any([](const WordReading& r) {
        return r.is(word_class::ADJECTIVE) && r.verb_form != VerbForm::past_participle;
    });
}

// Rule 6: the most frequent infinitive of the current word after a trigger. After a preposition a noun or an
// adjective is in its place (base de données, rien de spécifié); so is a noun after a pronoun that may be a
// determiner (je veux la place).
std::optional<GrammarProposal> trigger_infinitive(const RuleInput& in, const RuleContext& ctx) {
    if (!ctx.infinitive_context) return std::nullopt;
    const TokenReadings& current = in.current_readings;
    if (current.is(word_class::FUNCTION_WORD) || current.has_verb_form(VerbForm::infinitive)) return std::nullopt;
    if (ctx.preposition_context && nominal_after_preposition(in)) return std::nullopt;
    if (ctx.bridged_infinitive && in_set(DETERMINER_CLITICS, in.previous.key) && current.is(word_class::NOUN)) {
        return std::nullopt;
    }
    const bool guarded = ctx.preposition_context && in.lexicon.contains(in.current.clean);
    const double floor =
        guarded ? in.lexicon.zipf(in.current.clean) + MIN_PREPOSITION_FINITE_TO_INFINITIVE_ZIPF_GAIN : 0.0;
    std::optional<CandidateForm> best = most_frequent_form(
        in, _infinitive_candidates(in.current.clean), current, {.kind = FormWant::Kind::infinitive},
        [&](const CandidateForm& candidate, double zipf) {
            if (candidate.rule_id != "inf_er_fin") return true;
            return !(guarded && zipf < floor) && !adjective_before_verb(current);
        });
    if (!best) return std::nullopt;
    return one_token_proposal(in,
                              {.family = "verb_form",
                               .feature = "infinitive",
                               .rule_id = std::move(best->rule_id),
                               .context = "infinitive_trigger"},
                              std::move(best->form));
}

// Two readings may agree in gender: the same, or either of them epicene or unspecified.
bool genders_meet(const WordReading& a, const WordReading& b) {
    return a.gender == b.gender || a.gender == WordGender::epicene || b.gender == WordGender::epicene ||
           a.gender == WordGender::unspecified || b.gender == WordGender::unspecified;
}

// Rule 7: "les maisons verte" -> "vertes", "les maison verte" -> "maisons vertes": an adjective after a noun of a
// plural group.
std::optional<GrammarProposal> plural_group_modifier(const RuleInput& in) {
    if (!in_set(GROUP_PLURAL_DETERMINERS, in.before.key)) return std::nullopt;
    const TokenReadings& current = in.current_readings;
    if (!current.any(adjective_or_participle) || current.any(plural_or_invariable) ||
        !in.previous_readings.is(word_class::NOUN)) {
        return std::nullopt;
    }
    // The modifier must be able to agree with the noun before it (les fichiers issue: "issue" is feminine), and
    // after "des" that follows a noun it may agree with that noun instead (l'origine des dates utilisée).
    const bool agrees_with_head = current.any([&](const WordReading& modifier) {
        return adjective_or_participle(modifier) && in.previous_readings.any([&](const WordReading& head) {
                   return head.is(word_class::NOUN) && genders_meet(modifier, head);
               });
    });
    if (!agrees_with_head) return std::nullopt;
    if (in.before.key == "des" && !in.third.clean.empty()) {
        const TokenReadings outer = grammar_agreement::read_token(in.classes, in.third.clean);
        if (outer.any([&](const WordReading& noun) {
                return noun.is(word_class::NOUN) && current.any([&](const WordReading& modifier) {
                           return adjective_or_participle(modifier) && genders_meet(modifier, noun) &&
                                  modifier.number == noun.number;
                       });
            })) {
            return std::nullopt;
        }
    }
    auto modifier = _attested_group_modifier_plural_candidate(in.current.clean, in.lexicon);
    const FormWant plural = grammar_agreement::nominal_in(WordGender::unspecified, WordNumber::plural);
    if (!modifier || !grammar_agreement::form_of_typed_word(in.classes, current, modifier->form, plural)) {
        return std::nullopt;
    }
    const bool head_plural =
        in.previous.lower.ends_with("s") &&
        _is_attested_plural_relation(utf8_drop_last(in.previous.clean, 1), in.previous.clean, in.lexicon);
    std::optional<CandidateForm> head;
    if (!head_plural) {
        if (in.previous_readings.any(plural_or_invariable)) return std::nullopt;
        head = _best_attested_plural_candidate(in.previous.clean, in.lexicon);
        if (!head || !grammar_agreement::form_of_typed_word(in.classes, in.previous_readings, head->form, plural)) {
            return std::nullopt;
        }
    }
    ProposalShape shape{.family = "agreement_number_group",
                        .feature = "plural_nominal_modifier",
                        .rule_id = concat("group_", modifier->rule_id),
                        .context = "plural_determiner_nominal_modifier",
                        .deterministic = true,
                        .anchor_token_offset = -2,
                        .features = {{"determiner_number", "plural"},
                                     {"target_number", "plural"},
                                     {"group_agreement", "nominal_modifier"},
                                     {"head_number", "plural"},
                                     {"modifier_number", "plural"}}};
    if (head_plural) return one_token_proposal(in, std::move(shape), std::move(modifier->form));
    return two_token_proposal(in, std::move(shape), head->form, modifier->form);
}

// Closed-class readings that a noun after a determiner cannot have: the negation (ne… point), the preposition
// (suivant) and the pronoun (personne). Determiners, adverbs, numbers and conjunctions stay readings there (des
// quatre, les tout premiers).
constexpr std::uint32_t NOT_AFTER_DETERMINER =
    word_class::NEGATION | word_class::PREPOSITION | word_class::PRONOUN | word_class::GRAMMATICAL;

// Whether the current word takes a plural ending here: a noun, adjective or participle that has no plural or
// invariable reading and is no closed-class word (des quatre, des deux). An ordinal stays too: coordinated ordinals
// keep the singular (les troisième et quatrième chiffres). Right after a determiner a word with a singular noun
// reading is that noun: the negation, preposition or pronoun it may also be (des point, les suivant, ces personne)
// and an invariable reading of another use (a unit, an adjective: les bit, des limite) are no readings there.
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

// "mes", "tes" or "ses" right after a subject pronoun is "m'es", "t'es" or "s'est" typed without its apostrophe (tu
// tes trompé, il ses levé), not a possessive: a subject is followed by its verb, never by a determiner. `before` is
// the word before the possessive, `earlier` the one before it: "elle", "nous" or "vous" after a preposition is no
// subject (pour elle ses amis).
bool possessive_is_etre_without_apostrophe(const RuleInput& in, const Word& possessive, const Word& before,
                                           const Word& earlier) {
    if (!in_set(POSSESSIVES_LIKE_ELIDED_ETRE, possessive.key) || !subject_pronoun(before)) return false;
    if (earlier.clean.empty() || is_subject_pronoun_alone(in.classes.readings(before.lower))) return true;
    return !is_preposition(earlier, grammar_agreement::read_token(in.classes, earlier.clean));
}

// A plural determiner: one of the closed list, or a determiner of quantity the dictionary reads as one. `before`
// and `earlier` are the two words before it.
bool plural_determiner_word(const RuleInput& in, const Word& word, const TokenReadings& readings, const Word& before,
                            const Word& earlier) {
    if (possessive_is_etre_without_apostrophe(in, word, before, earlier)) return false;
    if (in_set(PLURAL_DETERMINERS, word.key)) return true;
    return in_set(QUANTITY_PLURAL_DETERMINERS, word.key) && readings.any([](const WordReading& r) {
               return r.is(word_class::DETERMINER) && r.number == WordNumber::plural;
           });
}

// The first of `candidates` that the dictionary knows, outside the word list, and reads as the form `want` of the
// current word's own lemma.
std::optional<CandidateForm> dictionary_plural(const RuleInput& in, std::vector<CandidateForm> candidates,
                                               const FormWant& want) {
    for (CandidateForm& candidate : candidates) {
        if (in.lexicon.contains(candidate.form) || !in.classes.knows(candidate.form)) continue;
        if (grammar_agreement::form_of_typed_word(in.classes, in.current_readings, candidate.form, want)) {
            return std::move(candidate);
        }
    }
    return std::nullopt;
}

// Rule 8: the most frequent plural of the current word's own lemma after a plural determiner.
std::optional<GrammarProposal> plural_determiner(const RuleInput& in) {
    if (!plural_determiner_word(in, in.previous, in.previous_readings, in.before, in.third)) return std::nullopt;
    if (!takes_plural(in.current, in.current_readings, true) || object_pronoun_before_verb(in)) return std::nullopt;
    const bool les_infinitive = in.previous.key == "les" && _looks_like_bare_infinitive(in.current.clean);
    const double floor = in.lexicon.zipf(in.current.clean) - LES_INFINITIVE_MAX_PLURAL_ZIPF_DROP;
    const FormWant plural = grammar_agreement::nominal_in(WordGender::unspecified, WordNumber::plural);
    std::vector<CandidateForm> candidates = _plural_candidates(in.current.clean);
    std::optional<CandidateForm> best =
        most_frequent_form(in, candidates, in.current_readings, plural,
                           [&](const CandidateForm&, double zipf) { return !(les_infinitive && zipf < floor); });
    // A plural the word list lacks (tabulations, mégaoctets) is still the plural where the dictionary reads it as
    // the plural of the typed noun's own lemma; an infinitive after "les" needs the list's frequency and gets none.
    if (!best && !les_infinitive) best = dictionary_plural(in, std::move(candidates), plural);
    if (!best) return std::nullopt;
    return one_token_proposal(in,
                              {.family = "agreement_number",
                               .feature = "plural",
                               .rule_id = std::move(best->rule_id),
                               .context = "plural_determiner"},
                              std::move(best->form));
}

// The plural of the previous word, read as the noun of a plural group that the current word shows, the current word
// kept as typed.
std::optional<GrammarProposal> previous_noun_plural(const RuleInput& in) {
    const FormWant plural = grammar_agreement::nominal_in(WordGender::unspecified, WordNumber::plural);
    std::optional<CandidateForm> best = most_frequent_form(in, _plural_candidates(in.previous.clean),
                                                           in.previous_readings, plural,
                                                           [](const CandidateForm&, double) { return true; });
    if (!best) return std::nullopt;
    return two_token_proposal(in,
                              {.family = "agreement_number",
                               .feature = "plural",
                               .rule_id = std::move(best->rule_id),
                               .context = "plural_determiner"},
                              best->form, in.current.clean);
}

// Rule 8 one word later: a plural adjective or participle after "les image" shows "image" to be the noun of a
// plural group (les photographies et les image générées): the noun takes its plural and the modifier stays. At the
// noun itself "les" after "et" could still have been the object pronoun of a verb (et les affiche).
std::optional<GrammarProposal> plural_determiner_before_modifier(const RuleInput& in) {
    if (!plural_determiner_word(in, in.before, in.before_readings, in.third, in.fourth)) return std::nullopt;
    const TokenReadings& head = in.previous_readings;
    const TokenReadings& modifier = in.current_readings;
    // A capital inside the group marks a name (les Image générées).
    if (in.previous.lower != in.previous.clean || !head.is(word_class::NOUN) ||
        !takes_plural(in.previous, head, true)) {
        return std::nullopt;
    }
    if (modifier.is(word_class::FUNCTION_WORD) || (modifier.is(word_class::NOUN) && !modifier.is(word_class::ADJECTIVE)) ||
        modifier.has_verb_form(VerbForm::finite) ||
        !modifier.any(adjective_or_participle) ||
        modifier.any([](const WordReading& r) { return r.number != WordNumber::plural; })) {
        return std::nullopt;
    }
    const bool agrees_with_head = modifier.any([&](const WordReading& m) {
        return adjective_or_participle(m) && head.any([&](const WordReading& h) {
                   return h.is(word_class::NOUN) && h.number == WordNumber::singular && genders_meet(m, h);
               });
    });
    if (!agrees_with_head) return std::nullopt;
    // After a subject, a pronoun, "ne" or a noun, "les" is the object pronoun of the word read as a verb
    // (il les affiche triées).
    if (in_set(DETERMINER_CLITICS, in.before.key) && head.has_verb_form(VerbForm::finite) && !in.third.clean.empty() &&
        grammar_agreement::read_token(in.classes, in.third.clean)
            .is(word_class::SUBJECT_PRONOUN | word_class::OBJECT_PRONOUN | word_class::PRONOUN |
                word_class::NEGATION | word_class::NOUN | word_class::PROPER_NOUN)) {
        return std::nullopt;
    }
    return previous_noun_plural(in);
}

// Rule 8 one word later, at a verb: a verb in the third person plural after "les commande" shows "commande" to be
// the noun subject (alors les commande sont lues, plus les file ont): had "les" been the object pronoun of
// "commande" read as a verb, no second verb could follow it. The noun takes its plural and the verb stays.
std::optional<GrammarProposal> plural_determiner_before_verb(const RuleInput& in) {
    if (!in_set(DETERMINER_CLITICS, in.before.key) ||
        !plural_determiner_word(in, in.before, in.before_readings, in.third, in.fourth)) {
        return std::nullopt;
    }
    const TokenReadings& head = in.previous_readings;
    const TokenReadings& verb = in.current_readings;
    if (in.previous.lower != in.previous.clean || !head.is(word_class::NOUN) ||
        !head.has_verb_form(VerbForm::finite) || !takes_plural(in.previous, head, true) ||
        !only_verb_readings(verb) || !verb.any([](const WordReading& r) {
            return r.verb_form == VerbForm::finite && (r.persons & verb_person::THIRD_PLURAL) != 0;
        })) {
        return std::nullopt;
    }
    return previous_noun_plural(in);
}

// Rule 9: a plural after a plural form of être, agreeing with the subject's gender, unless the word reads as a verb
// form (ils sont mange); "vous" with a singular predicate is the polite form (vous êtes libre, vous y serez
// familiarisé).
std::optional<GrammarProposal> plural_after_etre(const RuleInput& in) {
    if (!in_set(PLURAL_ETRE_FORMS, in.previous.key) || in_set(SECOND_PERSON_PLURAL_ETRE_FORMS, in.previous.key) ||
        in_set(NOUNS_USED_AS_ADJECTIVES, in.current.key) || agreement_waits_for_next_word(in) ||
        indirect_reflexive_participle(in)) {
        return std::nullopt;
    }
    const Word& current = in.current;
    if (current.lower.ends_with("e") && !current.lower.ends_with("ée")) {
        const std::string infinitive =
            _match_case(current.clean, concat(utf8_drop_last(current.clean, 1), "er"));
        if (in.lexicon.contains(infinitive) && in.lexicon.zipf(infinitive) >= PLURAL_ETRE_INFINITIVE_MIN_ZIPF) {
            return std::nullopt;
        }
    }
    if (!takes_plural(in.current, in.current_readings, false)) return std::nullopt;
    Agreement subject = predicate_subject_agreement(in);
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

// Whether the previous word follows a form of être and may have waited for the current one (see
// agreement_waits_for_next_word), asked of the words' keys alone.
bool predicate_may_have_waited(const RuleInput& in) {
    const std::string& etre = in.before.key;
    return (in_set(ETRE_AUX, after_elision(etre, AUXILIARY_ELIDED_HEADS)) || in_set(PLURAL_ETRE_FORMS, etre)) &&
           (may_head_invariable_phrase(in.previous) || in_set(REFLEXIVE_PRONOUNS_BEFORE_ETRE, in.third.key));
}

// Whether the previous word is "de" after a participle that follows a reflexive pronoun and a form of être, asked of
// the words' keys alone: the participle may wait for the word after "de".
bool reflexive_participle_may_wait_past_de(const RuleInput& in) {
    return in.previous.key == "de" && (in_set(ETRE_AUX, in.third.key) || in_set(PLURAL_ETRE_FORMS, in.third.key)) &&
           in_set(REFLEXIVE_PRONOUNS_BEFORE_ETRE, in.fourth.key);
}

// The agreement of a predicate that waited, read as at its own commit at the end of a phrase: the feminine singular,
// the feminine plural, then the plural after être.
std::optional<GrammarProposal> waited_predicate_agreement(RuleInput predicate) {
    predicate.word_follows = false;
    std::optional<GrammarProposal> agreement = feminine_singular(predicate, derive_context(predicate));
    if (!agreement) agreement = feminine_plural_predicate(predicate);
    if (!agreement) agreement = plural_after_etre(predicate);
    return agreement;
}

// The agreement after être one word later: a predicate that waited for the word after it agrees unless that word
// makes a phrase with it that never agrees (les murs sont bleu clair, ces chaussures sont bon marché) or opens the
// direct object of its reflexive verb (ils se sont lavé les mains, nous nous sommes rendu compte). The rules read
// the predicate as they would have at its own commit; the word after it stays as typed.
std::optional<GrammarProposal> etre_agreement_before_next_word(const RuleInput& in) {
    if (!predicate_may_have_waited(in)) return std::nullopt;
    RuleInput predicate = previous_word_input(in);
    predicate.word_follows = true;
    if (!agreement_waits_for_next_word(predicate) ||
        invariable_phrase(in.previous, in.current, in.current_readings) ||
        (reflexive_participle(predicate) && may_open_direct_object(in.current, in.current_readings))) {
        return std::nullopt;
    }
    std::optional<GrammarProposal> agreement = waited_predicate_agreement(std::move(predicate));
    if (!agreement) return std::nullopt;
    return previous_word_proposal(in, *agreement);
}

// The agreement of a reflexive participle two words later, past "de": it agrees when "de" opens a complement (ils se
// sont trompés de chemin, elles se sont occupées de tout, ils se sont moqués de moi); before what may be a direct
// object (se sont servi de la sauce, se sont fait de bons amis) it stays as typed. "de" and the word after it stay as
// typed.
std::optional<GrammarProposal> reflexive_agreement_past_de(const RuleInput& in) {
    if (!reflexive_participle_may_wait_past_de(in) || !de_opens_complement(in.current, in.current_readings)) {
        return std::nullopt;
    }
    RuleInput participle = previous_word_input(previous_word_input(in));
    participle.word_follows = true;
    if (!reflexive_participle(participle) || !agreement_waits_for_next_word(participle)) return std::nullopt;
    std::optional<GrammarProposal> agreement = waited_predicate_agreement(std::move(participle));
    if (!agreement) return std::nullopt;
    return before_previous_word_proposal(in, *agreement);
}

// Whether any rule has its context here: most words follow words that open none, and then the dictionary need not
// be asked anything.
bool some_rule_applies(const RuleInput& in, const RuleContext& ctx) {
    const std::string& p = in.previous.key;
    const std::string& b = in.before.key;
    return (in.previous.lower == "a" && in_set(PENSER_A_FORMS, b)) || ctx.subject || ctx.feminine_context ||
           (b == "elles" && in_set(THIRD_PERSON_PLURAL_ETRE_COPULAS, p)) || in_set(AVOIR_AUX, ctx.aux) ||
           in_set(ETRE_AUX, ctx.aux) || ctx.infinitive_context || in_set(GROUP_PLURAL_DETERMINERS, b) ||
           in_set(PLURAL_DETERMINERS, p) || in_set(QUANTITY_PLURAL_DETERMINERS, p) ||
           in_set(PLURAL_DETERMINERS, b) || in_set(QUANTITY_PLURAL_DETERMINERS, b) || in_set(PLURAL_ETRE_FORMS, p) ||
           (p == COMPOUND_HEAD_ADJECTIVE && in_set(FEMININE_SINGULAR_DETERMINERS, b)) ||
           predicate_may_have_waited(in) || reflexive_participle_may_wait_past_de(in);
}

std::optional<GrammarProposal> run_rules(const RuleInput& in, const RuleContext& ctx) {
    if (auto proposal = penser_a_infinitive(in)) return proposal;
    if (auto proposal = subject_present(in, ctx)) return proposal;
    if (auto proposal = feminine_before_noun(in)) return proposal;
    if (auto proposal = etre_agreement_before_next_word(in)) return proposal;
    if (auto proposal = reflexive_agreement_past_de(in)) return proposal;
    if (auto proposal = feminine_singular(in, ctx)) return proposal;
    if (auto proposal = feminine_plural_predicate(in)) return proposal;
    if (auto proposal = auxiliary_participle(in, ctx)) return proposal;
    if (auto proposal = trigger_infinitive(in, ctx)) return proposal;
    if (auto proposal = plural_group_modifier(in)) return proposal;
    if (auto proposal = plural_determiner_before_modifier(in)) return proposal;
    if (auto proposal = plural_determiner_before_verb(in)) return proposal;
    if (auto proposal = plural_determiner(in)) return proposal;
    return plural_after_etre(in);
}

}  // namespace

std::optional<GrammarProposal> suggest_grammar_proposal(std::string_view previous_token, std::string_view token,
                                                        const LexiconStore& lexicon, const WordClasses* word_classes,
                                                        const GrammarEarlierTokens& earlier) {
    if (word_classes == nullptr) return std::nullopt;
    RuleInput in{.lexicon = lexicon,
                 .classes = *word_classes,
                 .previous = read_word(previous_token),
                 .current = read_word(token),
                 .before = read_word(earlier.before_previous_token),
                 .after_clause_break = earlier.after_clause_break,
                 .word_follows = earlier.word_follows};
    if (in.previous.key.empty() || in.current.key.empty()) return std::nullopt;
    // A word typed in capitals before a word that is not is a name or an acronym (historiques DES simple), not a
    // determiner or a subject.
    if (!all_capitals(in.current.clean) && (all_capitals(in.previous.clean) || all_capitals(in.before.clean))) {
        return std::nullopt;
    }
    // French rules say nothing of an English stretch (in a range, is a file).
    if (reads_as_english({in.previous.key, in.before.key, normalized_token(earlier.third_previous_token)})) {
        return std::nullopt;
    }
    in.third = read_word(earlier.third_previous_token);
    const std::string& third = in.third.clean;
    in.third_key = in.third.key;
    in.fourth = read_word(earlier.fourth_previous_token);
    in.farther = earlier.farther_tokens;
    for (const std::string* part : std::initializer_list<const std::string*>{
             &in.fourth.clean, &third, &in.before.clean, &in.previous.clean, &in.current.clean}) {
        if (!part->empty()) in.context_tokens.push_back(*part);
    }
    const RuleContext ctx = derive_context(in);
    if (!some_rule_applies(in, ctx)) return std::nullopt;
    // A word the dictionary does not analyse gets no proposal: its class, lemma and forms are unknown.
    in.current_readings = grammar_agreement::read_token(*word_classes, in.current.clean);
    if (!in.current_readings.known()) return std::nullopt;
    in.previous_readings = grammar_agreement::read_token(*word_classes, in.previous.clean);
    if (!in.before.clean.empty()) in.before_readings = grammar_agreement::read_token(*word_classes, in.before.clean);
    // The context must be French: the word before and the one before it are words of the dictionary (maintains a
    // cache is no "a caché").
    if (!word_classes->knows(in.previous.clean) ||
        (!in.before.clean.empty() && !word_classes->knows(in.before.clean))) {
        return std::nullopt;
    }
    return run_rules(in, ctx);
}

std::pair<std::string, std::optional<std::string>> suggest_grammar_correction(std::string_view previous_token,
                                                                              std::string_view token,
                                                                              const LexiconStore& lexicon,
                                                                              const WordClasses* word_classes,
                                                                              const GrammarEarlierTokens& earlier) {
    auto proposal = suggest_grammar_proposal(previous_token, token, lexicon, word_classes, earlier);
    if (!proposal || proposal->source_token_count != 1) return {std::string(token), std::nullopt};
    return {std::move(proposal->replacement_span), std::move(proposal->rule_id)};
}

}  // namespace morlisse
