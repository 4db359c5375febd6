// The grammar's rules on every form of the sentences they mend, typed key by key through the commit on the standard
// list with the system's French dictionary, learning off: a reflexive participle in another tense, person or order,
// the plain form of a participle that cannot agree, an infinitive after an object pronoun, the person a stressed
// pronoun gives the verb after "qui", a colour with its shade, the apostrophe of m'a, t'a, s'il and qu'elle. Each
// slip comes out right at the two stages that rewrite grammar and as typed at the first; the correct lines beside it
// stay as typed at every stage.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "morlisse/morlisse.hpp"
#include "support/engine_probe.hpp"

namespace morlisse {
namespace commit_grammar_forms {

const std::vector<std::string> ALL_STAGES = {"cold_start", "guided", "personal", "mature", "expert"};
const std::vector<std::string> GRAMMAR_STAGES = {"mature", "expert"};

std::string typed_through(const std::string& stage, const std::string& text) {
    return test_support::committed_after_typing(test_support::standard_engine_at_stage(stage), text);
}

using Slips = std::vector<std::pair<const char*, const char*>>;

// Slips are fixed where the grammar rewrites and stay as typed at the first stage; correct lines stay everywhere.
void expect_fixed_and_kept(const Slips& fixed, const std::vector<const char*>& kept) {
    for (const std::string& stage : GRAMMAR_STAGES) {
        for (const auto& [typed, right] : fixed) EXPECT_EQ(typed_through(stage, typed), right) << stage << ": " << typed;
    }
    for (const auto& [typed, right] : fixed) EXPECT_EQ(typed_through("cold_start", typed), typed) << "cold_start";
    for (const std::string& stage : ALL_STAGES) {
        for (const char* line : kept) EXPECT_EQ(typed_through(stage, line), line) << stage << ": kept";
    }
}

TEST(CommitGrammarForms, AReflexiveParticipleAgreesWithItsSubjectInEveryForm) {
    const Slips fixed = {
        // s'est with a singular subject, a pronoun or a noun whose gender the dictionary gives.
        {"Ma sœur s'est endormi tôt. ", "Ma sœur s'est endormie tôt. "},
        {"Elle s'est levé tôt ce matin. ", "Elle s'est levée tôt ce matin. "},
        {"La voisine s'est blessé hier. ", "La voisine s'est blessée hier. "},
        // The negation, the inversion, an adverb before the participle.
        {"Elle ne s'est jamais plaint. ", "Elle ne s'est jamais plainte. "},
        {"Elles ne se sont pas excusé. ", "Elles ne se sont pas excusées. "},
        {"Elles ne se sont plus revu depuis. ", "Elles ne se sont plus revues depuis. "},
        {"Se sont-elles bien amusé ? ", "Se sont-elles bien amusées ? "},
        {"S'est-elle bien reposé ? ", "S'est-elle bien reposée ? "},
        {"Se sont-ils déjà inscrit ? ", "Se sont-ils déjà inscrits ? "},
        // Other tenses of être.
        {"Elles s'étaient préparé à tout. ", "Elles s'étaient préparées à tout. "},
        {"Ils s'étaient endormi devant la télé. ", "Ils s'étaient endormis devant la télé. "},
        {"Elles se seraient perdu sans toi. ", "Elles se seraient perdues sans toi. "},
        {"Elle se sera trompé de jour. ", "Elle se sera trompée de jour. "},
        // Participles that do not end in -é.
        {"Elles se sont assis par terre. ", "Elles se sont assises par terre. "},
        {"Elles se sont mis au travail. ", "Elles se sont mises au travail. "},
        {"Ma fille s'est inscrit au club. ", "Ma fille s'est inscrite au club. "},
        // Before au, aux, en, d' as before dans or vers.
        {"Ils se sont retrouvé au café. ", "Ils se sont retrouvés au café. "},
        {"Elles se sont retrouvé aux urgences. ", "Elles se sont retrouvées aux urgences. "},
        {"Ils se sont installé en Bretagne. ", "Ils se sont installés en Bretagne. "},
        {"Elles se sont trompé d'adresse. ", "Elles se sont trompées d'adresse. "},
        // A word between the subject and its pronoun; a number between the determiner and the noun.
        {"Elles aussi se sont trompé de rue. ", "Elles aussi se sont trompées de rue. "},
        {"Les deux équipes se sont qualifié. ", "Les deux équipes se sont qualifiées. "},
        {"Mes filles se sont inscrit au club. ", "Mes filles se sont inscrites au club. "},
    };
    const std::vector<const char*> kept = {
        // A direct object after the participle, a verb whose pronoun is its indirect object, faire before its
        // infinitive, a subject whose gender no word gives (on, je, the polite vous).
        "Elle s'est lavé les mains. ",
        "Ma sœur s'est coupé le doigt. ",
        "Elle s'est rendu compte de son erreur. ",
        "Elle s'est permis de répondre. ",
        "Elle s'est fait mal au dos. ",
        "Elles se sont fait couper les cheveux. ",
        "Elle s'est demandé pourquoi. ",
        "Ils se sont écrit. ",
        "On s'est bien amusés. ",
        "On s'est bien amusé. ",
        "Je me suis trompée. ",
        "Tu t'es trompé d'adresse. ",
        "Tu t'es trompée d'adresse. ",
        "Vous vous êtes trompé de porte. ",
        // Agreeing already, with a time or a rank after it.
        "Il s'est levé tôt. ",
        "Le chat s'est caché sous le lit. ",
        "Ma voiture s'est arrêtée. ",
        "La réunion s'est bien passée. ",
        "Les réunions se sont bien passées. ",
        "Mes sœurs se sont mariées la même année. ",
        "Elles se sont levées les premières. ",
        "Ils se sont retrouvés la veille. ",
        "Ils ne se sont pas excusés. ",
        "Se sont-elles bien amusées ? ",
        "Elles s'étaient préparées à tout. ",
    };
    expect_fixed_and_kept(fixed, kept);
}

TEST(CommitGrammarForms, AReflexiveParticipleThatCannotAgreeTakesItsPlainForm) {
    const Slips fixed = {
        // The reflexive pronoun is the indirect object of the verb.
        {"Elles se sont parlées hier. ", "Elles se sont parlé hier. "},
        {"Elles se sont téléphonées hier. ", "Elles se sont téléphoné hier. "},
        {"Ils se sont écrits pendant des années. ", "Ils se sont écrit pendant des années. "},
        {"Elles se sont souries. ", "Elles se sont souri. "},
        {"Elles se sont répondues. ", "Elles se sont répondu. "},
        // The ending agreement adds is the ending taken off, when the word typed is no word at all.
        {"Elles se sont plues tout de suite. ", "Elles se sont plu tout de suite. "},
        // A direct object with its determiner follows.
        {"Elles se sont lavées les mains. ", "Elles se sont lavé les mains. "},
        {"Elles se sont brossées les dents. ", "Elles se sont brossé les dents. "},
        {"Elle s'est lavée les cheveux. ", "Elle s'est lavé les cheveux. "},
    };
    const std::vector<const char*> kept = {
        "Elles se sont parlé hier. ",
        "Elles se sont plu tout de suite. ",
        "Elles se sont lavé les mains. ",
        // dire with an attribute agrees; a time after the participle is no object.
        "Elles se sont dites prêtes à partir. ",
        "Elle s'est dite satisfaite. ",
        "Elles se sont retrouvées le lendemain. ",
        "Elles se sont levées la veille. ",
    };
    expect_fixed_and_kept(fixed, kept);
}

TEST(CommitGrammarForms, AnInfinitiveFollowsAnObjectPronounAfterAVerbOrAPreposition) {
    const Slips fixed = {
        {"Je voulais vous remerciez. ", "Je voulais vous remercier. "},
        {"Je passe pour nous aidé. ", "Je passe pour nous aider. "},
        {"Désolé de vous dérangez. ", "Désolé de vous déranger. "},
        {"N'hésitez pas à nous contactez. ", "N'hésitez pas à nous contacter. "},
        {"Il faut te calmé. ", "Il faut te calmer. "},
        {"Je vais vous expliquez. ", "Je vais vous expliquer. "},
        {"Sans vous dérangez, je passe. ", "Sans vous déranger, je passe. "},
        {"Afin de vous informé, voici la liste. ", "Afin de vous informer, voici la liste. "},
        {"Il veut nous rencontrez. ", "Il veut nous rencontrer. "},
        {"Pouvez-vous nous aidez ? ", "Pouvez-vous nous aider ? "},
    };
    const std::vector<const char*> kept = {
        // A subject before the pronoun keeps the verb conjugated.
        "Vous nous aidez. ",
        "Quand vous remerciez quelqu'un, souriez. ",
        "Si vous nous aidez, on finira plus tôt. ",
        "Je vous remercie. ",
        "Nous vous remercions. ",
        "Vous vous trompez de porte. ",
        "Vous le regardez souvent ? ",
        // A participle after an auxiliary; a determiner before its noun.
        "Ils nous ont aidés. ",
        "Vous nous avez manqué. ",
        "Elle les a rangées. ",
        "J'ai vu les invités. ",
        "Il a préparé un repas pour les invités. ",
        "Il mange de la purée. ",
        "C'est le fruit de la pensée moderne. ",
        "Il est à la portée de tous. ",
        // "en" after a participle is the preposition as often as the pronoun.
        "Le texte est donné en entrée du programme. ",
    };
    expect_fixed_and_kept(fixed, kept);
}

TEST(CommitGrammarForms, AStressedPronounBeforeQuiOrSeulGivesTheVerbItsPerson) {
    const Slips fixed = {
        {"C'est moi qui a raison. ", "C'est moi qui ai raison. "},
        {"C'est toi qui a gagné. ", "C'est toi qui as gagné. "},
        {"C'est nous qui a les clés. ", "C'est nous qui avons les clés. "},
        {"C'est vous qui est en retard. ", "C'est vous qui êtes en retard. "},
        {"C'est moi qui est responsable. ", "C'est moi qui suis responsable. "},
        {"Toi seul peut comprendre. ", "Toi seul peux comprendre. "},
        {"Toi seul sait la vérité. ", "Toi seul sais la vérité. "},
        {"Moi seul peut le faire. ", "Moi seul peux le faire. "},
    };
    const std::vector<const char*> kept = {
        "C'est moi qui ai raison. ",
        "C'est toi qui as gagné. ",
        "C'est lui qui a raison. ",
        "C'est elle qui a raison. ",
        "C'est eux qui ont gagné. ",
        "Toi seul peux comprendre. ",
        "Lui seul peut le faire. ",
        "Elle seule peut décider. ",
        // "qui" there stands for a noun before the pronoun.
        "C'est un ami à moi qui a appelé. ",
        "Il y a un restaurant près de chez nous qui est très bon. ",
    };
    expect_fixed_and_kept(fixed, kept);
}

TEST(CommitGrammarForms, AColourWithItsShadeNeverAgrees) {
    const Slips fixed = {
        {"une jupe bleue marine ", "une jupe bleu marine "},
        {"une robe verte olive ", "une robe vert olive "},
        {"des chaussures verts olive ", "des chaussures vert olive "},
        {"des rideaux bleus marine ", "des rideaux bleu marine "},
        {"Les murs sont bleus clair. ", "Les murs sont bleu clair. "},
    };
    const std::vector<const char*> kept = {
        "une jupe bleu marine ",
        "des yeux bleu clair ",
        "une chemise bleue ",
        "Les murs sont bleus. ",
        "une robe rouge vif ",
        "une robe bleue longue ",
        "une herbe verte et tendre ",
    };
    expect_fixed_and_kept(fixed, kept);
}

TEST(CommitGrammarForms, AnApostropheLeftOutOfMaTaSilOrQuelleComesBack) {
    const Slips fixed = {
        {"Il ma dit qu'il viendrait. ", "Il m'a dit qu'il viendrait. "},
        {"Elle ta vu au marché. ", "Elle t'a vu au marché. "},
        {"On ma appelé ce matin. ", "On m'a appelé ce matin. "},
        {"Le garagiste ma dit que c'était réparé. ", "Le garagiste m'a dit que c'était réparé. "},
        {"Lucas ta répondu pour le covoiturage. ", "Lucas t'a répondu pour le covoiturage. "},
        {"ça ma fait plaisir. ", "ça m'a fait plaisir. "},
        {"sil te plaît, viens. ", "s'il te plaît, viens. "},
        {"Dis-moi sil vient. ", "Dis-moi s'il vient. "},
        {"Je me demande sil pleut. ", "Je me demande s'il pleut. "},
        {"Je crois quelle viendra demain. ", "Je crois qu'elle viendra demain. "},
    };
    const std::vector<const char*> kept = {
        "Il a vu ma sœur. ",
        "Il aime ta robe. ",
        "Ma voiture est au garage. ",
        "Ta sœur a appelé. ",
        "Ma chérie est partie. ",
        "Quelle heure est-il ? ",
        "Quelle belle maison ! ",
        "Quelle est ta couleur préférée ? ",
        "Quelle était la question ? ",
        "Quelle sera la date ? ",
        "Quelle peut être la cause ? ",
        "Quelle a été ta réaction ? ",
        "Quelle va être la suite ? ",
        "Je ne sais pas quelle robe choisir. ",
        "Le sil est un minerai. ",
    };
    expect_fixed_and_kept(fixed, kept);
}

// French sets a space before ? ! : ; and the closing guillemet: the mark after that space ends the phrase, and a rule
// that waited at the space for the next word reads the word before it as the last of its phrase.
TEST(CommitGrammarForms, AMarkTypedAfterASpaceEndsThePhraseOfTheWordBeforeIt) {
    const Slips fixed = {
        {"Elles se sont levé ! ", "Elles se sont levées ! "},
        {"Les murs sont bleu ? ", "Les murs sont bleus ? "},
        {"Elles se sont dites : ", "Elles se sont dit : "},
    };
    const std::vector<const char*> kept = {
        "Elles se sont levées ! ",
        "Les valeurs possibles sont : « main » et « all ». ",
        "Il est content ? ",
    };
    expect_fixed_and_kept(fixed, kept);
}

TEST(CommitGrammarForms, NoRuleWritesAWordItCannotRead) {
    const std::vector<const char*> kept = {
        // fier after être is the adjective.
        "Je suis fier de vous. ",
        "Je suis fier. ",
        "Il est fier de son fils. ",
        // A capital letter alone is a name, never the verb a.
        "jusqu'à ce que A ferme le document. ",
        "Si A ferme la porte, B sort. ",
        // A word written apart before a noun takes no plural.
        "exportés comme des méta données ",
        "des super héros ",
        // A correction never merges the word before it.
        "la sœur de rien ",
    };
    for (const std::string& stage : ALL_STAGES) {
        for (const char* line : kept) EXPECT_EQ(typed_through(stage, line), line) << stage << ": kept";
    }
    // A slip after "de" is corrected on its own or stays: "de" is never swallowed into a longer word.
    for (const std::string& stage : ALL_STAGES) {
        const std::string written = typed_through(stage, "Elle a éclaté de rier. ");
        EXPECT_TRUE(written == "Elle a éclaté de rier. " || written == "Elle a éclaté de rire. ") << stage << ": "
                                                                                                  << written;
    }
    for (const std::string& stage : GRAMMAR_STAGES) {
        EXPECT_EQ(typed_through(stage, "Elle est fier de toi. "), "Elle est fière de toi. ") << stage;
        EXPECT_EQ(typed_through(stage, "Je me suis fier à lui. "), "Je me suis fié à lui. ") << stage;
        EXPECT_EQ(typed_through(stage, "J'ai acheté des micro pour le studio. "),
                  "J'ai acheté des micros pour le studio. ")
            << stage;
    }
}

}  // namespace commit_grammar_forms
}  // namespace morlisse
