// The bubble's first suggestion is a word: on the standard list with the French dictionary installed with the
// system, a candidate the dictionary knows (or a pair the user taught) comes before the candidates it does not know,
// and the typed token is never pushed down by that order.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "morlisse/morlisse.hpp"
#include "morlisse/text/text.hpp"
#include "support/engine_probe.hpp"
#include "support/lexicon_fixture.hpp"

namespace morlisse {
namespace {

constexpr std::int64_t NOW = 1'700'000'000'000;

bool dictionary_words(const WordClasses& classes, const std::string& text) {
    const std::vector<std::string> words = split_ws(text);
    return !words.empty() &&
           std::all_of(words.begin(), words.end(), [&](const std::string& word) { return classes.knows(word); });
}

TEST(TokenAnalysisSuggestions, TheFirstSuggestionIsADictionaryWordWhenThePoolHoldsOne) {
    const std::shared_ptr<const WordClasses> classes = WordClasses::system();
    ASSERT_TRUE(classes) << "the French dictionary is needed";
    struct Row {
        const char* typed;
        const char* first;  // the expected first suggestion, "" when any word of the dictionary will do
    };
    const std::vector<Row> rows = {
        {"lecole", "l'école"},        {"linterieur", "l'intérieur"}, {"l'interieur", "l'intérieur"},
        {"d'utilser", "d'utiliser"},  {"coontenu", "contenu"},       {"exoste", "existe"},
        {"fenetre", "fenêtre"},       {"lutilisateur", ""},          {"ceette", ""},
        {"enfnats", ""},              {"aprti", ""},                 {"utilsiateur", ""},
    };
    for (const std::string stage : {"cold_start", "expert"}) {
        test_support::EngineProbe& engine = test_support::standard_engine_at_stage(stage);
        for (const Row& row : rows) {
            const Decision decision = engine.analyze_token(row.typed, {.now_ms = NOW});
            bool pool_has_word = false;
            for (const CandidateScore& entry : decision.candidates) {
                pool_has_word = pool_has_word || dictionary_words(*classes, entry.candidate);
            }
            ASSERT_TRUE(pool_has_word) << row.typed;
            ASSERT_TRUE(decision.suggestion.has_value()) << stage << ": " << row.typed;
            EXPECT_TRUE(dictionary_words(*classes, *decision.suggestion)) << stage << ": " << *decision.suggestion;
            if (*row.first != '\0') {
                EXPECT_EQ(*decision.suggestion, row.first) << stage;
            }
        }
    }
}

TEST(TokenAnalysisSuggestions, TheWindowsFirstSourceLeadsWithTheSuggestedWord) {
    // The bubble's list opens with the grammar menu, which echoes the analysis's suggestion and ranked candidates:
    // an elided suggestion (l'école) must lead it, not the rarer words ranked after it (écoles).
    test_support::EngineProbe& engine = test_support::standard_engine_at_stage("expert");
    const std::vector<std::string> menu = engine.contextual_grammar_candidates("lecole", {.previous_token = "à"});
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu.front(), "l'école");
}

TEST(TokenAnalysisSuggestions, TheTypedTokenKeepsItsPlaceAndATaughtPairStaysFirst) {
    // inode: "ino de" outscores the typed token but is no pair of words; "inde" scores below the typed token, which
    // then stays first (nothing to suggest) rather than offer a word it outscores.
    test_support::EngineProbe& engine = test_support::standard_engine_at_stage("expert");
    const Decision inode = engine.analyze_token("inode", {.now_ms = NOW});
    ASSERT_FALSE(inode.candidates.empty());
    EXPECT_EQ(inode.candidates.front().candidate, "inode");
    EXPECT_FALSE(inode.suggestion.has_value());

    // A pair the user taught is a word for the bubble though the dictionary does not know it: système, a word of
    // the dictionary, does not go before it.
    const auto taught = test_support::standard_engine(test_support::fixture_temp_folder() / "taught-suggestion");
    for (int i = 0; i < 3; ++i) taught->learned->observe_delta("systmed", "systemd", 1.0, NOW);
    const Decision decision = taught->analyze_token("systmed", {.now_ms = NOW});
    ASSERT_TRUE(decision.suggestion.has_value());
    EXPECT_EQ(*decision.suggestion, "systemd");
}

}  // namespace
}  // namespace morlisse
