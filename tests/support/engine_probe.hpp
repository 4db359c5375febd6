// The tests' engine: a RealTimeEngine whose private operations the tests may call, built over the fixture lexicon
// with its learning files in a given folder, and vector-hint clients for tests (off, or a stand-in server that
// answers chosen hits).
//
//   auto engine = morlisse::test_support::fixture_engine(folder);               // hints off
//   engine->_length_policy(5, engine->config).unknown_commit_window();     // true
//   auto hints = std::make_shared<HintStandIn>();
//   hints->hits["erreurs_probables"] = Json::parse(R"([{"score": 0.8, "payload": {...}}])");
//   auto hinted = morlisse::test_support::fixture_engine(folder, hints);
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "morlisse/engine/commit/commit_records.hpp"
#include "morlisse/engine/engine.hpp"
#include "morlisse/lexicon/word_frequency.hpp"

namespace morlisse::test_support {

class EngineProbe : public RealTimeEngine {
public:
    using RealTimeEngine::RealTimeEngine;

    // Candidate scoring and the length policy.
    using RealTimeEngine::_best_plausible_long_unknown_correction;
    using RealTimeEngine::_dedupe_visible_candidates;
    using RealTimeEngine::_demote_exact_self_candidate;
    using RealTimeEngine::_is_plausible_long_unknown_correction;
    using RealTimeEngine::_score_candidate;
    // The pair judgements and the length policy, by the names the engine once gave them.
    static std::string _candidate_display_key(std::string_view candidate);
    static std::string _error_family(std::string_view typed, std::string_view candidate);
    static bool _is_long_noisy_word_pair(std::string_view typed_normal, std::string_view candidate_normal);
    static engine_detail::TokenLengthPolicy _length_policy(std::int64_t token_len, const EngineConfig& config);

    // Expert-stage gate and lexical evidence.
    using RealTimeEngine::_build_lexical_evidence;
    using RealTimeEngine::_lexical_evidence_diagnostics;
    using RealTimeEngine::_lexical_evidence_policy;
    using RealTimeEngine::_phase5_can_auto_apply_top1;

    // Word-boundary commit: the stages' operations the tests call by the names the engine once gave them.
    std::optional<std::string> _best_false_space_resegment(std::string_view previous, std::string_view current,
                                                           std::int64_t now_ms, const EngineConfig& cfg,
                                                           bool analyse = true);
    static bool _bracketed_segment_has_space(const EngineState& state);
    static std::optional<std::string> _completed_bracketed_entity(const EngineState& state,
                                                                  std::string_view delimiter);
    static bool _inside_brackets(const EngineState& state);
    static std::int64_t _last_unclosed_bracket_open(std::string_view text);
    engine_detail::PreviousMerge _maybe_merge_previous(std::string_view committed, std::string_view token,
                                                       const engine_detail::TypedWordContext* typed_context = nullptr) const;
    static engine_detail::GrammarTransition _prepare_grammar_commit(const GrammarRewriteResult& result);
    static std::string _remove_last_committed_tokens(std::string_view committed, std::int64_t count);

    // The session's learning log.
    using RealTimeEngine::_record_learning_delta;

    // Learned short spans (LearnedShortSpans, over the engine's store).
    static void _arm_short_span_feedback_marker(EngineState& state, std::string_view source_seq,
                                                std::string_view corrected_seq, std::int64_t now_ms);
    // `stage` absent: the current stage.
    std::optional<LearnedShortSpanProposal> _best_learned_short_span(
        std::span<const std::string> previous_raw_tokens, std::string_view current_raw_token, std::int64_t now_ms,
        const std::optional<LearningStage>& stage = std::nullopt);
    // (word count, corrected span) of the best proposal at the current stage, whatever its mode.
    std::optional<std::pair<std::int64_t, std::string>> _best_span_rewrite(
        std::span<const std::string> previous_raw_tokens, std::string_view current_raw_token, std::int64_t now_ms);
    static void _clear_short_span_feedback_marker(EngineState& state);
    static bool _is_short_span_rewrite_candidate(std::string_view source_seq, std::string_view corrected_seq);
    using RealTimeEngine::_learn_implicit_short_span_accept;
    void _maybe_record_short_span_backspace_feedback(EngineState& state, std::int64_t now_ms,
                                                     const EngineConfig& cfg);

    // Learning feedback.
    using RealTimeEngine::_count_negative_feedback_pair;
    using RealTimeEngine::_learn_implicit_accept;
    using RealTimeEngine::_observe_auto_apply_rejection;
    using RealTimeEngine::_observe_learned_correction;
    using RealTimeEngine::_observe_negative_feedback_unlearn;

    // Backspace and backspace episodes.
    using RealTimeEngine::_finalize_backspace_episode;
    using RealTimeEngine::_handle_backspace;
    using RealTimeEngine::_refresh_backspace_active_state;
    using RealTimeEngine::_revive_committed_token_for_backspace;
    using RealTimeEngine::_start_or_extend_backspace_episode;
    using RealTimeEngine::_update_backspace_episode_replacement;
};

// A hint client that never asks a server: every hint is disabled.
std::shared_ptr<QdrantRuntime> hints_off();

// A hint client whose server is a stand-in: it lists the three collections and answers each search with the hits
// set for the collection (by logical name), an empty list otherwise.
class HintStandIn : public QdrantRuntime {
public:
    HintStandIn();
    std::map<std::string, Json> hits;
    std::vector<std::string> searched;  // logical collection names, in order

protected:
    std::vector<std::string> fetch_collection_names(const std::string& base_url) override;
    Json fetch_collection_config(const std::string& base_url, const std::string& name) override;
    Json request_hits(const std::string& base_url, const std::string& collection, const std::vector<double>& vector,
                      std::int64_t limit) override;
};

// An engine over the fixture lexicon whose learning files lie in `folder`; hints off unless a client is given.
// `extra_words` join the fixture's word list (most frequent first among themselves).
std::unique_ptr<EngineProbe> fixture_engine(const std::filesystem::path& folder,
                                            std::shared_ptr<QdrantRuntime> qdrant = nullptr,
                                            const std::vector<FrequencyEntry>& extra_words = {});

// An engine over the standard lexicon (standard_lexicon(), shared) whose learning files lie in `folder`; hints off.
std::unique_ptr<EngineProbe> standard_engine(const std::filesystem::path& folder);

// Types `text` into `state` one code point at a time, as the editor does: word characters as "char" events, every
// other character as a "delimiter" event; events are 30 ms apart from `clock`, which moves on. The result of each
// event, in order.
std::vector<EventResult> type_text(RealTimeEngine& engine, EngineState& state, std::string_view text,
                                   std::int64_t& clock, bool learn = true);

// Fills the store with filler pairs (typed "wqv.." -> corrected "wqz.", far from any French word) until the engine
// stands at `stage_id`: "cold_start" adds nothing, "guided" 5 pairs, "personal" 15, "mature" 25, "expert" 36 (six
// corrected words reached from six typed forms each); every pair observed twice and accepted.
void seed_learning_stage(LearnedCorrectionStore& store, std::string_view stage_id);

// A learning stage with only its id and rank set ("cold_start" … "expert"), for the rules that branch on the stage.
LearningStage stage_named(std::string_view stage_id);

// A standard engine seeded to `stage_id`, one per stage for the whole test program (its learning files lie in the
// fixture's temporary folder).
EngineProbe& standard_engine_at_stage(const std::string& stage_id);

// The committed text after `text` is typed into a new state of `engine` with learning off, from a fixed clock.
std::string committed_after_typing(EngineProbe& engine, std::string_view text);

}  // namespace morlisse::test_support
