/*
 * Checks the rules on French word forms through small tables: when a short word elides, what may
 * stand before an elided word, which verb forms alternate by accent, and how plurals are built.
 * The word list that elision needs is passed in as a callback, so the test supplies its own.
 */
#include "morlisse/text/french_forms.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace morlisse {
namespace {

TEST(FrenchForms, ElisionExpected) {
    // These two entries decide the words in h: "homme" elides because "l'homme" is listed, while
    // "héros" has no such entry and does not. "ami" and "y" elide without being listed.
    const std::set<std::string> words{"l'homme", "d'homme"};
    auto contains = [&](std::string_view form) { return words.count(std::string(form)) != 0; };
    const std::vector<std::tuple<std::string, std::string, std::string, bool>> cases{
        {"le", "ami", "ami", true},       {"que", "y", "y", true},           {"le", "homme", "homme", true},
        {"le", "heros", "héros", false},  {"de", "homme", "homme", true},    {"mon", "ami", "ami", false},
        {"le", "chat", "chat", false},    {"le", "", "", false},             {"", "ami", "ami", false},
    };
    for (const auto& [first, second, surface, expected] : cases) {
        EXPECT_EQ(elision_expected(first, second, surface, contains), expected) << first << ' ' << second;
    }
    EXPECT_EQ(elided_form_of("que"), "qu'");
    EXPECT_EQ(elided_form_of("les"), "");
}

TEST(FrenchForms, NoElidedWordBeginsANounGroup) {
    // The refusals depend on both words: "un" refuses "d'en" but accepts "d'entre" and "d'eux",
    // and "leurs" refuses "l'un" while "leur" accepts "qu'il". An empty previous word refuses
    // nothing here.
    const std::vector<std::tuple<std::string, std::string, bool>> cases{
        {"du", "l'un", false},    {"le", "t'est", false},      {"un", "d'en", false},   {"leurs", "l'un", false},
        {"ce", "n'est", true},    {"de", "l'un", true},        {"il", "m'en", true},    {"", "c'est", true},
        {"des", "qu'il", true},   {"leur", "qu'il", true},     {"un", "d'entre", true}, {"ma", "d'abord", true},
        {"un", "d'eux", true},    {"la", "presqu'ile", true},  {"le", "lun", true},
    };
    for (const auto& [previous, elided, expected] : cases) {
        EXPECT_EQ(elision_may_follow(previous, elided), expected) << previous << ' ' << elided;
    }
}

TEST(FrenchForms, PresentParticipleAlternation) {
    // The two words may differ by a final e against é, in either direction and whatever the case,
    // with a plural s on both or on neither: "fermes" and "fermés" pair, "marche" and "marchés" do
    // not.
    const std::vector<std::tuple<std::string, std::string, bool>> cases{
        {"marche", "marché", true},  {"Marché", "marche", true}, {"fermes", "fermés", true},
        {"marche", "marchés", false}, {"marche", "marche", false}, {"marche", "marcher", false},
        {"", "é", false},
    };
    for (const auto& [source, candidate, expected] : cases) {
        EXPECT_EQ(is_present_participle_alternation(source, candidate), expected) << source << '/' << candidate;
    }
}

// The present that writes its stem's last vowel è, and its participle that writes é or e there: each gives the other.
TEST(FrenchForms, GraveStemAlternates) {
    // The order of the results counts too: from "suggère" the form with é in the stem comes before
    // the one with a plain e. A plural s is carried over, so "lèves" gives "lévés" and "levés".
    const std::vector<std::tuple<std::string, std::vector<std::string>>> cases{
        {"suggère", {"suggéré", "suggeré"}}, {"lèves", {"lévés", "levés"}}, {"règle", {"réglé", "reglé"}},
        {"suggéré", {"suggère"}},             {"levé", {"lève"}},             {"réglés", {"règles"}},
        // No stem of that shape: créé's ends in its vowel, marche's has no è, bèèe's none after its last è.
        {"créé", {}}, {"marche", {}}, {"è", {}}, {"", {}}, {"bèèe", {}},
    };
    for (const auto& [surface, expected] : cases) EXPECT_EQ(grave_stem_alternates(surface), expected) << surface;
}

TEST(FrenchForms, PluralsKeepTheCaseOfTheStem) {
    // The ending is added in lower case and the stem is left as typed, hence "EAUx". A word in -al
    // gets both the regular and the -aux form, in that order.
    EXPECT_EQ(plural_forms("Cheval"), (std::vector<CandidateForm>{{"Chevals", "plural_s"}, {"Chevaux", "plural_aux"}}));
    EXPECT_EQ(plural_forms("EAU"), (std::vector<CandidateForm>{{"EAUx", "plural_x"}}));
    EXPECT_TRUE(looks_like_bare_infinitive_key("voir"));
    // The ending alone is not enough; something must stand before it.
    EXPECT_FALSE(looks_like_bare_infinitive_key("oir"));
}

}  // namespace
}  // namespace morlisse
