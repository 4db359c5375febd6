#include "morlisse/lexicon/error_patterns.hpp"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "morlisse/lexicon/lexicon.hpp"
#include "morlisse/text/text.hpp"
#include "support/lexicon_fixture.hpp"

namespace morlisse {
namespace {

TEST(AzertyNeighbors, TableIsOneWay) {
    EXPECT_EQ(AZERTY_NEIGHBORS.size(), 26u);
    EXPECT_EQ(azerty_neighbors(U'a'), "qzs");
    EXPECT_EQ(azerty_neighbors(U's'), "aqzdxw");
    EXPECT_EQ(azerty_neighbors(U'm'), "njk");
    EXPECT_NE(azerty_neighbors(U'l').find('m'), std::string_view::npos);
    EXPECT_EQ(azerty_neighbors(U'm').find('l'), std::string_view::npos);
    EXPECT_EQ(azerty_neighbors(U'é'), "");
    EXPECT_EQ(azerty_neighbors(U'A'), "");
}

TEST(KeyboardBonus, Table) {
    struct Case {
        std::string typed;
        std::string candidate;
        double bonus;
    };
    const std::vector<Case> cases{
        {"z", "a", 0.35},        // typed z lies next to the intended a
        {"m", "l", 0.35},        // l lists m
        {"l", "m", 0.0},         // m does not list l
        {"xhat", "chat", 0.175},  // one neighbour over half of 4 letters
        {"chat", "chatte", 0.0},  // only the common length is compared
        {"Zhat", "chat", 0.0},    // z is no neighbour of c
        {"ss", "aa", 0.7},
        {"qqqq", "aaaa", 0.7},    // 4 x 0.35 / 2
        {"qqqqqq", "aaaaaa", 0.7},
        {"ww", "qq", 0.7},
        {"", "a", 0.0},
        {"é", "e", 0.0}};         // same key: no differing position
    for (const Case& c : cases) {
        EXPECT_NEAR(keyboard_bonus(c.typed, c.candidate), c.bonus, 1e-12) << c.typed << " " << c.candidate;
    }
    EXPECT_NEAR(keyboard_bonus("qqq", "aaa"), 0.7, 1e-12);  // 1.05 over 1.5
}

TEST(AdjacentSwap, Table) {
    const std::vector<std::tuple<std::string, std::string, bool>> cases{
        {"chta", "chat", true}, {"hcat", "chat", true},  {"Ét", "te", true},    {"chat", "chat", false},
        {"a", "a", false},      {"ab", "abc", false},     {"dbca", "abcd", false}, {"chtaa", "chata", true},
        {"abdc", "bacd", false}};
    for (const auto& [typed, candidate, swap] : cases) {
        EXPECT_EQ(is_adjacent_swap(typed, candidate), swap) << typed << " " << candidate;
    }
}

TEST(TypingError, KindsFromCommonestToRarest) {
    const std::vector<std::tuple<std::string, std::string, TypingError>> cases{
        {"chat", "chat", TypingError::none},
        {"Chat", "chat", TypingError::none},           // capitals aside
        {"dérnier", "dernier", TypingError::accents},  // a wrong accent
        {"graçe", "grâce", TypingError::accents},
        {"suppot", "suppôt", TypingError::accents},
        {"ouvret", "ouvert", TypingError::swap},
        {"pourait", "pourrait", TypingError::doubling},  // a letter not doubled
        {"branchee", "branche", TypingError::doubling},  // a letter doubled
        {"suppot", "support", TypingError::dropped},
        {"sytème", "système", TypingError::dropped},     // accents as typed
        {"acoir", "avoir", TypingError::neighbour},     // c beside v
        {"pourait", "pouvait", TypingError::rare},      // r is nowhere near v
        {"parmis", "parmi", TypingError::rare},         // a letter added
        {"nombreaux", "nombreux", TypingError::rare},
        {"scrète", "sûreté", TypingError::rare},         // one letter, and other accents
        {"lihre", "lire", TypingError::rare},
        {"aprti", "parti", TypingError::swap},
        {"coontenu", "contenu", TypingError::doubling},
        {"seont", "seront", TypingError::dropped},
        {"achté", "acheté", TypingError::dropped},
        {"nottement", "notamment", TypingError::several},
    };
    for (const auto& [typed, word, error] : cases) {
        EXPECT_EQ(typing_error(typed, word), error) << typed << " " << word;
    }
    // The cost orders the explanations: accents alone, a common slip, a rarer edit, and the accents besides.
    EXPECT_EQ(typing_error_cost("dérnier", "dernier"), 0.0);
    EXPECT_EQ(typing_error_cost("ouvret", "ouvert"), 0.5);
    EXPECT_EQ(typing_error_cost("pourait", "pouvait"), 2.0);
    EXPECT_EQ(typing_error_cost("scrète", "sûreté"), 2.5);
    EXPECT_GT(typing_error_cost("nottement", "notamment"), typing_error_cost("scrète", "sûreté"));
    EXPECT_TRUE(common_typing_error(TypingError::neighbour));
    EXPECT_FALSE(common_typing_error(TypingError::rare));
}

TEST(TypingError, OneErrorKeepsTheOtherAccentsAsTyped) {
    const std::vector<std::tuple<std::string, std::string, bool>> cases{
        {"dérnier", "dernier", true},   // accents alone
        {"indiqu", "indiqué", true},    // the letter dropped carried the accent
        {"sytème", "système", true},
        {"systme", "système", true},
        {"crée", "créée", true},        // any of the doubled letters
        {"achté", "acheté", true},
        {"delpart", "départ", false},   // a letter added, and an accent lost elsewhere
        {"scrète", "sûreté", false},
        {"precedant", "précédent", false},
        {"nottement", "notamment", false},
    };
    for (const auto& [typed, word, one] : cases) EXPECT_EQ(one_typing_error(typed, word), one) << typed << " " << word;
}

// The count of typing errors reads the plain letters, hyphens left out, where the kinds read them in: the same pair
// can be no error for the one and two for the other.
TEST(TypingErrors, CountedOnThePlainLetters) {
    const std::vector<std::tuple<std::string, std::string, std::int64_t, std::int64_t>> cases{
        // typed, replacement, typing_distance, typing_errors
        {"definition", "définition", 0, 0},
        {"lespoir", "l'espoir", 0, 0},
        {" Peut-être ", "peutetre", 0, 0},
        {"systemd", "système", 1, 2},      // a letter and an accent
        {"pourait", "pourrait", 1, 1},
        {"chta", "chat", 1, 1},
        {"quelquun a", "quelqu'un", 2, 2},  // the space counts as one letter
        {"scrète", "sûreté", 1, 2},
    };
    for (const auto& [typed, replacement, distance, errors] : cases) {
        EXPECT_EQ(typing_distance(typed, replacement), distance) << typed << " " << replacement;
        EXPECT_EQ(typing_errors(typed, replacement), errors) << typed << " " << replacement;
        EXPECT_EQ(only_accents_differ(typed, replacement), distance == 0) << typed << " " << replacement;
    }
    EXPECT_TRUE(only_accents_differ("peut-être", "peutetre"));
    EXPECT_EQ(typing_error("peut-être", "peutetre"), TypingError::rare);
    EXPECT_FALSE(one_typing_error("peut-être", "peutetre"));
}

TEST(CorrectionAffinity, Table) {
    ErrorPatternStore errors;
    const std::vector<std::tuple<std::string, std::string, double>> cases{
        {"chat", "chat", 1.0},
        {"Chat", "chat", 0.55},   // letter case only
        {"ecole", "école", 0.55},  // accents only
        {"jai", "j'ai", 0.6625},
        {"jai", "j’ai", 0.6625},
        {"chta", "chat", 0.35 * 0.75 + 0.1},
        {"xhat", "chat", 0.35 * 0.75 + 0.15 * 0.175}};
    for (const auto& [typed, candidate, affinity] : cases) {
        EXPECT_NEAR(errors.correction_affinity(typed, candidate), affinity, 1e-12) << typed << " " << candidate;
    }
}

TEST(SequenceImprobability, Table) {
    auto lexicon = test_support::fixture_lexicon();
    ErrorPatternStore errors;
    auto expected = [&](const std::string& key, double no_vowel, double tripled) {
        return clamp(0.42 * lexicon->unseen_ngram_ratio(key, 3) + 0.22 * lexicon->unseen_ngram_ratio(key, 2) +
                         0.21 * (1.0 - lexicon->prefix_score(key)) + 0.1 * no_vowel + 0.05 * tripled,
                     0.0, 1.0);
    };
    EXPECT_EQ(errors.sequence_improbability("x", *lexicon), 0.0);
    EXPECT_EQ(errors.sequence_improbability("", *lexicon), 0.0);
    EXPECT_DOUBLE_EQ(errors.sequence_improbability("maison", *lexicon), expected("maison", 0, 0));
    EXPECT_DOUBLE_EQ(errors.sequence_improbability("bcdf", *lexicon), expected("bcdf", 1, 0));
    EXPECT_DOUBLE_EQ(errors.sequence_improbability("bcd", *lexicon), expected("bcd", 0, 0));  // under 4 letters
    EXPECT_DOUBLE_EQ(errors.sequence_improbability("Maiiison", *lexicon), expected("maiiison", 0, 1));
    EXPECT_LT(errors.sequence_improbability("maison", *lexicon), errors.sequence_improbability("xqzw", *lexicon));
    EXPECT_LE(errors.sequence_improbability("zzzzqqqxxx", *lexicon), 1.0);
}

}  // namespace
}  // namespace morlisse
