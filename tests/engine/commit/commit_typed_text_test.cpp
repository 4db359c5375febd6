// What a word-boundary commit keeps of what the user typed, on the standard list with the French and English
// dictionaries installed with the system, at the first learning stage and at the last. Sentences of documentation
// and program messages that hold names, options, quotes, hyphenated words and English stay as typed; real typing
// errors are still fixed; a typing error is never turned into a non-word.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "morlisse/morlisse.hpp"
#include "support/engine_probe.hpp"
#include "support/lexicon_fixture.hpp"

namespace morlisse {
namespace {

using test_support::EngineProbe;

EngineProbe& engine_at(const std::string& stage) { return test_support::standard_engine_at_stage(stage); }

std::string typed_through(const std::string& stage, const std::string& text) {
    return test_support::committed_after_typing(engine_at(stage), text);
}

TEST(CommitTypedText, MarksNamesCodeAndDictionaryWordsStayAtEveryStage) {
    const std::vector<const char*> sentences = {
        // Quotes, dashes, options, digits and an elided negation.
        "les lettres 'K' ou 'S' indique ",
        "utiliser -J à la place ",
        "l'option « -x » ",
        "Excepté -h et -L, tous les tests ",
        "plus grand que n-1. ",
        "les registres r0-r10 ",
        "la ligne 'mot de passe' ",
        "le mot 'drop' ",
        "entre 0 et ULONG_MAX-1 ",
        // A day abbreviated before its dot is no elision (l'un).
        "rendez-vous lun. à midi ",
        // Hyphenated words the dictionary knows.
        "Une ré-authentification ",
        "est-elle prête ",
        "les en-têtes ",
        "En-tête du fichier ",
        "Puis-je le faire ",
        "la fenêtre auto-raise ",
        "le M-profile ",
        "un film pré-visionné ",
        // Capitals: names and acronyms.
        "Vim ou Emacs ",
        "GNOME ou KDE, ",
        "à la BSD où ",
        "pour NFS et les autres ",
        "du Huge Page ",
        "Si LILO ne trouve rien ",
        "la lettre J est ",
        "utiliser J ici ",
        "Si N est précisé ",
        // Words of the dictionary.
        "Configure le nom ",
        "Sélectionne un fichier ",
        "Debian distribue des noyaux ",
        "Cette page documente la commande ",
        "le processus communique avec ",
        "L'état mémorisé ",
        "Debian est démarré ",
        "les clés ",
        "les champs sont complétés ",
        "les interpréteurs de commandes ",
        "chaque triplet est ",
        "les estampilles de temps ",
        // Words made with a prefix, and a variable named by one letter.
        "une supercollection de ",
        "la communication interprocessus ",
        "N est la taille du journal ",
        "Régler lift-grace à n empêche ",
        // Code and English.
        "Voir getgrouplist(3) et ",
        "le champ ut_type est ",
        "les fichiers terminal-colors.d ou ",
        "la section [general] du fichier ",
        "For more details see ",
        "halfbright, lightblue, lightcyan, lightgray, lightgreen, lightmagenta ",
        "If any label definition is present ",
        "Specifies colors used for output. ",
        "the type is a file type ",
        "Git ",
        "These ",
        // English in quotes and in a stretch, program names and rare technical words the dictionary lacks.
        "la valeur « immediate » ",
        "les « categories » ",
        "le dépôt git ",
        "les commandes de git. ",
        "le fichier gimprc ",
        "delpart demande au noyau ",  // a letter added and an accent lost: two errors from départ
    };
    for (const std::string stage : {"cold_start", "expert"}) {
        for (const char* sentence : sentences) EXPECT_EQ(typed_through(stage, sentence), sentence) << stage;
    }
}

TEST(CommitTypedText, TypingErrorsAreFixedOrKeptNeverMadeIntoNonWords) {
    struct Row {
        const char* typed;
        const char* expert;  // what the last stage makes of it
    };
    const std::vector<Row> rows = {
        // Fixed: omitted apostrophes, accents, swapped letters, a false space.
        {"cest vrai ", "c'est vrai "},
        {"jai faim ", "j'ai faim "},
        {"Jai faim ", "J'ai faim "},
        {"aujourdhui ", "aujourd'hui "},
        {"aujour dhui il pleut ", "aujourd'hui il pleut "},
        {"je narrive pas ", "je n'arrive pas "},
        {"il n est pas là ", "il n'est pas là "},
        {"ce n est pas une idée ", "ce n'est pas une idée "},
        {"pour ceette raison ", "pour cette raison "},
        {"Votre système nindique aucune commande ", "Votre système n'indique aucune commande "},
        {"dans lespoir de ", "dans l'espoir de "},
        {"lutilisateur quand il ", "l'utilisateur quand il "},
        {"la fenetre est ouverte ", "la fenêtre est ouverte "},
        {"il est tres content ", "il est très content "},
        {"le mot utilisee pour ", "le mot utilisée pour "},
        {"les enfnats jouent ", "les enfants jouent "},
        {"il est aprti ", "il est parti "},
        {"de passser la ", "de passer la "},
        {"il exoste ", "il existe "},
        {"le coontenu ", "le contenu "},
        {"il a achté ", "il a acheté "},
        {"un cetain ", "un certain "},
        // Fixed: the word meant, plainly the likeliest of the words one error away (a space left out is a rarer
        // edit: toutes before tout se), and what the words before want (un mètre, never m'être; the participle
        // after il a).
        {"les groupse ", "les groupes "},
        {"un métre ", "un mètre "},
        {"il utilise toutse les ", "il utilise toutes les "},
        {"il a detecte le ", "il a détecté le "},
        // Kept: the corrections at hand are non-words (n'ops).
        {"nops ", "nops "},
        // One common slip from one word, and no other word as close: the word (a word two errors away, sûreté, is
        // no rival).
        {"une scrète ", "une secrète "},
    };
    for (const Row& row : rows) EXPECT_EQ(typed_through("expert", row.typed), row.expert);
}

// Errors people make, in the sentences they made them in: a wrong or misplaced accent, a misspelling common enough
// for the frequency list to hold it, two letters swapped, a letter not doubled. The last stage fixes each of them;
// the first one fixes it or keeps it as typed, never writes another word.
TEST(CommitTypedText, ErrorsPeopleMakeAreFixedAtTheLastStage) {
    struct Row {
        const char* typed;
        const char* right;
    };
    const std::vector<Row> rows = {
        // A typed accent that is wrong or misplaced.
        {"le dérnier jour ", "le dernier jour "},
        {"il faut considérér la ", "il faut considérer la "},
        {"pour reçevoir les messages ", "pour recevoir les messages "},
        {"c'est plûtot bien ", "c'est plutôt bien "},
        {"c'est intéréssant pour ", "c'est intéressant pour "},
        {"graçe à lui ", "grâce à lui "},
        // Misspellings the frequency list holds.
        {"merci beacoup pour ", "merci beaucoup pour "},
        {"avce les autres ", "avec les autres "},
        {"plsu tard ", "plus tard "},
        {"notament les fichiers ", "notamment les fichiers "},
        // A common error rivalled by a rarer one, and an accent-only form far rarer than the word one letter away.
        {"il pourait venir ", "il pourrait venir "},
        {"le suppot de la carte ", "le support de la carte "},
        // A letter dropped, the word far likelier than any other reading of what was typed.
        {"Cette commade ne manipule pas ", "Cette commande ne manipule pas "},
        {"à la même vitess que celle ", "à la même vitesse que celle "},
        {"une confguration simple ", "une configuration simple "},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(typed_through("expert", row.typed), row.right);
        const std::string first = typed_through("cold_start", row.typed);
        EXPECT_TRUE(first == row.typed || first == row.right) << row.typed << " -> " << first;
    }
}

// A word is judged the same whether a space or a mark ends it, and the typed non-word is no rival of the word meant:
// the errors below are fixed at `mature` as they are at `expert`, and the first stage fixes them or keeps them.
TEST(CommitTypedText, ErrorsEndedByAMarkAreFixedAsBeforeASpace) {
    struct Row {
        const char* typed;
        const char* right;
    };
    const std::vector<Row> rows = {
        {"Les espaces sont interddits.", "Les espaces sont interdits."},
        {"Positionner en lecture seulee.", "Positionner en lecture seule."},
        {"Modifier le type de parttiion.", "Modifier le type de partition."},
        {"Mauvais noms de ficyiers.", "Mauvais noms de fichiers."},
        {"affiche l'en-tête du journzl.", "affiche l'en-tête du journal."},
        {"Supprimer la plupart des messages d'erfeur.", "Supprimer la plupart des messages d'erreur."},
        {"Vous pouvez le modifier et le rédistribuer.", "Vous pouvez le modifier et le redistribuer."},
        {"Par défuat, il s'agit de ", "Par défaut, il s'agit de "},
        {"Là ecnore, les noms ", "Là encore, les noms "},
        // The typed non-word ranks above the word meant: it is no rival of that word.
        {"Afficher la verrsion du programme.", "Afficher la version du programme."},
        {"affiche le conteenu du journal.", "affiche le contenu du journal."},
        {"Cette option est rarement nécessqire.", "Cette option est rarement nécessaire."},
    };
    for (const std::string stage : {"mature", "expert"}) {
        for (const Row& row : rows) EXPECT_EQ(typed_through(stage, row.typed), row.right) << stage;
    }
    for (const Row& row : rows) {
        const std::string first = typed_through("cold_start", row.typed);
        EXPECT_TRUE(first == row.typed || first == row.right) << row.typed << " -> " << first;
    }
}

// Where two words explain the error as well, or the only word at hand needs a rarer error than the one meant, the
// engine keeps what was typed or writes the word meant, never another word.
TEST(CommitTypedText, ErrorsAreNeverMadeIntoAnotherWord) {
    struct Row {
        const char* typed;
        const char* meant;
    };
    const std::vector<Row> rows = {
        {"un lihre ", "un lihre "},  // lire or livre
        {"la branchee principale ", "la branche principale "},
        {"le cadree de ", "le cadre de "},
        {"ils seont là ", "ils seront là "},
        {"une scrète ", "une secrète "},
        {"nottement les ", "notamment les "},
        {"tous ses fichiers sont afifchés triés ", "tous ses fichiers sont affichés triés "},
        {"Cela naffecte pas ", "Cela n'affecte pas "},
        {"Les besoins en mémpire de ", "Les besoins en mémoire de "},
        {"vide n'est trouv avec le ", "vide n'est trouvé avec le "},
    };
    for (const std::string stage : {"cold_start", "mature", "expert"}) {
        for (const Row& row : rows) {
            const std::string written = typed_through(stage, row.typed);
            EXPECT_TRUE(written == row.typed || written == row.meant) << stage << ": " << row.typed << " -> " << written;
        }
    }
}

}  // namespace
}  // namespace morlisse
