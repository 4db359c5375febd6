/*
 * Checks the rules that turn the figures of an analysed token into one action and one reason. A
 * base set of figures describes a token whose correction is merely suggested, and each table row
 * changes a few of them to reach another rung, so a row shows just what matters to its rung. The
 * climb also takes an optional reason from a gate decided beforehand, which some rungs let through
 * and others hold back. A second entry point judges tokens without a suggestion, and the
 * confidence formula is tested alone.
 */
#include "morlisse/engine/analysis_ladder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/engine_probe.hpp"

namespace morlisse {
namespace {

using engine_detail::AnalysisLadder;
using engine_detail::LadderFigures;
using engine_detail::LadderStep;
using engine_detail::TokenLengthPolicy;
using test_support::stage_named;

// A stage with its extension-hold values (the ladder reads no other).
LearningStage stage_at(std::string_view id) {
    // The two hold values are fixed here so that the extendable rows do not depend on those of the
    // named stage. A continuation of 0.4 or more is what those rows rely on, with a score margin
    // of 0.02.
    LearningStage stage = stage_named(id);
    stage.extension_hold_min_continuation = 0.4;
    stage.extension_hold_margin = 0.02;
    return stage;
}

// A six-letter unknown token whose top candidate, a word of the lexicon that does not extend it, is merely offered.
LadderFigures offered(const LearningStage& stage) {
    // The figures keep a pointer to the stage, so the caller's stage must outlive them; passing a
    // temporary would leave the pointer dangling. The final score of 0.4 lies between the
    // suggestion threshold, 0.22, and the inline one, 0.66, so the candidate is offered and not
    // applied.
    LadderFigures f;
    f.stage = &stage;
    f.typed_length = TokenLengthPolicy{.token_len = 6};
    f.suggest_threshold = 0.22;
    f.inline_threshold = 0.66;
    f.gray_zone = 0.1;
    f.observed_error = 0.3;
    f.continuation = 0.1;
    f.suggestion = true;
    f.similarity = 0.8;
    f.error = 0.3;
    f.final_score = 0.4;
    f.margin = 0.1;
    f.confidence = 0.6;
    f.in_vocab = true;
    f.normal_len = 6;
    return f;
}

// Joins action and reason in one string, so a failing row shows both at once.
std::string text_of(const LadderStep& step) {
    return std::string(action_text(step.action)) + " " + std::string(reason_text(step.reason));
}

// Several rungs could answer for the same figures, so the expected reason also proves which one is
// asked first.
TEST(AnalysisLadder, TheRungsAnswerInTheirOrder) {
    struct Row {
        const char* name;
        const char* stage;
        // Applied to a fresh copy of the base figures; whatever it leaves alone keeps the base
        // value.
        std::function<void(LadderFigures&)> change;
        std::optional<AnalysisReason> gate;
        const char* expected;
    };
    const auto same = [](LadderFigures&) {};
    const std::vector<Row> rows = {
        {"offered", "cold_start", same, std::nullopt, "suggest candidate_competition"},
        {"too weak to judge", "cold_start", [](LadderFigures& f) { f.final_score = 0.05; }, std::nullopt,
         "wait gray_zone"},
        {"weak", "cold_start", [](LadderFigures& f) { f.final_score = -0.5; }, std::nullopt, "keep keep"},
        // Below the suggestion length only a taught pair or a learned family applies.
        {"short", "expert", [](LadderFigures& f) { f.typed_length.token_len = 2; },
         AnalysisReason::phase5_similarity_top1, "wait short_prefix"},
        {"short, taught pair", "expert", [](LadderFigures& f) { f.typed_length.token_len = 2; },
         AnalysisReason::phase5_exact_pair, "apply phase5_exact_pair"},
        {"short, learned family", "expert", [](LadderFigures& f) { f.typed_length.token_len = 2; },
         AnalysisReason::phase5_error_family, "apply phase5_error_family"},
        // The typed token that may still grow into its own word holds even the expert gate back.
        {"extendable, as good", "expert",
         [](LadderFigures& f) {
             // The typed token scores 0.39 against 0.4 for the top, a gap of 0.01 within the
             // margin of 0.02, and its continuation of 0.5 passes 0.4. It is kept although the
             // gate would have applied the correction.
             f.continuation = 0.5;
             f.own_final_score = 0.39;
         },
         AnalysisReason::phase5_similarity_top1, "keep extendable_form_hold"},
        {"extendable, a little less good", "cold_start",
         [](LadderFigures& f) {
             // The gap is now 0.017: still inside the margin of 0.02, so the hold answers, but
             // with a wait and no longer a keep.
             f.continuation = 0.5;
             f.own_final_score = 0.383;
         },
         std::nullopt, "wait extendable_form_hold"},
        {"extendable, but the top extends it", "cold_start",
         [](LadderFigures& f) {
             // Same scores as in the first extendable row, but the top begins with the typed
             // letters and is longer, 8 against 6. Typing on may lead to it, so there is nothing
             // to protect and it is offered.
             f.continuation = 0.5;
             f.own_final_score = 0.39;
             f.begins_with_typed = true;
             f.normal_len = 8;
         },
         std::nullopt, "suggest candidate_competition"},
        {"feedback hold, offered", "expert", same, AnalysisReason::phase5_feedback_hold,
         "suggest phase5_feedback_hold"},
        {"feedback hold, weak", "expert", [](LadderFigures& f) { f.final_score = 0.1; },
         AnalysisReason::phase5_feedback_hold, "wait phase5_feedback_hold"},
        {"expert gate", "expert", same, AnalysisReason::phase5_similarity_top1, "apply phase5_similarity_top1"},
        {"plausible prefix", "cold_start", [](LadderFigures& f) { f.continuation = 0.45; }, std::nullopt,
         "wait plausible_prefix"},
        {"learned", "cold_start", [](LadderFigures& f) { f.learned = 0.55; }, std::nullopt, "apply learned_correction"},
        {"high confidence", "cold_start",
         [](LadderFigures& f) {
             // A final score of 0.7 passes the inline threshold of 0.66, which the base figures do
             // not reach.
             f.final_score = 0.7;
             f.error = 0.55;
         },
         std::nullopt, "apply high_confidence_sequence"},
        {"surface variant", "personal",
         [](LadderFigures& f) {
             // Both forms are words of the lexicon with the same letters, and the top is the
             // preferred surface. That allows applying with a lead of only 0.06.
             f.typed_in_vocab = true;
             f.preferred_surface = true;
             f.same_letters = true;
             f.final_score = 0.53;
             f.margin = 0.06;
         },
         std::nullopt, "apply surface_variant_apply"},
        {"surface variant before personal", "guided",
         [](LadderFigures& f) {
             // The same figures as in the row above. Only the stage differs, and guided is too
             // early for this rung.
             f.typed_in_vocab = true;
             f.preferred_surface = true;
             f.same_letters = true;
             f.final_score = 0.53;
             f.margin = 0.06;
         },
         std::nullopt, "suggest candidate_competition"},
        {"strong unknown", "personal",
         [](LadderFigures& f) {
             // The typed token is not in the lexicon here, and a lead as small as 0.04 suffices
             // because score, confidence and similarity are all high.
             f.typed_length.token_len = 7;
             f.final_score = 0.92;
             f.confidence = 0.76;
             f.similarity = 0.88;
             f.margin = 0.04;
         },
         std::nullopt, "apply strong_unknown_top1"},
        {"mature, close and confident", "mature",
         [](LadderFigures& f) {
             f.final_score = 0.51;
             f.margin = 0.08;
             f.confidence = 0.62;
             f.similarity = 0.83;
         },
         std::nullopt, "apply mature_sim_conf_top1"},
        {"similar and dominant at personal", "personal",
         [](LadderFigures& f) {
             // The typed token is marked as known, which keeps the rungs for unknown tokens from
             // answering first.
             f.typed_in_vocab = true;
             f.final_score = 0.55;
             f.margin = 0.12;
             f.confidence = 0.76;
             f.similarity = 0.9;
         },
         std::nullopt, "apply sim_dominant_top1"},
        {"personal asks a larger lead", "personal",
         [](LadderFigures& f) {
             // Differs from the row above only in the lead, 0.11 instead of 0.12, which is enough
             // to fall back to a suggestion.
             f.typed_in_vocab = true;
             f.final_score = 0.55;
             f.margin = 0.11;
             f.confidence = 0.76;
             f.similarity = 0.9;
         },
         std::nullopt, "suggest candidate_competition"},
        {"later stages ask less", "expert",
         [](LadderFigures& f) {
             // The lead of 0.11 that personal refused is accepted here, even with lower confidence
             // and similarity.
             f.typed_in_vocab = true;
             f.final_score = 0.55;
             f.margin = 0.11;
             f.confidence = 0.72;
             f.similarity = 0.84;
         },
         std::nullopt, "apply sim_dominant_top1"},
        {"mature dominant", "mature",
         [](LadderFigures& f) {
             // Similarity stays at the base value of 0.8, below what the similarity rows use; the
             // learned weight of 0.45 comes in here instead.
             f.typed_in_vocab = true;
             f.final_score = 0.57;
             f.margin = 0.09;
             f.confidence = 0.72;
             f.learned = 0.45;
         },
         std::nullopt, "apply mature_dominant_top1"},
        // A shorter top would cut the word being typed.
        {"mature dominant, truncation", "mature",
         [](LadderFigures& f) {
             // The figures of the row above, plus a continuation of 0.5 and a top of 4 letters for
             // 6 typed. Those two changes alone turn the apply into a suggestion.
             f.typed_in_vocab = true;
             f.final_score = 0.57;
             f.margin = 0.09;
             f.confidence = 0.72;
             f.learned = 0.45;
             f.continuation = 0.5;
             f.normal_len = 4;
         },
         std::nullopt, "suggest candidate_competition"},
    };
    for (const Row& row : rows) {
        // Lives for the whole iteration because the figures point to it.
        const LearningStage stage = stage_at(row.stage);
        LadderFigures figures = offered(stage);
        row.change(figures);
        EXPECT_EQ(text_of(AnalysisLadder(figures).climb(row.gate)), row.expected) << row.name;
    }
}

// Covers the other entry point, used when there is no candidate to offer: the answer depends on
// the token's own support, on whether it is known and on its observed error.
TEST(AnalysisLadder, ATypedTokenWithoutSuggestionIsKeptOrWaitedOn) {
    struct Row {
        bool typed_in_vocab;
        double own_support;
        double observed_error;
        const char* expected;
    };
    // A known word with support 0.4 is kept even at an observed error of 0.9, while one with 0.3
    // waits at an error of 0.3. An unknown word at 0.47 is unconfirmed even with no error; at 0.5
    // its error decides, 0.3 making it wait and 0.1 letting it be kept.
    const std::vector<Row> rows = {
        {true, 0.4, 0.9, "keep keep"},
        {false, 0.47, 0.0, "wait unknown_word_unconfirmed"},
        {false, 0.5, 0.3, "wait error_without_candidate"},
        {false, 0.5, 0.1, "keep keep"},
        {true, 0.3, 0.3, "wait error_without_candidate"},
    };
    const LearningStage stage = stage_at("cold_start");
    for (const Row& row : rows) {
        LadderFigures figures = offered(stage);
        figures.suggestion = false;
        figures.typed_in_vocab = row.typed_in_vocab;
        figures.observed_error = row.observed_error;
        EXPECT_EQ(text_of(AnalysisLadder(figures).judge_own_token(row.own_support)), row.expected)
            << row.typed_in_vocab << " " << row.own_support << " " << row.observed_error;
    }
}

// With all three inputs at zero the result is the base of 0.42, and 0.5, 0.1 and 0.2 together add
// 0.20 to it. Results are clamped to the range from 0 to 1, so large inputs stop at exactly 1 and
// a validity of -2 gives 0.
TEST(AnalysisLadder, ConfidenceGrowsWithValidityLeadAndLearningWithinOne) {
    EXPECT_DOUBLE_EQ(engine_detail::top_confidence(0.0, 0.0, 0.0), 0.42);
    EXPECT_NEAR(engine_detail::top_confidence(0.5, 0.1, 0.2), 0.62, 1e-12);
    EXPECT_EQ(engine_detail::top_confidence(1.0, 1.0, 1.0), 1.0);
    EXPECT_EQ(engine_detail::top_confidence(-2.0, 0.0, 0.0), 0.0);
}

}  // namespace
}  // namespace morlisse
