// The word meant, typed with one typing error, through the commit on the standard list with the system's French and
// English dictionaries: at the last stage a token that is no word becomes the likeliest word one error away, the words
// around it breaking a tie; at the first stages it comes out right or as typed, never otherwise. Beside each group of
// errors stand the correct words it must leave at every stage: rare words one error from frequent ones, chat and code
// words, names, English, words whose accents are doubled letters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morlisse/morlisse.hpp"
#include "support/engine_probe.hpp"

namespace morlisse {
namespace {

const std::vector<std::string> STAGES = {"cold_start", "mature", "expert"};

std::string typed_through(const std::string& stage, const std::string& text) {
    return test_support::committed_after_typing(test_support::standard_engine_at_stage(stage), text);
}

struct Slip {
    const char* typed;
    const char* right;
};

// Each error comes out right at the last stage and right or as typed before; each correct line as typed everywhere.
void expect_fixed_and_kept(const std::vector<Slip>& errors, const std::vector<const char*>& correct) {
    for (const Slip& slip : errors) {
        EXPECT_EQ(typed_through("expert", slip.typed), slip.right);
        for (const std::string stage : {"cold_start", "mature"}) {
            const std::string written = typed_through(stage, slip.typed);
            EXPECT_TRUE(written == slip.typed || written == slip.right)
                << stage << ": " << slip.typed << " -> " << written;
        }
    }
    for (const char* line : correct) {
        for (const std::string& stage : STAGES) EXPECT_EQ(typed_through(stage, line), line) << stage;
    }
}

TEST(CommitLikeliestReading, ANonWordBecomesTheWordFarLikelierThanAnyOther) {
    expect_fixed_and_kept(
        {
            {"le loho est beau ", "le logo est beau "},
            {"le fichir est ouvert ", "le fichier est ouvert "},
            {"je suis alé au marché ", "je suis allé au marché "},
            // A word one key away outweighs the accents of a rarer word, after an adjective as after a determiner.
            {"un sucès inattendu ", "un succès inattendu "},
            {"ce fut un grand sucès. ", "ce fut un grand succès. "},
            // Typed with accents, a word that changes another accent besides its slip is the rarer reading.
            {"identifiés par leur numéro de tâce. ", "identifiés par leur numéro de tâche. "},
            {"un seul motif de tést est accepté ", "un seul motif de test est accepté "},
            {"le client atténd une réponse ", "le client attend une réponse "},
            // So does a space left out that loses an accent typed.
            {"les fichiers sont décompressés et tesés ", "les fichiers sont décompressés et testés "},
            // No French word ends in è or ê: the accent struck there is an é.
            {"aucun nom de fichier indiquè pour la lecture ", "aucun nom de fichier indiqué pour la lecture "},
            {"le temps universel coordonnê ", "le temps universel coordonné "},
            {"elle a été demandèe par la machine ", "elle a été demandée par la machine "},
            {"vous êes au milieu d'une session ", "vous êtes au milieu d'une session "},
            // Beside a word one common slip away, one a rarer edit away is a rival within a narrower margin, and one
            // two errors away none: two slips, a slip and an accent, an apostrophe put in and an accent changed.
            {"une archive de versios au format tar ", "une archive de versions au format tar "},
            {"en l'absence d'argument modee, la valeur ", "en l'absence d'argument mode, la valeur "},
            {"un texte encoodé en base64 ", "un texte encodé en base64 "},
            {"des noms de fichiers comme dècrit ci-dessous ", "des noms de fichiers comme décrit ci-dessous "},
        },
        {
            // Names and code no list holds, one or two errors from some word.
            "le serveur nginx redémarre ",
            "lancer debugfs sur le disque ",
            "la commande crontab doit être utilisée ",
            "struct utmp ut; ",
            // Chat and code words the list holds.
            "mdr je savais pas ",
            "on fait ça avec sed et awk ",
            "le dns ne répond plus ",
            "utiliser la commande distante à la place de rsh ",
            // The feminine of a participle the dictionary holds in the masculine alone.
            "la liste est activée lorsqu'elle est cliquée avec la souris ",
            // Rare words one error from frequent ones, and English in French text.
            "une ale bien fraîche ",
            // The plural of a word the list holds that the dictionary lacks.
            "le télétravail et les visios, je ne reviendrais pas en arrière. ",
            "un différend entre voisins ",
            "j'ai lu un article sur le machine learning ",
            // A space left out alone is a rarer edit, a full rival of a rare word one slip away (multiple de, not
            // multiplexe): the token stays.
            "Multiplede l'utilisation moyenne ",
        });
}

TEST(CommitLikeliestReading, AMisspellingTheListHoldsIsThatOfTheFarMoreFrequentWord) {
    expect_fixed_and_kept(
        {
            {"il faut appeller le plombier ", "il faut appeler le plombier "},
            {"c'est vraiment interressant ", "c'est vraiment intéressant "},
            {"le sytème redémarre ", "le système redémarre "},
            {"il reste quatres places ", "il reste quatre places "},
            // A token the list holds with other accents than any word's is as frequent as the list writes it.
            {"si élle existe ", "si elle existe "},
        },
        {
            "le service systemd redémarre ",
            // A short token the lists hold, however rarely, may name something: it is left alone.
            "le fichier de configuration « hba » du serveur ",
            "la clé gpg du dépôt ",
            "la bibliothèque crypto est trop ancienne ",
        });
}

TEST(CommitLikeliestReading, AnAccentedLetterTypedTwiceIsALetterDoubled) {
    expect_fixed_and_kept(
        {
            {"ferme la fenêêtre ", "ferme la fenêtre "},
            {"il faut prééparer le repas ", "il faut préparer le repas "},
            {"le contrôôle est fini ", "le contrôle est fini "},
            // After être the participle is wanted, yet not one that changes an accent besides the copy dropped.
            {"si l'option est préésente ", "si l'option est présente "},
        },
        {
            "nous avons créé un compte ",
            "il faut réécrire la fonction ",
            "les idées créées hier ",
        });
}

TEST(CommitLikeliestReading, TheWordsAroundBreakATie) {
    expect_fixed_and_kept(
        {
            // The number of the determiner.
            {"les typs de fichiers ", "les types de fichiers "},
            {"un typs de fichier ", "un type de fichier "},
            // An adjective after a noun, rather than a second noun.
            {"un emplacement differend ", "un emplacement différent "},
            // An infinitive after a verb that takes one, a participle after être; another accent on a letter the
            // user accented costs a slip (ête: été is the more frequent).
            {"le W doit ête entré en majuscule ", "le W doit être entré en majuscule "},
            {"cela peut êtee utilisé ", "cela peut être utilisé "},
            {"elles ne peuvent pas ête exécutées ", "elles ne peuvent pas être exécutées "},
            {"le paquet peut être telecharge ici ", "le paquet peut être téléchargé ici "},
            // After a subject and an object pronoun, a conjugated verb.
            {"ensuite il le rèpare vite ", "ensuite il le répare vite "},
            // After a subject pronoun, a verb of its person.
            {"tu vienns avec moi ", "tu viens avec moi "},
            {"dites-moi si vous voule que je vienne ", "dites-moi si vous voulez que je vienne "},
            // The verb read past an object pronoun: aller takes the infinitive too.
            {"je vais me couchee tôt ", "je vais me coucher tôt "},
            // The verb read past its negation or an adverb.
            {"il est désormais mainten par Theodore ", "il est désormais maintenu par Theodore "},
            {"il n'a pas telecharge le fichier ", "il n'a pas téléchargé le fichier "},
            {"il a déjà telecharge le fichier ", "il a déjà téléchargé le fichier "},
            // Among participles wanted, the one that changes no accent besides its slip; the participle of a present
            // that writes its stem with è.
            {"si celui-ci est montê. ", "si celui-ci est monté. "},
            {"il est fortement suggeré de ne pas le faire ", "il est fortement suggéré de ne pas le faire "},
            // After pour or sans, the infinitive; after de, a noun as well.
            {"aucun codec disponible pour gérr ce format ", "aucun codec disponible pour gérer ce format "},
            {"le prix de marhé est bas ", "le prix de marché est bas "},
            // After et or ou, a verb of the form of the one they join it to.
            {"Bash lit et éxecute les commandes ", "Bash lit et exécute les commandes "},
            {"des terminaux et matériells similaires ", "des terminaux et matériels similaires "},
            // After me, te or se, a verb.
            {"ces fichiers ne se coforment pas ", "ces fichiers ne se conforment pas "},
            // An adjective after a noun of one form for both numbers agrees with it.
            {"un prix eleve ", "un prix élevé "},
            // After être, the participle agreeing with the subject pronoun.
            {"ils ont été crééss hier ", "ils ont été créés hier "},
            // A participle after été.
            {"le changement a été annulê ici ", "le changement a été annulé ici "},
            {"il a été detecte hier ", "il a été détecté hier "},
            // Without a subject pronoun, the participle takes the number of être's own verb.
            {"les groupes peuvent être utiliés ici ", "les groupes peuvent être utilisés ici "},
            {"les fichiers sont utiliés ici ", "les fichiers sont utilisés ici "},
            {"le fichier est utiliés ici ", "le fichier est utilisé ici "},
            // After a number above one, the plural; after a subject and se, a verb of the subject's person.
            {"les deux équips se sont qualifiées ", "les deux équipes se sont qualifiées "},
            {"ils se sojt servi du vin ", "ils se sont servi du vin "},
            // A conjugated verb after ne, qui or s'.
            {"cette taille ne decrit pas le disque ", "cette taille ne décrit pas le disque "},
            {"un fichier qui dècrit les réseaux ", "un fichier qui décrit les réseaux "},
            {"ensuite, cron s'éveiille chaque minute ", "ensuite, cron s'éveille chaque minute "},
            // An adjective agrees with the word before, read as a noun or an adjective.
            {"sur des terminaux différentz. ", "sur des terminaux différents. "},
            // After en, s' opens a gerund.
            {"il le positionne en s'aidat de la table ", "il le positionne en s'aidant de la table "},
            // After the object of a verb, its participle: the noun group has a verb of its own before it.
            {"Afficher le nom debarrasse de tout chemin ", "Afficher le nom débarrassé de tout chemin "},
            {"est le type de protocole utilisê. ", "est le type de protocole utilisé. "},
        },
        {
            "les types de fichiers ",
            "un type de fichier ",
            "les deux sont partis hier ",
            "il a été utilisé ",
            "il ne décrit pas le disque ",
            "il s'aidait de l'inittab ",
            "le paquet peut être téléchargé ici ",
            "il est toujours actif ",
            "il a souvent dit que non ",
            "il a lu et exécuté le script ",
            "elles ont été créées hier ",
            "je vous ai appelé hier ",
            "il vient demain et tu viens aussi ",
            "il va nous aider demain ",
            "l'été commence ",
            "cet été fini, il part ",
        });
}

TEST(CommitLikeliestReading, AnElidedParticleIsReadWithItsWord) {
    expect_fixed_and_kept(
        {
            {"qk'en penses-tu ", "qu'en penses-tu "},
            {"à l'ntérieur de la maison ", "à l'intérieur de la maison "},
            // The word after a particle opens no sentence, and d' wants a noun or an infinitive.
            {"L'égat final est bon ", "L'état final est bon "},
            {"le droit d'accèd au disque ", "le droit d'accès au disque "},
            // After a conjugated verb, avant or afin, d' opens an infinitive.
            {"il faut confirmer avant d'envoyee un rapport ", "il faut confirmer avant d'envoyer un rapport "},
            {"ils évitent d'utilisre des données ", "ils évitent d'utiliser des données "},
            // A token no list holds, with the apostrophe of an elision left out and every letter as typed.
            {"le nom de linterpréteur est fixé ", "le nom de l'interpréteur est fixé "},
            {"cela naffecte pas le reste ", "cela n'affecte pas le reste "},
            // Though no list holds the word, when no other reading stands.
            {"le contenu de linfobulle est vide ", "le contenu de l'infobulle est vide "},
        },
        {
            "le paquet liburing est installé ",
            "ils parlent d'amis communs ",
            "la commande lesskey lit le fichier ",
            "qu'en penses-tu ",
            "l'un ou l'autre ",
            "L'état final est bon ",
            "il accède au disque ",
        });
}

// An English word ends no French sentence after it, and one English word alone is no stretch of English; a capitalised
// one names something. English stays English.
TEST(CommitLikeliestReading, AnEnglishStretchStaysInsideItsSentence) {
    expect_fixed_and_kept(
        {
            {"J'ai acheté des pomes. Il fait tres beau. ", "J'ai acheté des pomes. Il fait très beau. "},
            {"Le fichier Excel contiient des erreurs ", "Le fichier Excel contient des erreurs "},
            {"J'ouvre Outlook chaqeu matin ", "J'ouvre Outlook chaque matin "},
            // A French word ends an English stretch, or an English name opening the sentence (at, Bash).
            {"Si at est invoqué dpeuis un shell ", "Si at est invoqué depuis un shell "},
            {"Bash inclut auwsi des fonctions ", "Bash inclut aussi des fonctions "},
            // An English word no French list holds, one slip from the French word plainly meant.
            {"la valuer par défaut est utilisée ", "la valeur par défaut est utilisée "},
            {"les champs snot séparés par des espaces ", "les champs sont séparés par des espaces "},
            // In a stretch of English, an accent typed on an English word: the English word.
            {"The term is a términal identifier ", "The term is a terminal identifier "},
            {"Include the specified usér from the map ", "Include the specified user from the map "},
        },
        {
            "Each linne consists of a name ",
            "The recods are kept ",
            // Words with accents that the dictionaries know, and names.
            "He sent his résumé to the café owner ",
            "It was written by José for the team ",
            "The chicken was sautéed in butter ",
            "The jalapeño peppers were hot ",
            // Short of a letter of a French word, an English word is as often a name.
            "un programme utilisant curses pour l'écran ",
        });
}

// Where the letters leave the word meant a guess, the token stays as typed: a frequent word that changes an accent
// besides its slip (répondre for repindre, meant repeindre), two words one key away (lire or livre), a word with the
// accents typed about as likely as another (pêches or prêches).
TEST(CommitLikeliestReading, AGuessIsNeverWritten) {
    for (const std::string& stage : STAGES) {
        for (const char* typed :
             {"je voudrais repindre ces vieux meubles ", "il lit un lihre ", "tu pêêches plutôt en mer "}) {
            EXPECT_EQ(typed_through(stage, typed), typed) << stage;
        }
    }
}

// After a determiner, a word that can follow one: the next candidate when the first cannot.
TEST(CommitLikeliestReading, AfterADeterminerTheNextCandidateThatCanFollowOne) {
    expect_fixed_and_kept(
        {
            {"dans la pluaprt des cas ", "dans la plupart des cas "},
            {"il y a une quuee interminable ", "il y a une queue interminable "},
        },
        {
            "Il attend sur le quai. ",
            "c'est lui qui vient ",
            "la plupart des gens ",
        });
    for (const std::string& stage : STAGES) {
        EXPECT_EQ(typed_through(stage, "Il attend sur le qaui. "), "Il attend sur le quai. ") << stage;
    }
}

}  // namespace
}  // namespace morlisse
