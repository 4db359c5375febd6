/*
 * Formats a suggestion record for the bubble and decides what accepting it does. Display functions
 * derive text, markup, hint and tooltip from the record, reading its JSON diagnostics defensively
 * because a key may be absent or of another type. Rotation changes the selected candidate in
 * place. Accepting takes two steps: plan_inline_accept checks the record against the current
 * buffer and yields a plan, and learn_from_accepted_suggestion passes that plan's replaced text
 * and suggestion to the learning services. Nothing here edits the buffer itself.
 */
#include "buildWindows/editor/core/inline_suggestion.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <exception>
#include <memory>

#include "buildWindows/editor/core/buffer_spans.hpp"
#include "buildWindows/editor/core/engine_vocabulary.hpp"
#include "buildWindows/editor/core/window_constants.hpp"
#include "morlisse/base/numbers.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/base/white_space.hpp"
#include "morlisse/engine/learning_guard.hpp"
#include "morlisse/text/text.hpp"

namespace ostrane {

namespace {

using morlisse::Json;

// Text that may come from the lexicon, the learning stores or the user goes into markup only escaped.
std::string escape_markup(std::string_view text) {
    // GLib allocates the escaped copy, so it must be released with g_free. The length is passed
    // explicitly because a string_view need not end in a null character.
    const std::unique_ptr<gchar, decltype(&g_free)> escaped(
        g_markup_escape_text(text.data(), static_cast<gssize>(text.size())), &g_free);
    return escaped ? std::string(escaped.get()) : std::string();
}

// The pointer leads into the record's own diagnostics: use it before they change and do not keep
// it. Null covers both a missing key and diagnostics that are not an object.
const Json* diagnostic(const InlineSuggestion& record, std::string_view key) {
    if (!record.diagnostics.is_object()) return nullptr;
    const auto found = record.diagnostics.find(key);
    return found == record.diagnostics.end() ? nullptr : &*found;
}

std::string diagnostic_text(const InlineSuggestion& record, std::string_view key) {
    const Json* value = diagnostic(record, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// The plain text form of a diagnostic value.
std::string value_text(const Json& value) {
    // Strings are returned bare, since dumping them as JSON would add quotes and escapes.
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (value.is_number_integer()) return value.dump();
    if (value.is_number_float()) return morlisse::format_real(value.get<double>());
    return morlisse::dump_json_compact(value);
}

// A missing or non-array value counts as no blockers. Entries that are not strings are kept in
// their text form rather than dropped.
std::vector<std::string> phase5_blockers(const InlineSuggestion& record) {
    std::vector<std::string> blockers;
    const Json* list = diagnostic(record, "phase5_blockers");
    if (list == nullptr || !list->is_array()) return blockers;
    for (const Json& entry : *list) blockers.push_back(value_text(entry));
    return blockers;
}

// The diagnostics the tooltip lists, in this order.
constexpr std::array<std::string_view, 42> TOOLTIP_KEYS{
    "diagnostic_origin",
    "commit_ts_ms",
    "stage",
    "precommit_action",
    "precommit_reason",
    "decision_action",
    "decision_reason",
    "phase5_reason",
    "raw_token",
    "proposed_token",
    "committed_token",
    "error_family",
    "typed_in_vocab",
    "suggestion_in_vocab",
    "suggestion_word_score",
    "raw_word_score",
    "margin",
    "top_margin",
    "commit_top_margin",
    "runner_up_score",
    "continuation_score",
    "continuation_risk",
    "error_score",
    "similarity",
    "final_score",
    "confidence",
    "top_candidate",
    "top_is_source",
    "family_score",
    "family_variants",
    "exact_accepts",
    "auto_rejects",
    "commit_apply_threshold",
    "suggest_threshold",
    "should_apply",
    "winning_commit_gates",
    "commit_gates",
    "commit_context",
    "candidate_scores",
    "grammar_rule",
    "short_span_mode",
    "commit_boundary_rewrite",
};

std::string or_unknown(const std::string& text) { return text.empty() ? "?" : text; }

}  // namespace

// Both sides are trimmed before comparing, so stray spaces around the candidate neither hide an
// "OK" nor reach the bubble.
std::string inline_display_text(std::string_view word, std::string_view candidate) {
    const std::string stripped_word = morlisse::trim_ws(word);
    std::string stripped_candidate = morlisse::trim_ws(candidate);
    if (stripped_word.empty()) return stripped_candidate;
    if (morlisse::same_surface_form(stripped_candidate, stripped_word)) return "OK: " + stripped_candidate;
    return "Suggestion: " + stripped_candidate;
}

std::string inline_display_markup(std::string_view text) {
    if (text.empty()) return {};
    // Only the first colon separates, so "Suggestion: a:b" keeps "a:b" whole as the candidate.
    // Each part is escaped before the tags are put around it, which keeps the tags as markup and
    // the user's text as text.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return escape_markup(text);
    const std::string prefix = escape_markup(morlisse::trim_ws(text.substr(0, colon)));
    const std::string candidate = escape_markup(morlisse::trim_ws(text.substr(colon + 1)));
    if (candidate.empty()) return prefix;
    return "<span size=\"smaller\">" + prefix + ":</span> <span foreground=\"#ffffff\" weight=\"bold\">" + candidate +
           "</span>";
}

std::string inline_hint_text(const InlineSuggestion* record, bool arrow_capture_ready) {
    if (record == nullptr || record->candidates.empty()) return "Tab pour accepter";
    const auto count = static_cast<std::int64_t>(record->candidates.size());
    const std::int64_t index = record->selected_index;
    // An index outside the list falls back on the stored suggestion instead of reading past the
    // candidates.
    const std::string& current =
        index >= 0 && index < count ? record->candidates[static_cast<std::size_t>(index)] : record->suggestion;
    const std::string current_key = morlisse::surface_form_key(current);

    double score = 0.0;
    double similarity = 0.0;
    // Scores are looked up by surface key, not by the candidate's literal text. A candidate
    // without an entry shows 0.00 for both numbers.
    if (const auto found = record->candidate_scores.find(current_key); found != record->candidate_scores.end()) {
        score = found->second.final_score;
        similarity = found->second.similarity;
    }
    // For a commit, the diagnostics' own numbers take precedence over the candidate map. Each is
    // replaced separately, so a missing or non-numeric one leaves the value found above.
    if (diagnostic_text(*record, "diagnostic_origin") == DIAGNOSTIC_ORIGIN_COMMIT) {
        if (const Json* value = diagnostic(*record, "final_score"); value != nullptr && value->is_number()) {
            score = value->get<double>();
        }
        if (const Json* value = diagnostic(*record, "similarity"); value != nullptr && value->is_number()) {
            similarity = value->get<double>();
        }
    }

    std::string suffix;
    // One filled field is enough to show the group, with "?" for the empty ones: a record with
    // only the mode "édition" gives " · édition · ?:?".
    if (!record->input_mode.empty() || !record->decision_action.empty() || !record->decision_reason.empty()) {
        suffix = " · " + or_unknown(record->input_mode) + " · " + or_unknown(record->decision_action) + ":" +
                 or_unknown(record->decision_reason);
    }
    const std::string top = diagnostic_text(*record, "top_candidate");
    const std::vector<std::string> blockers = phase5_blockers(*record);
    // At most one blocker is shown, by priority: the interface's, then a top candidate other than
    // the selected one, then the first phase 5 entry. The tooltip is where all of them appear.
    if (!record->ui_blocker.empty()) {
        suffix += " · bloc " + record->ui_blocker;
    } else if (!top.empty() && morlisse::surface_form_key(top) != current_key) {
        suffix += " · bloc candidat_hors_top1";
    } else if (!blockers.empty()) {
        suffix += " · bloc " + blockers.front();
    }

    // The index is stored from 0 and shown from 1, so index 0 of three candidates reads "1/3".
    return "Tab accepter · " + std::string(arrow_capture_ready ? "molette/↑↓" : "molette") + " " +
           std::to_string(index + 1) + "/" + std::to_string(count) + " · conf " +
           morlisse::format_fixed(record->confidence, 2) + " · score " + morlisse::format_fixed(score, 2) + " · sim " +
           morlisse::format_fixed(similarity, 2) + suffix;
}

std::string inline_diagnostic_tooltip(const InlineSuggestion* record) {
    if (record == nullptr || !record->diagnostics.is_object() || record->diagnostics.empty()) return {};
    std::vector<std::string> lines{"mode: " + record->input_mode};
    if (!record->ui_blocker.empty()) lines.push_back("blocage interface: " + record->ui_blocker);
    // The table sets the order of the lines; keys absent from the diagnostics are skipped, and
    // diagnostics outside the table are not listed.
    for (std::string_view key : TOOLTIP_KEYS) {
        if (const Json* value = diagnostic(*record, key)) lines.push_back(std::string(key) + ": " + value_text(*value));
    }
    const std::string top = diagnostic_text(*record, "top_candidate");
    if (!top.empty() && !morlisse::same_surface_form(top, record->suggestion)) {
        lines.push_back("blocage candidat: hors top-1 (top-1=" + top + ")");
    }
    std::string blockers;
    for (const std::string& blocker : phase5_blockers(*record)) {
        blockers += (blockers.empty() ? "" : ", ") + blocker;
    }
    // This line is written even when the list is empty, with "aucun", so the tooltip states that
    // nothing blocked.
    lines.push_back("blocages Phase 5: " + (blockers.empty() ? std::string("aucun") : blockers));

    std::string tooltip;
    for (const std::string& line : lines) tooltip += (tooltip.empty() ? "" : "\n") + line;
    return tooltip;
}

bool same_word_suggestion_lineage(const InlineSuggestion* record, std::int64_t left, std::string_view word_key) {
    if (record == nullptr || record->start != left) return false;
    const std::string typed_key = morlisse::normalized_token(record->typed);
    if (typed_key.empty() || word_key.empty()) return false;
    if (typed_key == word_key) return true;
    // Decoded so that lengths and edits count code points; in UTF-8 bytes a single "é" would count
    // as two.
    const std::u32string typed = morlisse::utf8_decode(typed_key);
    const std::u32string word = morlisse::utf8_decode(word_key);
    const auto length_gap = std::llabs(static_cast<long long>(typed.size()) - static_cast<long long>(word.size()));
    // One key being the start of the other settles the answer here: "bonj" and "bonjou" differ by
    // 2 and match, "bonj" and "bonjour" differ by 3 and do not.
    if (typed.starts_with(word) || word.starts_with(typed)) return length_gap <= 2;
    // Lengths more than 1 apart already need at least two edits, so the distance need not be
    // computed. With equal lengths, "chat" and "chot" are one edit apart and match.
    if (length_gap > 1) return false;
    return morlisse::simple_levenshtein(typed, word) <= 1;
}

bool rotate_inline_suggestion(InlineSuggestion& record, int step) {
    const auto count = static_cast<std::int64_t>(record.candidates.size());
    if (count < 2) return false;
    // C++'s remainder keeps the sign of a negative number, hence the added count: from index 0 of
    // 3, a step of -1 gives -1, then 2, the last candidate.
    record.selected_index = ((record.selected_index + step) % count + count) % count;
    // Index, suggestion and display must change together, as the hint, the tooltip and the accept
    // plan each read some of them.
    record.suggestion = record.candidates[static_cast<std::size_t>(record.selected_index)];
    record.display = inline_display_text(record.typed, record.suggestion);
    return true;
}

bool inline_arrow_capture_ready(const InlineSuggestion* record, bool arrow_mode_active,
                                std::int64_t last_navigation_ts_ms, std::int64_t now_ms) {
    if (record == nullptr || now_ms < record->arrow_ready_ts_ms) return false;
    if (arrow_mode_active || record->is_explicit) return true;
    // The boundary is inclusive: the bubble is ready as soon as exactly the idle time has passed.
    return now_ms - last_navigation_ts_ms >= SUGGESTION_NAVIGATION_IDLE_MS;
}

std::optional<AcceptPlan> plan_inline_accept(const InlineSuggestion& record, std::string_view text,
                                             const std::optional<OffsetRange>& selection) {
    // The record's offsets count code points, so the text is decoded before they are used as
    // indexes.
    const std::u32string decoded = morlisse::utf8_decode(text);
    const auto length = static_cast<std::int64_t>(decoded.size());
    // Every index and substr below relies on these bounds, so a span left over from a longer
    // buffer is refused here.
    if (record.start < 0 || record.end < record.start || record.end > length) return std::nullopt;
    // The word standing at the span now: a span that begins or ends inside a word reaches over the rest of it, so
    // that a word typed further while the bubble faded no longer matches.
    std::int64_t word_start = record.start;
    std::int64_t word_end = record.end;
    const bool empty_span = record.start == record.end;
    // The empty-span test must come first: an empty span at the end of the text has no character
    // at record.start to look at. Such a span reaches out on both sides to the word it touches.
    if (empty_span || is_word_character(decoded[static_cast<std::size_t>(record.start)])) {
        while (word_start > 0 && is_word_character(decoded[static_cast<std::size_t>(word_start - 1)])) --word_start;
    }
    // If "bonjour" was recorded at 0 to 7 and the buffer now holds "bonjours", the end moves to 8,
    // the standing word no longer matches and no plan is made.
    if (empty_span || is_word_character(decoded[static_cast<std::size_t>(record.end - 1)])) {
        while (word_end < length && is_word_character(decoded[static_cast<std::size_t>(word_end)])) ++word_end;
    }
    const std::string standing =
        morlisse::utf8_encode(std::u32string_view(decoded).substr(word_start, word_end - word_start));
    const std::string spanned =
        morlisse::utf8_encode(std::u32string_view(decoded).substr(record.start, record.end - record.start));
    const std::string typed_key = morlisse::surface_form_key(record.typed);
    // A span the user still holds selected stands for itself, even inside a word.
    const bool selected = selection && selection->start == record.start && selection->end == record.end;
    // With "jour" selected inside "bonjour", the standing word would be "bonjour" and fail the
    // comparison; the selected span itself still matches.
    const bool still_there = morlisse::surface_form_key(selected ? spanned : standing) == typed_key;
    if (!still_there) return std::nullopt;

    // The span is tightened only after the check, which needs the record's original one. The
    // replaced text is then read from the buffer over the tightened span, so learning sees exactly
    // the characters the plan covers.
    const morlisse::OffsetSpan tight =
        morlisse::tighten_replacement_span(text, record.start, record.end, record.suggestion);
    AcceptPlan plan;
    plan.start = tight.start;
    plan.end = tight.end;
    plan.replaced = morlisse::utf8_encode(std::u32string_view(decoded).substr(tight.start, tight.end - tight.start));
    plan.suggestion = record.suggestion;
    plan.is_explicit = record.is_explicit;
    plan.learning_mode = record.learning_mode;
    return plan;
}

// Tries the services from the most specific to the most general and stops at the first that
// learns: completion, span rewrite, then replacement. An empty replaced text offers nothing to any
// of them.
AcceptLearning learn_from_accepted_suggestion(SuggestionServices* services, bool has_config, const AcceptPlan& plan,
                                              std::int64_t now_ms) {
    AcceptLearning learning;
    const bool offered = !plan.replaced.empty() && services != nullptr;
    try {
        if (offered && plan.is_explicit) {
            learning.completion_learned = services->observe_manual_completion(plan.replaced, plan.suggestion, now_ms);
            if (learning.completion_learned) {
                learning.pulse = true;
                learning.status_reason = "completion_apprise";
            }
        }
        if (offered && has_config && plan.learning_mode != LEARNING_MODE_COMPOSITION && !learning.completion_learned) {
            // A space remaining after cleaning marks a text of several words; a single word goes
            // straight to the manual replacement.
            if (morlisse::safe_token_clean(plan.replaced).find(' ') != std::string::npos) {
                learning.span_rewrite_learned =
                    services->observe_manual_span_rewrite(plan.replaced, plan.suggestion, now_ms);
                if (learning.span_rewrite_learned) {
                    learning.pulse = true;
                    learning.status_reason = "choix_span_appris";
                }
            }
            if (!learning.span_rewrite_learned) {
                learning.replacement = services->observe_manual_replacement(plan.replaced, plan.suggestion, now_ms);
                // The outcome is kept whatever its classification, but only a correction triggers
                // the pulse and the confirmed flag.
                if (learning.replacement->first == morlisse::CLASSIFICATION_CORRECTION) {
                    learning.pulse = true;
                    learning.confirmed_correction = true;
                }
            }
        } else if (plan.learning_mode == LEARNING_MODE_COMPOSITION) {
            // The mode alone decides this branch, so a composition choice reports "choix_mot" even
            // without services.
            learning.status_reason = "choix_mot";
        }
    } catch (const std::exception& error) {
        // No service is called once another has learned, so a service that throws finds the
        // learned flags still false. The failure status replaces whatever reason was set.
        learning.error = error.what();
        learning.status_reason = std::string(STATUS_LEARNING_NOT_SAVED);
    }
    return learning;
}

}  // namespace ostrane
