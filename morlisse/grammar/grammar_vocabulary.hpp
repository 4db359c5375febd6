// The closed French word lists of the grammar rules, each with the line that says why the French dictionary
// (morlisse/lexicon/word_classes.hpp) cannot answer it.
//
// Two reasons come back. First, a rule's context is tested on the words' accent-free keys before the dictionary is
// asked anything (most words open no context, and the lookups are what a boundary costs): a list that names a
// context ("key first" below) answers before any reading exists. Second, the dictionary gives a form's readings
// (class, lemma, gender, number, verb form, persons), not how words are built together: which verbs take an
// infinitive, which idioms never agree, which pronoun a place makes of a word that is also a determiner.
//
// Sets are written without accents, as the keys they are looked up with (normalized_token), unless a set says
// otherwise. The rules that read them live in morlisse/grammar/rules/; the generators of grammar_fr.cpp read the
// conjugation rows and the irregular feminines.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "morlisse/lexicon/word_classes.hpp"
#include "morlisse/text/apostrophes_fr.hpp"

namespace morlisse {

// ---- Auxiliaries and copulas ----------------------------------------------------------------------------------------

// Forms of avoir before a past participle.
// Key first; the dictionary reads every form of avoir alike, these are the ones taken for an auxiliary (not "ayant").
inline constexpr std::array<std::string_view, 29> AVOIR_AUX{
    "a",      "ai",     "as",     "eu",     "eus",    "eut",    "ont",     "aura",    "avez",    "aurai",
    "auras",  "aurez",  "avais",  "avait",  "aviez",  "avoir",  "avons",   "eumes",   "eutes",   "aurais",
    "aurait", "auriez", "aurons", "auront", "avions", "eurent", "aurions", "avaient", "auraient"};

// Forms of être before a participle or an adjective.
// Key first; not "été", which the dictionary reads as the season as well as être.
inline constexpr std::array<std::string_view, 22> ETRE_AUX{
    "es",    "est",    "etes",   "sera",   "sont",   "suis",   "etais",  "etait",  "etiez",   "serai",   "seras",
    "serez", "etions", "serais", "serait", "seriez", "serons", "seront", "sommes", "etaient", "serions", "seraient"};

// Plural forms of être, before a plural predicate.
// Key first; the dictionary's persons would say so only once the word is looked up.
inline constexpr std::array<std::string_view, 13> PLURAL_ETRE_FORMS{"etes",    "sont",    "etiez",   "serez",  "etions",
                                                                    "furent",  "seriez",  "serons",  "seront", "sommes",
                                                                    "etaient", "serions", "seraient"};

// Forms of être of the third person plural, after "elles".
// Key first, as PLURAL_ETRE_FORMS.
inline constexpr std::array<std::string_view, 5> THIRD_PERSON_PLURAL_ETRE_COPULAS{"sont", "furent", "seront", "etaient",
                                                                                  "seraient"};

// Forms of être whose subject is "vous", which may be the polite singular (vous êtes libre, vous y serez habitué).
// The dictionary reads them as plural: that "vous" may be one person is usage.
inline constexpr std::array<std::string_view, 4> SECOND_PERSON_PLURAL_ETRE_FORMS{"etes", "etiez", "serez", "seriez"};

// Auxiliaries of avoir offered before a participle after a subject ("je" and "on" have no entry).
// A subject's auxiliary in a tense is a conjugation row: the dictionary reads forms, it does not produce them.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> MISSING_AUXILIARY_PRESENT{{
    {"tu", "as"},
    {"il", "a"},
    {"elle", "a"},
    {"ce", "a"},
    {"ca", "a"},
    {"cela", "a"},
    {"nous", "avons"},
    {"vous", "avez"},
    {"ils", "ont"},
    {"elles", "ont"},
}};
// As MISSING_AUXILIARY_PRESENT, in the imperfect.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> MISSING_AUXILIARY_IMPARFAIT{{
    {"tu", "avais"},
    {"il", "avait"},
    {"elle", "avait"},
    {"ce", "avait"},
    {"ca", "avait"},
    {"cela", "avait"},
    {"nous", "avions"},
    {"vous", "aviez"},
    {"ils", "avaient"},
    {"elles", "avaient"},
}};
// As MISSING_AUXILIARY_PRESENT, in the conditional.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> MISSING_AUXILIARY_CONDITIONNEL{{
    {"tu", "aurais"},
    {"il", "aurait"},
    {"elle", "aurait"},
    {"ce", "aurait"},
    {"ca", "aurait"},
    {"cela", "aurait"},
    {"nous", "aurions"},
    {"vous", "auriez"},
    {"ils", "auraient"},
    {"elles", "auraient"},
}};

// ---- What calls for an infinitive -----------------------------------------------------------------------------------

// Prepositions followed by an infinitive. Looked up with the lower-case surface (accents kept): a bare "a" is the
// verb avoir, not the preposition.
// The dictionary reads every preposition alike (dans, sur); which ones take an infinitive is their construction.
inline constexpr std::array<std::string_view, 9> INFINITIVE_PREPOSITIONS{"de",    "par",   "afin", "pour", "sans",
                                                                         "apres", "avant", "à",    "après"};

// Modal and motion verbs followed by an infinitive: aller, pouvoir, vouloir and devoir in the present, imperfect,
// simple future and conditional.
// The dictionary gives a verb's lemma, not that it takes a bare infinitive after it.
inline constexpr std::array<std::string_view, 85> INFINITIVE_TRIGGER_VERBS{
    // aller
    "vais", "vas", "va", "allons", "allez", "vont", "allais", "allait", "allions", "alliez", "allaient", "irai", "iras",
    "ira", "irons", "irez", "iront", "irais", "irait", "irions", "iriez", "iraient",
    // pouvoir
    "peux", "peut", "pouvons", "pouvez", "peuvent", "pouvais", "pouvait", "pouvions", "pouviez", "pouvaient", "pourrai",
    "pourras", "pourra", "pourrons", "pourrez", "pourront", "pourrais", "pourrait", "pourrions", "pourriez",
    "pourraient",
    // vouloir
    "veux", "veut", "voulons", "voulez", "veulent", "voulais", "voulait", "voulions", "vouliez", "voulaient", "voudrai",
    "voudras", "voudra", "voudrons", "voudrez", "voudront", "voudrais", "voudrait", "voudrions", "voudriez",
    "voudraient",
    // devoir
    "dois", "doit", "devons", "devez", "doivent", "devais", "devait", "devions", "deviez", "devaient", "devrai",
    "devras", "devra", "devrons", "devrez", "devront", "devrais", "devrait", "devrions", "devriez", "devraient"};

// Participles followed by an infinitive after an auxiliary (il a pu manger).
// As INFINITIVE_TRIGGER_VERBS: the construction of the verb, not a reading.
inline constexpr std::array<std::string_view, 5> INFINITIVE_TRIGGER_PARTICIPLES{"du", "pu", "su", "fallu", "voulu"};

// Pronouns that may stand between a trigger verb and its infinitive (je vais le manger).
// The dictionary reads "la", "le" and "les" as determiners too; there only their place makes them pronouns.
inline constexpr std::array<std::string_view, 16> INFINITIVE_BRIDGE_TOKENS{
    "y", "en", "la", "le", "me", "se", "te", "les", "lui", "leur", "nous", "vous", "l'", "m'", "s'", "t'"};

// Forms of penser before "à".
// Key first; that penser takes "à" and an infinitive is its construction.
inline constexpr std::array<std::string_view, 3> PENSER_A_FORMS{"pense", "penser", "pensez"};

// Prepositions that take a verb only in the infinitive (pour manger, sans regarder, après manger).
// The dictionary reads them as prepositions like "de" and "à", which take a noun as well.
inline constexpr std::array<std::string_view, 4> PREPOSITIONS_BEFORE_INFINITIVES{"pour", "sans", "après", "apres"};

// Words that make the "de" after them take an infinitive and nothing else (avant de partir, afin de voir).
// A locution's: the dictionary reads "avant" and "afin" one word at a time.
inline constexpr std::array<std::string_view, 2> INFINITIVE_DE_HEADS{"avant", "afin"};

// Verbs after which "pour" or "de" introduces an attribute, not an infinitive (tenir pour établi, passer pour
// cultivé, être qualifié de dépassé). Lemmas.
// The construction of the verb, not a reading.
inline constexpr std::array<std::string_view, 6> ATTRIBUTE_VERB_LEMMAS{"tenir",   "passer",    "prendre",
                                                                       "laisser", "qualifier", "traiter"};

// Verbs whose "de" takes an infinitive and never a noun without its determiner (je viens de rater, il m'a proposé
// de passer, j'ai oublié de couper): after them a past participle is the infinitive even where it is also a noun.
// Lemmas.
// The construction of the verb, not a reading.
inline constexpr std::array<std::string_view, 22> INFINITIVE_ONLY_DE_VERB_LEMMAS{
    "accepter",  "arrêter",   "cesser",  "choisir",   "conseiller", "continuer", "décider", "demander",
    "empêcher",  "envisager", "essayer", "éviter",    "finir",      "mériter",   "oublier", "permettre",
    "promettre", "proposer",  "refuser", "regretter", "tenter",     "venir"};

// Adjectives of an impersonal phrase whose "de" takes an infinitive and nothing else (il est obligatoire de
// déclarer, serait-il possible de décaler), read so only right after a form of être (a charge utile de données
// stays).
// The construction of the adjective, not a reading.
inline constexpr std::array<std::string_view, 14> IMPERSONAL_DE_ADJECTIVES{
    "possible", "impossible", "obligatoire", "necessaire", "important", "essentiel",  "indispensable",
    "utile",    "inutile",    "facile",      "difficile",  "interdit",  "preferable", "urgent"};

// Adverbs of negation between a verb and its "de" (n'oublie pas de fermer).
// The dictionary's negations include "ne" and "point", which do not stand there.
inline constexpr std::array<std::string_view, 3> NEGATION_BEFORE_DE{"pas", "plus", "jamais"};

// Prepositions whose object pronoun belongs to the infinitive after it (pour nous aider, de vous déranger, à nous
// contacter, sans vous déranger). Looked up with the lower-case surface, as INFINITIVE_PREPOSITIONS.
// As INFINITIVE_PREPOSITIONS: the construction of the preposition, not a reading.
inline constexpr std::array<std::string_view, 4> PREPOSITIONS_BEFORE_PRONOUN_AND_INFINITIVE{"pour", "de", "à", "sans"};

// ---- Subjects and pronouns ------------------------------------------------------------------------------------------

// Subject -> present ending of a verb in -er.
// An ending per subject is a conjugation row: the dictionary checks the form, it does not produce it.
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

// The present of avoir, être, aller, faire and dire for the first and second persons, singular and plural, from their
// third person singular (a -> ai, as, avons, avez).
// A conjugation row, as PRESENT_ER_SUBJECT_ENDINGS: the dictionary checks a form, it does not produce one.
inline constexpr std::array<std::pair<std::string_view, std::array<std::string_view, 4>>, 5> IRREGULAR_PERSON_FORMS{{
    {"a", {"ai", "as", "avons", "avez"}},
    {"est", {"suis", "es", "sommes", "êtes"}},
    {"va", {"vais", "vas", "allons", "allez"}},
    {"fait", {"fais", "fais", "faisons", "faites"}},
    {"dit", {"dis", "dis", "disons", "dites"}},
}};

// Subject -> the person of its verb, for the subjects of PRESENT_ER_SUBJECT_ENDINGS.
// The dictionary gives the persons of a verb form, not the person a pronoun (or "ce", "qui") calls for.
inline constexpr std::array<std::pair<std::string_view, std::uint8_t>, 13> SUBJECT_PERSONS{{
    {"je", verb_person::FIRST_SINGULAR},
    {"tu", verb_person::SECOND_SINGULAR},
    {"il", verb_person::THIRD_SINGULAR},
    {"elle", verb_person::THIRD_SINGULAR},
    {"on", verb_person::THIRD_SINGULAR},
    {"ce", verb_person::THIRD_SINGULAR},
    {"ca", verb_person::THIRD_SINGULAR},
    {"cela", verb_person::THIRD_SINGULAR},
    {"qui", verb_person::THIRD_SINGULAR},
    {"nous", verb_person::FIRST_PLURAL},
    {"vous", verb_person::SECOND_PLURAL},
    {"ils", verb_person::THIRD_PLURAL},
    {"elles", verb_person::THIRD_PLURAL},
}};

// Subject pronoun -> the gender and number a participle or an adjective after être takes from it (elles sont
// parties, nous sommes prêts); unspecified where the pronoun gives none.
// The dictionary reads the pronouns' classes, not the agreement they call for.
struct SubjectAgreement {
    std::string_view pronoun;
    WordGender gender;
    WordNumber number;
};
inline constexpr std::array<SubjectAgreement, 8> SUBJECT_PRONOUN_AGREEMENTS{{
    {"elle", WordGender::feminine, WordNumber::singular},
    {"elles", WordGender::feminine, WordNumber::plural},
    {"il", WordGender::masculine, WordNumber::singular},
    {"ils", WordGender::masculine, WordNumber::plural},
    {"je", WordGender::unspecified, WordNumber::singular},
    {"tu", WordGender::unspecified, WordNumber::singular},
    {"on", WordGender::unspecified, WordNumber::singular},
    {"nous", WordGender::unspecified, WordNumber::plural},
}};

// Reflexive pronouns between a subject and its verb (il se lave).
// The dictionary reads "nous" and "vous" as subjects too; there only their place makes them reflexive.
inline constexpr std::array<std::string_view, 8> REFLEXIVE_SUBJECT_BRIDGES{"me",   "se", "te", "nous",
                                                                           "vous", "m'", "s'", "t'"};

// Subject pronouns that are stressed pronouns too: they stand after a preposition (chez elle, pour nous, avec elles)
// and before their apposition (nous aussi, elle seule) as often as before their verb.
// The dictionary reads them as subject pronouns; their stressed use is no reading of its own.
inline constexpr std::array<std::string_view, 4> STRESSED_SUBJECT_PRONOUNS{"elle", "elles", "nous", "vous"};

// Stressed pronouns and the person they give the verb after "qui" or "seul" (c'est moi qui ai, toi seul peux).
// The dictionary reads "moi" and "toi" as object pronouns: that they make the person of a verb is their place's.
inline constexpr std::array<std::pair<std::string_view, std::uint8_t>, 4> STRESSED_PRONOUN_PERSONS{{
    {"moi", verb_person::FIRST_SINGULAR},
    {"toi", verb_person::SECOND_SINGULAR},
    {"nous", verb_person::FIRST_PLURAL},
    {"vous", verb_person::SECOND_PLURAL},
}};
// The forms of "seul" after a stressed pronoun, and the forms of être of a cleft sentence before it (c'est moi qui).
// Key first, as the contexts they open.
inline constexpr std::array<std::string_view, 4> SEUL_FORMS{"seul", "seule", "seuls", "seules"};
inline constexpr std::array<std::string_view, 2> CLEFT_ETRE{"c'est", "c'etait"};

// Words that follow a stressed pronoun in apposition rather than as its verb (nous aussi, vous tous, elle seule, nous
// deux, elles-mêmes typed apart), read by the commit's filter after a subject pronoun, and between a subject and its
// reflexive pronoun (elles aussi se sont, elles toutes se sont).
// The dictionary reads them as adverbs, adjectives or numbers: that they stand apart from the verb is their place's.
inline constexpr std::array<std::string_view, 12> APPOSITIONS_TO_STRESSED_PRONOUNS{
    "aussi", "tous", "toutes", "deux", "trois", "autres", "seul", "seule", "seuls", "seules", "meme", "memes"};

// The feminine singular subject before a form of être.
// Key first; the dictionary knows its gender only once asked.
inline constexpr std::array<std::string_view, 1> FEMININE_SINGULAR_SUBJECTS{"elle"};

// Object pronouns that are no determiners: a "la" or "le" after them is an object pronoun too (me la donne).
// The dictionary reads many words as object pronouns (les, nous, vous) that are determiners or subjects as well.
inline constexpr std::array<std::string_view, 3> REFLEXIVE_OBJECT_PRONOUNS{"me", "te", "se"};

// Object pronouns that are also determiners.
// The dictionary gives both readings; which one a place makes of the word is the rules' to say.
inline constexpr std::array<std::string_view, 4> DETERMINER_CLITICS{"la", "le", "les", "l'"};

// Object pronouns that make the verb after them reflexive before a form of être (ils se sont lavé, nous nous sommes
// rendu compte).
// Key first; the dictionary reads "nous" and "vous" as subjects too.
inline constexpr std::array<std::string_view, 5> REFLEXIVE_PRONOUNS_BEFORE_ETRE{"me", "te", "se", "nous", "vous"};

// Pronouns joined by a hyphen to the verb before them, as its subject or its object.
// The dictionary reads a hyphenated word whole or not at all: the pieces after its hyphens are checked here.
inline constexpr std::array<std::string_view, 18> HYPHENATED_PRONOUNS{"je",   "tu",  "il",    "elle", "on",  "nous",
                                                                      "vous", "ils", "elles", "moi",  "toi", "le",
                                                                      "la",   "les", "lui",   "leur", "en",  "y"};

// Object pronouns that stand before their verb: after them a form in -ez or -é is an infinitive where a verb or a
// preposition comes first (pour vous aider, il faut te calmer), and "sil" before them is s'il (sil te plaît).
// As DETERMINER_CLITICS: "le", "la", "les" and "leur" are determiners too.
inline constexpr std::array<std::string_view, 10> OBJECT_PRONOUNS_BEFORE_VERB{"me", "te",  "se",  "nous", "vous",
                                                                             "le", "la", "les", "lui", "leur"};
// The pronouns "y" and "en", before which "sil" is s'il too (sil y a, sil en reste); "en" is the preposition as often,
// and no infinitive is read after them.
// The dictionary reads "en" as a preposition and a pronoun alike.
inline constexpr std::array<std::string_view, 2> ADVERBIAL_PRONOUNS{"y", "en"};
// Of those, the ones that are determiners too (la purée, les invités, leur ami); after them another object pronoun
// may stand (je le lui dis, je les y vois, je la leur donne).
inline constexpr std::array<std::string_view, 4> OBJECT_PRONOUN_DETERMINERS{"le", "la", "les", "leur"};

// The particle "ne", whole or elided, before a pronoun and its verb.
// The dictionary's negations include "pas", "jamais" and "point", which stand after the verb.
inline constexpr std::array<std::string_view, 2> NEGATION_PARTICLES{"ne", "n'"};

// ---- Elided heads ---------------------------------------------------------------------------------------------------
// An elided token (j'ai, qu'elle, jusqu'à) is cut on its apostrophe before any lookup; the head before it has no
// reading of its own, and which heads a context sets aside differs from one context to the next.

// Heads elided before an auxiliary (j'ai, c'est, qu'il a); s'est and m'a stay whole.
inline constexpr std::array<std::string_view, 7> AUXILIARY_ELIDED_HEADS{"c", "d", "j", "l", "n", "t", "qu"};
// Conjunctions elided before a subject pronoun (qu'elle est, lorsqu'il a).
inline constexpr std::array<std::string_view, 4> SUBJECT_ELIDED_HEADS{"qu", "lorsqu", "puisqu", "quoiqu"};
// Conjunctions elided before a preposition (qu'à, jusqu'à).
inline constexpr std::array<std::string_view, 2> PREPOSITION_ELIDED_HEADS{"qu", "jusqu"};
// Reflexive pronouns elided onto a form of être (s'est, t'es, m'étais).
inline constexpr std::array<std::string_view, 3> REFLEXIVE_ELIDED_HEADS{"s", "m", "t"};
// Pronouns elided onto a verb (j'oublie, n'oublie, s'arrête).
inline constexpr std::array<std::string_view, 5> PRONOUN_ELIDED_HEADS{"j", "m", "n", "s", "t"};

// The elision a split phrase should have used ("le ami" -> "l'ami").
// The elision table of the text module, under the name the split check gives it.
inline constexpr const auto& ELIDABLE_SPLIT_PREFIXES = ELIDABLE_PREFIXES;

// ---- Determiners and what opens a clause ----------------------------------------------------------------------------

// Determiners that open a plural noun group whose noun and modifier the rules read.
// Key first; the other plural determiners open no such group.
inline constexpr std::array<std::string_view, 2> GROUP_PLURAL_DETERMINERS{"les", "des"};

// Determiners of quantity or kind that only a plural follows (plusieurs fichiers, quelques lignes, certains
// modules, diverses options); the rules take them for determiners only where the dictionary reads them so.
// Key first; the dictionary reads "certains" and "divers" as adjectives too, and is asked once the list says so.
inline constexpr std::array<std::string_view, 6> QUANTITY_PLURAL_DETERMINERS{"plusieurs", "quelques", "certains",
                                                                             "certaines", "divers",   "diverses"};

// Feminine singular determiners.
// Key first; the dictionary reads "la" as a pronoun and a note as well, and is asked once the list says so.
inline constexpr std::array<std::string_view, 6> FEMININE_SINGULAR_DETERMINERS{"la", "ma", "sa", "ta", "une", "cette"};

// Masculine singular determiners.
// Read on the word two places back, whose readings the subject's agreement never asks for; "son" is a noun too.
inline constexpr std::array<std::string_view, 9> MASCULINE_SINGULAR_DETERMINERS{"le",  "un",  "ce",    "cet",  "mon",
                                                                                "ton", "son", "notre", "votre"};

// "les" after these is a determiner (tous les fichiers), never the object pronoun.
// The dictionary reads "tous" as an adjective, a pronoun and a determiner alike: the word after it decides.
inline constexpr std::array<std::string_view, 2> PLURAL_PREDETERMINERS{"tous", "toutes"};

// Possessives that read, without an apostrophe, as avoir after an object pronoun (ma -> m'a, ta -> t'a, sa -> s'a).
// The dictionary reads "ma" as the possessive it is as written; only the words around it show the slip.
inline constexpr std::array<std::string_view, 3> POSSESSIVES_LIKE_ELIDED_AVOIR{"ma", "ta", "sa"};

// Possessives that read, without an apostrophe, as être after a reflexive pronoun (mes -> m'es, tes -> t'es, ses ->
// s'est).
// As POSSESSIVES_LIKE_ELIDED_AVOIR.
inline constexpr std::array<std::string_view, 3> POSSESSIVES_LIKE_ELIDED_ETRE{"mes", "tes", "ses"};

// Conjunctions that open a clause whose subject comes next (si, quand, puisque les fichiers …).
// The dictionary reads "que" and "comme" as conjunctions too, which stay out: a verb may follow them with its
// subject after it (tels que les affiche ls).
inline constexpr std::array<std::string_view, 6> CLAUSE_OPENING_CONJUNCTIONS{"si",      "quand",   "lorsque",
                                                                             "puisque", "quoique", "car"};

// Conjunctions that join two subjects: the gender of the whole is not that of the noun after them (les garçons et les
// filles se sont levés).
// The dictionary reads every conjunction alike.
inline constexpr std::array<std::string_view, 3> COORDINATING_CONJUNCTIONS{"et", "ou", "ni"};

// Contractions of à with the article: after a reflexive participle a preposition (retrouvés au café), no object.
// The dictionary reads them as determiners too, which may open an object.
inline constexpr std::array<std::string_view, 2> CONTRACTED_A{"au", "aux"};

// Determiners that open the direct object of a reflexive participle (se sont lavé les mains, s'est coupé le doigt);
// du, des and de la may be the preposition de (se sont servies du couteau).
// Key first; the dictionary reads these as determiners as it reads du and des.
inline constexpr std::array<std::string_view, 15> DIRECT_OBJECT_DETERMINERS{
    "le", "la", "les", "un", "une", "mon", "ton", "son", "ma", "ta", "sa", "mes", "tes", "ses", "leurs"};

// Nouns of time: with their determiner after a participle they say when, never what (se sont retrouvées le
// lendemain, se sont levées la veille, se sont vues une fois).
// The dictionary reads them as nouns like any other.
inline constexpr std::array<std::string_view, 42> TIME_NOUNS{
    "jour",    "jours",    "soir",   "soirs",   "matin",    "matins",  "nuit",      "nuits",     "veille",
    "lendemain", "semaine", "semaines", "mois", "an",       "ans",     "annee",     "annees",    "fois",
    "week-end", "weekend", "lundi",  "mardi",   "mercredi", "jeudi",   "vendredi",  "samedi",    "dimanche",
    "midi",    "minuit",   "heure",  "heures",  "moment",   "instant", "temps",     "printemps", "ete",
    "automne", "hiver",    "soiree", "matinee", "journee",  "saison"};

// Words of quantity that open the direct object of a reflexive participle (elles se sont posé beaucoup de questions,
// ils se sont fait plein d'amis, se sont offert quelques jours).
// The dictionary reads "beaucoup" and "peu" as adverbs: that they open an object is their place's.
inline constexpr std::array<std::string_view, 9> QUANTITY_WORDS{"assez", "autant",    "beaucoup", "peu", "plein",
                                                                "tant",  "plusieurs", "quelques", "trop"};

// ---- Words whose agreement is not the usual one ---------------------------------------------------------------------

// Irregular feminines of the feminine generator (beau -> belle).
// The generator builds forms before the dictionary is asked: the dictionary reads a form, it does not produce one.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> IRREGULAR_FEMININES{{
    {"beau", "belle"},
    {"nouveau", "nouvelle"},
    {"vieux", "vieille"},
    {"fou", "folle"},
    {"mou", "molle"},
    {"doux", "douce"},
    {"faux", "fausse"},
    {"blanc", "blanche"},
    {"sec", "sèche"},
    {"public", "publique"},
}};

// Ordinals stand before their noun and agree with it, not with the determiner alone (la dernier taquet is "le
// dernier taquet" as often as "la dernière"; les troisième et quatrième chiffres).
// The dictionary reads them as adjectives like any other.
inline constexpr std::array<std::string_view, 6> ORDINALS{"premier",  "premiere", "dernier",
                                                          "derniere", "second",   "seconde"};

// An adjective that stays as it is before the feminine nouns of its compounds, which people type without their hyphen
// (grand-mère, grand-tante, grand-messe, grand-chose): after a feminine determiner the noun decides its agreement.
// Key first; the dictionary lists the compounds only with their hyphen.
inline constexpr std::string_view COMPOUND_HEAD_ADJECTIVE = "grand";

// Colours that stay as they are before the word that shades them (bleu clair, vert foncé, rose pâle, châtain foncé).
// The dictionary reads them as adjectives that agree: that a shade leaves them invariable is usage.
inline constexpr std::array<std::string_view, 16> SHADED_COLOURS{
    "beige", "blanc", "bleu",    "blond", "brun",  "chatain", "gris", "jaune",
    "mauve", "noir",  "pourpre", "rose",  "rouge", "roux",    "vert", "violet"};

// Words that shade a colour before them (bleu clair, vert pomme, bleu marine, rouge vif).
// Matched on the key, so a shade typed without its accent (fonce, pale, dore) counts, which the dictionary reads as
// a verb.
inline constexpr std::array<std::string_view, 24> COLOUR_SHADES{
    "acier",      "bouteille", "canard", "cendre", "citron",  "ciel",   "clair",  "dore",
    "electrique", "emeraude",  "fonce",  "fluo",   "lavande", "marine", "nuit",   "olive",
    "pale",       "pastel",    "perle",  "pomme",  "roi",     "sombre", "tendre", "vif"};

// The shades of COLOUR_SHADES that are adjectives: typed plain after an agreed colour they make a compound with it (une
// robe bleue clair -> bleu clair); typed agreed, or where no gender shows (tendre, pâle), they may be an adjective of
// their own (une lumière blanche vive, une herbe verte tendre). The other shades are nouns, which always do.
// As COLOUR_SHADES: usage, not a reading.
inline constexpr std::array<std::string_view, 8> ADJECTIVE_COLOUR_SHADES{"clair",  "fonce", "pale", "vif",
                                                                         "sombre", "tendre", "dore", "electrique"};

// Nouns that are prefixes written apart too (des méta données, des mini jupes, des super héros): before a noun or an
// adjective they take no plural.
// The dictionary reads them as nouns, which take one.
inline constexpr std::array<std::string_view, 12> PREFIXES_WRITTEN_APART{"meta",  "mini",  "micro", "maxi",
                                                                         "macro", "mega",  "super", "hyper",
                                                                         "ultra", "pseudo", "extra", "multi"};

// Adjectives that stay as they are before the word they make a phrase with (bon marché).
// A fixed phrase: the dictionary reads its words one at a time.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 1> INVARIABLE_ADJECTIVE_PHRASES{
    {{"bon", "marche"}}};

// Nouns used as adjectives after être, which then never agree (les frites sont maison, les yaourts sont nature).
// The dictionary reads them as nouns, which would agree.
inline constexpr std::array<std::string_view, 3> NOUNS_USED_AS_ADJECTIVES{"maison", "nature", "tendance"};

// Nouns that avoir takes without a determiner (avoir envie, avoir hâte) and that are also present forms of a verb
// in -er: after avoir they are the noun, not a participle without its accent.
// The dictionary gives both readings; the idiom picks the noun.
inline constexpr std::array<std::string_view, 5> AVOIR_BARE_NOUNS{"envie", "hate", "charge", "cure", "peine"};

// Verbs whose reflexive pronoun is their indirect object (ils se sont parlé, elles se sont écrit, ils se sont
// succédé): the participle never agrees, whatever follows it. Lemmas.
// Whether a verb's object is indirect is its construction, not a reading.
inline constexpr std::array<std::string_view, 18> INDIRECT_REFLEXIVE_LEMMAS{
    "complaire", "convenir", "demander", "déplaire",   "dire",    "écrire",   "mentir",  "nuire",    "parler",
    "permettre", "plaire",   "répondre", "ressembler", "sourire", "succéder", "suffire", "survivre", "téléphoner"};
// Of those, the verb whose reflexive participle may take an attribute after it, and then agrees (elles se sont dites
// prêtes). Lemmas.
// As INDIRECT_REFLEXIVE_LEMMAS: the construction.
inline constexpr std::array<std::string_view, 1> INDIRECT_REFLEXIVE_LEMMAS_WITH_ATTRIBUTE{"dire"};

// Adverbs between a form of être and its participle (ne se sont pas levées, s'est bien amusée, se sont toutes levées).
// Key first, as the reflexive shape is read before the dictionary.
inline constexpr std::array<std::string_view, 16> ADVERBS_BEFORE_PARTICIPLE{
    "pas", "plus", "jamais", "point", "guere", "bien", "mal", "deja", "toujours", "encore", "vraiment", "enfin",
    "souvent", "presque", "tous", "toutes"};

// Verbs whose reflexive participle the words after it do not decide: faire (se sont fait mal, se sont fait avoir, se
// sont faites belles). It stays as typed. Lemmas.
// The construction of the verb, not a reading.
inline constexpr std::array<std::string_view, 1> REFLEXIVE_LEMMAS_LEFT_AS_TYPED{"faire"};

// Verbs whose reflexive participle takes a direct object after it: a part of the body, or a thing one gives or buys
// oneself (se sont lavé les mains, s'est cassé la jambe, se sont offert un voyage). Lemmas.
// The dictionary says that a verb may take a direct object, not whether the noun after its reflexive participle is
// that object or stands on its own (elles se sont assises les jambes croisées).
inline constexpr std::array<std::string_view, 24> REFLEXIVE_LEMMAS_WITH_DIRECT_OBJECT{
    "laver",   "brosser", "couper",  "casser",  "fouler",  "tordre",    "blesser", "brûler",
    "essuyer", "sécher",  "raser",   "peigner", "coiffer", "maquiller", "frotter", "gratter",
    "serrer",  "masser",  "teindre", "poser",   "acheter", "offrir",    "payer",   "partager"};

// Verbs that follow the interrogative "quelle" as its verb (quelle est, quelle a été, quelle peut être, quelle va
// être): before them "quelle" is no qu'elle typed without its apostrophe. Lemmas.
// The construction: the dictionary reads "quelle" as a determiner whatever follows.
inline constexpr std::array<std::string_view, 12> VERBS_AFTER_INTERROGATIVE_QUELLE{
    "être",     "avoir",   "pouvoir", "devoir", "aller",    "sembler",
    "paraître", "vouloir", "falloir", "rester", "demeurer", "devenir"};

}  // namespace morlisse
