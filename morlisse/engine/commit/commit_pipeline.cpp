// The word-boundary commit pipeline: at a delimiter the active token goes through the lexical, span and grammar
// stages, becomes commit material (with a merge into the previous token where nothing earlier rewrote it), gets its
// commit decision and diagnostics, teaches the stores what the user accepted, and the delimiter is appended. Tokens
// inside an unclosed "{{" commit verbatim. A commit at a dot or a bracket that changed the text leaves its trace for
// the next key, which takes it back when the word goes on after the mark (word_pieces.hpp).
#include <system_error>
#include <utility>

#include "morlisse/engine/bracketed_segments.hpp"
#include "morlisse/engine/commit/commit_analyst.hpp"
#include "morlisse/engine/commit/commit_decision.hpp"
#include "morlisse/engine/commit/commit_diagnostics.hpp"
#include "morlisse/engine/commit/commit_judges.hpp"
#include "morlisse/engine/commit/grammar_commit_stage.hpp"
#include "morlisse/engine/commit/lexical_commit_stage.hpp"
#include "morlisse/engine/commit/material_commit_stage.hpp"
#include "morlisse/engine/commit/span_commit_stage.hpp"
#include "morlisse/engine/detail/engine_text.hpp"
#include "morlisse/engine/engine.hpp"
#include "morlisse/engine/word_pieces.hpp"
#include "morlisse/learning/learned_corrections.hpp"

namespace morlisse {

using engine_detail::CommitDecisionStage;
using engine_detail::CommitDiagnostics;
using engine_detail::CommitJudges;
using engine_detail::CommitSources;
using engine_detail::FalseSpaceRepair;
using engine_detail::GrammarCommitEvaluation;
using engine_detail::GrammarCommitStage;
using engine_detail::LexicalCommitEvaluation;
using engine_detail::LexicalCommitStage;
using engine_detail::MaterialCommit;
using engine_detail::MaterialCommitStage;
using engine_detail::report_learning_error;
using engine_detail::SpanCommitEvaluation;
using engine_detail::SpanCommitStage;

namespace {

// Runs one learning step of a commit. A store that cannot write (read-only or full data folder) must not stop the
// commit half-way, which would leave the token both committed and still active: the failure goes into the commit
// decision's diagnostics and the commit goes on.
template <class Step>
void learning_step(Decision& decision, Step step) {
    try {
        step();
    } catch (const std::system_error& error) {
        report_learning_error(decision, error.what());
    }
}

// The commit gates that hold a token as typed: inside an unclosed "{{", or longer than any word.
constexpr std::string_view GATE_BRACKET_PROTECTION = "bracket_protection";
constexpr std::string_view GATE_LONGEST_WORD = "longest_word_bound";

// A confirmed correction that ended a backspace episode: the user erased a word and typed another in its place.
bool confirmed_correction(const std::optional<ReplacementOutcome>& outcome) {
    return outcome && outcome->first == CLASSIFICATION_CORRECTION;
}

}  // namespace

void engine_detail::report_learning_error(Decision& decision, std::string_view message) {
    if (!decision.diagnostics.is_object()) decision.diagnostics = Json::object();
    if (json_find(decision.diagnostics, "learning_error") == nullptr) {
        json_append_member(decision.diagnostics, "learning_error", std::string(message));
    }
}

void RealTimeEngine::_handle_delimiter(EngineState& state, std::string_view value, std::int64_t now_ms,
                                       const EngineConfig& cfg, bool learn) {
    LearnedShortSpans::clear_feedback_marker(state);
    const std::string raw_token = state.raw_active;
    const std::string raw_preview = state.raw_preview_active.empty() ? raw_token : state.raw_preview_active;
    std::string committed_surface;
    SpanCommitEvaluation span{.token_after_span = raw_token};

    // A commit at a dot or a bracket stands until the next key: the committed text it may rewrite and the learning
    // revision before it are kept for its take-back, should the word go on right after the mark.
    const bool at_mark = engine_detail::commits_at_mark(raw_token, value);
    const std::size_t reach = at_mark ? engine_detail::commit_reach(state.committed_text) : 0;
    const std::string reachable_before = at_mark ? state.committed_text.substr(reach) : std::string();
    const std::int64_t revision_before = at_mark ? learning_revision() : 0;

    // An episode ended by a bare delimiter: its failure to write is reported in the decision the finish leaves.
    Decision episode_end;
    if (raw_token.empty()) {
        learning_step(episode_end, [&] { _finalize_backspace_episode(state, "", now_ms, cfg); });
    } else if (engine_detail::inside_unclosed_brackets(state.committed_text)) {
        committed_surface = _commit_as_typed(state, raw_token, raw_preview, value, now_ms, cfg, learn,
                                             PlainCommitReason::bracketed_sequence, GATE_BRACKET_PROTECTION);
    } else if (longer_than_any_word(safe_token_clean(raw_token))) {
        committed_surface = _commit_as_typed(state, raw_token, raw_preview, value, now_ms, cfg, learn,
                                             AnalysisReason::beyond_longest_word, GATE_LONGEST_WORD);
    } else {
        // Each stage is built from what it reads and what it asks: the engine's sources, the judges over them, and
        // the engine's analyses.
        CommitAnalyst analysis(*this);
        const CommitSources sources = engine_detail::commit_sources(*this);
        const CommitJudges judges(sources);
        const FalseSpaceRepair false_space_repair(sources, judges, analysis);

        const LexicalCommitEvaluation lexical =
            LexicalCommitStage(sources, judges, analysis).evaluate(state, raw_token, value, now_ms, cfg);
        span = SpanCommitStage(learned_short_spans_, false_space_repair)
                   .evaluate(state, raw_token, raw_preview, lexical, now_ms, cfg);
        const GrammarCommitEvaluation grammar =
            GrammarCommitStage(sources, word_classes_missing_reported_)
                .evaluate(state, raw_preview, span, lexical.typed_context, lexical.stage, cfg);
        MaterialCommit material =
            MaterialCommitStage(sources, judges).prepare(state, raw_preview, span, grammar, lexical.typed_context);
        Decision decision = CommitDecisionStage::decide(raw_token, lexical, span, grammar, material);
        decision.diagnostics =
            CommitDiagnostics::build(state, raw_token, value, now_ms, lexical, span, grammar, material, decision);
        // The decision and its diagnostics read the material's texts; the state then takes them without a copy.
        committed_surface = material.commit_surface;
        MaterialCommitStage::install(state, std::move(material), grammar);
        _finalize_evaluated_commit(state, raw_token, now_ms, cfg, learn, lexical, span, grammar, std::move(decision));
    }
    // A mark that ends a phrase after a space: the rule that waited at the word before the space reads it now.
    const GrammarCommitEvaluation phrase_end =
        raw_token.empty() ? GrammarCommitStage(engine_detail::commit_sources(*this), word_classes_missing_reported_)
                                .evaluate_at_phrase_end(state, value, current_learning_stage(), cfg)
                          : GrammarCommitEvaluation{};
    if (phrase_end.transition) GrammarCommitStage::install(state, *phrase_end.transition);
    _finish_delimiter_commit(state, value, now_ms, committed_surface, span);
    if (phrase_end.applied()) state.last_commit_grammar = GrammarCommitStage::reported(phrase_end);
    if (at_mark) {
        state.mark_commit_trace = engine_detail::mark_commit_trace(reach, reachable_before, raw_token, value,
                                                                   state.committed_text, revision_before,
                                                                   learning_revision());
    }
    if (const Json* error = json_find(episode_end.diagnostics, "learning_error"); error && state.last_decision) {
        report_learning_error(*state.last_decision, error->get<std::string>());
    }
}

void RealTimeEngine::_finalize_evaluated_commit(EngineState& state, std::string_view raw_token, std::int64_t now_ms,
                                                const EngineConfig& cfg, bool learn,
                                                const LexicalCommitEvaluation& lexical,
                                                const SpanCommitEvaluation& span,
                                                const GrammarCommitEvaluation& grammar, Decision decision) {
    const std::string& final_token = grammar.token_after_grammar;
    std::optional<ReplacementOutcome> outcome;
    const std::int64_t revision_before_episode = learning_revision();
    learning_step(decision, [&] { outcome = _finalize_backspace_episode(state, final_token, now_ms, cfg); });
    // No applied grammar rewrite is ever learned (a grammar proposal holds no other learning policy).
    const bool learnable = !grammar.applied();
    // The re-edit this commit ends may have rejected (or, at its second time, deleted) the very pair the commit
    // applied again: the same key does not count it as kept.
    const auto rejected_by_this_reedit = [&] {
        return learning_logged_pair_since(revision_before_episode, raw_token, final_token);
    };
    learning_step(decision, [&] {
        if (learn && learnable && confirmed_correction(outcome) && state.backspace_episode) {
            _observe_learned_correction(state.backspace_episode->original_token, final_token, outcome->second, now_ms,
                                        {.decision_accept_delta = 1.0, .manual_accept_delta = 1.0});
        } else if (learn && learnable && final_token != raw_token && !span.resegmented_space_pair) {
            if (span.applies_learned_span() && !span.source_seq.empty()) {
                _learn_implicit_short_span_accept(span.source_seq, final_token, now_ms);
            } else if (!rejected_by_this_reedit()) {
                _learn_implicit_accept(state, raw_token, final_token, now_ms, cfg, &lexical.decision);
            }
        }
    });
    if (grammar.transition) GrammarCommitStage::install(state, *grammar.transition);
    engine_detail::leave_decision(state, std::move(decision), GrammarCommitStage::reported(grammar));
}

std::string RealTimeEngine::_commit_as_typed(EngineState& state, std::string_view raw_token,
                                             std::string_view raw_preview, std::string_view delimiter,
                                             std::int64_t now_ms, const EngineConfig& cfg, bool learn,
                                             DecisionReason reason, std::string_view gate) {
    state.committed_text += raw_token;
    state.raw_committed_text += raw_preview;

    Decision decision = engine_detail::plain_commit_decision(DecisionAction::keep, std::string(raw_token),
                                                             std::string(raw_token), reason);
    Json& d = decision.diagnostics;
    const std::int64_t end = engine_detail::cp_length(state.committed_text);
    json_append_member(d, "diagnostic_origin", DIAGNOSTIC_ORIGIN_COMMIT);
    json_append_member(d, "commit_evaluated", true);
    json_append_member(d, "commit_ts_ms", now_ms);
    json_append_member(d, "raw_token", std::string(raw_token));
    json_append_member(d, "proposed_token", std::string(raw_token));
    json_append_member(d, "committed_token", std::string(raw_token));
    json_append_member(d, "commit_delimiter", std::string(delimiter));
    json_append_member(d, "decision_action", std::string(action_text(DecisionAction::keep)));
    json_append_member(d, "decision_reason", std::string(reason_text(reason)));
    json_append_member(d, "should_apply", false);
    json_append_member(d, "error_family", "none");
    Json gates = Json::object();
    json_append_member(gates, std::string(gate), true);
    json_append_member(d, "commit_gates", std::move(gates));
    json_append_member(d, "winning_commit_gates", Json::array({std::string(gate)}));
    json_append_member(d, "candidate_scores", Json::array());
    json_append_member(d, "commit_text_start", end - engine_detail::cp_length(raw_token));
    json_append_member(d, "commit_text_end", end);
    json_append_member(d, "committed_text_snapshot", state.committed_text);
    engine_detail::leave_decision(state, std::move(decision));

    Decision& stored = *state.last_decision;
    std::optional<ReplacementOutcome> outcome;
    learning_step(stored, [&] { outcome = _finalize_backspace_episode(state, raw_token, now_ms, cfg); });
    learning_step(stored, [&] {
        if (learn && confirmed_correction(outcome) && state.backspace_episode) {
            _observe_learned_correction(state.backspace_episode->original_token, raw_token, outcome->second, now_ms,
                                        {.decision_accept_delta = 1.0, .manual_accept_delta = 1.0});
        }
    });
    return std::string(raw_token);
}

void RealTimeEngine::_finish_delimiter_commit(EngineState& state, std::string_view delimiter, std::int64_t now_ms,
                                              std::string_view committed_surface, const SpanCommitEvaluation& span) {
    if (auto entity = engine_detail::completed_bracketed_entity(state.committed_text, delimiter)) {
        lexicon->observe_entity(*entity);
    }
    if (!delimiter.empty()) {
        state.committed_text += delimiter;
        state.raw_committed_text += delimiter;
    }
    state.raw_active.clear();
    state.raw_preview_active.clear();
    state.display_active.clear();
    state.suggestion_trace.reset();
    state.backspace_trace.reset();
    if (span.applies_learned_span() && !span.source_seq.empty() && span.suggestion && !span.suggestion->empty()) {
        LearnedShortSpans::arm_feedback_marker(state, span.source_seq, *span.suggestion, now_ms);
    }
    if (committed_surface.empty() && !delimiter.empty()) {
        engine_detail::leave_decision(
            state, engine_detail::plain_commit_decision(DecisionAction::keep, "", std::string(delimiter),
                                                        PlainCommitReason::delimiter_only));
    } else if (state.backspace_episode && state.backspace_episode->classification && state.last_decision) {
        state.last_decision->reason = engine_detail::replacement_class(*state.backspace_episode->classification);
    }
}

}  // namespace morlisse
