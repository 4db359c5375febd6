// Input events: the entry point of typing. One event ("char", "delimiter", "backspace", "reset") runs against an
// editing state its caller owns and returns an EventResult; a typed character refreshes the active token (analysed,
// or kept as typed inside an unclosed "{{"); a key that goes on with a word right after the dot or bracket that
// committed it takes that commit back; simulate_text types a whole text headless.
#include <stdexcept>
#include <system_error>
#include <utility>

#include "morlisse/base/clock.hpp"
#include "morlisse/base/numbers.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/engine/bracketed_segments.hpp"
#include "morlisse/engine/commit/commit_decision.hpp"
#include "morlisse/engine/commit/lexical_commit_gates.hpp"
#include "morlisse/engine/detail/last_key_analysis.hpp"
#include "morlisse/engine/engine.hpp"
#include "morlisse/engine/word_pieces.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse {

namespace {

// The kinds of event, read from their texts (EVENT_CHAR …) once.
enum class EventKind { character, delimiter, backspace, reset };

std::optional<EventKind> event_kind(std::string_view kind) {
    if (kind == EVENT_CHAR) return EventKind::character;
    if (kind == EVENT_DELIMITER) return EventKind::delimiter;
    if (kind == EVENT_BACKSPACE) return EventKind::backspace;
    if (kind == EVENT_RESET) return EventKind::reset;
    return std::nullopt;
}

const Decision& idle_decision() {
    static const Decision idle = [] {
        Decision decision;
        decision.action = DecisionAction::noop;
        decision.reason = EventReason::idle;
        return decision;
    }();
    return idle;
}

// The editing state as a reset leaves it: no text, no token, no decision, no trace, no episode.
void reset_state(EngineState& state) {
    state.committed_text.clear();
    state.raw_committed_text.clear();
    state.raw_active.clear();
    state.raw_preview_active.clear();
    state.display_active.clear();
    engine_detail::clear_decision(state);
    state.suggestion_trace.reset();
    state.backspace_trace.reset();
    state.backspace_episode.reset();
    state.mark_commit_trace.reset();
}

// The result of an event: the state it left, its last decision, and what the grammar did at that decision's commit.
EventResult event_result(const EngineState& state, double latency_ms) {
    const Decision& decision = state.last_decision ? *state.last_decision : idle_decision();
    EventResult result;
    result.latency_ms = latency_ms;
    result.session_id = state.session_id;
    result.action = decision.action;
    result.rendered_text = state.committed_text + state.display_active;
    result.committed_text = state.committed_text;
    result.raw_committed_text = state.raw_committed_text;
    result.raw_active = state.raw_active;
    result.raw_preview_active = state.raw_preview_active;
    result.display_active = state.display_active;
    result.replacement = decision.replacement;
    result.suggestion = decision.suggestion;
    result.confidence = decision.confidence;
    result.valid_score = decision.valid_score;
    result.error_score = decision.error_score;
    result.learned_score = decision.learned_score;
    result.final_score = decision.final_score;
    result.reason = decision.reason;
    result.candidates = decision.candidates;
    if (const auto& episode = state.backspace_episode) {
        result.backspace_intent = episode->classification;
        result.backspace_source = episode->original_token;
        result.backspace_replacement = episode->replacement_token;
    }
    result.commit_boundary_rewrite = state.last_commit_boundary_rewrite;
    const CommitGrammarRewrite& grammar = state.last_commit_grammar;
    result.grammar_rewrite_start = grammar.corrected_start;
    result.grammar_rewrite_end_before = grammar.corrected_end_before;
    result.grammar_rewrite_end_after = grammar.corrected_end_after;
    result.grammar_raw_start = grammar.raw_start;
    result.grammar_raw_end = grammar.raw_end;
    result.rewrite_provenance = grammar.provenance;
    result.learning_policy = grammar.learning_policy;
    result.diagnostics = decision.diagnostics;
    return result;
}

// Each whole token is normalized again, so that a combining accent typed after its letter composes with it. A token
// longer than any word, kept as typed, takes an ASCII character as it is: nothing composes with one, and the key
// costs the same however long the token grew.
void append_typed(std::string& token, const std::string& typed) {
    if (typed.size() == 1 && static_cast<unsigned char>(typed[0]) < 0x80 && longer_than_any_word(token)) {
        token += typed;
        return;
    }
    token = normalize_user_text(token + typed);
}

}  // namespace

EventResult RealTimeEngine::process_event(EngineState& state, std::string_view kind,
                                          const ProcessEventOptions& options) {
    const EngineConfig& cfg = options.config != nullptr ? *options.config : config;
    const std::int64_t now = options.ts_ms ? *options.ts_ms : now_ms();
    const double started = monotonic_ms();
    state.last_commit_boundary_rewrite.clear();

    const std::optional<EventKind> event = event_kind(kind);
    if (!event) throw std::invalid_argument("unsupported event kind: " + std::string(kind));
    // The last commit at a dot or a bracket stands unless this key goes on with the word right after the mark.
    const std::optional<MarkCommitTrace> mark_commit = std::exchange(state.mark_commit_trace, std::nullopt);
    std::optional<std::string> take_back_error;
    if (mark_commit && (*event == EventKind::character || *event == EventKind::delimiter) &&
        engine_detail::goes_on_with_the_word(state.committed_text, options.value)) {
        take_back_error = _take_back_mark_commit(state, *mark_commit);
    }
    switch (*event) {
        case EventKind::character: _handle_char(state, options.value, now, cfg); break;
        case EventKind::delimiter: _handle_delimiter(state, options.value, now, cfg, options.learn); break;
        case EventKind::backspace: _handle_backspace(state, now, cfg); break;
        case EventKind::reset: reset_state(state); break;
    }
    if (take_back_error && state.last_decision) {
        engine_detail::report_learning_error(*state.last_decision, *take_back_error);
    }
    return event_result(state, round_half_even(monotonic_ms() - started, 3));
}

std::optional<std::string> RealTimeEngine::_take_back_mark_commit(EngineState& state, const MarkCommitTrace& trace) {
    if (!engine_detail::take_back_mark_commit(state, trace)) return std::nullopt;
    // What the commit learned goes with it, unless something was learned or undone since.
    if (trace.learning_revision_after == trace.learning_revision_before ||
        learning_revision() != trace.learning_revision_after) {
        return std::nullopt;
    }
    try {
        set_learning_revision(trace.learning_revision_before);
    } catch (const std::system_error& error) {
        return error.what();
    }
    return std::nullopt;
}

void RealTimeEngine::_handle_char(EngineState& state, std::string_view value, std::int64_t now_ms,
                                  const EngineConfig& cfg) {
    const std::string typed = normalize_user_text(value);
    if (typed.empty()) return;
    LearnedShortSpans::clear_feedback_marker(state);
    if (state.backspace_episode && state.backspace_episode->classification && state.raw_active.empty()) {
        state.backspace_episode.reset();
    }
    append_typed(state.raw_active, typed);
    append_typed(state.raw_preview_active, typed);
    _update_backspace_episode_replacement(state, now_ms);
    refresh_active_token(state, now_ms, cfg);
}

void RealTimeEngine::refresh_active_token(EngineState& state, std::int64_t now, const EngineConfig& cfg) {
    if (engine_detail::inside_unclosed_brackets(state.committed_text)) {
        Decision decision = engine_detail::plain_commit_decision(
            DecisionAction::keep, state.raw_active, state.raw_active, PlainCommitReason::bracketed_sequence);
        decision.display = state.raw_active;
        engine_detail::leave_decision(state, std::move(decision));
        state.display_active = state.raw_active;
        state.suggestion_trace.reset();
        return;
    }
    Decision decision = _analyze_active_token(state, now, cfg);
    state.display_active = engine_detail::analysis_applies(decision.action) ? decision.display : state.raw_active;
    if (decision.suggestion) {
        SuggestionTrace trace{.typed_seq = state.raw_active,
                              .suggested_seq = *decision.suggestion,
                              .ts_ms = now,
                              .confidence = decision.confidence,
                              .reason = decision.reason,
                              .first_seen_ts_ms = now,
                              .stable_count = 1};
        const std::optional<SuggestionTrace>& previous = state.suggestion_trace;
        // The same suggestion for a token that only grew is one suggestion held steady.
        if (previous && normalized_token(previous->suggested_seq) == normalized_token(*decision.suggestion) &&
            state.raw_active.starts_with(previous->typed_seq)) {
            trace.stable_count = previous->stable_count + 1;
            trace.first_seen_ts_ms = previous->first_seen_ts_ms != 0 ? previous->first_seen_ts_ms : previous->ts_ms;
        }
        state.suggestion_trace = std::move(trace);
    } else {
        state.suggestion_trace.reset();
    }
    std::shared_ptr<const LastKeyAnalysis> analysis = std::move(state.last_key_analysis);
    engine_detail::leave_decision(state, std::move(decision));
    state.last_key_analysis = std::move(analysis);
}

Decision RealTimeEngine::_analyze_active_token(EngineState& state, std::int64_t now, const EngineConfig& cfg) {
    state.last_key_analysis.reset();
    // The counts are read on both sides of the analysis: a change made meanwhile leaves nothing to reuse.
    const std::uint64_t learned_before = learned->change_count();
    const std::shared_ptr<const EntityCounts> entities_before = lexicon->entity_counts();
    Decision decision = analyze_token(state.raw_active, {.now_ms = now, .config = &cfg});
    const std::uint64_t learned_after = learned->change_count();
    std::shared_ptr<const EntityCounts> entities = lexicon->entity_counts();
    if (learned_after == learned_before && entities == entities_before) {
        state.last_key_analysis = std::make_shared<const LastKeyAnalysis>(LastKeyAnalysis{
            .token = state.raw_active,
            .now_ms = now,
            .config = cfg,
            .learned_changes = learned_after,
            .entities = std::move(entities),
        });
    }
    return decision;
}

Decision RealTimeEngine::_analysis_at_commit(const EngineState& state, std::string_view token, std::int64_t now,
                                             const EngineConfig& cfg) {
    if (const LastKeyAnalysis* at_key = state.last_key_analysis.get();
        at_key != nullptr && state.last_decision && at_key->token == token && at_key->now_ms == now) {
        // What the analysis would re-read from disk first, and then whether anything it read has changed.
        lexicon->maybe_reload_entities();
        learned->maybe_reload();
        if (at_key->made_from(token, now, cfg, learned->change_count(), lexicon->entity_counts().get())) {
            return *state.last_decision;
        }
    }
    return analyze_token(token, {.now_ms = now, .config = &cfg});
}

Json RealTimeEngine::simulate_text(std::string_view typed_text, const SimulateTextOptions& options) {
    EngineState state = new_state(options.session_id);
    std::int64_t clock = now_ms();
    std::int64_t events = 0;
    std::int64_t suggestions = 0;
    std::int64_t applications = 0;
    double latency = 0.0;
    const auto send = [&](std::string_view kind, std::string value) {
        const EventResult result = process_event(
            state, kind, {.value = std::move(value), .ts_ms = clock, .config = options.config, .learn = options.learn});
        clock += 30;
        ++events;
        latency += result.latency_ms;
        if (result.action == DecisionAction::suggest) ++suggestions;
        if (result.action == DecisionAction::apply) ++applications;
    };
    for (const char32_t cp : utf8_decode(typed_text)) {
        std::string ch;
        utf8_append(ch, cp);
        const bool word = is_word_char(ch);
        send(word ? EVENT_CHAR : EVENT_DELIMITER, std::move(ch));
    }
    if (!state.raw_active.empty()) send(EVENT_DELIMITER, "");

    Json stats = Json::object();
    json_append_member(stats, "event_count", events);
    json_append_member(stats, "avg_latency_ms",
                       round_half_even(latency / static_cast<double>(std::max<std::int64_t>(1, events)), 3));
    json_append_member(stats, "suggest_count", suggestions);
    json_append_member(stats, "apply_count", applications);
    Json out = Json::object();
    json_append_member(out, "output", state.committed_text);
    json_append_member(out, "stats", std::move(stats));
    return out;
}

}  // namespace morlisse
