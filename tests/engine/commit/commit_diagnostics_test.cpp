/*
 * Types short French phrases into a fixture engine and checks the diagnostics map of the last
 * result: which keys it holds, in what order and with what values. The texts end in a space, so
 * the map examined belongs to the token which that space commits. The cases run from plain words
 * and a merge across a space, through a grammar rewrite that the learning stage lets through or
 * holds back, to a token without letters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "morlisse/morlisse.hpp"
#include "support/engine_probe.hpp"
#include "support/lexicon_fixture.hpp"

namespace morlisse {
namespace {

using test_support::fixture_engine;
using test_support::fixture_temp_folder;
using test_support::seed_learning_stage;
using test_support::type_text;

constexpr std::int64_t NOW = 1'700'000'000'000;

// Keeps the map's iteration order, so comparing the result with a list checks order as well as
// presence. This relies on Json iterating in insertion order: sorted keys would put
// commit_evaluated before diagnostic_origin.
std::vector<std::string> keys_of(const Json& map) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : map.items()) keys.push_back(key);
    return keys;
}

// Engine, state and clock are new on every call, so one row of a table does not continue the text
// of the row before. The stage is seeded before typing starts, and the text must yield at least
// one result, since back() on an empty sequence is undefined.
Json last_commit(std::string_view text, std::string_view stage = "cold_start") {
    auto engine = fixture_engine(fixture_temp_folder());
    seed_learning_stage(*engine->learned, stage);
    EngineState state = engine->new_state();
    std::int64_t clock = NOW;
    return type_text(*engine, state, text, clock).back().diagnostics;
}

// Order matters: one test compares this list whole and another compares it minus four names, so a
// new commit key must be inserted at its matching position.
const std::vector<std::string> COMMIT_KEYS = {
    "diagnostic_origin", "commit_evaluated", "commit_ts_ms", "raw_token", "proposed_token", "committed_token",
    "commit_delimiter", "precommit_action", "precommit_reason", "decision_action", "decision_reason",
    "should_apply", "commit_apply_threshold", "suggest_threshold", "raw_word_score", "suggestion_word_score",
    "top_margin", "commit_top_margin", "top_similarity", "candidate_scores", "commit_context", "grammar_rule",
    "grammar_family", "grammar_feature", "grammar_context", "grammar_context_tokens",
    "grammar_grammatical_features", "grammar_source_token_count", "grammar_source_span", "grammar_raw_source_span",
    "grammar_replacement_span", "grammar_replacement_token_count", "grammar_anchor_token_offset",
    "grammar_confidence_class", "grammar_linguistic_status", "grammar_disposition", "grammar_policy_mode",
    "grammar_guard_reason", "grammar_rewrite_applied", "grammar_rewrite_diagnostic", "grammar_corrected_start",
    "grammar_corrected_end_before", "grammar_corrected_end_after", "grammar_raw_start", "grammar_raw_end",
    "grammar_provenance", "grammar_learning_policy", "short_span_mode", "commit_boundary_rewrite", "error_family",
    "commit_gates", "commit_vetoes", "winning_commit_gates", "commit_text_start", "commit_text_end",
    "committed_text_snapshot"};

TEST(CommitDiagnostics, TheAnalysisMapThenTheCommitKeysInOrder) {
    const Json d = last_commit("le chat ");
    std::vector<std::string> keys = keys_of(d);
    // The analysis keys come first; the four it shares with the commit keep their place and take the commit value.
    ASSERT_GT(keys.size(), COMMIT_KEYS.size());
    EXPECT_EQ(keys.front(), "stage");
    EXPECT_EQ(d["decision_reason"], "commit_keep");
    EXPECT_EQ(d["decision_action"], "keep");
    EXPECT_EQ(d["error_family"], "none");
    // Four of the 56 names already sit among the analysis keys, so the last 52 are the appended
    // ones. The 4 must match the number of names skipped in the loop below, and the size assertion
    // above keeps the iterator from going before begin().
    std::vector<std::string> appended(keys.end() - static_cast<std::ptrdiff_t>(COMMIT_KEYS.size() - 4), keys.end());
    std::vector<std::string> expected;
    for (const std::string& key : COMMIT_KEYS) {
        if (key != "decision_action" && key != "decision_reason" && key != "suggestion_word_score" &&
            key != "error_family") {
            expected.push_back(key);
        }
    }
    EXPECT_EQ(appended, expected);
    EXPECT_EQ(keys_of(d["commit_context"]),
              (std::vector<std::string>{"raw_length", "raw_in_vocab", "suggestion_in_vocab", "short_commit_window",
                                        "unknown_commit_window", "general_commit_window", "long_typo_window",
                                        "stable_count", "stable_count_required", "strong_space_min_similarity",
                                        "strong_space_margin_ok", "suggestion_is_entity", "strong_space_word_ok"}));
    EXPECT_EQ(keys_of(d["commit_gates"]).size(), 22u);
    // The text has eight characters, typed 30 ms apart from NOW, so the closing space that commits
    // "chat" lands seven steps later, at NOW + 210.
    EXPECT_EQ(d["commit_ts_ms"], NOW + 7 * 30);
    // No grammar proposal: texts empty, offsets null.
    EXPECT_EQ(d["grammar_rule"], "");
    EXPECT_EQ(d["grammar_context"], "");
    EXPECT_EQ(d["grammar_guard_reason"], "");
    EXPECT_TRUE(d["grammar_corrected_start"].is_null());
    EXPECT_TRUE(d["grammar_anchor_token_offset"].is_null());
    EXPECT_EQ(d["grammar_learning_policy"], "");
}

TEST(CommitDiagnostics, TheChangedStretchOfTheCommittedText) {
    struct Row {
        const char* typed;
        std::int64_t start;
        std::int64_t end;
        const char* snapshot;
    };
    const std::vector<Row> rows = {
        {"le chat ", 3, 7, "le chat"},      // appended: bounds the committed token
        {"l'été chat ", 6, 10, "l'été chat"},  // characters, not bytes
        {"de le ", 3, 5, "de le"},          // no contraction: appended
        {"l arbre ", 1, 7, "l'arbre"},      // the merge rewrote "l" from its second character
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        const Json d = last_commit(row.typed);
        // The end is exclusive and the committing space is not counted. In "l'été chat" each é
        // takes two UTF-8 bytes, so byte offsets would give 8 to 12 instead of 6 to 10.
        EXPECT_EQ(d["commit_text_start"], row.start);
        EXPECT_EQ(d["commit_text_end"], row.end);
        EXPECT_EQ(d["committed_text_snapshot"], row.snapshot);
    }
}

TEST(CommitDiagnostics, GrammarKeysOfAnAppliedRewrite) {
    const Json d = last_commit("il a manger ", "expert");
    EXPECT_EQ(d["grammar_family"], "compound_tense");
    EXPECT_EQ(d["error_family"], "compound_tense");
    EXPECT_EQ(d["grammar_source_token_count"], 1);
    EXPECT_EQ(d["grammar_raw_source_span"], "manger");
    EXPECT_EQ(d["grammar_replacement_span"], "mangé");
    EXPECT_EQ(d["grammar_rewrite_applied"], true);
    EXPECT_EQ(d["grammar_rewrite_diagnostic"], "applied");
    // "il a " fills characters 0 to 4, so the rewritten word starts at 5 and the five characters
    // of "mangé" end at 10.
    EXPECT_EQ(d["grammar_corrected_start"], 5);
    EXPECT_EQ(d["grammar_corrected_end_after"], 10);
    EXPECT_EQ(d["grammar_provenance"], "grammar_rewrite");
    EXPECT_EQ(d["grammar_learning_policy"], "forbidden");
    // Null belongs to a proposal that has no guard reason; without a proposal the same key holds
    // an empty string.
    EXPECT_TRUE(d["grammar_guard_reason"].is_null());
    EXPECT_EQ(d["commit_gates"]["grammar"], true);
}

TEST(CommitDiagnostics, AProposalThePolicyDoesNotApplyStillFillsItsKeys) {
    // In the cold start the compound-tense family is not applied at the commit.
    const Json d = last_commit("il a manger ");
    // Stops here if nothing was proposed, because the null offset below would hold in that case
    // too.
    ASSERT_EQ(d["grammar_rule"].get<std::string>().empty(), false);
    EXPECT_EQ(d["error_family"], d["grammar_family"]);
    EXPECT_EQ(d["grammar_rewrite_applied"], false);
    EXPECT_TRUE(d["grammar_corrected_start"].is_null());
    EXPECT_TRUE(d["grammar_raw_end"].is_null());
    EXPECT_EQ(d["grammar_provenance"], "");
    // The policy is set by the proposal, even one that is not applied; a commit without a proposal
    // leaves it empty.
    EXPECT_EQ(d["grammar_learning_policy"], "forbidden");
    EXPECT_NE(d["grammar_policy_mode"], "apply");
}

TEST(CommitDiagnostics, ATokenWithoutLettersGivesTheCommitKeysOnly) {
    const Json d = last_commit("-- ");
    // With no analysis keys in front, the four shared names take their own places, so the list is
    // compared unfiltered.
    EXPECT_EQ(keys_of(d), COMMIT_KEYS);
    EXPECT_EQ(d["precommit_action"], "noop");
    EXPECT_EQ(d["candidate_scores"], Json::array());
}

}  // namespace
}  // namespace morlisse
