// Typing errors inside elided words (l'interieur, d'utilser, D'aillaurs), on the standard list with the French
// dictionary installed with the system. The word after the particle is corrected as if it were typed alone; the
// particle stays as typed, and what is written is an elided form the dictionary knows (l'hôpital, never l'garage).
// Correct elided words, names and code after a particle stay as typed at every stage. No apostrophe is restored or
// merged where French elides nothing: right after a determiner or a contracted preposition (du lun. au sam.), or in
// a unit after a number (25 m en longueur).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morlisse/morlisse.hpp"
#include "morlisse/text/text.hpp"
#include "support/engine_probe.hpp"
#include "support/lexicon_fixture.hpp"

namespace morlisse {
namespace {

std::string typed_through(const std::string& stage, const std::string& text) {
    return test_support::committed_after_typing(test_support::standard_engine_at_stage(stage), text);
}

TEST(CommitElidedWords, TheWordAfterTheParticleIsCorrectedAndTheParticleStays) {
    struct Row {
        const char* typed;
        const char* fixed;  // what the last stage makes of it; the first stage keeps it or fixes it so
    };
    const std::vector<Row> rows = {
        {"je suis a l'interieur de la maison ", "je suis a l'intérieur de la maison "},
        {"il faut d'utilser le fichier ", "il faut d'utiliser le fichier "},
        {"D'aillaurs il pleut ", "D'ailleurs il pleut "},
        {"l'orgine du monde ", "l'origine du monde "},
        {"il est à l'hopital depuis hier ", "il est à l'hôpital depuis hier "},
        {"il essaie d'ouvir le fichier ", "il essaie d'ouvrir le fichier "},
        {"jusqu'a l'extremité du monde ", "jusqu'à l'extrémité du monde "},
        {"Voir l'exemlpe ci-dessous. ", "Voir l'exemple ci-dessous. "},
        {"pour l'ensmeble des fichiers ", "pour l'ensemble des fichiers "},
        {"il faut d'abrod lire la page ", "il faut d'abord lire la page "},
        {"il connaît l'utilisatuer du compte ", "il connaît l'utilisateur du compte "},
        {"envoyer à l'adrese indiquée ", "envoyer à l'adresse indiquée "},
        {"on obtient l'erruer suivante ", "on obtient l'erreur suivante "},
        {"à l'aide de l'optoin suivante ", "à l'aide de l'option suivante "},
        {"c'est l'ecole du village ", "c'est l'école du village "},
        // A typographic apostrophe is read as the straight one, as everywhere.
        {"il faut d\u2019utilser le fichier ", "il faut d'utiliser le fichier "},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(typed_through("expert", row.typed), row.fixed) << row.typed;
        const std::string first = typed_through("cold_start", row.typed);
        const std::string typed = normalize_apostrophes(row.typed);
        EXPECT_TRUE(first == typed || first == row.fixed) << row.typed << " -> " << first;
    }
}

TEST(CommitElidedWords, ElidedWordsNamesAndCodeStayAtEveryStage) {
    const std::vector<const char*> sentences = {
        // Short words after the particle, and the longer particles.
        "il l'a vu et c'est vrai qu'il est là s'il vient ",
        "lorsqu'il vient puisqu'elle est ",
        "n'importe quoi d'abord l'on dit aujourd'hui ",
        "qu'ils soient l'un ou l'autre ",
        "lorsqu'aucun fichier n'est donné ",
        "sans l'accord d'aucun utilisateur ",
        // Words of the dictionary.
        "l'utilisateur choisit l'interface et l'option ",
        "l'espace d'adressage d'un processus ",
        "l'intervalle d'activation ",
        "l'interpréteur lit l'entrée standard ",
        "l'heure d'été ",
        // Names, acronyms and code after a particle, and a capital on a particle inside a sentence.
        "l'ordinateur d'Alice ",
        "chez L'Oréal et L'interieur ",
        "l'UID et l'API, d'EOF ",
        "l'uid de l'inode et d'inodes ",
        "l'initrd et l'hôte ou l'host ",
        "l'ext4 et l'xfs ",
        "l'emacs et d'vim ",
        // No word the particle fits explains these: they stay rather than become l'gâteau or l'bouche.
        "il mange l'ateau ici ",
        "la forme de l'ouche est ",
    };
    for (const std::string stage : {"cold_start", "mature", "expert"}) {
        for (const char* sentence : sentences) EXPECT_EQ(typed_through(stage, sentence), sentence) << stage;
    }
}

TEST(CommitElidedWords, NoElisionAfterADeterminerOrInAUnitAfterANumber) {
    const std::vector<const char*> kept = {
        // A letter alone after a number, however the number is written, is a unit or a symbol.
        "La piscine fait 25 m en longueur. ",
        "Il boit 2 l en une journée. ",
        "Compte 5 s entre deux essais. ",
        "Il a gagné le 400 m en finale. ",
        "il fait 3 t en moyenne ",
        "on compte 5 j en moyenne ",
        "garde 2 l au frigo ",
        "un bassin de 2,5 m en pente ",
        "une piste de 1 000 m en ligne droite ",
        "une hausse de 10.8 m en un an ",
        "il y a 2 m a peine ",
        // A noun group begins after a determiner or a contracted preposition: the abbreviation of a day or a month,
        // a letter named.
        "La boutique est ouverte du lun. au sam. ",
        "Fermé le lun. et le mar. matin. ",
        "Il a eu un d en maths. ",
        "Le t est muet à la fin. ",
        "du lun au ven ",
        "Les cours reprennent en sept. et finissent le lun. ",
    };
    for (const std::string stage : {"cold_start", "expert"}) {
        for (const char* sentence : kept) EXPECT_EQ(typed_through(stage, sentence), sentence) << stage;
    }
    // Elsewhere the lost apostrophes are still restored and the particles still merged ("ce" is a pronoun too), and
    // so are qu' and d' where the word before is a pronoun, "dès" or avoir typed without their marks.
    const std::vector<std::pair<const char*, const char*>> fixed = {
        {"un d entre eux est venu ", "un d'entre eux est venu "},
        {"une dentre elles a appelé ", "une d'entre elles a appelé "},
        {"des quil arrive je pars ", "des qu'il arrive je pars "},
        {"dis leur quil vienne ", "dis leur qu'il vienne "},
        {"j en ai un quon m a offert ", "j'en ai un qu'on m'a offert "},
        {"il ma dabord dit non ", "il ma d'abord dit non "},
        {"C'est lun des meilleurs ", "C'est l'un des meilleurs "},
        {"il vient de lun à lautre ", "il vient de l'un à l'autre "},
        {"il m en veut ", "il m'en veut "},
        {"ce n est pas grave ", "ce n'est pas grave "},
        {"ce m est égal ", "ce m'est égal "},
        {"c est vrai ", "c'est vrai "},
        {"il a 2 ans et j en ai 3 ", "il a 2 ans et j'en ai 3 "},
    };
    for (const std::string stage : {"cold_start", "expert"}) {
        for (const auto& [typed, right] : fixed) EXPECT_EQ(typed_through(stage, typed), right) << stage;
    }
    // An apostrophe inside a word is no elision: it is restored after a determiner too, with the accent.
    EXPECT_EQ(typed_through("expert", "la presquile de Crozon "), "la presqu'île de Crozon ");
}

}  // namespace
}  // namespace morlisse
