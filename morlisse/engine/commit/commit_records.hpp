// The records of a word-boundary commit. Each stage builds one and hands it, never changed again, to the stages after
// it: the lexical stage (lexical_commit_stage), the span stage (span_commit_stage), the grammar stage
// (grammar_commit_stage) and the commit material (material_commit_stage); the commit decision and the diagnostics
// read them all. Not part of the public interface; the engine's sources and its tests include it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morlisse/engine/commit/commit_judges.hpp"
#include "morlisse/engine/commit/lexical_commit_gates.hpp"
#include "morlisse/engine/detail/engine_records.hpp"
#include "morlisse/engine/short_spans.hpp"
#include "morlisse/grammar/grammar_runtime.hpp"
#include "morlisse/records/models.hpp"

namespace morlisse::engine_detail {

// What a commit rewrote across the boundary of the token (the state's last_commit_boundary_rewrite): a merge into the
// previous word, or a grammar rewrite over two or three words.
inline constexpr std::string_view BOUNDARY_APOSTROPHE_MERGE = "apostrophe_merge";
inline constexpr std::string_view BOUNDARY_DIRECT_MERGE = "direct_merge";
inline constexpr std::string_view BOUNDARY_GRAMMAR_TWO_WORDS = "grammar_rewrite_2";
inline constexpr std::string_view BOUNDARY_GRAMMAR_THREE_WORDS = "grammar_rewrite_3";

// The lexical stage: a fresh analysis of the raw token, the thirteen commit gates, and the token they commit.
struct LexicalCommitEvaluation {
    Decision decision;
    TypedWordContext typed_context;
    LearningStage stage;
    // What the gates read (the stage's thresholds, the scores, the margin and similarity of the top candidate, what
    // the lexicon says of the typed word and the suggestion), and which of them the suggestion passed.
    LexicalGateReadings readings;
    LexicalGates gates;
    // The top candidate's lead over the second, whatever they are (the gates read the commit's margin instead).
    double top_margin = 0.0;
    bool suggestion_is_entity = false;
    // The analysis held its suggestion back after the user's feedback: no gate applies it.
    bool feedback_hold = false;
    bool should_apply = false;
    // The suggestion would take away an accent the user typed: the token is not replaced by it.
    bool typed_accent_kept = false;
    // The token became its form with the omitted apostrophe restored.
    bool apostrophe_restored = false;
    // The token became the far more frequent word it is with its accents lost.
    bool accent_restored = false;
    // The token became its likeliest reading (the last stage's test of a token that is no word).
    bool likeliest_reading = false;
    // Why a change the stage would have made was not made: the typed word is a name or code, carries marks, is a
    // word of the dictionary, or the change gives no word (nothing when nothing was held back).
    std::optional<CommitVeto> typed_text_kept;
    std::string token_after_lexical;
};

// The span stage: a learned rewrite of the last two or three tokens, or the repair of a false space.
struct SpanCommitEvaluation {
    std::string token_after_span;
    std::int64_t rewrite_token_count = 0;
    // The learned span's mode, which is the reason of the commit's decision too.
    std::optional<ShortSpanMode> mode = std::nullopt;
    std::optional<std::string> suggestion = std::nullopt;  // the learned span's corrected words
    std::string source_seq = {};
    bool resegmented_space_pair = false;

    // A learned span rewrites the words.
    bool applies_learned_span() const { return mode == ShortSpanMode::apply; }
    // A learned span is offered instead, or held back after the user rejected it.
    bool offers_learned_span() const { return mode == ShortSpanMode::hold || mode == ShortSpanMode::suggest; }
};

// What an applied grammar rewrite installs: committed text, raw committed text, boundary rewrite kind.
struct GrammarTransition {
    std::string committed_text;
    std::string raw_committed_text;
    std::string boundary_rewrite;
};

// The grammar stage: a proposal over the last one to three tokens, its policy decision and its execution.
struct GrammarCommitEvaluation {
    std::string token_after_grammar;
    std::optional<GrammarProposal> proposal = std::nullopt;
    std::optional<GrammarDecision> decision = std::nullopt;
    // The raw source span the applier was handed (empty without a proposal).
    std::string raw_source_span;
    std::optional<GrammarRewriteResult> rewrite_result = std::nullopt;
    std::optional<GrammarTransition> transition = std::nullopt;
    // The grammar was asked but runs without the French dictionary (said in the first such commit only).
    bool word_classes_missing = false;

    bool applied() const { return rewrite_result && rewrite_result->applied; }
};

// The texts of a commit, before the delimiter is appended. The committed text before the commit is the state's own,
// viewed rather than copied (it can hold a whole day of typing): the decision and the diagnostics read it before the
// material is installed.
struct MaterialCommit {
    std::string_view committed_before;
    std::string committed_after;
    std::string raw_committed_after;
    std::string boundary_rewrite;
    std::string commit_surface;
};

// The merge of a token into the previous one: the merged text (or the token), whether it merged, and the kind.
struct PreviousMerge {
    std::string token;
    bool merged = false;
    std::string kind;
};

// Sets the state's committed text, raw committed text and boundary rewrite kind together. The texts arrive by value
// (the caller's copies are made before anything changes), so installing them cannot fail half-way.
inline void install_commit_texts(EngineState& state, std::string committed, std::string raw_committed,
                                 std::string boundary_rewrite) noexcept {
    // Moves of strings cannot fail: the three fields change together or not at all, with no copy of the old texts.
    state.committed_text = std::move(committed);
    state.raw_committed_text = std::move(raw_committed);
    state.last_commit_boundary_rewrite = std::move(boundary_rewrite);
}

// The decision an event leaves in the state, with what the grammar did when it is a commit's (nothing otherwise):
// the two always change together.
inline void leave_decision(EngineState& state, Decision decision, CommitGrammarRewrite grammar = {}) {
    state.last_decision = std::move(decision);
    state.last_commit_grammar = std::move(grammar);
    state.last_key_analysis.reset();
}

// No decision: the state as a reset leaves it.
inline void clear_decision(EngineState& state) {
    state.last_decision.reset();
    state.last_commit_grammar = {};
    state.last_key_analysis.reset();
}

// A learning write that failed (read-only or full data folder) while an event went on: the first such failure is
// said under "learning_error" in the diagnostics of the decision the event leaves.
void report_learning_error(Decision& decision, std::string_view message);

}  // namespace morlisse::engine_detail
