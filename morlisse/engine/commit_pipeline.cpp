// The word-boundary commit pipeline: at a delimiter the active token goes through the lexical, span and grammar
// stages, becomes commit material (with a merge into the previous token where nothing earlier rewrote it), gets its
// commit decision and diagnostics, teaches the stores what the user accepted, and the delimiter is appended. Tokens
// inside an unclosed "{{" commit verbatim.
#include <system_error>

#include "morlisse/engine/detail/engine_text.hpp"
#include "morlisse/engine/engine.hpp"
#include "morlisse/grammar/grammar_runtime.hpp"
#include "morlisse/learning/learned_corrections.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse {

using engine_detail::GrammarCommitEvaluation;
using engine_detail::LexicalCommitEvaluation;
using engine_detail::MaterialCommit;
using engine_detail::report_learning_error;
using engine_detail::SpanCommitEvaluation;

namespace {

// A decision with no scores and no candidates: the ones a commit makes without an analysis.
Decision plain_decision(std::string action, std::string typed, std::string replacement, std::string reason) {
    Decision decision;
    decision.action = std::move(action);
    decision.typed = std::move(typed);
    decision.replacement = std::move(replacement);
    decision.reason = std::move(reason);
    return decision;
}

// Runs one learning step of a commit. A store that cannot write (read-only or full data folder) must not stop the
// commit half-way, which would leave the token both committed and still active: the failure goes into the commit
// decision's diagnostics and the commit goes on.
template <class Step>
void learning_step(Decision& decision, Step step) {
    // Catches std::system_error, from which the standard file errors
    // (std::filesystem::filesystem_error, std::ios_base::failure) derive. Any other exception
    // passes through and leaves the commit where it stood.
    try {
        step();
    } catch (const std::system_error& error) {
        report_learning_error(decision, error.what());
    }
}

}  // namespace

void engine_detail::report_learning_error(Decision& decision, std::string_view message) {
    // Diagnostics that are not a JSON object are replaced by an empty one, so that the member can
    // be added.
    if (!decision.diagnostics.is_object()) decision.diagnostics = Json::object();
    // The first failure wins. One commit can run two learning steps on the same decision, and a
    // second message neither overwrites the first nor adds a duplicate key.
    if (json_find(decision.diagnostics, "learning_error") == nullptr) {
        json_append_member(decision.diagnostics, "learning_error", std::string(message));
    }
}

// Takes one of three paths: no active token, a token inside an open "{{", or a token that goes
// through the stages. All three end in _finish_delimiter_commit, which appends the delimiter and
// empties the active token, so a new path must not do either itself.
void RealTimeEngine::_handle_delimiter(EngineState& state, std::string_view value, std::int64_t now_ms,
                                       const EngineConfig& cfg, bool learn) {
    // Must come first: the finish of this same commit may arm a new marker, and clearing later
    // would wipe it. A marker therefore lasts at most until the next delimiter.
    LearnedShortSpans::clear_feedback_marker(state);
    // A copy, because the finish clears raw_active while the token is still passed around as a
    // view during the commit.
    const std::string raw_token = state.raw_active;
    const std::string raw_preview = state.raw_preview_active.empty() ? raw_token : state.raw_preview_active;
    std::string committed_surface;
    // On the two paths without a span stage the mode stays empty, so the finish arms no feedback
    // marker for them.
    SpanCommitEvaluation span{.token_after_span = raw_token};

    // An episode ended by a bare delimiter: its failure to write is reported in the decision the finish leaves.
    Decision episode_end;
    if (raw_token.empty()) {
        learning_step(episode_end, [&] { _finalize_backspace_episode(state, "", now_ms, cfg); });
    } else if (_inside_brackets(state)) {
        committed_surface = _commit_bracketed_token(state, raw_token, raw_preview, value, now_ms, cfg, learn);
    } else {
        // Each stage works on the token the one before it produced: token_after_lexical goes into
        // the span stage, token_after_span into the grammar stage, and token_after_grammar becomes
        // the commit surface.
        const LexicalCommitEvaluation lexical = _evaluate_lexical_commit(state, raw_token, value, now_ms, cfg);
        span = _evaluate_span_commit(state, raw_token, raw_preview, lexical.token_after_lexical, now_ms, cfg,
                                     lexical.stage, lexical.typed_context);
        const GrammarCommitEvaluation grammar =
            _evaluate_grammar_commit(state, raw_preview, span.token_after_span, span, lexical.stage, cfg);
        const MaterialCommit material =
            _prepare_material_commit(state, raw_preview, span, grammar, lexical.typed_context);
        // From here the state holds the new text, unless a grammar rewrite applied. The decision
        // is not affected by this, since the material kept its own copy of the text before the
        // commit.
        _apply_material_commit(state, material, grammar);
        Decision decision = _build_commit_decision(raw_token, lexical, span, grammar, material);
        decision.diagnostics = _build_commit_diagnostics(state, raw_token, value, now_ms, lexical, span, grammar,
                                                         material, decision);
        _finalize_evaluated_commit(state, raw_token, now_ms, cfg, learn, lexical, span, grammar, std::move(decision));
        committed_surface = material.commit_surface;
    }
    _finish_delimiter_commit(state, value, now_ms, committed_surface, span);
    if (const Json* error = json_find(episode_end.diagnostics, "learning_error"); error && state.last_decision) {
        report_learning_error(*state.last_decision, error->get<std::string>());
    }
}

Decision RealTimeEngine::_build_commit_decision(std::string_view raw_token, const LexicalCommitEvaluation& lexical,
                                                const SpanCommitEvaluation& span,
                                                const GrammarCommitEvaluation& grammar,
                                                const MaterialCommit& material) const {
    const Decision& D = lexical.decision;
    // The token alone, even when it was merged into the previous word. If "c" and "est" merge into
    // "c'est", this is still "est", equal to the raw token; the change shows only in the committed
    // text, "c'est" against "c est", which is why both are compared below.
    const std::string& final_token = material.commit_surface;
    // Changed: the token, or earlier text through a merge into the previous word, is not as typed.
    const bool changed = final_token != raw_token ||
                         material.committed_after != material.committed_before + std::string(raw_token);
    const bool span_offers = span.mode && (*span.mode == "hold" || *span.mode == "suggest");
    const bool apostrophe_merge = material.boundary_rewrite == "apostrophe_merge";

    Decision decision;
    // A span that holds or suggests is reported as "suggest" even if the token also changed, so
    // the offer takes precedence over "apply".
    decision.action = span_offers ? "suggest" : (changed || apostrophe_merge ? "apply" : "keep");
    decision.typed = std::string(raw_token);
    decision.replacement = final_token;
    decision.display = "";
    // The span's suggestion is taken only when the span offers something. With a span in mode
    // "apply" the lexical suggestion stays, as do the lexical scores and candidates below.
    decision.suggestion = span_offers ? span.suggestion : D.suggestion;
    decision.confidence = D.confidence;
    decision.valid_score = D.valid_score;
    decision.error_score = D.error_score;
    decision.learned_score = D.learned_score;
    decision.final_score = D.final_score;
    decision.candidates = D.candidates;

    // The order of the tests is the priority, as several flags can hold at once: a token changed
    // by both the grammar and the unknown-word rule is reported as commit_grammar_apply. Any span
    // mode wins over all of them. The lexical flags count only if something changed.
    if (span.mode) {
        decision.reason = span.reason.value_or("");
    } else if (changed && span.resegmented_space_pair) {
        decision.reason = "commit_space_resegment_apply";
    } else if (changed && grammar.applied()) {
        decision.reason = "commit_grammar_apply";
    } else if (changed && lexical.unknown_word_commit) {
        decision.reason = "commit_unknown_word_apply";
    } else if (changed && lexical.explicit_commit) {
        decision.reason = "commit_explicit_apply";
    } else if (changed && lexical.strong_typo_commit) {
        decision.reason = "commit_strong_typo_apply";
    } else if (changed && lexical.rare_word_commit) {
        decision.reason = "commit_rare_word_apply";
    } else if (changed && lexical.split_space_commit) {
        decision.reason = "commit_split_apply";
    } else if (changed && lexical.noisy_long_word_commit) {
        decision.reason = "commit_noisy_long_word_apply";
    } else if (changed && lexical.common_short_word_commit) {
        decision.reason = "commit_short_common_typo_apply";
    } else if (changed && lexical.long_typo_commit) {
        decision.reason = "commit_long_typo_apply";
    } else if (changed && lexical.short_typo_commit) {
        decision.reason = "commit_short_typo_apply";
    } else if (apostrophe_merge) {
        decision.reason = "commit_apostrophe_merge_apply";
    } else if (changed) {
        // Reached when the text changed but no flag above claims it, for example when two words
        // are glued by a direct merge and the token itself stays as typed.
        decision.reason = "commit_apply";
    } else {
        decision.reason = "commit_keep";
    }
    return decision;
}

void RealTimeEngine::_finalize_evaluated_commit(EngineState& state, std::string_view raw_token, std::int64_t now_ms,
                                                const EngineConfig& cfg, bool learn,
                                                const LexicalCommitEvaluation& lexical,
                                                const SpanCommitEvaluation& span,
                                                const GrammarCommitEvaluation& grammar, Decision decision) {
    const std::string& final_token = grammar.token_after_grammar;
    std::optional<ReplacementOutcome> outcome;
    // Run as its own step, so that a failed write here does not skip the learning below. The
    // outcome then stays empty, and the confirmed-correction branch is not taken.
    learning_step(decision, [&] { outcome = _finalize_backspace_episode(state, final_token, now_ms, cfg); });
    // No applied grammar rewrite is ever learned: its proposal's learning policy is always "forbidden".
    const bool learnable = !(grammar.applied() && grammar.proposal && grammar.proposal->learning_policy == "forbidden");
    learning_step(decision, [&] {
        if (learn && learnable && outcome && outcome->first == "correction_confirmee" && state.backspace_episode) {
            // The learned pair starts from the token the backspace episode began with, not from
            // raw_token, which is already the user's retyped version.
            _observe_learned_correction(state.backspace_episode->original_token, final_token, outcome->second,
                                        now_ms, {.decision_accept_delta = 1.0, .manual_accept_delta = 1.0});
        } else if (learn && learnable && final_token != raw_token && !span.resegmented_space_pair) {
            // A span that replaced a sequence is learned under that whole sequence; raw_token
            // alone is not what final_token stands for. A resegmented space pair is excluded above
            // for a like reason: its token also replaces the previous one.
            if (span.mode && *span.mode == "apply" && !span.source_seq.empty()) {
                _learn_implicit_short_span_accept(span.source_seq, final_token, now_ms);
            } else {
                _learn_implicit_accept(state, raw_token, final_token, now_ms, cfg, &lexical.decision);
            }
        }
    });
    // Must run before the delimiter is appended: the transition carries the whole committed text,
    // and installing it afterwards would drop the delimiter.
    if (grammar.transition) _apply_grammar_commit(state, *grammar.transition);
    // Moved only after the last learning step, because those steps write their failures into the
    // local decision.
    state.last_decision = std::move(decision);
}

std::string RealTimeEngine::_commit_bracketed_token(EngineState& state, std::string_view raw_token,
                                                    std::string_view raw_preview, std::string_view delimiter,
                                                    std::int64_t now_ms, const EngineConfig& cfg, bool learn) {
    state.committed_text += raw_token;
    state.raw_committed_text += raw_preview;

    Decision decision = plain_decision("keep", std::string(raw_token), std::string(raw_token), "bracketed_sequence");
    Json& d = decision.diagnostics;
    // Counted in code points after the token was appended and before the delimiter is. With "{{"
    // committed and "été" typed, the end is 5 and the start 5 - 3 = 2, although the text takes 7
    // bytes in UTF-8.
    const std::int64_t end = static_cast<std::int64_t>(code_point_length(state.committed_text));
    json_append_member(d, "diagnostic_origin", "commit");
    json_append_member(d, "commit_evaluated", true);
    json_append_member(d, "commit_ts_ms", now_ms);
    json_append_member(d, "raw_token", std::string(raw_token));
    json_append_member(d, "proposed_token", std::string(raw_token));
    json_append_member(d, "committed_token", std::string(raw_token));
    json_append_member(d, "commit_delimiter", std::string(delimiter));
    json_append_member(d, "decision_action", "keep");
    json_append_member(d, "decision_reason", "bracketed_sequence");
    json_append_member(d, "should_apply", false);
    json_append_member(d, "error_family", "none");
    json_append_member(d, "commit_gates", Json{{"bracket_protection", true}});
    json_append_member(d, "winning_commit_gates", Json::array({"bracket_protection"}));
    json_append_member(d, "candidate_scores", Json::array());
    json_append_member(d, "commit_text_start", end - engine_detail::cp_length(raw_token));
    json_append_member(d, "commit_text_end", end);
    json_append_member(d, "committed_text_snapshot", state.committed_text);
    state.last_decision = std::move(decision);

    // The decision is already in the state here, so the learning steps must report into the stored
    // one; the local one has been moved from.
    Decision& stored = *state.last_decision;
    std::optional<ReplacementOutcome> outcome;
    learning_step(stored, [&] { outcome = _finalize_backspace_episode(state, raw_token, now_ms, cfg); });
    learning_step(stored, [&] {
        // Only a confirmed correction teaches anything here. The token is committed as typed, so
        // there is no replacement to learn as an implicit accept.
        if (learn && outcome && outcome->first == "correction_confirmee" && state.backspace_episode) {
            _observe_learned_correction(state.backspace_episode->original_token, raw_token, outcome->second, now_ms,
                                        {.decision_accept_delta = 1.0, .manual_accept_delta = 1.0});
        }
    });
    return std::string(raw_token);
}

void RealTimeEngine::_finish_delimiter_commit(EngineState& state, std::string_view delimiter, std::int64_t now_ms,
                                              std::string_view committed_surface, const SpanCommitEvaluation& span) {
    // Must look at the text before the delimiter is appended, while the "{{" is still open. With
    // "{{nom}" committed and "}" arriving, the segment is "nom"; once the second "}" is in the
    // text the pair is closed and no open "{{" would be found.
    if (auto entity = _completed_bracketed_entity(state, delimiter)) lexicon->observe_entity(*entity);
    if (!delimiter.empty()) {
        state.committed_text += delimiter;
        state.raw_committed_text += delimiter;
    }
    // The token is now in the committed text; left active, it would be committed again at the next
    // delimiter.
    state.raw_active.clear();
    state.raw_preview_active.clear();
    state.display_active.clear();
    state.suggestion_trace.reset();
    state.backspace_trace.reset();
    if (span.mode && *span.mode == "apply" && !span.source_seq.empty() && span.suggestion &&
        !span.suggestion->empty()) {
        LearnedShortSpans::arm_feedback_marker(state, span.source_seq, *span.suggestion, now_ms);
    }
    if (committed_surface.empty() && !delimiter.empty()) {
        // Replaces the decision of the previous commit when no token was active. With an empty
        // delimiter as well, the old decision stays.
        state.last_decision = plain_decision("keep", "", std::string(delimiter), "delimiter_only");
    } else if (state.backspace_episode && state.backspace_episode->classification && state.last_decision) {
        // The episode's classification overrides the reason chosen earlier, such as commit_keep or
        // bracketed_sequence; the action and the replacement stay as they were.
        state.last_decision->reason = *state.backspace_episode->classification;
    }
}

}  // namespace morlisse
