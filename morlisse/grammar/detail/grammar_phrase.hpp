// What every grammar rule reads of the phrase (the module's own steps, not its interface): the current word and the
// words before it, what the French dictionary says of the three nearest, what they open (an auxiliary, a
// preposition, an infinitive, a subject, a feminine), and the readings that several families of rules share: whether
// "les" is an object pronoun, who the subject of être is and how it agrees, whether an agreement waits for the word
// after it.
//
//   const GrammarEarlierTokens earlier{.before_previous_token = "il"};
//   RuleInput in = phrase_input(lexicon, classes, "a", "manger", earlier);
//   if (read_phrase_words(in, earlier)) {
//       const RuleContext ctx = derive_context(in);   // ctx.aux == "a": a rule's context is read from keys alone
//       if (read_phrase_readings(in)) { /* the rules of the table, in order */ }
//   }
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morlisse/grammar/detail/grammar_agreement.hpp"
#include "morlisse/grammar/detail/grammar_forms.hpp"
#include "morlisse/grammar/grammar_fr.hpp"

namespace morlisse::grammar_rules {

using grammar_agreement::Agreement;
using grammar_agreement::FormWant;
using grammar_agreement::TokenReadings;
using grammar_text::in_set;
using grammar_text::table_value;
using grammar_text::Word;

// The words of one proposal, what the dictionary says of the three nearest, and the lexicon.
struct RuleInput {
    const LexiconStore& lexicon;
    const WordClasses& classes;
    Word previous = {};
    Word current = {};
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
    // The current token as the user typed it, where the commit corrected it; empty otherwise. A view of the caller's
    // token, which outlives the input.
    std::string_view typed_token = {};
};

// What the rules derive from the keys of the words before the current one.
struct RuleContext {
    std::string aux;  // the auxiliary key: P, or its verb after an elided subject (j'ai -> ai)
    bool preposition_context = false;
    bool infinitive_context = false;
    bool bridged_infinitive = false;  // the infinitive context comes through a pronoun after a trigger verb
    // A reflexive verb in a compound tense (see reflexive_shape) before the current word, the previous one or the one
    // before it: the current word, or one of the two before it, may be its participle.
    std::array<bool, 3> reflexive_participle_at = {};
    std::optional<std::string_view> subject = std::nullopt;
    bool direct_feminine = false;
    bool feminine_context = false;
};

// ---- Reading the phrase ---------------------------------------------------------------------------------------------

// The input of a phrase with its three nearest words (keys and surfaces, no dictionary yet) and the flags of
// `earlier`; read_phrase_words reads the rest.
RuleInput phrase_input(const LexiconStore& lexicon, const WordClasses& classes, std::string_view previous_token,
                       std::string_view token, const GrammarEarlierTokens& earlier);
// Reads the farther words of `earlier` into `in`. False when the phrase is none the rules read: an empty word, a word
// in capitals before one that is not (a name or an acronym), an English stretch.
bool read_phrase_words(RuleInput& in, const GrammarEarlierTokens& earlier);
// What the words before the current one open, read from their keys.
RuleContext derive_context(const RuleInput& in);
// Asks the dictionary for the readings of the three nearest words. False when it does not know the two before the
// current word (the context must be French: maintains a cache is no "a caché"), or does not analyse the current word
// unless a reflexive verb stands before it (its participle may be typed with an ending it never takes: menties).
bool read_phrase_readings(RuleInput& in);

// The input the rules read at the previous word's own commit: the previous word is the current one, and the words
// before it move up by one.
RuleInput previous_word_input(const RuleInput& in);

// ---- Small readings
// ---------------------------------------------------------------------------------------------------

// The key after an elided head: j'ai -> ai, c'est -> est, qu'elle -> elle; s'est and m'a stay whole. `heads` names
// the elided words that are set aside (one of the lists of elided heads). A view of `key`.
template <std::size_t N>
std::string_view after_elision(const std::string& key, const std::array<std::string_view, N>& heads) {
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
    if (pieces.size() >= 2 && in_set(heads, pieces.front())) return pieces.back();
    return key;
}

template <std::size_t N>
bool has_key(const std::array<std::pair<std::string_view, std::string_view>, N>& table, std::string_view key) {
    return table_value(table, key).has_value();
}

// One capital letter standing alone: a name in a formula or a list (jusqu'à ce que A ferme, si B est vrai), never the
// verb a or the preposition à.
inline bool lone_capital(const Word& word) { return word.clean.size() == 1 && word.clean != word.lower; }

inline bool is_preposition(const Word& word, const TokenReadings& readings) {
    return in_set(INFINITIVE_PREPOSITIONS, word.lower) || readings.is(word_class::PREPOSITION);
}

inline bool adjective_or_participle(const WordReading& reading) {
    return reading.is(word_class::ADJECTIVE) || reading.verb_form == VerbForm::past_participle;
}

inline bool plural_or_invariable(const WordReading& reading) {
    return reading.number == WordNumber::plural || reading.number == WordNumber::invariable;
}

// Two readings may agree in gender: the same, or either of them epicene or unspecified.
inline bool genders_meet(const WordReading& a, const WordReading& b) {
    return a.gender == b.gender || a.gender == WordGender::epicene || b.gender == WordGender::epicene ||
           a.gender == WordGender::unspecified || b.gender == WordGender::unspecified;
}

// Every reading of the word is a verb form (régler, d'émuler, installé): no noun, adjective or pronoun.
bool only_verb_readings(const TokenReadings& word);

// A subject pronoun, after an elided conjunction too (il, on, ça, qui, qu'il, lorsqu'on).
bool subject_pronoun(const Word& word);

// A verb joined by hyphens to the pronouns after it: its subject in a question (puis-je, va-t-il, pouvez-vous), its
// objects in an imperative (laissez-moi, donne-le-lui). A compound the dictionary reads as a noun (rendez-vous)
// is none.
bool hyphenated_verb(const Word& word, const TokenReadings& readings, const WordClasses& classes);

// A name or a noun that may be the subject of the verb after it: a word the dictionary reads only as a noun (ma sœur,
// le garagiste), or a capitalised word it reads as a name or does not know (Lucas, Karim).
bool noun_subject(const Word& word, const TokenReadings& readings);

// "ma", "ta" or "sa" between a subject and a past participle is "m'a", "t'a" or "s'a" typed without its apostrophe
// (il ma dit, on ta appelé, ça ma fait rire, Lucas ta répondu), not a possessive: a subject is followed by its verb,
// never by a determiner. No feminine agrees with it.
bool possessive_is_avoir_without_apostrophe(const RuleInput& in);

// "la", "le", "les" or "l'" before a verb form is an object pronoun, not a determiner: before a finite verb unless a
// preposition comes first (ne les installe, et les affiche; but pour les fichier), before an infinitive after a
// preposition or a trigger verb (pour la voir), before a present participle after "en" (en la glissant).
bool object_pronoun_before_verb(const RuleInput& in);

// Whether the current word takes a plural ending here: a noun, adjective or participle that has no plural or
// invariable reading and is no closed-class word (des quatre, des deux). An ordinal stays too: coordinated ordinals
// keep the singular (les troisième et quatrième chiffres). Right after a determiner a word with a singular noun
// reading is that noun: the negation, preposition or pronoun it may also be (des point, les suivant, ces personne)
// and an invariable reading of another use (a unit, an adjective: les bit, des limite) are no readings there.
bool takes_plural(const Word& word, const TokenReadings& current, bool after_determiner);

// ---- The subject and the agreement after être
// -------------------------------------------------------------------------

// The gender and number of the subject of a form of être: a subject pronoun just before it, or a determiner and its
// noun; unspecified where the words do not say.
Agreement subject_agreement(const RuleInput& in);

// Whether the word may begin a phrase that never agrees (a colour before its shade, bon marché).
bool may_head_invariable_phrase(const Word& predicate);
// Whether the agreement of the predicate after a form of être waits for the word after it, as the commit at a space
// allows: that word may make a phrase with it that never agrees (bleu clair, bon marché). At the end of a phrase it
// agrees at once.
bool agreement_waits_for_next_word(const RuleInput& in);

// ---- A reflexive verb in a compound tense ---------------------------------------------------------------------------

// A form of être read from its key: the form itself (est, sont, étaient), the verb of a reflexive pronoun elided onto
// it (s'est, t'es), or the verb of a subject pronoun joined to it by a hyphen (sont-elles, s'est-il).
struct EtreKey {
    std::string verb;
    bool elided_pronoun = false;
    std::string inverted_subject = {};
};

// Where the words of a reflexive verb in a compound tense stand before its participle, read from their keys alone
// (ils se sont lavés, elle ne s'est jamais plainte, se sont-elles bien amusées, elles aussi se sont trompées): the
// form of être after at most two adverbs, its reflexive pronoun before it or elided onto it, and where its subject
// begins (past "ne" and at most two words in apposition) unless the subject is joined to être. Positions count back
// from the current word: 0 is the previous word.
struct ReflexiveShape {
    EtreKey etre;
    WordNumber number = WordNumber::unspecified;  // the number of the form of être
    std::size_t subject = 0;                      // where the subject begins, when it is not joined to être
};
// The shape before the word `offset` places back from the current one (0: the current word is the participle).
std::optional<ReflexiveShape> reflexive_shape(const RuleInput& in, std::size_t offset = 0);
// The key of the word `position` places back from the current one (0: the previous word), "" beyond the seventh.
std::string key_back(const RuleInput& in, std::size_t position);
// The word `position` places back from the current one, read from its token.
Word word_back(const RuleInput& in, std::size_t position);

// A past participle of a reflexive verb in a compound tense (ils se sont lavé, elle s'est levée): it agrees with the
// subject only when the pronoun is its direct object (see morlisse/grammar/rules/reflexive_participle_rules.hpp).
bool reflexive_participle(const RuleInput& in);

}  // namespace morlisse::grammar_rules
