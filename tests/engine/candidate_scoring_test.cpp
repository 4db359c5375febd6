#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "morlisse/base/numbers.hpp"
#include "morlisse/morlisse.hpp"
#include "morlisse/text/text.hpp"
#include "support/engine_probe.hpp"
#include "support/lexicon_fixture.hpp"

namespace morlisse {
namespace {

using engine_detail::ScoreInputs;
using engine_detail::TokenLengthPolicy;
using test_support::EngineProbe;
using test_support::fixture_engine;
using test_support::fixture_temp_folder;

constexpr std::int64_t NOW = 1'700'000'000'000;

class CandidateScoringTest : public ::testing::Test {
protected:
    std::unique_ptr<EngineProbe> engine = fixture_engine(fixture_temp_folder());
    LearningStage stage = engine->learning_stage();

    ScoreInputs inputs_for(std::string_view clean) {
        ScoreInputs inputs;
        inputs.current_ms = NOW;
        inputs.stage = &stage;
        inputs.observed_valid = engine->lexicon->sequence_validity(clean);
        inputs.observed_error = engine->errors->sequence_improbability(clean, *engine->lexicon);
        inputs.typed_in_vocab = engine->lexicon->contains(clean);
        return inputs;
    }
    CandidateScore score(std::string_view clean, std::string_view candidate) {
        return engine->_score_candidate(clean, candidate, inputs_for(clean));
    }
};

TEST_F(CandidateScoringTest, LengthWindowsFollowTheConfiguration) {
    EngineConfig config = engine->config;
    const TokenLengthPolicy none = EngineProbe::_length_policy(-3, config);
    EXPECT_EQ(none.token_len, 0);
    EXPECT_FALSE(none.meets_suggestion_min());
    EXPECT_TRUE(none.plausible_prefix_window());

    struct Case {
        std::int64_t suggestion_min;
        std::int64_t inline_min;
        std::int64_t length;
        bool suggestion, reinforced, inline_apply, short_window, unknown_window, general_window;
        bool strong_unknown, long_bonus, long_typo;
        double strong_space_similarity;
    };
    const std::vector<Case> cases = {
        // Defaults (3 and 4).
        {3, 4, 2, false, false, false, false, false, false, false, false, false, 0.82},
        {3, 4, 3, true, false, false, true, true, true, false, false, false, 0.82},
        {3, 4, 4, true, true, true, true, true, true, false, false, false, 0.82},
        {3, 4, 5, true, true, true, false, true, true, false, false, false, 0.78},
        {3, 4, 7, true, true, true, false, false, true, true, false, false, 0.78},
        {3, 4, 8, true, true, true, false, false, true, true, true, false, 0.78},
        {3, 4, 12, true, true, true, false, false, true, true, true, false, 0.78},
        {3, 4, 13, true, true, true, false, false, false, true, true, true, 0.78},
        {3, 4, 16, true, true, true, false, false, false, true, true, true, 0.78},
        {3, 4, 17, true, true, true, false, false, false, true, true, false, 0.78},
        // A suggestion minimum of 5 empties the short window; the unknown window still holds at exactly 5.
        {5, 4, 4, false, false, false, false, false, false, false, false, false, 0.82},
        {5, 4, 5, true, true, true, false, true, true, false, false, false, 0.78},
        // A suggestion minimum of 2: suggestion from 2, short window 3 to 4, reinforced and inline from 4.
        {2, 4, 2, true, false, false, false, true, true, false, false, false, 0.82},
        {2, 4, 3, true, false, false, true, true, true, false, false, false, 0.82},
        {2, 4, 4, true, true, true, true, true, true, false, false, false, 0.82},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.suggestion_min) + "/" + std::to_string(c.inline_min) + " length " +
                     std::to_string(c.length));
        config.min_chars_for_suggestion = c.suggestion_min;
        config.min_chars_for_inline_apply = c.inline_min;
        const TokenLengthPolicy policy = EngineProbe::_length_policy(c.length, config);
        EXPECT_EQ(policy.meets_suggestion_min(), c.suggestion);
        EXPECT_EQ(policy.meets_reinforced_suggestion_min(), c.reinforced);
        EXPECT_EQ(policy.meets_inline_apply_min(), c.inline_apply);
        EXPECT_EQ(policy.short_commit_window(), c.short_window);
        EXPECT_EQ(policy.unknown_commit_window(), c.unknown_window);
        EXPECT_EQ(policy.general_commit_window(), c.general_window);
        EXPECT_EQ(policy.strong_unknown_window(), c.strong_unknown);
        EXPECT_EQ(policy.long_word_bonus_window(), c.long_bonus);
        EXPECT_EQ(policy.long_typo_window(), c.long_typo);
        EXPECT_EQ(policy.strong_space_min_similarity(), c.strong_space_similarity);
    }
}

TEST_F(CandidateScoringTest, ForbiddenVariantsAndImplausibleSplitsGetTheRejectionRecord) {
    struct Case {
        const char* typed;
        const char* candidate;
    };
    for (const Case& c : std::vector<Case>{{"avion", "vion"},          // an elided-looking prefix dropped
                                           {"maison", "mais"},         // a word cut back to a shorter word
                                           {"dessauter", "des sauter"}}) {  // plural determiner, bare infinitive
        SCOPED_TRACE(c.candidate);
        const CandidateScore got = score(c.typed, c.candidate);
        EXPECT_EQ(got.candidate, c.candidate);
        EXPECT_EQ(got.similarity, 0.0);
        EXPECT_EQ(got.valid_score, 0.0);
        EXPECT_EQ(got.error_score, 1.0);
        EXPECT_EQ(got.learned_score, 0.0);
        EXPECT_EQ(got.final_score, -1.0);
    }
}

TEST_F(CandidateScoringTest, ScoresAreRoundedAndBoundedAndTheTypedWordHasNoAffinityTerm) {
    for (const char* typed : {"maison", "maisno", "ecole", "gouvernemnt", "cest"}) {
        SCOPED_TRACE(typed);
        const ScoreInputs inputs = inputs_for(typed);
        const CandidateScore self = engine->_score_candidate(typed, typed, inputs);
        EXPECT_EQ(self.similarity, 1.0);
        // X is 0 for the typed word itself: the error is 0.7 Eo + 0.15 (1 - S).
        EXPECT_DOUBLE_EQ(self.error_score,
                         round_half_even(clamp(0.7 * inputs.observed_error + 0.15 * (1.0 - 1.0), 0.0, 1.0), 6));
        for (const double value : {self.valid_score, self.error_score, self.learned_score}) {
            EXPECT_GE(value, 0.0);
            EXPECT_LE(value, 1.0);
            EXPECT_EQ(value, round_half_even(value, 6));
        }
        EXPECT_GE(self.final_score, -1.0);
        EXPECT_LE(self.final_score, 1.0);
    }
    // The accented form of the same word has no affinity term either (same normalized token).
    const ScoreInputs ete = inputs_for("ete");
    EXPECT_DOUBLE_EQ(engine->_score_candidate("ete", "été", ete).error_score,
                     round_half_even(0.7 * ete.observed_error, 6));
}

TEST_F(CandidateScoringTest, LearnedScoreReadsTheStoreOnlyWhereItMayAndNeverForAToxicPair) {
    LearnedCorrectionStore& store = *engine->learned;
    // An unknown typed word: the store's score counts.
    EXPECT_EQ(score("maisno", "maison").learned_score, 0.0);
    store.observe_delta("maisno", "maison", 1.0, NOW);
    EXPECT_GT(score("maisno", "maison").learned_score, 0.0);
    // A known typed word: only a confirmed exact pair is read, not a neighbour's.
    store.observe_delta("verz", "verre", 1.0, NOW);
    EXPECT_GT(score("verz", "verre").learned_score, 0.0);
    EXPECT_EQ(score("vers", "verre").learned_score, 0.0);
    store.observe_delta("vers", "verre", 1.0, NOW);
    EXPECT_GT(score("vers", "verre").learned_score, 0.0);
    // A toxic pair (one lexicon word drifting to another) scores 0 from the store...
    store.observe_delta("chat", "chien", 1.0, NOW);
    store.observe_delta("chat", "chien", 1.0, NOW);
    ASSERT_TRUE(engine->learning_guard->toxic_pair_reason("chat", "chien"));
    ScoreInputs inputs = inputs_for("chat");
    EXPECT_EQ(engine->_score_candidate("chat", "chien", inputs).learned_score, 0.0);
    // ...while the vector hints' learned support for the same pair still counts.
    inputs.qdrant_learned_support = 0.31;
    EXPECT_EQ(engine->_score_candidate("chat", "chien", inputs).learned_score, 0.31);
    // A forbidden apostrophe variant ignores both.
    ScoreInputs lami = inputs_for("lami");
    lami.qdrant_learned_support = 0.5;
    EXPECT_EQ(engine->_score_candidate("lami", "l'ami", lami).learned_score, 0.0);
}

TEST_F(CandidateScoringTest, VectorSupportCountsInsideTheValidityAndAgainInTheFinalScore) {
    ScoreInputs inputs = inputs_for("maisno");
    const CandidateScore plain = engine->_score_candidate("maisno", "maison", inputs);
    inputs.qdrant_candidate_support = 0.5;
    const CandidateScore hinted = engine->_score_candidate("maisno", "maison", inputs);
    EXPECT_NEAR(hinted.valid_score - plain.valid_score, 0.12 * 0.5, 1e-6);
    EXPECT_NEAR(hinted.final_score - plain.final_score, 0.12 * 0.5 + 0.2 * 0.5, 2e-6);
}

TEST_F(CandidateScoringTest, ErrorFamiliesNameTheKindOfChange) {
    struct Case {
        const char* typed;
        const char* candidate;
        const char* family;
    };
    const std::vector<Case> cases = {
        {"cest", "c'est", "apostrophe"},        {"ete", "été", "accent"},
        {"porte-clé", "porteclé", "hyphen"},    {"bonjour", "bonjuor", "transposition"},
        {"maison", "maisson", "missing_character"}, {"maisson", "maison", "extra_character"},
        {"chat", "chas", "substitution"},       {"", "chat", "none"},
        {"mot", "Mot", "none"},                 {"a b", "ab", "multiword"},
        {"maisssson", "maisson", "repeated_character"}, {"maison", "moisson", "fuzzy"},
        {"c\u2019est", "c'est", "none"},        // typographic and straight apostrophes are one form
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EngineProbe::_error_family(c.typed, c.candidate), c.family) << c.typed << " -> " << c.candidate;
    }
}

TEST_F(CandidateScoringTest, NoisyLongWordPairs) {
    struct Case {
        const char* typed;
        const char* candidate;
        bool noisy;
    };
    const std::vector<Case> cases = {
        {"gouvernemnt", "gouvernement", true},  // similarity above 0.66
        {"gouvernement", "gouvernement", false},  // equal
        {"maisonn", "maison", false},            // typed under 8 characters
        {"gouvernement", "gouver", false},       // last two characters differ
        {"xouvernemnt", "gouvernement", false},  // first two differ
        {"", "maison", false},
        // 0.62 <= similarity < 0.66: a length gap of at most 4, or exactly the run-collapsed word.
        {"abcdxxxxyzef", "abcdyzef", true},      // 8/12 = 0.667: above the band
        {"abxxxxxxxxxxef", "abef", false},       // far below 0.62
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EngineProbe::_is_long_noisy_word_pair(c.typed, c.candidate), c.noisy)
            << c.typed << " -> " << c.candidate;
    }
    // Similarity in [0.62, 0.66): a length gap of at most 4, or exactly the typed word with its runs cut to two.
    EXPECT_TRUE(EngineProbe::_is_long_noisy_word_pair("abcdefghijklmn", "abcdijzlmn"));  // 9/14 similar, gap 4
    EXPECT_FALSE(EngineProbe::_is_long_noisy_word_pair("abcdefghijklmn", "abcdijkmn"));  // 9/14 similar, gap 5
    EXPECT_TRUE(EngineProbe::_is_long_noisy_word_pair("abcccccccdefgh", "abccdefgh"));   // gap 5, runs cut
}

TEST_F(CandidateScoringTest, TheTypedWordIsMovedBehindACloseLexiconRival) {
    auto entry = [](const char* text, double similarity, double error, double final_score) {
        return CandidateScore{text, similarity, 0.5, error, 0.0, final_score};
    };
    // The typed word stays ahead on score, but the rival is close enough: the typed word goes last, lowered.
    std::vector<CandidateScore> scored = {entry("maisno", 1.0, 0.2, 0.52), entry("maison", 0.83, 0.36, 0.49),
                                          entry("mais", 0.6, 0.3, 0.5)};
    std::vector<CandidateScore> got = engine->_demote_exact_self_candidate(scored, "maisno", false);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].candidate, "maison");
    EXPECT_EQ(got[1].candidate, "mais");
    EXPECT_EQ(got[2].candidate, "maisno");
    EXPECT_DOUBLE_EQ(got[2].final_score, 0.41);
    // A rival with too low an error for the lowering: the typed word still goes last, its score untouched.
    scored[1] = entry("maison", 0.83, 0.29, 0.57);
    scored[0] = entry("maisno", 1.0, 0.2, 0.6);
    got = engine->_demote_exact_self_candidate(scored, "maisno", false);
    EXPECT_EQ(got[0].candidate, "maison");
    EXPECT_EQ(got[2].candidate, "maisno");
    EXPECT_DOUBLE_EQ(got[2].final_score, 0.6);
    // Unchanged: a gap above 0.06, a typed lexicon word, a first entry that is not the typed word.
    scored[0] = entry("maisno", 1.0, 0.2, 0.64);
    EXPECT_EQ(engine->_demote_exact_self_candidate(scored, "maisno", false)[0].candidate, "maisno");
    EXPECT_EQ(engine->_demote_exact_self_candidate(scored, "maisno", true)[0].candidate, "maisno");
    EXPECT_EQ(engine->_demote_exact_self_candidate(scored, "maisnx", false)[0].candidate, "maisno");
}

TEST_F(CandidateScoringTest, LongUnknownWordsMayBeRescuedByACloseFrequentWord) {
    EXPECT_TRUE(engine->_is_plausible_long_unknown_correction("gouvernemment", "gouvernement"));
    EXPECT_FALSE(engine->_is_plausible_long_unknown_correction("gouvernemnt", "gouvernement"));  // 11 characters
    EXPECT_FALSE(engine->_is_plausible_long_unknown_correction("gouvernemment", "gouverner"));  // not a word here
    EXPECT_FALSE(engine->_is_plausible_long_unknown_correction("développemeent", "les enfants"));
    const std::vector<CandidateScore> scored = {{"gouvernemment", 1.0, 0.5, 0.1, 0.0, 0.7},
                                                {"gouvernement", 0.96, 0.6, 0.2, 0.0, 0.6},
                                                {"développement", 0.3, 0.6, 0.2, 0.0, 0.65}};
    EXPECT_EQ(engine->_best_plausible_long_unknown_correction("gouvernemment", scored), std::optional<std::size_t>(1));
    EXPECT_FALSE(engine->_best_plausible_long_unknown_correction("gouvernemnt", scored));
}

TEST_F(CandidateScoringTest, VisibleCandidatesAreOnePerDisplayKey) {
    const std::vector<CandidateScore> scored = {{"Été", 1, 1, 0, 0, 0.9}, {"été", 1, 1, 0, 0, 0.8},
                                                {"ete", 1, 1, 0, 0, 0.7}, {"  ", 1, 1, 0, 0, 0.6},
                                                {"l\u2019été", 1, 1, 0, 0, 0.5}, {"l'été", 1, 1, 0, 0, 0.4}};
    std::vector<std::string> kept;
    for (const auto& entry : EngineProbe::_dedupe_visible_candidates(scored)) kept.push_back(entry.candidate);
    EXPECT_EQ(kept, (std::vector<std::string>{"Été", "ete", "l\u2019été"}));
    // Fewer than two entries come back as they are, even with an empty key.
    EXPECT_EQ(EngineProbe::_dedupe_visible_candidates({{"", 0, 0, 0, 0, 0}}).size(), 1u);
}

TEST_F(CandidateScoringTest, PreviewScoresTheCanonicalCandidateWithoutHints) {
    const CandidateScore preview = engine->preview_candidate_score("  Maisno ", "MAISON", {.now_ms = NOW});
    EXPECT_EQ(preview.candidate, "maison");
    EXPECT_EQ(preview.final_score, score("Maisno", "maison").final_score);
    // The analysis scores the same pair the same way while hints are off.
    const Decision decision = engine->analyze_token("Maisno", {.now_ms = NOW});
    ASSERT_FALSE(decision.candidates.empty());
    EXPECT_EQ(decision.candidates.front().candidate, "maison");
    EXPECT_EQ(decision.candidates.front().final_score, preview.final_score);
    // Any text is scored, a letterless one included.
    EXPECT_EQ(engine->preview_candidate_score("123", "123", {.now_ms = NOW}).candidate, "123");
}

}  // namespace
}  // namespace morlisse
