// Backspace: erasing in the active token, reviving the last committed word so that the user corrects it letter by
// letter, or deleting one committed character; and the backspace episode that follows a token from its first
// backspace until its place is committed or abandoned, whose end the learning guard classifies and whose re-edits
// count as rejections of the learned pair that the user undid.
#include <string>
#include <system_error>
#include <utility>

#include "morlisse/base/numbers.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/engine/commit/commit_records.hpp"
#include "morlisse/engine/engine.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse {

namespace {

constexpr std::string_view SOURCE_RAW = "raw";
constexpr std::string_view SOURCE_COMMITTED = "committed";

// Drops the last code point, reading back from the end: the committed text can be long, and each backspace must
// cost the same whatever its length. A byte that ends no valid sequence goes alone.
void drop_last_code_point(std::string& text) {
    if (text.empty()) return;
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    const Utf8Step step = utf8_next(text, start);
    text.resize(step.valid && start + step.length == text.size() ? start : text.size() - 1);
}

std::string without_last_code_point(std::string text) {
    drop_last_code_point(text);
    return text;
}

Decision backspace_decision(BackspaceReason reason) {
    Decision decision;
    decision.action = DecisionAction::backspace;
    decision.reason = reason;
    return decision;
}

bool episode_open(const EngineState& state) {
    return state.backspace_episode && !state.backspace_episode->classification;
}

}  // namespace

// The reasons of an episode's end are the learning guard's classifications.
static_assert(reason_text(ReplacementClass::confirmed_correction) == CLASSIFICATION_CORRECTION &&
              reason_text(ReplacementClass::reformulation) == CLASSIFICATION_REFORMULATION &&
              reason_text(ReplacementClass::abandoned) == CLASSIFICATION_ABANDONED);

ReplacementClass engine_detail::replacement_class(std::string_view classification) {
    if (classification == CLASSIFICATION_CORRECTION) return ReplacementClass::confirmed_correction;
    if (classification == CLASSIFICATION_REFORMULATION) return ReplacementClass::reformulation;
    return ReplacementClass::abandoned;
}

// ---- The backspace event --------------------------------------------------------------------------------------------

void RealTimeEngine::_handle_backspace(EngineState& state, std::int64_t now, const EngineConfig& cfg) {
    if (!state.raw_active.empty()) {
        LearnedShortSpans::clear_feedback_marker(state);
        _start_or_extend_backspace_episode(state, now, SOURCE_RAW);
        // A quick backspace over a showing suggestion is counted against the typed sequence it was shown for.
        const std::optional<SuggestionTrace>& shown = state.suggestion_trace;
        if (shown && !shown->suggested_seq.empty() && now - shown->ts_ms <= cfg.fast_backspace_window_ms) {
            if (state.backspace_trace && state.backspace_trace->source_seq == shown->typed_seq) {
                state.backspace_trace->count += 1;
                state.backspace_trace->ts_ms = now;
            } else {
                state.backspace_trace = BackspaceTrace{.source_seq = shown->typed_seq, .ts_ms = now, .count = 1};
            }
        }
        drop_last_code_point(state.raw_active);
        drop_last_code_point(state.raw_preview_active);
        _refresh_backspace_active_state(state, now, cfg, BackspaceReason::active_cleared);
        return;
    }

    // A rejection that cannot be written must not stop the edit: it is reported in the decision the edit leaves.
    std::optional<std::string> learning_error;
    try {
        learned_short_spans_.record_backspace_feedback(state, now, cfg.accept_learn_window_ms);
    } catch (const std::system_error& error) {
        learning_error = error.what();
    }
    // The episode a revival ends has nothing left in its word's place: it counts no rejection and writes nothing.
    const bool revived = _revive_committed_token_for_backspace(state, now, cfg);
    if (!revived) {
        drop_last_code_point(state.committed_text);
        drop_last_code_point(state.raw_committed_text);
        engine_detail::leave_decision(state, backspace_decision(BackspaceReason::committed));
    }
    if (learning_error) {
        engine_detail::report_learning_error(*state.last_decision, *learning_error);
        state.last_key_analysis.reset();  // the decision is no longer the analysis alone
    }
}

void RealTimeEngine::_refresh_backspace_active_state(EngineState& state, std::int64_t now, const EngineConfig& cfg,
                                                     BackspaceReason reason) {
    if (state.raw_active.empty()) {
        state.display_active.clear();
        engine_detail::leave_decision(state, backspace_decision(reason));
        state.suggestion_trace.reset();
        return;
    }
    refresh_active_token(state, now, cfg);
}

// ---- Reviving the last committed word -------------------------------------------------------------------------------

bool RealTimeEngine::_revive_committed_token_for_backspace(EngineState& state, std::int64_t now,
                                                           const EngineConfig& cfg) {
    // Read from the end and cut in place: a revival costs the same whatever the length of the text.
    const std::size_t token_start = trailing_token_offset(state.committed_text);
    if (token_start == state.committed_text.size()) return false;
    const std::string token = state.committed_text.substr(token_start);
    const std::size_t raw_token_start = trailing_token_offset(state.raw_committed_text);
    const std::string raw_token = state.raw_committed_text.substr(raw_token_start);
    // The episode of the word before ends here, with what the user left in its place.
    if (episode_open(state) && state.raw_active.empty()) _finalize_backspace_episode(state, "", now, cfg);

    state.committed_text.resize(token_start);
    state.raw_committed_text.resize(raw_token_start);
    state.raw_active = token;
    state.display_active = token;
    state.raw_preview_active = raw_token.empty() ? token : raw_token;
    _start_or_extend_backspace_episode(state, now, SOURCE_COMMITTED, token, without_last_code_point(token));
    drop_last_code_point(state.raw_active);
    drop_last_code_point(state.raw_preview_active);
    _refresh_backspace_active_state(state, now, cfg, BackspaceReason::revived_token_cleared);
    return true;
}

// ---- Episodes -------------------------------------------------------------------------------------------------------

void RealTimeEngine::_start_or_extend_backspace_episode(EngineState& state, std::int64_t now,
                                                        std::string_view source_mode,
                                                        const std::optional<std::string>& original_token,
                                                        const std::optional<std::string>& replacement_token) {
    std::string erased = safe_token_clean(original_token ? *original_token : state.raw_active);
    if (erased.empty()) return;
    if (!episode_open(state)) {
        std::string replacement = safe_token_clean(replacement_token ? *replacement_token
                                                                     : without_last_code_point(erased));
        state.backspace_episode = BackspaceEpisode{.original_token = std::move(erased),
                                                   .source_mode = std::string(source_mode),
                                                   .start_ts_ms = now,
                                                   .last_backspace_ts_ms = now,
                                                   .backspace_count = 1,
                                                   .replacement_token = std::move(replacement),
                                                   .replacement_started_ts_ms = 0,
                                                   .classification = std::nullopt,
                                                   .confidence = 0.0};
        return;
    }
    // The erased token stays the one of the episode's first backspace.
    BackspaceEpisode& episode = *state.backspace_episode;
    episode.last_backspace_ts_ms = now;
    episode.backspace_count += 1;
    episode.replacement_token = replacement_token ? safe_token_clean(*replacement_token)
                                                  : without_last_code_point(state.raw_active);
}

void RealTimeEngine::_update_backspace_episode_replacement(EngineState& state, std::int64_t now) {
    if (!episode_open(state)) return;
    BackspaceEpisode& episode = *state.backspace_episode;
    episode.replacement_token = state.raw_active;
    if (episode.replacement_started_ts_ms == 0) episode.replacement_started_ts_ms = now;
}

std::optional<ReplacementOutcome> RealTimeEngine::_finalize_backspace_episode(EngineState& state,
                                                                              std::string_view final_token,
                                                                              std::int64_t now,
                                                                              const EngineConfig& cfg) {
    if (!episode_open(state)) return std::nullopt;
    BackspaceEpisode& episode = *state.backspace_episode;
    const std::string erased = safe_token_clean(episode.original_token);
    const std::string attempted = safe_token_clean(episode.replacement_token);
    const std::string replacement = final_token.empty() ? attempted : safe_token_clean(final_token);
    episode.replacement_token = replacement;
    const ReplacementClassification outcome =
        learning_guard->classify_replacement_pair(erased, replacement, now, cfg);
    episode.classification = outcome.classification;
    episode.confidence = round_half_even(outcome.confidence, 4);

    // The state is settled: the rejections below may write, and a failed write passes to the caller.
    // The user typed something else, and the commit brought the erased word back: what they typed was rejected.
    if (!erased.empty() && !attempted.empty() && erased != attempted &&
        normalized_token(replacement) == normalized_token(erased)) {
        _observe_negative_feedback_unlearn(state, erased, attempted, now, cfg);
    }
    // The user replaced the word: the learned pair that would bring the erased word back is rejected.
    if (!erased.empty() && !replacement.empty() && erased != replacement) {
        _observe_negative_feedback_unlearn(state, erased, replacement, now, cfg, outcome.classification);
    }
    return ReplacementOutcome{outcome.classification, outcome.weight};
}

}  // namespace morlisse
