#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "morlisse/base/numbers.hpp"
#include "morlisse/morlisse.hpp"
#include "support/engine_probe.hpp"
#include "support/lexicon_fixture.hpp"

namespace morlisse {
namespace {

using test_support::EngineProbe;
using test_support::fixture_engine;
using test_support::fixture_temp_folder;
using test_support::HintStandIn;
using test_support::seed_learning_stage;

constexpr std::int64_t NOW = 1'700'000'000'000;

std::vector<std::string> texts(const std::vector<CandidateScore>& scored, std::size_t limit) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < scored.size() && i < limit; ++i) out.push_back(scored[i].candidate);
    return out;
}

TEST(TokenAnalysis, TheLadderOnTheFixtureLexicon) {
    struct Row {
        const char* stage;
        std::vector<std::pair<const char*, const char*>> learned;  // each observed twice
        const char* typed;
        const char* action;
        const char* reason;
        const char* suggestion;  // "" for none
        std::vector<std::string> first_candidates;
    };
    const std::vector<Row> rows = {
        // Without a suggestion: the typed word is its own top candidate.
        {"cold_start", {}, "maison", "keep", "keep", "", {"maison"}},
        {"cold_start", {}, "xyzw", "wait", "unknown_word_unconfirmed", "", {"xyzw"}},
        {"cold_start", {}, "gouv", "wait", "error_without_candidate", "", {"gouv", "pour", "vous"}},
        // Below the suggestion minimum: held.
        {"cold_start", {}, "ca", "wait", "short_prefix", "ça", {"ça"}},
        // The typed word may still become a known word: kept while the shorter candidate waits.
        {"cold_start", {}, "parl", "keep", "extendable_form_hold", "par", {"parl", "par", "parle"}},
        // A short unknown token that begins longer words, with a top that does not extend it.
        {"cold_start", {}, "ete", "wait", "plausible_prefix", "été", {"été"}},
        // A typo with a rival: suggested; the typed word comes last once demoted.
        {"cold_start", {}, "maisno", "suggest", "candidate_competition", "maison", {"maison", "maisno"}},
        // The typed word tops the list, but a close and much more frequent word becomes the top candidate.
        // A word one common slip away goes before the typed non-word from the first stage on, only offered there.
        {"cold_start", {}, "trouv", "suggest", "candidate_competition", "trouve", {"trouve", "trouv"}},
        {"cold_start", {}, "lesenfants", "suggest", "candidate_competition", "les enfants", {"les enfants"}},
        {"cold_start", {}, "cest", "suggest", "candidate_competition", "c'est", {"c'est", "est", "ces"}},
        {"cold_start", {{"mqison", "maison"}}, "mqison", "apply", "learned_correction", "maison",
         {"maison", "mqison"}},
        {"personal", {}, "ecole", "apply", "sim_dominant_top1", "école", {"école"}},
        {"personal", {}, "probleme", "apply", "strong_unknown_top1", "problème", {"problème"}},
        {"mature", {}, "ecole", "apply", "mature_sim_conf_top1", "école", {"école"}},
        {"mature", {}, "maisno", "suggest", "candidate_competition", "maison", {"maison", "maisno"}},
        {"expert", {}, "voitrue", "apply", "phase5_similarity_top1", "voiture", {"voiture", "votre", "voitures"}},
        {"expert", {}, "questiin", "apply", "phase5_similarity_top1", "question", {"question", "questiin"}},
        // Two letters swapped in a far likelier word: the typing error people make, applied at the last stage.
        {"expert", {}, "maisno", "apply", "phase5_similarity_top1", "maison", {"maison", "maisno"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.stage) + " " + row.typed);
        auto engine = fixture_engine(fixture_temp_folder());
        seed_learning_stage(*engine->learned, row.stage);
        for (const auto& [typed, corrected] : row.learned) {
            engine->learned->observe_delta(typed, corrected, 1.0, NOW);
            engine->learned->observe_delta(typed, corrected, 1.0, NOW);
        }
        ASSERT_EQ(engine->learning_stage().stage_id, row.stage);
        const Decision d = engine->analyze_token(row.typed, {.now_ms = NOW});
        EXPECT_EQ(action_text(d.action), row.action);
        EXPECT_EQ(reason_text(d.reason), row.reason);
        EXPECT_EQ(d.suggestion.value_or(""), row.suggestion);
        EXPECT_EQ(texts(d.candidates, row.first_candidates.size()), row.first_candidates);
        EXPECT_EQ(d.replacement, d.suggestion.value_or(d.typed));
        EXPECT_EQ(d.display, d.action == DecisionAction::apply ? row.suggestion : row.typed);
        EXPECT_EQ(d.diagnostics["decision_action"], std::string(action_text(d.action)));
        EXPECT_EQ(d.diagnostics["decision_reason"], std::string(reason_text(d.reason)));
    }
}

TEST(TokenAnalysis, ABetterWrittenFormOfAKnownWordIsAppliedFromThePersonalStage) {
    // "deja" is a (rare) word of this lexicon; its accented form is far more frequent.
    auto engine = fixture_engine(fixture_temp_folder(), nullptr, {{"deja", 3.2}});
    EXPECT_EQ(action_text(engine->analyze_token("deja", {.now_ms = NOW}).action), "suggest");
    seed_learning_stage(*engine->learned, "personal");
    const Decision d = engine->analyze_token("deja", {.now_ms = NOW});
    EXPECT_EQ(action_text(d.action), "apply");
    EXPECT_EQ(reason_text(d.reason), "surface_variant_apply");
    EXPECT_EQ(d.display, "déjà");
    EXPECT_EQ(d.diagnostics["typed_in_vocab"], true);
}

TEST(TokenAnalysis, TextsWithoutALetterAreNoWord) {
    auto engine = fixture_engine(fixture_temp_folder());
    for (const char* typed : {"123", "--", "", "  ", "\"12\""}) {
        const Decision d = engine->analyze_token(typed, {.now_ms = NOW});
        EXPECT_EQ(action_text(d.action), "noop") << typed;
        EXPECT_EQ(reason_text(d.reason), "non_word");
        EXPECT_EQ(d.typed, typed);
        EXPECT_EQ(d.replacement, typed);
        EXPECT_EQ(d.display, typed);
        EXPECT_FALSE(d.suggestion);
        EXPECT_TRUE(d.candidates.empty());
        EXPECT_EQ(d.diagnostics, Json::object());
        EXPECT_EQ(d.confidence + d.final_score + d.valid_score + d.error_score + d.learned_score, 0.0);
    }
    // A word is analysed cleaned: quotes and blanks around it go.
    EXPECT_EQ(engine->analyze_token(" \"maison\" ", {.now_ms = NOW}).typed, "maison");
}

TEST(TokenAnalysis, StageThresholdsMoveTheSuggestionLine) {
    // "fzmqille": the top candidate "famille" scores 0.260141 (its own entry scores more, but the frequent close
    // word takes the top). With a suggest threshold of 0.29, cold_start suggests from 0.26 and guided from 0.28.
    auto engine = fixture_engine(fixture_temp_folder());
    EngineConfig config = engine->config;
    config.suggest_threshold = 0.29;
    Decision d = engine->analyze_token("fzmqille", {.now_ms = NOW, .config = &config});
    ASSERT_EQ(d.suggestion.value_or(""), "famille");
    ASSERT_EQ(d.final_score, 0.2601);
    EXPECT_EQ(action_text(d.action), "suggest");
    seed_learning_stage(*engine->learned, "guided");
    d = engine->analyze_token("fzmqille", {.now_ms = NOW, .config = &config});
    EXPECT_EQ(action_text(d.action), "keep");
    EXPECT_EQ(reason_text(d.reason), "keep");
    // Within the configured gray zone of 0 the analysis waits instead.
    config.gray_zone = 0.3;
    d = engine->analyze_token("fzmqille", {.now_ms = NOW, .config = &config});
    EXPECT_EQ(action_text(d.action), "wait");
    EXPECT_EQ(reason_text(d.reason), "gray_zone");
}

TEST(TokenAnalysis, TheCallsCandidateCapCutsTheVisibleListsButNotThePool) {
    auto engine = fixture_engine(fixture_temp_folder());
    const Decision full = engine->analyze_token("mai", {.now_ms = NOW});
    ASSERT_GE(full.candidates.size(), 4u);
    EngineConfig two = engine->config;
    two.max_candidates = 2;
    const Decision cut = engine->analyze_token("mai", {.now_ms = NOW, .config = &two});
    EXPECT_EQ(texts(cut.candidates, 9), texts(full.candidates, 2));
    EXPECT_EQ(cut.diagnostics["raw_candidate_order"].size(), 2u);
    EXPECT_EQ(cut.diagnostics["effective_candidate_ranking"].size(), 2u);
    // The same pool was scored: the same top, the same scores.
    EXPECT_EQ(cut.diagnostics["top_candidate"], full.diagnostics["top_candidate"]);
    EXPECT_EQ(cut.diagnostics["margin"], full.diagnostics["margin"]);
    // The engine's own cap limits the pool to twice its value.
    const auto folder = fixture_temp_folder();
    EngineConfig small = test_support::fixture_config(folder);
    small.max_candidates = 1;
    EngineProbe capped({.config = small, .lexicon = test_support::fixture_lexicon(folder), .qdrant = test_support::hints_off()});
    const Decision pooled = capped.analyze_token("mai", {.now_ms = NOW, .config = &engine->config});
    EXPECT_LE(pooled.candidates.size(), 2u);
}

TEST(TokenAnalysis, RankingBreaksTiesBySingleWordThenSimilarityThenLearnedScoreThenPoolOrder) {
    std::vector<CandidateScore> scored = {
        {"pool-first", 0.8, 0.5, 0.2, 0.1, 0.6},  {"split pair", 0.9, 0.5, 0.2, 0.0, 0.6},
        {"similar", 0.9, 0.5, 0.2, 0.0, 0.6},     {"learned", 0.8, 0.5, 0.2, 0.3, 0.6},
        {"best", 0.1, 0.5, 0.2, 0.0, 0.7},        {"pool-second", 0.8, 0.5, 0.2, 0.1, 0.6},
    };
    engine_detail::rank_candidates(scored);
    EXPECT_EQ(texts(scored, 9), (std::vector<std::string>{"best", "similar", "learned", "pool-first", "pool-second",
                                                         "split pair"}));
}

TEST(TokenAnalysis, DiagnosticsKeysInOrderWithTheirStageDefaults) {
    auto engine = fixture_engine(fixture_temp_folder());
    const Decision d = engine->analyze_token("maisno", {.now_ms = NOW});
    std::vector<std::string> keys;
    for (const auto& [key, value] : d.diagnostics.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "stage", "decision_action", "decision_reason", "phase5_reason", "phase5_blockers",
                        "typed_in_vocab", "suggestion_in_vocab", "suggestion_word_score", "margin", "runner_up_score",
                        "continuation_score", "continuation_risk", "error_score", "similarity", "final_score",
                        "confidence", "top_candidate", "raw_candidate_order", "effective_top_candidate",
                        "effective_candidate_ranking", "decision_suggestion", "top_is_source", "error_family",
                        "family_score", "family_variants", "exact_accepts", "auto_rejects", "lexical_evidence",
                        "lexical_evidence_policy", "lexical_evidence_applied"}));
    EXPECT_EQ(d.diagnostics["phase5_reason"], "");
    EXPECT_EQ(d.diagnostics["phase5_blockers"], Json::array());
    EXPECT_EQ(d.diagnostics["family_score"], 0.0);
    EXPECT_EQ(d.diagnostics["lexical_evidence_policy"], "disabled");
    EXPECT_EQ(d.diagnostics["lexical_evidence_applied"], false);
    EXPECT_EQ(d.diagnostics["error_family"], "transposition");
    // The diagnostics carry the top candidate's error; the decision the typed word's observed improbability.
    EXPECT_EQ(d.diagnostics["error_score"], d.candidates.front().error_score);
    EXPECT_EQ(d.error_score,
              round_half_even(engine->errors->sequence_improbability("maisno", *engine->lexicon), 4));
    // The runner-up of a demoted typed word scores above the top: the margin is negative.
    EXPECT_LT(d.diagnostics["margin"].get<double>(), 0.0);

    seed_learning_stage(*engine->learned, "mature");
    const Decision mature = engine->analyze_token("maisno", {.now_ms = NOW});
    EXPECT_EQ(mature.diagnostics["lexical_evidence_policy"], "shadow");
    EXPECT_EQ(mature.diagnostics["lexical_evidence"]["candidate"], "maison");

    // In the expert stage the failed conditions of the similarity test are listed, numbers fixed to 3 decimals.
    seed_learning_stage(*engine->learned, "expert");
    const Decision expert = engine->analyze_token("maisonx", {.now_ms = NOW});
    EXPECT_EQ(action_text(expert.action), "suggest");
    EXPECT_EQ(expert.diagnostics["phase5_blockers"], Json({"marge=-0.065<0.020"}));
    const Decision known = engine->analyze_token("mais", {.now_ms = NOW});
    EXPECT_EQ(known.diagnostics["phase5_blockers"], Json::array());  // no suggestion, no blockers
}

TEST(TokenAnalysis, VectorHintsRaiseTheObservationsAndBringCandidates) {
    const auto hits = parse_json(R"([
        {"score": 0.9, "payload": {"type": "generated_error", "correction": "voiture"}},
        {"score": 0.5, "payload": {"type": "generated_error", "correction": "semaine"}}])");
    auto plain = fixture_engine(fixture_temp_folder());
    const Decision without = plain->analyze_token("vqturz", {.now_ms = NOW});
    EXPECT_EQ(reason_text(without.reason), "unknown_word_unconfirmed");

    auto stand_in = std::make_shared<HintStandIn>();
    stand_in->hits["erreurs_probables"] = hits;
    auto hinted = fixture_engine(fixture_temp_folder(), stand_in);
    const Decision with = hinted->analyze_token("vqturz", {.now_ms = NOW});
    EXPECT_EQ(stand_in->searched, (std::vector<std::string>{"correctifs_appris", "erreurs_probables"}));
    EXPECT_EQ(with.error_score, 0.855);  // 0.95 x 0.9
    EXPECT_EQ(action_text(with.action), "suggest");
    EXPECT_EQ(with.suggestion.value_or(""), "voiture");
    EXPECT_EQ(texts(with.candidates, 9), (std::vector<std::string>{"voiture", "vqturz", "semaine"}));
    // Brought only by the hints: never strong lexical evidence.
    EXPECT_EQ(with.diagnostics["lexical_evidence"]["candidate_channel"], "CONTEXTUAL_SUGGESTION");
    EXPECT_EQ(with.diagnostics["lexical_evidence"]["ambiguity_flags"], Json({"non_lexical_channel"}));

    // A token under five letters is never asked about.
    stand_in->searched.clear();
    hinted->analyze_token("chat", {.now_ms = NOW});
    EXPECT_TRUE(stand_in->searched.empty());
}

}  // namespace
}  // namespace morlisse
