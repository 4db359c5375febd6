// The spellings of 1990 and the older ones, through the commit on the standard list with the system's French
// dictionary (Debian's dictionary of both spellings): each is correct French and stays as typed at every stage, and
// a compound word that the classical spelling keeps invariable is not given the plural of the newer one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morlisse/morlisse.hpp"
#include "support/engine_probe.hpp"

namespace morlisse {
namespace {

using test_support::committed_after_typing;
using test_support::standard_engine_at_stage;

TEST(CommitReformSpellings, BothSpellingsStayAsTyped) {
    struct Pair {
        const char* reformed;
        const char* classical;
    };
    const std::vector<Pair> pairs = {
        {"Il faut connaitre ses classiques ", "Il faut connaître ses classiques "},
        {"Cela peut paraitre étrange ", "Cela peut paraître étrange "},
        {"Le maitre arrive en aout ", "Le maître arrive en août "},
        {"On a pris le diner chez eux ", "On a pris le dîner chez eux "},
        {"La chaine est cassée ", "La chaîne est cassée "},
        {"Ce gout de flute ", "Ce goût de flûte "},
        {"Les huitres de l'ile sont fraiches ", "Les huîtres de l'île sont fraîches "},
        {"Il viendra surement demain ", "Il viendra sûrement demain "},
        {"Une douleur aigüe ", "Une douleur aiguë "},
        {"C'est la nouvelle règlementation ", "C'est la nouvelle réglementation "},
        {"Un évènement rare ", "Un événement rare "},
        {"Un ognon pour le weekend ", "Un oignon pour le week-end "},
        {"Il parait que tu as raison ", "Il paraît que tu as raison "},
    };
    for (const char* stage : {"cold_start", "expert"}) {
        for (const Pair& pair : pairs) {
            EXPECT_EQ(committed_after_typing(standard_engine_at_stage(stage), pair.reformed), pair.reformed) << stage;
            EXPECT_EQ(committed_after_typing(standard_engine_at_stage(stage), pair.classical), pair.classical) << stage;
        }
    }
}

TEST(CommitReformSpellings, AnInvariableCompoundStaysInvariable) {
    for (const char* stage : {"cold_start", "expert"}) {
        for (const char* text :
             {"Les sans-abri dorment ", "Les après-midi sont longs ", "Les gratte-ciel sont hauts "}) {
            EXPECT_EQ(committed_after_typing(standard_engine_at_stage(stage), text), text) << stage;
        }
    }
}

}  // namespace
}  // namespace morlisse
