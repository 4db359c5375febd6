// The plain records that the engine, the stores and the editor pass between them. Records carry no behaviour
// beyond construction; the three grammar records check their invariants when built (see their `make` functions).
// Texts are UTF-8, times whole milliseconds since the epoch, offsets and lengths code points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morlisse/base/json_io.hpp"
#include "morlisse/base/ordered_map.hpp"
#include "morlisse/records/decision_codes.hpp"

namespace morlisse {

// Top-level member reserved for metadata in the learned-corrections snapshot; the span-rewrite reader skips a member
// of that name too.
inline constexpr std::string_view LEARNED_STORE_META_KEY = "__meta__";

// A diagnostic value: null, flag, integer, real, text, list or map of text keys (insertion order kept).
using DiagnosticValue = Json;
// The decision diagnostics: always a JSON object.
using Diagnostics = Json;

inline Diagnostics empty_diagnostics() { return Json::object(); }

struct CandidateScore {
    std::string candidate;
    double similarity = 0.0;
    double valid_score = 0.0;
    double error_score = 0.0;
    double learned_score = 0.0;
    double final_score = 0.0;
};

// What the engine made of a token: its action and reason (decision_codes.hpp), what it writes, shows and offers,
// the scores and candidates, and the diagnostics.
struct Decision {
    DecisionAction action = DecisionAction::unset;
    std::string typed;
    std::string replacement;
    std::string display;
    std::optional<std::string> suggestion;
    double confidence = 0.0;
    double valid_score = 0.0;
    double error_score = 0.0;
    double learned_score = 0.0;
    double final_score = 0.0;
    DecisionReason reason;
    std::vector<CandidateScore> candidates;
    Diagnostics diagnostics = empty_diagnostics();
};

struct LexicalEvidence {
    std::string source;
    std::string candidate;
    std::string candidate_channel;
    bool source_attested = false;
    bool source_lexical_key_attested = false;
    bool candidate_attested = false;
    bool same_surface_form = false;
    bool same_lexical_form = false;
    std::string error_family;
    std::int64_t edit_distance = 0;
    double edit_ratio = 0.0;
    double similarity = 0.0;
    std::int64_t length_delta = 0;
    std::int64_t effective_rank = 0;
    double lexical_competitor_margin = 0.0;
    std::vector<std::string> ambiguity_flags;
    std::vector<std::string> evidence_reasons;
    std::string confidence_class = "insufficient";
};

// ---- Grammar records (immutable once built: build them through make_*, which checks the invariants) ----------

struct GrammarProposal {
    std::string domain = "grammar";
    std::string family;
    std::string feature;
    std::string rule_id;
    std::int64_t source_token_count = 1;
    std::string source_span;
    std::string replacement_span;
    std::vector<std::string> context_tokens;
    std::optional<std::string> context;
    std::vector<std::pair<std::string, std::string>> grammatical_features;
    std::optional<std::int64_t> anchor_token_offset;
    std::string confidence_class = "guarded";
    std::string linguistic_status = "valid";
    std::string learning_policy = "forbidden";

    // Checks the invariants; throws std::invalid_argument with the system's message.
    void validate() const;
};

// What the applier checks a rewrite against. The two expected texts are views of the texts the proposal was made on,
// which must outlive the context: the applier only compares them with the texts it is handed.
struct GrammarExecutionContext {
    std::string_view expected_committed_text;
    std::string_view expected_raw_committed_text;
    std::string current_token;
    std::string raw_current_token;
    std::string raw_source_span;
};

// The dispositions of a GrammarDecision: the only three it may carry.
inline constexpr std::string_view GRAMMAR_DISPOSITION_APPLY = "apply";
inline constexpr std::string_view GRAMMAR_DISPOSITION_SUGGEST = "suggest";
inline constexpr std::string_view GRAMMAR_DISPOSITION_REJECT = "reject";

struct GrammarDecision {
    GrammarProposal proposal;
    std::string linguistic_status;
    std::string disposition;
    std::optional<std::string> guard_reason;
    std::string policy_mode;
    std::string learning_policy = "forbidden";

    void validate() const;
};

struct GrammarRewriteResult {
    bool applied = false;
    std::string committed_text;
    std::string raw_committed_text;
    std::int64_t source_token_count = 0;
    std::int64_t replacement_token_count = 0;
    std::int64_t corrected_start = -1;
    std::int64_t corrected_end_before = -1;
    std::int64_t corrected_end_after = -1;
    std::int64_t raw_start = -1;
    std::int64_t raw_end = -1;
    std::string diagnostic;
    GrammarDecision decision;
    std::string learning_policy = "forbidden";
    std::string provenance = "grammar_rewrite";

    void validate() const;
};

// Build-and-check helpers: the only way the grammar code makes these records.
GrammarProposal make_grammar_proposal(GrammarProposal fields);
GrammarDecision make_grammar_decision(GrammarDecision fields);
GrammarRewriteResult make_grammar_rewrite_result(GrammarRewriteResult fields);

// ---- Typing traces --------------------------------------------------------------------------------------------

struct SuggestionTrace {
    std::string typed_seq;
    std::string suggested_seq;
    std::int64_t ts_ms = 0;
    double confidence = 0.0;
    DecisionReason reason;  // of the decision that made the suggestion
    std::int64_t first_seen_ts_ms = 0;
    std::int64_t stable_count = 1;
};

struct BackspaceTrace {
    std::string source_seq;
    std::int64_t ts_ms = 0;
    std::int64_t count = 1;
};

// A commit made at a dot or a bracket that changed the committed text, kept for the next event only: when that event
// goes on with the word right after the mark (prenom.n, fete.p, ami(e), the commit is taken back. The two texts are
// the committed text from the first byte the commit changed: as the token typed would have left it, and as the commit
// wrote it.
struct MarkCommitTrace {
    std::size_t unchanged_bytes = 0;
    std::string typed_tail;
    std::string written_tail;
    // The engine's learning revision before and after the commit's learning: what the commit learned is undone with it.
    std::int64_t learning_revision_before = 0;
    std::int64_t learning_revision_after = 0;
};

struct BackspaceEpisode {
    std::string original_token;
    std::string source_mode;
    std::int64_t start_ts_ms = 0;
    std::int64_t last_backspace_ts_ms = 0;
    std::int64_t backspace_count = 1;
    std::string replacement_token;
    std::int64_t replacement_started_ts_ms = 0;
    std::optional<std::string> classification;
    double confidence = 0.0;
};

struct RecompositionEpisode {
    std::int64_t join_offset = 0;
    std::int64_t left_bound = 0;
    std::int64_t start_offset = 0;
    std::int64_t end_offset = 0;
    std::string left_fragment;
    std::string right_fragment;
    std::string source;
    std::int64_t started_ts_ms = 0;
    std::int64_t updated_ts_ms = 0;
};

// ---- Editing state and event results ---------------------------------------------------------------------------

using TokenPair = std::pair<std::string, std::string>;

struct TokenPairHash {
    std::size_t operator()(const TokenPair& pair) const noexcept {
        const std::size_t a = std::hash<std::string>{}(pair.first);
        const std::size_t b = std::hash<std::string>{}(pair.second);
        return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};

// What the grammar did at the commit whose decision an editing state holds: the rewrite's offsets in code points and
// its provenance when it applied one, and the learning policy of the grammar's proposal when there was one. The event
// result reports it.
struct CommitGrammarRewrite {
    std::optional<std::int64_t> corrected_start;
    std::optional<std::int64_t> corrected_end_before;
    std::optional<std::int64_t> corrected_end_after;
    std::optional<std::int64_t> raw_start;
    std::optional<std::int64_t> raw_end;
    std::string provenance;
    std::string learning_policy;
};

// The active token's analysis at its last key with what it was made from (the engine's, see
// engine/detail/last_key_analysis.hpp).
struct LastKeyAnalysis;

struct EngineState {
    std::string session_id = "default";
    std::string committed_text;
    std::string raw_committed_text;
    std::string raw_active;
    std::string raw_preview_active;
    std::string display_active;
    std::optional<Decision> last_decision;
    std::optional<SuggestionTrace> suggestion_trace;
    std::optional<BackspaceTrace> backspace_trace;
    std::optional<BackspaceEpisode> backspace_episode;
    OrderedMap<TokenPair, std::int64_t, TokenPairHash> negative_feedback_pairs;
    std::string last_short_span_source;
    std::string last_short_span_target;
    std::int64_t last_short_span_ts_ms = 0;
    std::string last_commit_boundary_rewrite;
    // Beside `last_decision`, what the grammar did when that decision is a commit's; empty for any other decision.
    // The engine sets the two together.
    CommitGrammarRewrite last_commit_grammar;
    // What the analysis the last key left in `last_decision` was made from: the token's commit takes that decision
    // instead of analysing the same token again when nothing it was made from changed since. The engine sets and
    // reads it; whoever changes `last_decision` otherwise drops it.
    std::shared_ptr<const LastKeyAnalysis> last_key_analysis;
    // The last event's commit at a dot or a bracket, when it changed the text; every event drops it.
    std::optional<MarkCommitTrace> mark_commit_trace;
};

// What an event left: its last decision's action and reason (decision_codes.hpp), the texts, the scores and
// candidates, what the grammar did at a commit, and the diagnostics.
struct EventResult {
    std::string session_id;
    DecisionAction action = DecisionAction::unset;
    std::string rendered_text;
    std::string committed_text;
    std::string raw_committed_text;
    std::string raw_active;
    std::string raw_preview_active;
    std::string display_active;
    std::string replacement;
    std::optional<std::string> suggestion;
    double confidence = 0.0;
    double valid_score = 0.0;
    double error_score = 0.0;
    double learned_score = 0.0;
    double final_score = 0.0;
    double latency_ms = 0.0;
    DecisionReason reason;
    std::optional<std::string> backspace_intent;
    std::optional<std::string> backspace_source;
    std::optional<std::string> backspace_replacement;
    std::vector<CandidateScore> candidates;
    std::string commit_boundary_rewrite;
    std::optional<std::int64_t> grammar_rewrite_start;
    std::optional<std::int64_t> grammar_rewrite_end_before;
    std::optional<std::int64_t> grammar_rewrite_end_after;
    std::optional<std::int64_t> grammar_raw_start;
    std::optional<std::int64_t> grammar_raw_end;
    std::string rewrite_provenance;
    std::string learning_policy;
    Diagnostics diagnostics = empty_diagnostics();
};

// ---- Learned records ------------------------------------------------------------------------------------------

// The nine counters of every learned pair (a typed word and its correction, a span and its rewrite, a pair set
// aside): how often it was seen and accepted, its score, when it was last seen, and the decisions the user made on
// it. The learning files write them under these names, in this order.
struct LearnedPairCounters {
    double count = 0.0;
    double accept_count = 0.0;
    double score = 0.0;
    std::int64_t last_seen_ms = 0;
    double decision_count = 0.0;
    double decision_accept_count = 0.0;
    double manual_accept_count = 0.0;
    double auto_accept_count = 0.0;
    double auto_reject_count = 0.0;

    bool operator==(const LearnedPairCounters&) const = default;
};

struct LearnedCandidate : LearnedPairCounters {
    std::string typed_seq;
    std::string corrected_seq;

    bool operator==(const LearnedCandidate&) const = default;
};

struct LearnedSpanCandidate : LearnedPairCounters {
    std::string source_seq;
    std::string corrected_seq;
    std::string kind = "short_locution";

    bool operator==(const LearnedSpanCandidate&) const = default;
};

struct LearnedObservationDelta {
    std::string typed_key;
    std::string corrected_key;
    std::optional<LearnedCandidate> before;
    std::optional<LearnedCandidate> after;
};

// The five learning stages in rank order. The engine branches on a stage's rank; its id ("cold_start", "guided",
// "personal", "mature", "expert") is the text the stage is shown and stored as.
enum class StageRank : std::int64_t { cold_start = 0, guided = 1, personal = 2, mature = 3, expert = 4 };

struct LearningStage {
    // At the stage `stage` or a later one.
    bool at_least(StageRank stage) const { return rank >= static_cast<std::int64_t>(stage); }
    bool is(StageRank stage) const { return rank == static_cast<std::int64_t>(stage); }

    std::string stage_id;
    std::string label;
    std::int64_t rank = 0;
    double observations = 0.0;
    std::int64_t pairs = 0;
    double accept_rate = 0.0;
    double progress_fraction = 0.0;
    double current_target = 0.0;
    double next_target = 0.0;
    double learned_score_weight = 0.0;
    double inline_apply_delta = 0.0;
    double commit_apply_delta = 0.0;
    double suggest_delta = 0.0;
    std::int64_t stable_count_required = 0;
    double extension_hold_margin = 0.0;
    double extension_hold_min_continuation = 0.0;
    double weighted_accept_rate = 0.0;
    double progress_accept_rate = 0.0;
};

}  // namespace morlisse
