#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "morlisse/morlisse.hpp"
#include "support/engine_probe.hpp"
#include "support/lexicon_fixture.hpp"

namespace morlisse {
namespace {

using test_support::EngineProbe;
using test_support::fixture_engine;
using test_support::fixture_temp_folder;
using test_support::seed_learning_stage;
using test_support::type_text;

constexpr std::int64_t NOW = 1'700'000'000'000;

struct Typed {
    EngineState state;
    std::vector<EventResult> results;
};

Typed type_in(EngineProbe& engine, std::string_view text) {
    Typed out{engine.new_state(), {}};
    std::int64_t clock = NOW;
    out.results = type_text(engine, out.state, text, clock);
    return out;
}

TEST(CommitStages, StageThresholdsOfTheCommit) {
    struct Row {
        const char* stage;
        double commit;
        double suggest;
    };
    for (const Row& row : std::vector<Row>{{"cold_start", 0.49, 0.19},
                                           {"guided", 0.44, 0.21},
                                           {"personal", 0.4, 0.22},
                                           {"mature", 0.37, 0.22},
                                           {"expert", 0.34, 0.22}}) {
        auto engine = fixture_engine(fixture_temp_folder());
        seed_learning_stage(*engine->learned, row.stage);
        const Json d = type_in(*engine, "chat ").results.back().diagnostics;
        EXPECT_EQ(d["commit_apply_threshold"], row.commit) << row.stage;
        EXPECT_EQ(d["suggest_threshold"], row.suggest) << row.stage;
    }
}

TEST(CommitStages, WhatEachStageMakesOfATokenAtItsBoundary) {
    struct Row {
        const char* stage;
        const char* typed;
        const char* committed;
        const char* action;  // of the last commit
        const char* reason;
        std::vector<std::string> gates;
        const char* kind;
    };
    const std::vector<Row> rows = {
        {"cold_start", "maisno ", "maisno ", "keep", "commit_keep", {}, ""},
        {"cold_start", "lesenfants ", "les enfants ", "apply", "commit_split_apply", {"split_space"}, ""},
        // The explicit replacement passes at punctuation, and at a space when it only adds an apostrophe.
        {"cold_start", "cest,", "c'est,", "apply", "commit_explicit_apply", {"short_typo", "explicit"}, ""},
        {"cold_start", "cest ", "c'est ", "apply", "commit_explicit_apply", {"explicit"}, ""},
        // Not "ou" and "ca", words of their own before a space.
        {"cold_start", "ou ", "ou ", "keep", "commit_keep", {}, ""},
        // A word ended by a comma is judged as before a space; the token is split only before a space.
        {"personal", "voitrue ", "voiture ", "apply", "commit_apply", {"space_accept"}, ""},
        {"personal", "voitrue,", "voiture,", "apply", "commit_strong_typo_apply", {"strong_typo", "space_accept"}, ""},
        {"cold_start", "lesenfants,", "lesenfants,", "keep", "commit_keep", {}, ""},
        {"personal", "ecole,", "école,", "apply", "commit_apply", {"decision_apply"}, ""},
        // A false space inside a word, repaired into the word; not across punctuation.
        {"cold_start", "pa rce ", "parce ", "apply", "commit_space_resegment_apply", {"false_space_resegment"}, ""},
        {"cold_start", "voi ture ", "voiture ", "apply", "commit_space_resegment_apply", {"false_space_resegment"},
         ""},
        {"cold_start", "pa, rce ", "pa, rce ", "keep", "commit_keep", {}, ""},
        // Grammar over one token, then over two.
        {"expert", "il a manger ", "il a mangé ", "apply", "commit_grammar_apply", {"grammar"}, ""},
        {"expert", "je pense a manger ", "je pense à manger ", "apply", "commit_grammar_apply",
         {"grammar", "boundary_merge"}, "grammar_rewrite_2"},
        // No grammar proposal after punctuation.
        {"expert", "il a, manger ", "il a, manger ", "keep", "commit_keep", {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.stage) + " '" + row.typed + "'");
        auto engine = fixture_engine(fixture_temp_folder());
        seed_learning_stage(*engine->learned, row.stage);
        const Typed typed = type_in(*engine, row.typed);
        const EventResult& last = typed.results.back();
        EXPECT_EQ(typed.state.committed_text, row.committed);
        EXPECT_EQ(typed.state.raw_committed_text, row.typed);
        EXPECT_EQ(action_text(last.action), row.action);
        EXPECT_EQ(reason_text(last.reason), row.reason);
        EXPECT_EQ(last.diagnostics["winning_commit_gates"], Json(row.gates));
        EXPECT_EQ(last.commit_boundary_rewrite, row.kind);
    }
}

// The user stops to think before ending the word: whatever the pause, the boundary writes what it writes at once,
// by the same gates, and teaches the same. At the stages that take a shown suggestion by typing on, a correction
// only that acceptance writes is the one a pause used to lose.
TEST(CommitStages, APauseBeforeTheBoundaryChangesNothingWritten) {
    struct Row {
        const char* stage;
        const char* word;
        const char* boundary;
        const char* committed;  // at once, and after every pause
    };
    const std::vector<Row> rows = {
        {"personal", "voitrue", " ", "voiture "},  {"mature", "voitrue", " ", "voiture "},
        {"expert", "voitrue", " ", "voiture "},    {"expert", "voitrue", ",", "voiture,"},
        {"expert", "ecole", " ", "école "},        {"cold_start", "maisno", " ", "maisno "},
        {"cold_start", "voitrue", " ", "voitrue "},
    };
    const auto type_with_pause = [](const Row& row, std::int64_t pause) {
        auto engine = fixture_engine(fixture_temp_folder());
        seed_learning_stage(*engine->learned, row.stage);
        const std::int64_t revision = engine->learning_revision();
        Typed out{engine->new_state(), {}};
        std::int64_t clock = NOW;
        type_text(*engine, out.state, row.word, clock);
        clock += pause;
        out.results = type_text(*engine, out.state, row.boundary, clock);
        return std::pair(std::move(out), engine->learning_revision() - revision);
    };
    for (const Row& row : rows) {
        const auto [at_once, learned_at_once] = type_with_pause(row, 0);
        ASSERT_EQ(at_once.state.committed_text, row.committed) << row.stage << " " << row.word;
        const EventResult& first = at_once.results.back();
        for (const std::int64_t pause : {1'000, 1'801, 2'000, 5'000, 60'000}) {
            SCOPED_TRACE(std::string(row.stage) + " '" + row.word + row.boundary + "' after " +
                         std::to_string(pause) + " ms");
            const auto [paused, learned_paused] = type_with_pause(row, pause);
            const EventResult& last = paused.results.back();
            EXPECT_EQ(paused.state.committed_text, row.committed);
            EXPECT_EQ(last.action, first.action);
            EXPECT_EQ(last.reason, first.reason);
            EXPECT_EQ(last.diagnostics["winning_commit_gates"], first.diagnostics["winning_commit_gates"]);
            EXPECT_EQ(learned_paused, learned_at_once);
        }
    }
}

TEST(CommitStages, LearnedSpansApplySuggestOrHold) {
    struct Row {
        const char* stage;
        int learned;   // hand rewrites of "de l ami" into "de l'ami"
        int rejected;  // rejections after they were applied
        const char* typed;
        const char* committed;
        const char* action;
        const char* reason;
        const char* suggestion;
        const char* kind;
    };
    const std::vector<Row> rows = {
        // Three words rewritten: the two committed words are cut, the corrected span written, no merge kind.
        {"mature", 3, 0, "de l ami ", "de l'ami ", "apply", "learned_short_span_apply", "", ""},
        // Seen once: only suggested; the commit goes on as the other stages say (here, an apostrophe merge).
        {"mature", 1, 0, "de l ami ", "de l'ami ", "suggest", "learned_short_span_suggest", "de l'ami",
         "apostrophe_merge"},
        {"personal", 3, 0, "de l ami ", "de l'ami ", "suggest", "learned_short_span_suggest", "de l'ami",
         "apostrophe_merge"},
        // Punctuation between the span's words: never applied, only suggested.
        {"mature", 3, 0, "de, l ami ", "de, l'ami ", "suggest", "learned_short_span_suggest", "de l'ami",
         "apostrophe_merge"},
        // Rejected after it was applied: held back, and no false-space repair or grammar runs.
        {"mature", 3, 1, "de l ami ", "de l'ami ", "suggest", "learned_short_span_hold", "de l'ami",
         "apostrophe_merge"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.stage) + " '" + row.typed + "' learned " + std::to_string(row.learned));
        auto engine = fixture_engine(fixture_temp_folder());
        seed_learning_stage(*engine->learned, row.stage);
        for (int i = 0; i < row.learned; ++i) {
            engine->observe_manual_span_rewrite("de l ami", "de l'ami", {.now_ms = NOW});
        }
        for (int i = 0; i < row.rejected; ++i) {
            engine->observe_short_span_negative_feedback("de l ami", "de l'ami", NOW);
        }
        const Typed typed = type_in(*engine, row.typed);
        const EventResult& last = typed.results.back();
        EXPECT_EQ(typed.state.committed_text, row.committed);
        EXPECT_EQ(typed.state.raw_committed_text, row.typed);
        EXPECT_EQ(action_text(last.action), row.action);
        EXPECT_EQ(reason_text(last.reason), row.reason);
        EXPECT_EQ(last.suggestion.value_or(""), row.suggestion);
        EXPECT_EQ(last.commit_boundary_rewrite, row.kind);
        EXPECT_EQ(last.diagnostics["grammar_rule"], "");
    }
}

TEST(CommitStages, AHeldPairIsNeverReplacedOnLexicalGrounds) {
    auto engine = fixture_engine(fixture_temp_folder());
    seed_learning_stage(*engine->learned, "expert");
    ASSERT_EQ(type_in(*engine, "voitrue ").state.committed_text, "voiture ");
    // The user rejected this correction after it was applied: two accepts and one rejection hold it back.
    engine->learned->observe_delta("voitrue", "voiture", 1.0, NOW);
    engine->learned->observe_delta("voitrue", "voiture", 1.0, NOW);
    engine->learned->observe_feedback_delta("voitrue", "voiture", NOW);
    const Typed typed = type_in(*engine, "voitrue ");
    const EventResult& last = typed.results.back();
    EXPECT_EQ(last.diagnostics["precommit_reason"], "phase5_feedback_hold");
    EXPECT_EQ(typed.state.committed_text, "voitrue ");
    EXPECT_EQ(action_text(last.action), "keep");
    EXPECT_EQ(last.diagnostics["should_apply"], false);
    EXPECT_EQ(last.diagnostics["commit_vetoes"], Json({"phase5_feedback_hold"}));
    EXPECT_EQ(last.diagnostics["winning_commit_gates"], Json::array());
}

TEST(CommitStages, ARejectedGrammarRewriteCannotBeCommitted) {
    GrammarRewriteResult rejected;
    rejected.diagnostic = "stale_source_span";
    try {
        EngineProbe::_prepare_grammar_commit(rejected);
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()), "cannot commit a rejected grammar rewrite");
    }
    GrammarRewriteResult applied;
    applied.applied = true;
    applied.committed_text = "il a mangé";
    applied.raw_committed_text = "il a manger";
    for (const auto& [count, kind] : std::vector<std::pair<std::int64_t, std::string>>{
             {1, ""}, {2, "grammar_rewrite_2"}, {3, "grammar_rewrite_3"}}) {
        applied.source_token_count = count;
        const auto transition = EngineProbe::_prepare_grammar_commit(applied);
        EXPECT_EQ(transition.boundary_rewrite, kind);
        EXPECT_EQ(transition.committed_text, "il a mangé");
        EXPECT_EQ(transition.raw_committed_text, "il a manger");
    }
}

TEST(CommitStages, TheFalseSpaceSearchPrefersAKnownWordThenAMergeThenTheAnalysis) {
    auto engine = fixture_engine(fixture_temp_folder());
    const EngineConfig& cfg = engine->config;
    EXPECT_EQ(engine->_best_false_space_resegment("pa", "rce", NOW, cfg).value_or(""), "parce");
    EXPECT_EQ(engine->_best_false_space_resegment("aujourd", "hui", NOW, cfg).value_or(""), "aujourd'hui");
    EXPECT_EQ(engine->_best_false_space_resegment("voi", "ture", NOW, cfg).value_or(""), "voiture");
    // Too short once merged, and two words that make nothing.
    EXPECT_FALSE(engine->_best_false_space_resegment("a", "b", NOW, cfg));
    EXPECT_FALSE(engine->_best_false_space_resegment("xq", "zzw", NOW, cfg));
}

}  // namespace
}  // namespace morlisse
