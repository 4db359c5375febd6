/*
 * Decides what the suggestion bubble shows for the word at the cursor and moves the window's
 * shared fields (record, visibility, arrow mode, dismissed word) along with it. The passive
 * refresh and the menu each build a complete record, store it and then call show, which reads the
 * stored record for the hint, the tooltip and the selected position. Hiding goes either at once,
 * which drops the record, or through the timer, during which record and visibility stay so that
 * the next refresh can bring the bubble back. Rotation, wheel and click work on the stored record
 * without a new analysis.
 */
#include "buildWindows/editor/core/suggestion_bubble.hpp"

#include <algorithm>
#include <utility>

#include "buildWindows/editor/core/engine_vocabulary.hpp"
#include "buildWindows/editor/core/window_constants.hpp"
#include "morlisse/text/text.hpp"

namespace ostrane {

namespace {

// The position of the record's selected candidate among new candidates (compared cleaned), else 0.
std::int64_t kept_selection(const InlineSuggestion* previous, const std::vector<std::string>& candidates) {
    // The selection is followed by its text, since the same word may get its candidates in a new
    // order: with "castle" selected, the new list {"cattle", "castle"} gives 1. An empty list
    // gives 0 too, so callers check for emptiness before indexing.
    if (previous == nullptr) return 0;
    const std::string kept = morlisse::safe_token_clean(previous->suggestion);
    const auto found = std::find(candidates.begin(), candidates.end(), kept);
    return found == candidates.end() ? 0 : found - candidates.begin();
}

}  // namespace

void SuggestionBubble::show(const std::string& text) {
    // Without this, a fade started for the previous key would hide the bubble just drawn.
    hide_timer_.cancel();
    const std::string markup = inline_display_markup(text);
    const std::string hint = inline_hint_text(record(), arrow_capture_ready());
    const std::string tooltip = inline_diagnostic_tooltip(record());
    // Each show restarts the time from which refresh measures how long a suggestion may be held.
    if (fields_.record) fields_.record->shown_ts_ms = clock_();
    view_.show_bubble(markup, hint, tooltip, fields_.record && fields_.record->selected_index == 0);
    fields_.visible = true;
}

void SuggestionBubble::hide(bool soft) {
    if (soft && fields_.visible) {
        // A running delay is not restarted, so a stream of keys that each ask for a soft hide
        // cannot keep postponing the fade.
        if (!hide_timer_.pending()) hide_timer_.start(SUGGESTION_HIDE_DELAY_MS, on_hide_delay_);
        return;
    }
    hide_timer_.cancel();
    fields_.arrow_mode_active = false;
    fields_.visible = false;
    fields_.record.reset();
    view_.hide_bubble();
}

// The hide must be the immediate one: visible is still true when the delay ends, so a soft hide
// would start the timer again.
void SuggestionBubble::finish_hide() { hide(false); }

// Ends in one of four ways: a new record shown, the old one held for the same word, a fade, or an
// immediate hide. The tests run from cheap to costly, so quotes, a blocking selection or the
// accept guard end it before a decision is asked for.
void SuggestionBubble::refresh(const PassiveRefreshRequest& request) {
    if (request.inside_quotes || request.selection_blocks_menu) {
        hide();
        return;
    }
    const morlisse::SelectionSpan span = request.span();
    const std::string& word = span.text;
    if (request.accept_guard_matches && request.accept_guard_matches(span)) {
        hide();
        return;
    }

    std::optional<morlisse::Decision> decision;
    // In edition an empty word gets no decision, as there is nothing to analyse; in composition
    // the decision is asked for even then.
    if (!request.edit_mode || !word.empty()) decision = request.decision(word);
    // Limited to composition. In edition such a decision goes on and can still become a
    // suggestion, marked further down with a blocker.
    if (!request.edit_mode && decision && corrects_by_itself(decision->action)) {
        // The engine corrects the word by itself.
        hide(true);
        return;
    }
    std::optional<std::string> suggestion;
    if (decision && decision->suggestion && !word.empty() &&
        !morlisse::safe_token_clean(*decision->suggestion).empty() &&
        !morlisse::same_surface_form(*decision->suggestion, word) &&
        suggestion_candidate_allowed(request.services, word, *decision->suggestion)) {
        suggestion = *decision->suggestion;
    }

    const std::string word_key = morlisse::normalized_token(word);
    const std::string surface_key = morlisse::surface_form_key(word);
    const InlineSuggestion* current = record();
    const InlineSuggestion* previous = nullptr;
    // The old record counts as this word's if word and span both match, or if it belongs to the
    // same word still being typed. The pointer refers into the stored record, so what is needed
    // from it must be read before that record is replaced.
    if (current != nullptr && ((morlisse::normalized_token(current->typed) == word_key && current->start == span.left &&
                                current->end == span.right) ||
                               same_word_suggestion_lineage(current, span.left, word_key))) {
        previous = current;
    }

    if (fields_.dismissed_token) {
        // A dismissal lasts while the surface form stays the same. The first refresh on another
        // form clears it and carries on normally.
        if (*fields_.dismissed_token != surface_key) {
            fields_.dismissed_token.reset();
        } else {
            hide(true);
            return;
        }
    }

    const std::int64_t now = clock_();
    if (suggestion) {
        const CandidateCollector* collector = request.collector;
        InlineSuggestion built;
        if (collector != nullptr) {
            built.candidates = collector->suggestion_candidates(word, &*decision, false);
            built.candidate_scores = collector->candidate_scores_map(word, &*decision, &built.candidates);
        }
        // Explicit status passes on only within the same word; a suggestion for another word
        // starts passive and switches arrow mode off.
        built.is_explicit = previous != nullptr && previous->is_explicit;
        if (!built.is_explicit) fields_.arrow_mode_active = false;
        built.selected_index = kept_selection(previous, built.candidates);
        // Without a collector, or when it finds nothing, the decision's own suggestion is shown
        // and the candidate list stays empty.
        built.suggestion =
            built.candidates.empty() ? *suggestion : built.candidates[static_cast<std::size_t>(built.selected_index)];
        built.display = inline_display_text(word, built.suggestion);
        built.start = span.left;
        built.end = span.right;
        built.typed = word;
        built.confidence = decision->confidence;
        built.decision_action = std::string(morlisse::action_text(decision->action));
        built.decision_reason = std::string(morlisse::reason_text(decision->reason));
        built.diagnostics = decision->diagnostics;
        built.input_mode = std::string(request.edit_mode ? INPUT_MODE_EDITION : INPUT_MODE_COMPOSITION);
        if (request.edit_mode && corrects_by_itself(decision->action)) built.ui_blocker = std::string(UI_BLOCKER_EDITION);
        // The delay starts afresh with each rebuilt record, so the arrows keep moving the cursor
        // for a moment after a key.
        built.arrow_ready_ts_ms = now + SUGGESTION_ARROW_CAPTURE_DELAY_MS;
        fields_.record = std::move(built);
        show(fields_.record->display);
        return;
    }

    // No suggestion for this key: a suggestion of the word being typed stays while keys keep coming.
    if (previous != nullptr && !previous->candidates.empty() &&
        same_word_suggestion_lineage(previous, span.left, word_key) && previous->shown_ts_ms > 0 &&
        now - previous->shown_ts_ms <= SUGGESTION_SAME_WORD_HOLD_MS) {
        // Changes the stored record in place, keeping its candidates and selection; only span,
        // typed word and display follow the new keys. The show below renews the hold, so the limit
        // applies between two shows and not to the whole word.
        InlineSuggestion& held = *fields_.record;
        held.start = span.left;
        held.end = span.right;
        if (!word.empty()) held.typed = word;
        const std::string suggestion_key = morlisse::surface_form_key(morlisse::safe_token_clean(held.suggestion));
        // When the word now reads like the suggestion itself, the earlier display is kept.
        if (!suggestion_key.empty() && suggestion_key != surface_key) {
            held.display = inline_display_text(word, held.suggestion);
        }
        show(held.display);
        return;
    }
    // A suggestion left over from another word goes at once, while one for the same word fades so
    // that the next key can revive it.
    hide(/*soft=*/current == nullptr || same_word_suggestion_lineage(current, span.left, word_key));
}

// Builds a record from a fresh analysis of the word. It offers corrections if there are any, and
// otherwise confirms the word as it stands, with alternatives where the collector has some.
void SuggestionBubble::open_menu(const MenuRequest& request) {
    if (request.inside_quotes || request.services == nullptr || request.selection_blocks_menu) {
        hide();
        return;
    }
    const morlisse::SelectionSpan span = request.span();
    const std::string& word = span.text;
    if ((request.accept_guard_matches && request.accept_guard_matches(span)) || word.empty()) {
        hide();
        return;
    }

    SuggestionServices& services = *request.services;
    const std::optional<morlisse::Decision> decision = services.analyze(word);
    const morlisse::Decision* decided = decision ? &*decision : nullptr;
    const std::optional<CommitDiagnosticsEntry> historical =
        request.historical_commit ? request.historical_commit(span) : std::nullopt;
    // Opening the menu overrides an earlier dismissal, even for the same word.
    fields_.dismissed_token.reset();

    const bool known = services.contains(word);
    const bool direct = decided != nullptr && decided->suggestion &&
                        !morlisse::safe_token_clean(*decided->suggestion).empty() &&
                        !morlisse::same_surface_form(*decided->suggestion, word) &&
                        suggestion_candidate_allowed(&services, word, *decided->suggestion);
    // A known word is confirmed unless the analysis has a usable suggestion for it. An unknown
    // word tries the collector first and reaches the confirmation branch only if no candidates
    // come back.
    const bool prefer_ok = known && !direct;

    InlineSuggestion built;
    const CandidateCollector* collector = request.collector;
    if (!prefer_ok && collector != nullptr) {
        built.candidates = collector->suggestion_candidates(word, decided, request.explicit_request);
        built.candidate_scores = collector->candidate_scores_map(word, decided, &built.candidates);
    }
    if (!prefer_ok && !built.candidates.empty()) {
        // The selection is carried over from whichever record is stored, without the same-word
        // test refresh makes; a text not in the new list falls back to 0.
        built.selected_index = kept_selection(record(), built.candidates);
        built.suggestion = built.candidates[static_cast<std::size_t>(built.selected_index)];
        built.display = inline_display_text(word, built.suggestion);
    } else {
        const std::string clean = morlisse::safe_token_clean(word);
        std::vector<std::string> alternatives =
            collector != nullptr ? collector->ok_composition_candidates(word) : std::vector<std::string>{};
        built.candidates.clear();
        if (!alternatives.empty()) {
            // The word itself comes first, so index 0 means leaving it alone. For "chat" with the
            // alternative "chats" the list is {"chat", "chats"} and the display reads "OK: chat".
            built.candidates.push_back(clean);
            built.candidates.insert(built.candidates.end(), alternatives.begin(), alternatives.end());
            built.learning_mode = std::string(LEARNING_MODE_COMPOSITION);
            if (collector != nullptr) {
                built.candidate_scores = collector->candidate_scores_map(word, decided, &built.candidates);
            }
        } else {
            // A single candidate leaves nothing to rotate to.
            if (!clean.empty()) built.candidates.push_back(clean);
            if (collector != nullptr) built.candidate_scores = collector->candidate_scores_map(word, decided);
        }
        built.suggestion = clean;
        built.selected_index = 0;
        built.display = clean.empty() ? std::string() : "OK: " + clean;
    }

    const std::int64_t now = clock_();
    fields_.arrow_mode_active = request.explicit_request;
    // After Tab the arrows work at once; a passive menu waits out the delay so that arrow keys
    // still move the cursor at first.
    built.arrow_ready_ts_ms = request.explicit_request ? now : now + SUGGESTION_ARROW_CAPTURE_DELAY_MS;
    built.start = span.left;
    built.end = span.right;
    built.typed = word;
    // A remembered commit supplies the confidence, action, reason and diagnostics in place of the
    // fresh analysis, whereas the candidates above still come from the fresh one.
    if (historical) {
        built.confidence = historical->confidence;
        built.decision_action = std::string(morlisse::action_text(historical->action));
        built.decision_reason = std::string(morlisse::reason_text(historical->reason));
        built.diagnostics = historical->diagnostics;
        built.input_mode = std::string(INPUT_MODE_HISTORICAL_COMMIT);
    } else {
        if (decided != nullptr) {
            built.confidence = decided->confidence;
            built.decision_action = std::string(morlisse::action_text(decided->action));
            built.decision_reason = std::string(morlisse::reason_text(decided->reason));
            built.diagnostics = decided->diagnostics;
        }
        built.input_mode = std::string(request.edit_mode ? INPUT_MODE_EDITION : INPUT_MODE_COMPOSITION);
        if (request.edit_mode && decided != nullptr && corrects_by_itself(decided->action)) {
            built.ui_blocker = std::string(UI_BLOCKER_EDITION);
        }
    }
    built.is_explicit = request.explicit_request;
    // Stored before the show, because show takes hint, tooltip and position from the stored
    // record.
    fields_.record = std::move(built);
    show(fields_.record->display);
}

void SuggestionBubble::rotate(int step) {
    // When the rotation changes nothing there is no redraw, so the shown time and a pending fade
    // stay as they are.
    if (!fields_.record || !rotate_inline_suggestion(*fields_.record, step)) return;
    show(fields_.record->display);
}

bool SuggestionBubble::arrow_capture_ready() const {
    return inline_arrow_capture_ready(record(), fields_.arrow_mode_active, fields_.last_navigation_ts_ms, clock_());
}

bool SuggestionBubble::wheel(int step) {
    if (!fields_.record || !fields_.visible || step == 0) return false;
    // Arrow mode and readiness are set before rotating, so that the redraw computes its hint from
    // the new state. The result is true even if there was no other candidate to turn to.
    fields_.arrow_mode_active = true;
    fields_.record->is_explicit = true;
    fields_.record->arrow_ready_ts_ms = clock_();
    rotate(step);
    return true;
}

bool SuggestionBubble::take_over() {
    if (!fields_.visible) return false;
    fields_.arrow_mode_active = true;
    if (fields_.record) {
        fields_.record->is_explicit = true;
        fields_.record->arrow_ready_ts_ms = clock_();
    }
    return true;
}

std::optional<std::string> SuggestionBubble::visible_suggestion() const {
    // During a fade the bubble still counts as visible, so its suggestion is still returned.
    if (!fields_.record || !fields_.visible) return std::nullopt;
    return fields_.record->suggestion;
}

}  // namespace ostrane
