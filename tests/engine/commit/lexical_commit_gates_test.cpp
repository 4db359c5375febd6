/*
 * Checks which commit gates open for a set of readings about a typed word and its suggestion. Most
 * tests start from the same readings, for which several gates are open, change the few fields that
 * matter, and ask one gate or the whole set again. The readings are plain values, copied or
 * rebuilt for each test, so no case depends on another. The last two tests call the small
 * threshold functions directly with bare numbers.
 */
#include "morlisse/engine/commit/lexical_commit_gates.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace morlisse {
namespace {

using engine_detail::LexicalGateReadings;
using engine_detail::LexicalGates;

// A five-letter non-word ended by a mark, whose one-word suggestion the analysis is sure of, at thresholds of 0.4
// (commit) and 0.2 (suggestion): every gate that fits such a word is open.
LexicalGateReadings sure_suggestion() {
    LexicalGateReadings r;
    r.final_score = 0.9;
    r.error_score = 0.7;
    r.confidence = 0.8;
    r.margin = 0.2;
    r.similarity = 0.9;
    r.suggestion_word_score = 0.8;
    r.commit_threshold = 0.4;
    r.suggest_threshold = 0.2;
    r.word_ended = true;
    r.has_suggestion = true;
    r.suggestion_in_vocab = true;
    r.suggestion_single_word = true;
    r.length_policy.token_len = 5;
    // These three are stored as ready answers, so a test that changes margin or
    // suggestion_word_score does not change them with it.
    r.beyond_cold_start = true;
    r.strong_space_margin_ok = true;
    r.strong_space_word_ok = true;
    // Computed from the length policy, so it has to come after token_len is set. A test that
    // changes token_len later keeps the floor of a five-letter word.
    r.strong_space_min_similarity = r.length_policy.strong_space_min_similarity();
    return r;
}

std::vector<std::string> open_names(const LexicalGates& gates) {
    // The names come out in the order of this table, and the tests compare whole lists, so
    // reordering the rows breaks them. A gate left out of the table would be missing from every
    // such comparison, whether open or closed.
    const std::pair<const char*, bool> all[] = {
        {"unknown_word", gates.unknown_word},
        {"strong_typo", gates.strong_typo},
        {"rare_word", gates.rare_word},
        {"short_valid", gates.short_valid},
        {"short_typo", gates.short_typo},
        {"common_short_word", gates.common_short_word},
        {"long_typo", gates.long_typo},
        {"split_space", gates.split_space},
        {"noisy_long_word", gates.noisy_long_word},
        {"explicit", gates.explicit_form},
        {"stable_suggestion", gates.stable_suggestion},
        {"space_accept", gates.space_accept},
        {"space_strong_typo", gates.space_strong_typo},
    };
    std::vector<std::string> names;
    for (const auto& [name, open] : all) {
        if (open) names.push_back(name);
    }
    return names;
}

TEST(LexicalCommitGates, WithoutASuggestionEveryGateIsClosed) {
    LexicalGateReadings r = sure_suggestion();
    // Shows that gates are open beforehand, so the closing below can only come from
    // has_suggestion.
    EXPECT_TRUE(r.open_gates().any());
    r.has_suggestion = false;
    EXPECT_FALSE(r.open_gates().any());
    EXPECT_EQ(open_names(r.open_gates()), std::vector<std::string>{});
}

TEST(LexicalCommitGates, ASureSuggestionForANonWordEndedByAMark) {
    const LexicalGateReadings r = sure_suggestion();
    EXPECT_EQ(open_names(r.open_gates()),
              (std::vector<std::string>{"unknown_word", "strong_typo", "space_strong_typo"}));
    // Before a space only the gates that read a space as the end of a word stay open.
    LexicalGateReadings at_space = r;
    at_space.at_space = true;
    EXPECT_EQ(open_names(at_space.open_gates()), std::vector<std::string>{"space_strong_typo"});
    // At the first learning stage the strong typo gate of a space is closed.
    LexicalGateReadings cold = at_space;
    cold.beyond_cold_start = false;
    // space_strong_typo was the only gate still open at the space, so closing it leaves none.
    EXPECT_FALSE(cold.open_gates().any());
}

TEST(LexicalCommitGates, EachFloorOfTheUnknownWordGate) {
    const LexicalGateReadings r = sure_suggestion();
    ASSERT_TRUE(r.unknown_word_gate());
    // Each entry moves one reading just past its limit: error 0.61 where 0.62 passes, score 0.39
    // against 0.4, margin 0.07 against 0.08, confidence 0.61 against 0.62, six letters where five
    // pass.
    const std::vector<std::pair<const char*, std::function<void(LexicalGateReadings&)>>> below = {
        {"error", [](LexicalGateReadings& g) { g.error_score = 0.61; }},
        {"score", [](LexicalGateReadings& g) { g.final_score = 0.39; }},
        {"margin", [](LexicalGateReadings& g) { g.margin = 0.07; }},
        {"confidence", [](LexicalGateReadings& g) { g.confidence = 0.61; }},
        {"a word typed", [](LexicalGateReadings& g) { g.typed_in_vocab = true; }},
        {"too long", [](LexicalGateReadings& g) { g.length_policy.token_len = 6; }},
    };
    for (const auto& [name, lower] : below) {
        SCOPED_TRACE(name);
        // A fresh copy for each entry, so exactly one reading is out of bounds at a time.
        LexicalGateReadings closed = r;
        lower(closed);
        EXPECT_FALSE(closed.unknown_word_gate());
    }
    // At the floors themselves the gate is open.
    LexicalGateReadings floors = r;
    floors.error_score = 0.62;
    // Equal to the commit_threshold that sure_suggestion sets, so the comparison has to include
    // equality.
    floors.final_score = 0.4;
    floors.margin = 0.08;
    floors.confidence = 0.62;
    EXPECT_TRUE(floors.unknown_word_gate());
}

TEST(LexicalCommitGates, ARareWordOfTheListGivesWayOnlyToAFarMoreCommonWord) {
    LexicalGateReadings r = sure_suggestion();
    r.typed_listed = true;
    r.typed_word_score = 0.38;
    // A gap of 0.28 over the typed word's 0.38 is enough; 0.65 below leaves 0.27 and closes the
    // gate.
    r.suggestion_word_score = 0.66;
    EXPECT_TRUE(r.rare_word_gate());
    r.suggestion_word_score = 0.65;
    EXPECT_FALSE(r.rare_word_gate());
    r.suggestion_word_score = 0.9;
    // The gap is now 0.51, yet the gate closes: the typed word's own score has a ceiling, between
    // 0.38 and 0.39, whatever the suggestion scores.
    r.typed_word_score = 0.39;
    EXPECT_FALSE(r.rare_word_gate());
}

TEST(LexicalCommitGates, TheSplitGateNeedsASpaceAndExactlyTheTypedLetters) {
    LexicalGateReadings r = sure_suggestion();
    r.at_space = true;
    r.similarity = 0.98;
    r.splits_typed_letters = true;
    EXPECT_TRUE(r.split_space_gate());
    r.splits_typed_letters = false;
    EXPECT_FALSE(r.split_space_gate());
    r.splits_typed_letters = true;
    r.at_space = false;
    EXPECT_FALSE(r.split_space_gate());
}

TEST(LexicalCommitGates, ASuggestionTheBubbleShowedFitsAListedWordATaughtPairOrACloseOne) {
    LexicalGateReadings r = sure_suggestion();
    r.accepted_by_boundary = true;
    r.similarity = 0.73;
    EXPECT_FALSE(r.space_accept_gate());
    r.similarity = 0.74;
    EXPECT_TRUE(r.space_accept_gate());
    r.similarity = 0.5;
    r.learned_score = 0.24;
    // Similarity 0.5 is well under the 0.74 that opens the gate by itself, so here the learned
    // score alone opens it.
    EXPECT_TRUE(r.space_accept_gate());
    r.learned_score = 0.0;
    r.typed_listed = true;
    EXPECT_TRUE(r.space_accept_gate());
    r.accepted_by_boundary = false;
    // typed_listed is still true, so this shows that no other reading replaces the acceptance.
    EXPECT_FALSE(r.space_accept_gate());
}

TEST(LexicalCommitGates, WhatTheStrongTypoGateOfASpaceAsksOfTheSuggestion) {
    EXPECT_TRUE(engine_detail::strong_space_margin_clears(1, 0.0));
    EXPECT_TRUE(engine_detail::strong_space_margin_clears(2, 0.05));
    EXPECT_FALSE(engine_detail::strong_space_margin_clears(2, 0.049));
    // Any one of three things is enough: a first score of at least 0.62, the flag, or the last two
    // numbers together at 0.96 and 0.78.
    EXPECT_TRUE(engine_detail::strong_space_word_fits(0.62, false, 0.0, 0.0));
    EXPECT_FALSE(engine_detail::strong_space_word_fits(0.61, false, 0.0, 0.0));
    EXPECT_TRUE(engine_detail::strong_space_word_fits(0.0, true, 0.0, 0.0));
    EXPECT_TRUE(engine_detail::strong_space_word_fits(0.0, false, 0.96, 0.78));
    EXPECT_FALSE(engine_detail::strong_space_word_fits(0.0, false, 0.96, 0.77));
}

TEST(LexicalCommitGates, TheAnalysisOrATaughtPairMayWriteTheSuggestionWhateverTheGates) {
    EXPECT_TRUE(engine_detail::analysis_applies(DecisionAction::apply));
    EXPECT_FALSE(engine_detail::analysis_applies(DecisionAction::suggest));
    EXPECT_TRUE(engine_detail::learned_pair_applies(0.5));
    EXPECT_FALSE(engine_detail::learned_pair_applies(0.49));
}

}  // namespace
}  // namespace morlisse
