/*
 * Checks when the engine may apply its top candidate on its own at the expert stage, and how the
 * lexical evidence behind one of those answers is built. The helper ask turns a GateCase into the
 * gate's inputs and returns the reason as text, empty when the gate declines. The floor table
 * starts from cases that just pass and changes them row by row. The learned-pair test keeps one
 * case and writes to the engine's own store between questions, so the order of its steps matters.
 * The other tests call the evidence builder, its diagnostics and the stage policy directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "morlisse/base/numbers.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/morlisse.hpp"
#include "morlisse/text/text.hpp"
#include "support/engine_probe.hpp"
#include "support/lexicon_fixture.hpp"

namespace morlisse {
namespace {

using engine_detail::CandidateChannels;
using engine_detail::ExpertGateInputs;
using engine_detail::LexicalEvidenceInputs;
using test_support::EngineProbe;
using test_support::stage_named;
using test_support::fixture_engine;
using test_support::fixture_temp_folder;

// Fixed time for the store writes below, so that what the pairs record does not depend on the
// clock.
constexpr std::int64_t NOW = 1'700'000'000'000;

// One gate question: the typed token, its top candidate, and everything the analysis hands the gate.
struct GateCase {
    // The default pair is a swap: "voitrue" becomes "voiture" by exchanging "r" and "u". Rows that
    // need a pair without a swap use "voitare", one substitution away.
    std::string clean = "voitrue";
    // Filled by position: the second value is the similarity, the fourth the error score and the
    // last the final score. As a whole the defaults pass none of the gate's tests, so a row gets a
    // reason only through what its case sets.
    CandidateScore best{"voiture", 0.5, 0.6, 0.2, 0.0, 0.3};
    LearningStage stage = stage_named("expert");
    bool typed_in_vocab = false;
    double confidence = 0.5;
    double margin = 0.0;
    double suggestion_word_score = 0.0;
    engine_detail::FamilyMetrics family{};
    double relax = 0.0;
    LexicalEvidence evidence{};
    EvidencePolicy policy = EvidencePolicy::apply;
};

class ExpertGateTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so tests do not share an engine. The rows of
    // one table do share it, so a row must not teach it anything.
    std::unique_ptr<EngineProbe> engine = fixture_engine(fixture_temp_folder());

    // Asks the real gate about one case. The thresholds are fixed at 0.22 and 0.66, and the floors
    // written in the tests are derived from them: changing either one here moves those floors. The
    // inputs hold pointers into the case, which has to stay alive during the call.
    std::string ask(const GateCase& c) {
        // Taken from the normalized token, so a row that changes the typed word also changes the
        // length policy: "ps" is judged as a token of two letters.
        const auto length = static_cast<std::int64_t>(utf8_length(normalized_token(c.clean)));
        const ExpertGateInputs inputs{
            .best = &c.best,
            .suggestion = c.best.candidate,
            .stage = &c.stage,
            .typed_in_vocab = c.typed_in_vocab,
            .suggestion_in_vocab = engine->lexicon->contains(c.best.candidate),
            .typed_length_policy = EngineProbe::_length_policy(length, engine->config),
            .confidence = c.confidence,
            .margin = c.margin,
            .suggest_threshold = 0.22,
            .inline_apply_threshold = 0.66,
            .suggestion_word_score = c.suggestion_word_score,
            .phase5_family_metrics = c.family,
            .phase5_support_relax = c.relax,
            .lexical_evidence = &c.evidence,
            .lexical_evidence_policy = c.policy};
        const std::optional<AnalysisReason> reason = engine->_phase5_can_auto_apply_top1(c.clean, inputs);
        return reason ? std::string(reason_text(*reason)) : "";
    }
};

// The base cases sit on their floors, and most rows move one value just under a floor or use a
// swap or the relax to lower it. A base case with room to spare would let a floor shift unnoticed.
TEST_F(ExpertGateTest, EachTestAppliesAtItsFloorsAndNotBelow) {
    // Error family: a learned family of typed forms around the same corrected word.
    GateCase family;
    // Score 0.5 and closeness 0.62 are both floors: the rows with 0.49 and 0.619 get no answer.
    family.family = {.score = 0.5, .variant_support = 2, .close_support = 1, .best_closeness = 0.62};
    // Equal to the inline apply threshold that ask passes.
    family.confidence = 0.66;
    family.margin = 0.08;
    family.best.final_score = 0.56;  // max(suggest + 0.02, inline - 0.1)
    family.best.error_score = 0.22;
    // Confirmed target: several typed forms, similar and dominant.
    GateCase confirmed;
    confirmed.clean = "voitare";  // no swap
    // The word score stays at 0, far from the 0.48 of the similarity case, so a row that misses
    // the confirmed target falls through to no answer and not to the similarity test.
    confirmed.family.variant_support = 2;
    // The error score 0.34 is a floor; the row with 0.33 is declined.
    confirmed.best = {"voiture", 0.82, 0.6, 0.34, 0.0, 0.46};
    confirmed.confidence = 0.62;
    // The floor without a swap and without relax: 0.14 passes and 0.13 does not.
    confirmed.margin = 0.14;
    // Pragmatic short word.
    GateCase short_word;
    // Three letters with one substitution, "q" for "a", so the similarity has to carry the pair
    // without the help of a swap.
    short_word.clean = "pqs";
    short_word.best = {"pas", 0.78, 0.6, 0.58, 0.0, 0.30};
    short_word.confidence = 0.6;
    short_word.margin = 0.03;
    // The suggested word must be frequent enough: 0.74 passes and 0.73 does not.
    short_word.suggestion_word_score = 0.74;
    // Similarity.
    GateCase similar;
    similar.clean = "voitare";
    // The final score 0.28 is the suggest threshold plus 0.06, that is 0.22 + 0.06, and the
    // similarity 0.82 is the floor for a pair without a swap.
    similar.best = {"voiture", 0.82, 0.6, 0.26, 0.0, 0.28};
    similar.confidence = 0.55;
    similar.margin = 0.02;
    similar.suggestion_word_score = 0.48;
    // Lexical evidence.
    GateCase strong;
    // Nothing else is set, so an answer for this case can come from the evidence alone.
    strong.evidence.confidence_class = "strong";

    // One question: a base case, the change made to a copy of it, and the expected reason, where
    // an empty string means that the gate declines.
    struct Row {
        const char* name;
        GateCase c;
        std::function<void(GateCase&)> change;
        const char* reason;
    };
    const auto same = [](GateCase&) {};
    const std::vector<Row> rows = {
        {"error family", family, same, "phase5_error_family"},
        {"error family, closeness below", family, [](GateCase& c) { c.family.best_closeness = 0.619; }, ""},
        {"error family, score below", family, [](GateCase& c) { c.family.score = 0.49; }, ""},
        {"error family, typed word known", family, [](GateCase& c) { c.typed_in_vocab = true; }, ""},
        {"error family, confidence 0.57 without relax", family, [](GateCase& c) { c.confidence = 0.57; }, ""},
        {"error family, confidence 0.57 with relax 0.16", family,
         [](GateCase& c) {
             // The row above declines this same confidence without relax, so the pair of rows
             // isolates what the relax does: it lowers the 0.66 floor by at least 0.09.
             c.confidence = 0.57;
             c.relax = 0.16;
         },
         "phase5_error_family"},
        {"confirmed target", confirmed, same, "phase5_confirmed_target_top1"},
        {"confirmed target, margin 0.13 without a swap", confirmed, [](GateCase& c) { c.margin = 0.13; }, ""},
        // 0.14 - 0 - 0.06 is a hair above 0.08 in floating point.
        {"confirmed target, margin 0.081 with a swap", confirmed,
         [](GateCase& c) {
             // Back to the swapped spelling, which takes 0.06 off the margin floor.
             c.clean = "voitrue";
             c.margin = 0.081;
         },
         "phase5_confirmed_target_top1"},
        {"confirmed target, margin 0.1 with relax 0.16", confirmed,
         [](GateCase& c) {
             // Under the plain floor of 0.14, so the relax must be worth at least 0.04 of margin
             // here.
             c.margin = 0.1;
             c.relax = 0.16;
             c.best.similarity = 0.7;
         },
         "phase5_confirmed_target_top1"},
        {"confirmed target, margin 0.04 with a swap and relax 0.16", confirmed,
         [](GateCase& c) {
             c.clean = "voitrue";
             // The two reductions add up: the relax alone lets 0.1 through, and the swap takes off
             // another 0.06, which leaves 0.04.
             c.margin = 0.04;
             c.relax = 0.16;
         },
         "phase5_confirmed_target_top1"},
        {"confirmed target, error below", confirmed, [](GateCase& c) { c.best.error_score = 0.33; }, ""},
        {"pragmatic short word", short_word, same, "phase5_pragmatic_short_top1"},
        {"pragmatic short word, frequency below", short_word,
         [](GateCase& c) { c.suggestion_word_score = 0.73; }, ""},
        {"pragmatic short word, similarity below without a swap", short_word,
         [](GateCase& c) { c.best.similarity = 0.77; }, ""},
        {"pragmatic short word, a swap", short_word,
         [](GateCase& c) {
             c.clean = "aps";
             // A swap replaces the similarity floor of this test: 0.77 was too low for "pqs", yet
             // 0.5 is enough for "aps".
             c.best.similarity = 0.5;
         },
         "phase5_pragmatic_short_top1"},
        {"similarity", similar, same, "phase5_similarity_top1"},
        {"similarity, below 0.82 and no swap", similar, [](GateCase& c) { c.best.similarity = 0.81; }, ""},
        {"similarity, a swap below 0.82", similar,
         [](GateCase& c) {
             c.clean = "voitrue";
             // Well under 0.82; the row above shows that 0.81 already fails when the letters are
             // not swapped.
             c.best.similarity = 0.7;
         },
         "phase5_similarity_top1"},
        {"similarity, score below suggest + 0.06", similar, [](GateCase& c) { c.best.final_score = 0.279; }, ""},
        {"similarity, three letters", similar,
         [](GateCase& c) {
             // Three letters are too few for the similarity test. The short word test does not
             // step in either, because the word score stays at 0.48, under its 0.74.
             c.clean = "voi";
             // The row speaks about length only as long as the lexicon holds this word; a
             // suggestion outside it is declined for that reason alone.
             c.best.candidate = "vois";
         },
         ""},
        {"strong evidence, policy apply", strong, same, "lexical_evidence_strong"},
        {"strong evidence, policy shadow", strong, [](GateCase& c) { c.policy = EvidencePolicy::shadow; }, ""},
        {"insufficient evidence", strong, [](GateCase& c) { c.evidence.confidence_class = "insufficient"; }, ""},
        // Below the suggestion minimum only the family (with score 0.56) can answer, however similar the pair.
        {"short token, similar", similar,
         [](GateCase& c) {
             c.clean = "ps";
             c.best = {"pas", 0.95, 0.6, 0.6, 0.0, 0.9};
             c.suggestion_word_score = 1.0;
             // Strong evidence under the apply policy would be enough for a longer token, so this
             // shows that the length check comes first.
             c.evidence.confidence_class = "strong";
         },
         ""},
        {"short token, family 0.55", family,
         [](GateCase& c) {
             c.clean = "ps";
             c.best.candidate = "pas";
             // Enough for a longer token, whose floor is 0.5, but not for one of two letters.
             c.family.score = 0.55;
         },
         ""},
        {"short token, family 0.56", family,
         [](GateCase& c) {
             c.clean = "ps";
             c.best.candidate = "pas";
             c.family.score = 0.56;
             // The closeness floor of 0.62 does not hold on this short path: even 0 passes once
             // the family score reaches 0.56.
             c.family.best_closeness = 0.0;
         },
         "phase5_error_family"},
        // Only the expert stage, a suggestion the lexicon holds and a one-word top are considered.
        {"mature stage", strong, [](GateCase& c) { c.stage = stage_named("mature"); }, ""},
        {"personal stage", family, [](GateCase& c) { c.stage = stage_named("personal"); }, ""},
        {"suggestion outside the lexicon", strong, [](GateCase& c) { c.best.candidate = "voitur"; }, ""},
        {"split top", strong, [](GateCase& c) { c.best.candidate = "les enfants"; }, ""},
    };
    for (const Row& row : rows) {
        // A copy, because several rows start from the same base case and the table itself is
        // constant.
        GateCase c = row.c;
        row.change(c);
        EXPECT_EQ(ask(c), row.reason) << row.name;
    }
}

// The same question is asked again while the history of the pair grows, so each answer depends on
// the writes before it.
TEST_F(ExpertGateTest, LearnedPairsHoldOrApplyBeforeAnySimilarityTest) {
    // The store the gate itself reads, so a write here shows in the next answer.
    LearnedCorrectionStore& store = *engine->learned;
    GateCase c;
    c.best = {"voiture", 0.86, 0.6, 0.3, 0.0, 0.5};
    c.confidence = 0.7;
    c.margin = 0.2;
    c.suggestion_word_score = 0.6;
    // The case passes the similarity test before anything is learned. Without this starting point
    // the later answers would not show that the learned pair is looked at first.
    ASSERT_EQ(ask(c), "phase5_similarity_top1");
    // Learned twice without decision counters: an exact pair.
    store.observe_delta("voitrue", "voiture", 1.0, NOW, {.decision_delta = 0.0, .decision_accept_delta = 0.0});
    store.observe_delta("voitrue", "voiture", 1.0, NOW, {.decision_delta = 0.0, .decision_accept_delta = 0.0});
    EXPECT_EQ(ask(c), "phase5_exact_pair");
    // One hundredth under the suggest threshold of 0.22. A learned pair does not lift that floor.
    c.best.final_score = 0.21;  // below the suggest threshold
    EXPECT_EQ(ask(c), "");
    c.best.final_score = 0.5;

    // Two accepted decisions and one rejection after an auto-apply: held.
    store.observe_delta("voitrue", "voiture", 1.0, NOW);
    store.observe_delta("voitrue", "voiture", 1.0, NOW);
    store.observe_feedback_delta("voitrue", "voiture", NOW);
    // Held because 2 accepted decisions are below max(3, 1 + 2) = 3, although the same scores
    // passed the similarity test before.
    EXPECT_EQ(ask(c), "phase5_feedback_hold");
    // A held pair is held below the suggestion minimum too.
    GateCase short_token = c;
    short_token.clean = "vo";
    store.observe_delta("vo", "vos", 1.0, NOW);
    store.observe_delta("vo", "vos", 1.0, NOW);
    store.observe_feedback_delta("vo", "vos", NOW);
    // The suggestion must match the pair taught just above, since the hold is looked up by typed
    // and corrected word.
    short_token.best.candidate = "vos";
    EXPECT_EQ(ask(short_token), "phase5_feedback_hold");
    // A third accepted decision ends the hold (3 is not below max(3, 1 + 2)); with a low trust the pair is no
    // exact pair either, and the similarity test answers.
    store.observe_delta("voitrue", "voiture", 1.0, NOW);
    const PairDecisionMetrics metrics = store.pair_decision_metrics("voitrue", "voiture");
    // The first two writes passed decision deltas of 0, so only the three default ones count.
    ASSERT_EQ(metrics.decision_accept_count, 3.0);
    // A precondition for the last answer: a trusted pair would be applied as an exact pair.
    ASSERT_LT(metrics.trust_score, 0.68);
    EXPECT_EQ(ask(c), "phase5_similarity_top1");
}

// In these rows a flag makes the pair ineligible and leaves the reasons empty. Without flags it is
// strong only with both a shape reason and a dominant candidate, and insufficient otherwise.
TEST_F(ExpertGateTest, EvidenceIsStrongOnlyWithoutAmbiguityAndWithADominantCandidate) {
    struct Row {
        const char* clean;
        CandidateScore best;
        std::string_view channel;
        bool typed_in_vocab;
        double word_score;
        bool continuation_risk;
        // Flags and reasons are compared as whole lists, so their order is part of the
        // expectation.
        std::vector<std::string> flags;
        std::vector<std::string> reasons;
        const char* confidence_class;
    };
    const auto lexical = engine_detail::CHANNEL_LEXICAL;
    // The shapes: "maisin" has one wrong letter, "gouvernemment" one "m" too many, "gouvarnemant"
    // two wrong letters in a long word. The swap in "voitrue" earns no reason. Sources of four and
    // five letters, "chas" and "ecole", are flagged as short, while the six of "maisin" are not.
    const std::vector<Row> rows = {
        {"maisin", {"maison", 0.83, 0.6, 0.3, 0, 0.6}, lexical, false, 0.7, false, {},
         {"single_substitution", "dominant_candidate"}, "strong"},
        {"gouvernemment", {"gouvernement", 0.92, 0.6, 0.3, 0, 0.6}, lexical, false, 0.7, false, {},
         {"single_extra_character", "dominant_candidate"}, "strong"},
        {"gouvarnemant", {"gouvernement", 0.83, 0.6, 0.3, 0, 0.6}, lexical, false, 0.7, false, {},
         {"bounded_long_edit", "dominant_candidate"}, "strong"},
        {"maisin", {"maison", 0.83, 0.6, 0.3, 0, 0.6}, lexical, false, 0.44, false, {}, {}, "insufficient"},
        {"voitrue", {"voiture", 0.86, 0.6, 0.3, 0, 0.6}, lexical, false, 0.7, false, {}, {}, "insufficient"},
        {"maisin", {"maison", 0.83, 0.6, 0.3, 0, 0.6}, engine_detail::CHANNEL_CONTEXTUAL, false, 0.7, false,
         {"non_lexical_channel"}, {}, "ineligible"},
        {"maisin", {"maison", 0.83, 0.6, 0.3, 0, 0.6}, lexical, false, 0.7, true, {"continuation_risk"}, {},
         "ineligible"},
        {"chas", {"chat", 0.75, 0.6, 0.3, 0, 0.6}, lexical, false, 0.7, false, {"short_source"}, {}, "ineligible"},
        {"ecole", {"école", 1.0, 0.6, 0.3, 0, 0.6}, lexical, false, 0.7, false,
         {"source_lexical_key_attested", "surface_relation", "short_source"}, {}, "ineligible"},
        {"Maison", {"maison", 1.0, 0.6, 0.3, 0, 0.6}, lexical, true, 0.7, false,
         {"source_attested", "same_surface", "surface_relation"}, {}, "ineligible"},
        {"lesenfants", {"les enfants", 0.95, 0.6, 0.3, 0, 0.6}, lexical, false, 0.7, false,
         {"candidate_unattested", "split_candidate"}, {}, "ineligible"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.clean) + " -> " + row.best.candidate);
        CandidateChannels channels;
        // Recorded under the display key. A top candidate without a channel would be flagged as
        // non-lexical and every row would turn ineligible.
        channels.take(EngineProbe::_candidate_display_key(row.best.candidate), row.channel);
        // The candidate stands alone, so no competitor can narrow its lead.
        const std::vector<const CandidateScore*> effective{&row.best};
        const LexicalEvidence evidence = engine->_build_lexical_evidence(
            row.clean, row.best,
            LexicalEvidenceInputs{.effective_scored = &effective,
                                  .candidate_channels = &channels,
                                  .typed_in_vocab = row.typed_in_vocab,
                                  .suggestion_in_vocab = engine->lexicon->contains(row.best.candidate),
                                  .suggestion_word_score = row.word_score,
                                  .continuation_risk = row.continuation_risk});
        EXPECT_EQ(evidence.ambiguity_flags, row.flags);
        EXPECT_EQ(evidence.evidence_reasons, row.reasons);
        EXPECT_EQ(evidence.confidence_class, row.confidence_class);
        EXPECT_EQ(evidence.effective_rank, 1);
    }
}

// Two candidates closer to the top than the expected competitor are put in its way, one for each
// reason to skip a candidate.
TEST_F(ExpertGateTest, TheCompetitorIsTheNextLexicalCandidateThatIsNotTheTypedWord) {
    const CandidateScore top{"maison", 0.83, 0.6, 0.3, 0, 0.6};
    // The typed word itself. Counted as a competitor it would give 0.6 - 0.65, a negative margin.
    const CandidateScore typed{"maisin", 1.0, 0.6, 0.2, 0, 0.65};
    // Comes from the contextual channel only. Counted, it would give 0.6 - 0.58 = 0.02.
    const CandidateScore hinted{"maisons", 0.7, 0.6, 0.3, 0, 0.58};
    // The first candidate left after both are skipped: 0.6 - 0.45 = 0.15.
    const CandidateScore lexical{"mais", 0.6, 0.6, 0.3, 0, 0.45};
    CandidateChannels channels;
    channels.take("maison", engine_detail::CHANNEL_LEXICAL);
    channels.take("maisin", engine_detail::CHANNEL_LEXICAL);
    channels.take("maisons", engine_detail::CHANNEL_CONTEXTUAL);
    channels.take("mais", engine_detail::CHANNEL_LEXICAL);
    const std::vector<const CandidateScore*> effective{&top, &typed, &hinted, &lexical};
    const LexicalEvidence evidence = engine->_build_lexical_evidence(
        "maisin", top,
        LexicalEvidenceInputs{.effective_scored = &effective, .candidate_channels = &channels,
                              .suggestion_in_vocab = true, .suggestion_word_score = 0.7});
    EXPECT_DOUBLE_EQ(evidence.lexical_competitor_margin, 0.15);
    EXPECT_EQ(evidence.error_family, "substitution");
    EXPECT_EQ(evidence.edit_distance, 1);
    // One edit over six letters, rounded to six decimals: 0.166667.
    EXPECT_DOUBLE_EQ(evidence.edit_ratio, round_half_even(1.0 / 6.0, 6));
    EXPECT_EQ(evidence.length_delta, 0);

    const Json map = EngineProbe::_lexical_evidence_diagnostics(evidence);
    std::vector<std::string> keys;
    for (const auto& [key, value] : map.items()) keys.push_back(key);
    // Compared in order, so the map has to keep the order of insertion; sorted keys would begin
    // with "ambiguity_flags".
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "source", "candidate", "candidate_channel", "source_attested", "source_lexical_key_attested",
                        "candidate_attested", "same_surface_form", "same_lexical_form", "error_family",
                        "edit_distance", "edit_ratio", "similarity", "length_delta", "effective_rank",
                        "lexical_competitor_margin", "ambiguity_flags", "evidence_reasons", "confidence_class"}));
    EXPECT_EQ(map["evidence_reasons"], Json({"single_substitution", "dominant_candidate"}));

    // Without any channel recorded for the top candidate.
    const LexicalEvidence unresolved = engine->_build_lexical_evidence("maisin", top, {});
    EXPECT_EQ(unresolved.candidate_channel, "channel_unresolved");
    // An unresolved channel is treated like a non-lexical one, and its flag comes first in the
    // list.
    EXPECT_EQ(unresolved.ambiguity_flags.front(), "non_lexical_channel");
}

TEST_F(ExpertGateTest, EvidencePolicyByStage) {
    const auto policy = [](std::string_view id) {
        return evidence_policy_text(EngineProbe::_lexical_evidence_policy(stage_named(id)));
    };
    EXPECT_EQ(policy("expert"), "apply");
    EXPECT_EQ(policy("mature"), "shadow");
    // The empty name stands for a stage that is none of the known ones and must not switch the
    // evidence on.
    for (const char* id : {"cold_start", "guided", "personal", ""}) {
        EXPECT_EQ(policy(id), "disabled");
    }
}

}  // namespace
}  // namespace morlisse
