// Everyday French as people type it in messages, e-mails and posts, through the commit on the standard list with
// the system's French dictionary: the commonest slips (an apostrophe or the accents left out, a key struck beside, a
// space typed inside a word) are fixed at the last learning stage and never made worse at the first; no typed word
// is ever lost; correct messages full of names, English, chat words, links and times stay as typed at every stage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morlisse/morlisse.hpp"
#include "support/engine_probe.hpp"

namespace morlisse {
namespace {

using test_support::EngineProbe;

const std::vector<std::string> STAGES = {"cold_start", "guided", "personal", "mature", "expert"};

std::string typed_through(const std::string& stage, const std::string& text) {
    return test_support::committed_after_typing(test_support::standard_engine_at_stage(stage), text);
}

struct Slip {
    const char* typed;
    const char* right;
};

// At the last stage the message comes out right; at the first it comes out right or as typed, never otherwise.
void expect_fixed_at_the_last_stage(const std::vector<Slip>& slips) {
    for (const Slip& slip : slips) {
        EXPECT_EQ(typed_through("expert", slip.typed), slip.right);
        const std::string first = typed_through("cold_start", slip.typed);
        EXPECT_TRUE(first == slip.typed || first == slip.right) << slip.typed << " -> " << first;
    }
}

TEST(CommitEveryday, NoTypedWordIsLostAndASplitWordIsJoined) {
    const std::vector<Slip> slips = {
        // The false-space repair may not glue a word of one letter away into the word before it.
        {"Est-ce que quelquun a vu mes lunettes ? ", "Est-ce que quelqu'un a vu mes lunettes ? "},
        {"quelquun y est allé ", "quelqu'un y est allé "},
        // Two halves typed as is make the word meant, whatever either half became at its own commit.
        {"je suis fati gué ", "je suis fatigué "},
        {"un pro blème ", "un problème "},
    };
    for (const std::string& stage : STAGES) {
        for (const Slip& slip : slips) {
            const std::string written = typed_through(stage, slip.typed);
            EXPECT_TRUE(written == slip.typed || written == slip.right) << stage << ": " << slip.typed << " -> "
                                                                        << written;
        }
    }
    for (const Slip& slip : slips) EXPECT_EQ(typed_through("expert", slip.typed), slip.right);
}

// The list holds the spellings people type without an apostrophe (quil, jaime, ny): still no French words, they are
// restored from the first stage on, as apostrophes are.
TEST(CommitEveryday, ApostrophesLeftOutAreRestoredFromTheFirstStage) {
    const std::vector<Slip> slips = {
        {"je pense quil viendra ", "je pense qu'il viendra "},
        {"ce nest pas grave ", "ce n'est pas grave "},
        {"jen ai marre ", "j'en ai marre "},
        {"il ny a personne ", "il n'y a personne "},
        {"pour quon se voie ", "pour qu'on se voie "},
        {"il a besoin dun coup de main ", "il a besoin d'un coup de main "},
        {"jaime bien ce film ", "j'aime bien ce film "},
        {"Quil vienne demain ! ", "Qu'il vienne demain ! "},
        // Before the hyphen of a pronoun joined to its verb; a verb and its pronoun stay (lavez-vous).
        {"Quest-ce que tu fais ? ", "Qu'est-ce que tu fais ? "},
        {"lavez-vous fini ? ", "lavez-vous fini ? "},
    };
    for (const std::string stage : {"cold_start", "expert"}) {
        for (const Slip& slip : slips) EXPECT_EQ(typed_through(stage, slip.typed), slip.right) << stage;
    }
}

TEST(CommitEveryday, SlipsOfEverydayMessagesAreFixedAtTheLastStage) {
    expect_fixed_at_the_last_stage({
        // Accents left out of a word far more frequent with them.
        {"Ca va ? ", "Ça va ? "},
        {"ca marche pour moi ", "ça marche pour moi "},
        {"on a passé un super ete ", "on a passé un super été "},
        {"Etes-vous prêts ? ", "Êtes-vous prêts ? "},
        {"le bebe dort enfin ", "le bébé dort enfin "},
        {"il etait déjà parti ", "il était déjà parti "},
        // A key struck beside, a letter dropped, doubled or swapped: one word explains it.
        {"il est vraiment gentik avec moi ", "il est vraiment gentil avec moi "},
        {"la voiture est au garqge depuis lundi ", "la voiture est au garage depuis lundi "},
        {"le plafonf est fissuré ", "le plafond est fissuré "},
        {"la tondeyse est en panne ", "la tondeuse est en panne "},
        {"je suis fatogué ce soir ", "je suis fatigué ce soir "},
        {"remplis le formulaite avant lundi ", "remplis le formulaire avant lundi "},
    });
}

// Right after a determiner no pronoun, conjunction or preposition is written for a typing error, at any stage: the
// word comes out right or as typed.
TEST(CommitEveryday, NoPronounIsWrittenRightAfterADeterminer) {
    const std::vector<Slip> slips = {
        {"Elles se sont dit au revoir sur le qaui. ", "Elles se sont dit au revoir sur le quai. "},
        {"Il attend sur le qaui ", "Il attend sur le quai "},
    };
    for (const std::string& stage : STAGES) {
        for (const Slip& slip : slips) {
            const std::string committed = typed_through(stage, slip.typed);
            EXPECT_TRUE(committed == slip.typed || committed == slip.right) << stage << ": " << committed;
        }
    }
}

// What the bubble offers for a clear slip at the first stage, where it corrects nothing on its own: the word one
// slip explains, with the accent typed, never a split or the typed non-word.
TEST(CommitEveryday, TheSuggestionIsTheWordOneSlipExplains) {
    struct Row {
        const char* typed;
        const char* suggestion;
    };
    const std::vector<Row> rows = {
        {"gentik", "gentil"},     {"garqge", "garage"},       {"plafonf", "plafond"},
        {"tondeyse", "tondeuse"}, {"fatogué", "fatigué"},     {"formulaite", "formulaire"},
    };
    EngineProbe& engine = test_support::standard_engine_at_stage("cold_start");
    for (const Row& row : rows) {
        const Decision decision = engine.analyze_token(row.typed, {.now_ms = 1'700'000'000'000});
        EXPECT_EQ(decision.suggestion.value_or(""), row.suggestion) << row.typed;
    }
}

TEST(CommitEveryday, CorrectMessagesStayAsTypedAtEveryStage) {
    const std::vector<const char*> messages = {
        // Names, a capital at the start of a sentence that the dictionary knows as a name, places and brands.
        "Jaime arrive demain avec Laura. ",
        "Laura est déjà à Lyon, on se retrouve chez Karim ? ",
        "Davis a appelé pour le devis. ",
        "On passe chez Carrefour avant 18h30 ? ",
        // English and chat words, links, addresses, times, prices, hashtags.
        "Le meeting est décalé, on fait un call à 14h. ",
        "Je t'envoie le planning par mail, ok ? ",
        "Trop bien mdr, rdv à 20h stp ",
        "dsl jsp si je peux venir, bcp de boulot ",
        "Tout est sur https://exemple.fr/page et www.site.com ",
        "Écris-moi à julie.martin@exemple.fr pour le devis ",
        "Vends vélo 150 € ou 120 euros si tu viens le chercher ",
        "Photos du weekend #vacances #plage :) ",
        "The bird left its nest this morning. ",
        // Words that look like a slip of another word or of an elision, and are words.
        "Il a vu la lune depuis la dune lors de la balade. ",
        "Tu es où ? Je suis à la gare, ou presque. ",
        "Il a une maison là-bas, elle a sa voiture. ",
        "Il commande une pizza et il a commandé un dessert. ",
        "C'est le café du coin, on y prend le thé. ",
        "J'ai oublié quelque chose de cassé, rien de grave. ",
        "Ma mère m'a dit qu'elle viendrait. ",
    };
    for (const std::string& stage : STAGES) {
        for (const std::string message : messages) EXPECT_EQ(typed_through(stage, message), message) << stage;
    }
}

}  // namespace
}  // namespace morlisse
