// Learning feedback: what the engine learns from the replacements the user accepts or makes, from the corrections
// it applied by itself and the user kept, and from the completions the user accepts; the rejections (an undone
// automatic application, an injected correction edited back, a retyped token) and the unlearning at the second
// one; the learned completions for a prefix and the grammar alternatives of the suggestion menu.
//
// Every change of the learned-corrections store goes to the session learning log, so that undo rolls it back. An
// operation that makes several changes logs them once all were made; when a write fails half-way, the changes
// already made are put back and the error passes to the caller.
#include <algorithm>
#include <iostream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "morlisse/base/clock.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/engine/analysis_vocabulary.hpp"
#include "morlisse/engine/detail/engine_text.hpp"
#include "morlisse/engine/engine.hpp"
#include "morlisse/grammar/grammar_fr.hpp"
#include "morlisse/grammar/grammar_policy.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse {

namespace {

// Exact re-edits of one pair in one editing state that delete it.
constexpr std::int64_t REEDITS_TO_UNLEARN = 2;
// An injected correction edited back later than this is no rejection of it.
constexpr std::int64_t REEDIT_WINDOW_MS = 10000;
// The grammar menu stops considering candidates once it holds this many entries.
constexpr std::size_t MENU_ENTRIES = 6;
constexpr std::size_t MENU_RANKED_CANDIDATES = 4;

// Weights of a correction the engine applied by itself at the expert stage and the user kept, by reason.
struct ImplicitAcceptWeight {
    AnalysisReason reason;
    double weight;
};
constexpr ImplicitAcceptWeight IMPLICIT_ACCEPT_WEIGHTS[] = {
    {AnalysisReason::phase5_exact_pair, 0.22},
    {AnalysisReason::phase5_error_family, 0.18},
    {AnalysisReason::phase5_confirmed_target_top1, 0.12},
};

const LearnedObserveOptions USER_ACCEPT_COUNTERS{.decision_accept_delta = 1.0, .manual_accept_delta = 1.0};
const LearnedObserveOptions AUTO_ACCEPT_COUNTERS{.decision_accept_delta = 1.0, .auto_accept_delta = 1.0};
const LearnedFeedbackOptions REJECTION_COUNTERS{.decision_delta = 1.0, .decision_accept_delta = 0.0,
                                                .auto_reject_delta = 1.0};

void announce_unlearned_pair(const LearnedCandidate& pair) {
    std::cout << "⚠️ [MOTEUR GUIDÉ] Annulation dynamique : suppression de la paire apprenante " << pair.typed_seq
              << " -> " << pair.corrected_seq << " suite à 2 rééditions exactes." << std::endl;
}

}  // namespace

// ---- Logging the changes of one operation -------------------------------------------------------------------------

void RealTimeEngine::log_learning_changes(std::vector<LearnedObservationDelta>& changes) {
    for (LearnedObservationDelta& change : changes) _record_learning_delta(std::move(change));
    changes.clear();
}

bool RealTimeEngine::learning_logged_pair_since(std::int64_t revision, std::string_view typed_token,
                                                std::string_view corrected_token) const {
    const TokenPair keys = LearnedCorrectionStore::pair_keys(typed_token, corrected_token);
    std::lock_guard lock(learn_log_lock_);
    for (std::size_t i = static_cast<std::size_t>(std::max<std::int64_t>(0, revision)); i < learn_log_cursor_; ++i) {
        if (learn_log_[i].typed_key == keys.first && learn_log_[i].corrected_key == keys.second) return true;
    }
    return false;
}

void RealTimeEngine::undo_learning_changes(const std::vector<LearnedObservationDelta>& changes) noexcept {
    // Runs while the error of the failed change is on its way to the caller: nothing here may throw over it.
    try {
        std::vector<TokenPair> touched;
        for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
            learned->apply_delta(*it, /*use_after=*/false, /*save=*/false);
            touched.emplace_back(it->typed_key, it->corrected_key);
        }
        // The journal may already hold the changes that were written: journal the restored records over them. When
        // that fails too, the folder refuses every write, and the error on its way says so.
        learned->persist_pairs(touched);
    } catch (...) {
    }
}

// ---- Replacements the user made -------------------------------------------------------------------------------------

ReplacementOutcome RealTimeEngine::classify_manual_replacement(std::string_view original_token,
                                                               std::string_view replacement_token,
                                                               const ManualReplacementOptions& options) {
    lexicon->maybe_reload_entities();
    learned->maybe_reload();
    const EngineConfig& cfg = options.config != nullptr ? *options.config : config;
    const ReplacementClassification outcome = learning_guard->classify_replacement_pair(
        original_token, replacement_token, options.now_ms.value_or(now_ms()), cfg);
    return {outcome.classification, outcome.weight};
}

ReplacementOutcome RealTimeEngine::learn_user_replacement(std::string_view original_token,
                                                          std::string_view replacement_token,
                                                          std::optional<std::int64_t> now_given,
                                                          const EngineConfig* config_given,
                                                          std::string_view provenance,
                                                          const ReplacementGate& gate) {
    if (provenance == PROVENANCE_GRAMMAR_REWRITE) return {std::string(CLASSIFICATION_REFORMULATION), 0.0};
    lexicon->maybe_reload_entities();
    learned->maybe_reload();
    const EngineConfig& cfg = config_given != nullptr ? *config_given : config;
    const std::int64_t now = now_given.value_or(now_ms());
    const ReplacementClassification outcome =
        learning_guard->classify_replacement_pair(original_token, replacement_token, now, cfg);
    if (outcome.classification != CLASSIFICATION_CORRECTION) return {outcome.classification, outcome.weight};
    if (!gate(now, cfg)) return {std::string(CLASSIFICATION_REFORMULATION), 0.0};
    _observe_learned_correction(original_token, replacement_token, outcome.weight, now, USER_ACCEPT_COUNTERS,
                                provenance);
    return {outcome.classification, outcome.weight};
}

ReplacementOutcome RealTimeEngine::observe_manual_replacement(std::string_view original_token,
                                                              std::string_view replacement_token,
                                                              const ManualReplacementOptions& options) {
    return learn_user_replacement(
        original_token, replacement_token, options.now_ms, options.config, options.provenance,
        [&](std::int64_t now, const EngineConfig& cfg) {
            return learning_guard->allow_manual_correction_learning(original_token, replacement_token, now, cfg);
        });
}

ReplacementOutcome RealTimeEngine::observe_edit_closure_replacement(std::string_view original_token,
                                                                    std::string_view replacement_token,
                                                                    const EditClosureReplacementOptions& options) {
    const EditClosureOptions closure{.close_reason = options.close_reason,
                                     .selection_mode = options.selection_mode,
                                     .late_re_read_edit = options.late_re_read_edit};
    return learn_user_replacement(
        original_token, replacement_token, options.now_ms, options.config, options.provenance,
        [&](std::int64_t now, const EngineConfig& cfg) {
            return learning_guard->allow_edit_closure_learning(original_token, replacement_token, now, cfg,
                                                               closure);
        });
}

void RealTimeEngine::_observe_learned_correction(std::string_view original_token, std::string_view replacement_token,
                                                 double weight, std::int64_t now,
                                                 const LearnedObserveOptions& counters, std::string_view provenance) {
    if (provenance == PROVENANCE_GRAMMAR_REWRITE) return;
    _record_learning_delta(learned->observe_delta(original_token, replacement_token, weight, now, counters));
}

// ---- Corrections the engine applied by itself ---------------------------------------------------------------------

void RealTimeEngine::_learn_implicit_accept(EngineState&, std::string_view raw_token, std::string_view final_token,
                                            std::int64_t now, const EngineConfig& cfg, const Decision* decision) {
    if (decision == nullptr || final_token == raw_token) return;
    const std::string raw_key = normalized_token(raw_token);
    if (raw_key == normalized_token(final_token)) return;  // an accent-only change teaches nothing
    if (engine_detail::holds_space_after_trim(safe_token_clean(final_token))) return;
    const auto min_chars = static_cast<std::size_t>(std::max<std::int64_t>(cfg.min_chars_for_suggestion, 4));
    if (utf8_length(raw_key) < min_chars) return;
    if (!lexicon->contains(final_token) || lexicon->contains(raw_token)) return;
    const auto weight = std::find_if(std::begin(IMPLICIT_ACCEPT_WEIGHTS), std::end(IMPLICIT_ACCEPT_WEIGHTS),
                                     [&](const ImplicitAcceptWeight& row) { return decision->reason == row.reason; });
    if (weight == std::end(IMPLICIT_ACCEPT_WEIGHTS)) return;
    if (!learning_guard->allow_manual_correction_learning(raw_token, final_token, now, cfg)) return;
    _observe_learned_correction(raw_token, final_token, weight->weight, now, AUTO_ACCEPT_COUNTERS,
                                PROVENANCE_ENGINE_CORRECTION);
}

// ---- Rejections and unlearning --------------------------------------------------------------------------------------

void RealTimeEngine::_observe_auto_apply_rejection(std::string_view typed_token, std::string_view corrected_token,
                                                   std::int64_t now) {
    _record_learning_delta(learned->observe_feedback_delta(typed_token, corrected_token, now, REJECTION_COUNTERS));
}

bool RealTimeEngine::_count_negative_feedback_pair(EngineState& state, const TokenPair& pair,
                                                   std::optional<std::int64_t> now) {
    const auto counted = state.negative_feedback_pairs.find(pair);
    const std::int64_t count = (counted == state.negative_feedback_pairs.end() ? 0 : counted->second) + 1;
    std::vector<LearnedObservationDelta> changes;
    std::optional<LearnedObservationDelta> removed;
    try {
        if (now) {
            if (auto rejection = learned->observe_feedback_delta(pair.first, pair.second, *now, REJECTION_COUNTERS)) {
                changes.push_back(std::move(*rejection));
            }
        }
        if (count >= REEDITS_TO_UNLEARN) {
            removed = learned->unlearn_pair_delta(pair.first, pair.second);
            if (removed) changes.push_back(*removed);
        }
    } catch (...) {
        undo_learning_changes(changes);
        throw;
    }
    log_learning_changes(changes);
    if (count < REEDITS_TO_UNLEARN) {
        state.negative_feedback_pairs.insert_or_assign(pair, count);
        return false;
    }
    state.negative_feedback_pairs.erase(pair);
    if (!removed || !removed->before) return false;
    announce_unlearned_pair(*removed->before);
    return true;
}

bool RealTimeEngine::_observe_negative_feedback_unlearn(EngineState& state, std::string_view original_token,
                                                        std::string_view replacement_token, std::int64_t now,
                                                        const EngineConfig& cfg,
                                                        const std::optional<std::string>& classification) {
    const std::optional<TokenPair> pair =
        learning_guard->negative_feedback_unlearn_pair(original_token, replacement_token, now, cfg, classification);
    if (!pair) return false;
    return _count_negative_feedback_pair(state, *pair, now);
}

bool RealTimeEngine::observe_injected_reedit_negative_feedback(EngineState* state,
                                                               std::string_view injected_source_token,
                                                               std::string_view injected_token,
                                                               std::string_view replacement_token,
                                                               const InjectedReeditFeedbackOptions& options) {
    if (state == nullptr) return false;
    lexicon->maybe_reload_entities();
    learned->maybe_reload();
    const EngineConfig& cfg = options.config != nullptr ? *options.config : config;
    const std::int64_t now = options.now_ms.value_or(now_ms());
    const std::string source = safe_token_clean(injected_source_token);
    const std::string injected = safe_token_clean(injected_token);
    const std::string replacement = safe_token_clean(replacement_token);
    if (source.empty() || injected.empty() || replacement.empty()) return false;

    // Only a plain re-edit of the injected word right after the injection rejects it.
    if (options.selection_mode || options.late_re_read_edit) return false;
    const std::string_view close_reason =
        options.close_reason && !options.close_reason->empty() ? std::string_view(*options.close_reason)
                                                               : CLOSE_IDLE_SAME_WORD;
    if (close_reason != CLOSE_IDLE_SAME_WORD && close_reason != CLOSE_DELIMITER_COMMIT) return false;
    if (options.same_span == false) return false;
    if (options.elapsed_ms && std::max<std::int64_t>(0, *options.elapsed_ms) > REEDIT_WINDOW_MS) return false;
    if (extract_tokens(injected).size() != 1 || extract_tokens(replacement).size() != 1) return false;

    // A word that continues the injected one is the user going on typing, not a rejection.
    const std::string injected_key = normalized_token(injected);
    const std::string replacement_key = normalized_token(replacement);
    if (injected_key == replacement_key || replacement_key.starts_with(injected_key)) return false;
    if (learned->exact_confirmation_count(source, injected) < 1.0) return false;

    const ReplacementClassification outcome =
        learning_guard->classify_replacement_pair(injected, replacement, now, cfg);
    if (outcome.classification != CLASSIFICATION_REFORMULATION &&
        outcome.classification != CLASSIFICATION_CORRECTION) {
        return false;
    }
    const std::optional<TokenPair> pair =
        learning_guard->negative_feedback_unlearn_pair(injected, replacement, now, cfg, outcome.classification);
    // The user must have put back what they had typed.
    if (!pair || pair->first.empty() || pair->second.empty()) return false;
    if (*pair != TokenPair{normalized_token(source), injected_key}) return false;
    return _count_negative_feedback_pair(*state, *pair, now);
}

bool RealTimeEngine::observe_auto_apply_undo_rejection(std::string_view typed_token,
                                                       std::string_view corrected_token,
                                                       std::optional<std::int64_t> now_given) {
    learned->maybe_reload();
    const std::string typed = safe_token_clean(typed_token);
    const std::string corrected = safe_token_clean(corrected_token);
    if (typed.empty() || corrected.empty() || normalized_token(typed) == normalized_token(corrected)) return false;
    if (learned->exact_confirmation_count(typed, corrected) < 1.0) return false;
    // Earlier rejections come from the store (every path counts), so that they survive the editor rebuilding its
    // state during an undo.
    const double earlier = learned->pair_decision_metrics(typed, corrected).auto_reject_count;
    const std::int64_t now = now_given.value_or(now_ms());

    std::vector<LearnedObservationDelta> changes;
    bool deleted = false;
    try {
        if (auto rejection = learned->observe_feedback_delta(typed, corrected, now, REJECTION_COUNTERS)) {
            changes.push_back(std::move(*rejection));
        }
        if (earlier + 1.0 >= static_cast<double>(REEDITS_TO_UNLEARN)) {
            if (auto removed = learned->unlearn_pair_delta(typed, corrected)) {
                changes.push_back(std::move(*removed));
                deleted = true;
            }
        }
    } catch (...) {
        undo_learning_changes(changes);
        throw;
    }
    log_learning_changes(changes);
    return deleted;
}

// ---- Completions ----------------------------------------------------------------------------------------------------

bool RealTimeEngine::observe_manual_completion(std::string_view original_token, std::string_view completion_token,
                                               std::optional<std::int64_t> now) {
    completions->maybe_reload();
    if (!LearningGuard::looks_like_completion_pair(original_token, completion_token)) return false;
    completions->observe(original_token, completion_token, 1.0, now.value_or(now_ms()));
    return true;
}

std::vector<std::string> RealTimeEngine::completion_candidates_for(std::string_view typed_token,
                                                                   std::int64_t limit) {
    completions->maybe_reload();
    return completions->candidates_for(typed_token, limit);
}

// ---- Grammar alternatives of the suggestion menu ----------------------------------------------------------------

std::vector<std::string> RealTimeEngine::contextual_grammar_candidates(std::string_view token_text,
                                                                       const GrammarContextOptions& options) {
    const std::string token = safe_token_clean(token_text);
    const std::string previous = safe_token_clean(options.previous_token);
    const std::string before_previous = safe_token_clean(options.before_previous_token);
    if (token.empty() || previous.empty() || engine_detail::holds_space_after_trim(token)) return {};
    // The menu opens while the user types: the stage as the stores hold it, without reading any file.
    const LearningStage stage = current_learning_stage();
    const std::string token_key = normalized_token(token);

    std::vector<std::string> output;
    std::unordered_set<std::string> seen;
    auto add = [&](std::string_view candidate_text) {
        std::string candidate = safe_token_clean(candidate_text);
        if (candidate.empty()) return;
        std::string key = normalized_token(candidate);
        if (key.empty() || key == token_key || seen.contains(key)) return;
        // A word of the list, an elided word whose word the list holds (l'école), or a pair the user taught: the
        // analysis's own suggestion must not give way to the rarer candidates it ranked below it.
        if (!engine_detail::holds_space_after_trim(candidate) && !lexicon->contains(candidate) &&
            !lexicon->elided_word(candidate).has_value() && !learned->exact_pair_active(token, candidate)) {
            return;
        }
        seen.insert(std::move(key));
        output.push_back(std::move(candidate));
    };
    auto consider = [&](std::string_view base_text) {
        const std::string base = safe_token_clean(base_text);
        if (base.empty()) return;
        std::string candidate = base;
        if (const auto proposal = suggest_grammar_proposal(previous, base, *lexicon, word_classes.get(),
                                                           {.before_previous_token = before_previous})) {
            const GrammarDecision decision = evaluate_grammar_proposal(stage, *proposal, GRAMMAR_CHANNEL_MENU);
            if (decision.disposition == GRAMMAR_DISPOSITION_APPLY ||
                decision.disposition == GRAMMAR_DISPOSITION_SUGGEST) {
                candidate = proposal->replacement_span;
            }
        }
        add(candidate);
        const std::string cleaned = safe_token_clean(candidate);
        for (const std::string& phrase :
             missing_auxiliary_phrase_candidates(previous, cleaned.empty() ? base : cleaned, *lexicon)) {
            add(phrase);
        }
    };

    consider(token);
    const Decision decision = analyze_token(token, {.now_ms = now_ms(), .config = &config});
    if (decision.suggestion) consider(*decision.suggestion);
    const std::size_t ranked = std::min(decision.candidates.size(), MENU_RANKED_CANDIDATES);
    for (std::size_t i = 0; i < ranked; ++i) {
        consider(decision.candidates[i].candidate);
        if (output.size() >= MENU_ENTRIES) break;
    }
    return output;
}

}  // namespace morlisse
