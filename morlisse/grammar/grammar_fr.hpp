// French grammar: the word sets that recognise a context, the small generators that build corrected forms, and
// the proposals that read the word just finished with up to four words before it.
//
//   auto classes = morlisse::WordClasses::system();   // the French dictionary's word classes
//   auto proposal = morlisse::suggest_grammar_proposal("a", "manger", *lexicon, classes.get(),
//                                                      {.before_previous_token = "il"});
//   // proposal->replacement_span == "mangé", family "compound_tense", rule id "pp_er_inf"
//   morlisse::is_implausible_split_phrase("des sauter");                  // true
//   morlisse::is_ambiguous_present_participle_surface("marche", "marché"); // true
//   morlisse::missing_auxiliary_phrase_candidates("il", "mangé", *lexicon); // "a mangé", "avait mangé", ...
//
// Every corrected form a rule proposes must be a word of the lexicon (`contains`), and the French dictionary must
// agree that the typed word does not already fit its context and that the form is the one the rule names (feminine,
// plural, infinitive, participle, present) of the typed word's own lemma; without the dictionary nothing is
// proposed. The rules are narrow, tried in a fixed order, and the first one that finds a form wins. A proposal is
// only a proposal: the grammar policy decides what happens to it (morlisse/grammar/grammar_policy.hpp) and the
// rewrite applier executes it (morlisse/grammar/grammar_runtime.hpp). Grammar proposals are never learned. The
// generators the rules share are the module's own steps (morlisse/grammar/detail/grammar_forms.hpp), the dictionary
// checks theirs too (morlisse/grammar/detail/grammar_agreement.hpp).
//
// Words are looked up through their accent-free key (normalized_token) unless a set says otherwise; the sets are
// therefore written without accents. All functions are pure: they read the lexicon and the dictionary and change
// nothing, so any thread may call them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morlisse/text/apostrophes_fr.hpp"
#include "morlisse/text/french_forms.hpp"
#include "morlisse/lexicon/lexicon.hpp"
#include "morlisse/lexicon/word_classes.hpp"
#include "morlisse/records/models.hpp"

namespace morlisse {

// ---- Vocabulary ---------------------------------------------------------------------------------------------------

// Forms of avoir before a past participle.
inline constexpr std::array<std::string_view, 29> AVOIR_AUX{
    "a",     "ai",    "as",     "eu",     "eus",    "eut",     "ont",    "aura",    "avez",     "aurai",
    "auras", "aurez", "avais",  "avait",  "aviez",  "avoir",   "avons",  "eumes",   "eutes",    "aurais",
    "aurait", "auriez", "aurons", "auront", "avions", "eurent", "aurions", "avaient", "auraient"};

// Forms of être before a participle or an adjective.
inline constexpr std::array<std::string_view, 22> ETRE_AUX{
    "es",     "est",    "etes",    "sera",   "sont",   "suis",   "etais",   "etait",  "etiez",   "serai",   "seras",
    "serez",  "etions", "serais",  "serait", "seriez", "serons", "seront",  "sommes", "etaient", "serions", "seraient"};

// Prepositions followed by an infinitive. Looked up with the lower-case surface (accents kept): a bare "a" is the
// verb avoir, not the preposition.
inline constexpr std::array<std::string_view, 9> INFINITIVE_PREPOSITIONS{"de",    "par",   "afin", "pour", "sans",
                                                                         "apres", "avant", "à",    "après"};

// Modal and motion verbs followed by an infinitive: aller, pouvoir, vouloir and devoir in the present, imperfect,
// simple future and conditional.
inline constexpr std::array<std::string_view, 85> INFINITIVE_TRIGGER_VERBS{
    // aller
    "vais", "vas", "va", "allons", "allez", "vont", "allais", "allait", "allions", "alliez", "allaient", "irai", "iras",
    "ira", "irons", "irez", "iront", "irais", "irait", "irions", "iriez", "iraient",
    // pouvoir
    "peux", "peut", "pouvons", "pouvez", "peuvent", "pouvais", "pouvait", "pouvions", "pouviez", "pouvaient",
    "pourrai", "pourras", "pourra", "pourrons", "pourrez", "pourront", "pourrais", "pourrait", "pourrions",
    "pourriez", "pourraient",
    // vouloir
    "veux", "veut", "voulons", "voulez", "veulent", "voulais", "voulait", "voulions", "vouliez", "voulaient",
    "voudrai", "voudras", "voudra", "voudrons", "voudrez", "voudront", "voudrais", "voudrait", "voudrions",
    "voudriez", "voudraient",
    // devoir
    "dois", "doit", "devons", "devez", "doivent", "devais", "devait", "devions", "deviez", "devaient", "devrai",
    "devras", "devra", "devrons", "devrez", "devront", "devrais", "devrait", "devrions", "devriez", "devraient"};

// Participles followed by an infinitive after an auxiliary (il a pu manger).
inline constexpr std::array<std::string_view, 5> INFINITIVE_TRIGGER_PARTICIPLES{"du", "pu", "su", "fallu", "voulu"};

// Pronouns that may stand between a trigger verb and its infinitive (je vais le manger).
inline constexpr std::array<std::string_view, 16> INFINITIVE_BRIDGE_TOKENS{
    "y", "en", "la", "le", "me", "se", "te", "les", "lui", "leur", "nous", "vous", "l'", "m'", "s'", "t'"};

// Subject -> present ending of a verb in -er.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 13> PRESENT_ER_SUBJECT_ENDINGS{{
    {"je", "e"},
    {"tu", "es"},
    {"il", "e"},
    {"elle", "e"},
    {"on", "e"},
    {"ce", "e"},
    {"ca", "e"},
    {"cela", "e"},
    {"qui", "e"},
    {"nous", "ons"},
    {"vous", "ez"},
    {"ils", "ent"},
    {"elles", "ent"},
}};

// Reflexive pronouns between a subject and its verb (il se lave).
inline constexpr std::array<std::string_view, 8> REFLEXIVE_SUBJECT_BRIDGES{"me",   "se", "te", "nous",
                                                                           "vous", "m'", "s'", "t'"};

// Determiners that open a plural noun group.
inline constexpr std::array<std::string_view, 2> GROUP_PLURAL_DETERMINERS{"les", "des"};
// Determiners of quantity or kind that only a plural follows (plusieurs fichiers, quelques lignes, certains
// modules, diverses options); the rules take them for determiners only where the dictionary reads them so.
inline constexpr std::array<std::string_view, 6> QUANTITY_PLURAL_DETERMINERS{"plusieurs", "quelques", "certains",
                                                                            "certaines", "divers",    "diverses"};
// Subject pronouns that are stressed pronouns too: they stand after a preposition (chez elle, pour nous, avec elles)
// and before their apposition (nous aussi, elle seule) as often as before their verb.
inline constexpr std::array<std::string_view, 4> STRESSED_SUBJECT_PRONOUNS{"elle", "elles", "nous", "vous"};
inline constexpr std::array<std::string_view, 6> FEMININE_SINGULAR_DETERMINERS{"la", "ma", "sa", "ta", "une", "cette"};
inline constexpr std::array<std::string_view, 1> FEMININE_SINGULAR_SUBJECTS{"elle"};
// Forms of penser before "à".
inline constexpr std::array<std::string_view, 3> PENSER_A_FORMS{"pense", "penser", "pensez"};
inline constexpr std::array<std::string_view, 13> PLURAL_ETRE_FORMS{
    "etes",   "sont",    "etiez",   "serez",   "etions",  "furent",  "seriez",
    "serons", "seront",  "sommes",  "etaient", "serions", "seraient"};
inline constexpr std::array<std::string_view, 5> THIRD_PERSON_PLURAL_ETRE_COPULAS{"sont", "furent", "seront",
                                                                                 "etaient", "seraient"};
// The elision a split phrase should have used ("le ami" -> "l'ami").
inline constexpr const auto& ELIDABLE_SPLIT_PREFIXES = ELIDABLE_PREFIXES;

// Auxiliaries of avoir offered before a participle after a subject ("je" and "on" have no entry).
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> MISSING_AUXILIARY_PRESENT{{
    {"tu", "as"}, {"il", "a"}, {"elle", "a"}, {"ce", "a"}, {"ca", "a"}, {"cela", "a"},
    {"nous", "avons"}, {"vous", "avez"}, {"ils", "ont"}, {"elles", "ont"},
}};
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> MISSING_AUXILIARY_IMPARFAIT{{
    {"tu", "avais"}, {"il", "avait"}, {"elle", "avait"}, {"ce", "avait"}, {"ca", "avait"}, {"cela", "avait"},
    {"nous", "avions"}, {"vous", "aviez"}, {"ils", "avaient"}, {"elles", "avaient"},
}};
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> MISSING_AUXILIARY_CONDITIONNEL{{
    {"tu", "aurais"}, {"il", "aurait"}, {"elle", "aurait"}, {"ce", "aurait"}, {"ca", "aurait"},
    {"cela", "aurait"}, {"nous", "aurions"}, {"vous", "auriez"}, {"ils", "auraient"}, {"elles", "auraient"},
}};

// How far below the singular's Zipf value an attested plural may lie.
inline constexpr double MAX_PLURAL_ZIPF_DROP = 1.3;
// After "les", which is also the object pronoun ("les voir", "les aimer"), a word that reads as an infinitive takes
// the plural only when the plural is a common word too ("les soirs"), not a rare token ("voirs").
inline constexpr double LES_INFINITIVE_MAX_PLURAL_ZIPF_DROP = 1.5;
// A finite form after a preposition gives way to its infinitive only when the infinitive is this much more frequent.
inline constexpr double MIN_PREPOSITION_FINITE_TO_INFINITIVE_ZIPF_GAIN = 0.2;
// After être, an attested word gives way to a participle in -é only when the participle is this much more frequent.
inline constexpr double ETRE_PARTICIPLE_ZIPF_GAIN = 0.15;
// A word in -e after a plural form of être reads as a verb when its infinitive is at least this frequent.
inline constexpr double PLURAL_ETRE_INFINITIVE_MIN_ZIPF = 3.0;

// ---- Public checks --------------------------------------------------------------------------------------------------

// True when a two-word phrase should not be offered as a split: a plural determiner before a bare infinitive
// ("des sauter"); with a lexicon also a missing elision ("le ami") and a plural determiner before a singular whose
// plural is a word ("des apprentissage").
bool is_implausible_split_phrase(std::string_view phrase, const LexiconStore* lexicon = nullptr);

// True when a reading of the word is a personal subject pronoun (je, tu, il, elle, on, nous, vous, ils, elles),
// elided ones included (j', qu'il, lorsqu'elle): the dictionary's subject pronouns that the present rule gives a
// person ("lui" and "eux" stand as subjects too rarely to count).
bool is_personal_subject_pronoun(const std::vector<WordReading>& readings);
// True when every reading of the word is a subject pronoun and none an object or another word (je, il, on, ils): a
// subject wherever it stands, where elle, nous, vous or tu may follow a preposition or a verb.
bool is_subject_pronoun_alone(const std::vector<WordReading>& readings);

// True for the accent-only alternation between a present form and a past participle (marche / marché,
// fermes / fermés), in either order.
bool is_ambiguous_present_participle_surface(std::string_view source, std::string_view candidate);

// Phrases of an auxiliary of avoir, a blank and the participle for a subject followed by a bare participle
// ("il mangé" -> "a mangé", "avait mangé", "aurait mangé"); at most three, none after "je" or "on".
std::vector<std::string> missing_auxiliary_phrase_candidates(std::string_view previous_token, std::string_view token,
                                                             const LexiconStore& lexicon);

// ---- Proposals ----------------------------------------------------------------------------------------------------

// The tokens before the previous one, nearest first; empty ones are absent.
struct GrammarEarlierTokens {
    std::string_view before_previous_token = {};
    std::string_view third_previous_token = {};
    std::string_view fourth_previous_token = {};
    // The tokens stand after a comma, a colon, a semicolon or a bracket of the same sentence: the first of them may
    // continue a clause that began before (vous pouvez, si nécessaire, vous reporter à).
    bool after_clause_break = false;
    // A word may still follow the token (the commit at a space): a rule that needs that word waits for its commit.
    // Without it (the grammar menu, the end of a phrase) every rule reads the token as the last word.
    bool word_follows = false;
    // The fifth to seventh tokens, nearest first: a rule that decides a word one or two words after it reads the
    // subject of that word through them (mes sœurs se sont mariées en mai).
    std::array<std::string_view, 3> farther_tokens = {};
};

// One proposal for the token just finished (`token`) read with the tokens before it, or nothing. The commit passes
// the last seven tokens of its committed text (see grammar_previous_tokens in morlisse/grammar/grammar_runtime.hpp); the
// grammar menu passes only the previous and before-previous tokens.
std::optional<GrammarProposal> suggest_grammar_proposal(std::string_view previous_token, std::string_view token,
                                                        const LexiconStore& lexicon, const WordClasses* word_classes,
                                                        const GrammarEarlierTokens& earlier = {});

// The same question answered for the current token alone: the replacement and rule id of a one-token proposal;
// otherwise `token` unchanged and no rule id.
std::pair<std::string, std::optional<std::string>> suggest_grammar_correction(
    std::string_view previous_token, std::string_view token, const LexiconStore& lexicon,
    const WordClasses* word_classes, const GrammarEarlierTokens& earlier = {});

}  // namespace morlisse
