// The record behind the editor's suggestion bubble and the rules that read it: the bubble's text and markup, its
// hint line and tooltip, the lineage of a word still being typed, rotation through the candidates, when the arrow
// keys may rotate, and what accepting the selected candidate replaces and teaches the engine.
//
//   inline_display_text("bonjuor", "bonjour");     // "Suggestion: bonjour"
//   inline_display_markup("OK: <b>");              // "<span size=\"smaller\">OK:</span> <span ...>&lt;b&gt;</span>"
//   rotate_inline_suggestion(record, +1);          // the next candidate, wrapping around
//   std::optional<AcceptPlan> plan = plan_inline_accept(record, text);   // nothing when the word changed meanwhile
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buildWindows/editor/core/buffer_spans.hpp"
#include "buildWindows/editor/core/suggestion_candidates.hpp"
#include "morlisse/base/json_io.hpp"

namespace ostrane {

// What the bubble shows or last showed.
struct InlineSuggestion {
    std::int64_t start = 0;  // span of the word in the buffer
    std::int64_t end = 0;
    std::string typed;       // the word in the buffer
    std::string suggestion;  // the selected candidate
    std::vector<std::string> candidates;
    CandidateScoresMap candidate_scores;
    std::int64_t selected_index = 0;  // position of `suggestion` in `candidates`
    std::string display;              // the bubble's text
    double confidence = 0.0;
    std::string decision_action;
    std::string decision_reason;
    morlisse::Json diagnostics = morlisse::Json::object();
    std::string input_mode;  // "édition", "composition" or "commit historique"
    std::string ui_blocker;  // "application_suspendue_par_edition" or ""
    std::int64_t arrow_ready_ts_ms = 0;  // from this time on the arrow keys may rotate the bubble
    bool is_explicit = false;            // opened by Tab, or taken over by a click or a wheel turn
    std::string learning_mode;           // "composition" for an OK menu with alternatives
    std::int64_t shown_ts_ms = 0;
};

inline constexpr std::string_view INPUT_MODE_EDITION = "édition";
inline constexpr std::string_view INPUT_MODE_COMPOSITION = "composition";
inline constexpr std::string_view INPUT_MODE_HISTORICAL_COMMIT = "commit historique";
inline constexpr std::string_view UI_BLOCKER_EDITION = "application_suspendue_par_edition";
inline constexpr std::string_view LEARNING_MODE_COMPOSITION = "composition";

// The bubble's text: the candidate alone for an empty word, "OK: " and the candidate when it is the word's own
// surface, else "Suggestion: " and the candidate.
std::string inline_display_text(std::string_view word, std::string_view candidate);
// The bubble's Pango markup: every piece of text escaped; "prefix: candidate" with a small prefix and a bold white
// candidate.
std::string inline_display_markup(std::string_view text);
// The hint line under the candidate ("Tab accepter · molette 1/3 · conf 0.82 · ...").
std::string inline_hint_text(const InlineSuggestion* record, bool arrow_capture_ready);
// The hint line's tooltip: the record's mode, blockers and diagnostics, one per line; "" without diagnostics.
std::string inline_diagnostic_tooltip(const InlineSuggestion* record);

// Whether `record` is about the word at `left` whose normalized key is `word_key`, as typed so far: the same start
// and a key that grew or shrank by at most 2 characters, or differs by one edit at about the same length.
bool same_word_suggestion_lineage(const InlineSuggestion* record, std::int64_t left, std::string_view word_key);

// Moves the selection by `step` (wrapping around) and rebuilds the suggestion and its text; false (nothing
// changed) with fewer than 2 candidates.
bool rotate_inline_suggestion(InlineSuggestion& record, int step);

// Whether the arrow keys may rotate the bubble now: not before the record's arrow_ready time; then always in arrow
// mode or on an explicit record, else only once SUGGESTION_NAVIGATION_IDLE_MS passed since the last navigation key.
bool inline_arrow_capture_ready(const InlineSuggestion* record, bool arrow_mode_active,
                                std::int64_t last_navigation_ts_ms, std::int64_t now_ms);

// What accepting the selected candidate does to the buffer.
struct AcceptPlan {
    std::int64_t start = 0;  // the record's span without edge white space (when both sides hold word characters)
    std::int64_t end = 0;
    std::string replaced;    // the buffer's text in that span
    std::string suggestion;
    bool is_explicit = false;
    std::string learning_mode;
    bool operator==(const AcceptPlan&) const = default;
};

// The plan, or nothing when the word standing at the record's span is no longer the word it was built for
// (compared by surface key): the user kept typing while the bubble faded, and the candidate would replace a
// different word. A span that is still exactly the selection is compared as it is, even inside a word.
std::optional<AcceptPlan> plan_inline_accept(const InlineSuggestion& record, std::string_view text,
                                             const std::optional<OffsetRange>& selection = std::nullopt);

// What the engine learned from an accepted candidate, and what the window shows for it.
struct AcceptLearning {
    bool completion_learned = false;
    bool span_rewrite_learned = false;
    std::optional<morlisse::ReplacementOutcome> replacement;  // when a manual replacement was offered
    std::string status_reason;  // "completion_apprise", "choix_span_appris", "choix_mot", or "" for none
    bool pulse = false;               // the header shows that something was learned
    bool confirmed_correction = false;  // refresh the learning dashboard and check for toxic pairs
    std::string error;                // a learning write failed: nothing of that call was kept
};

inline constexpr std::string_view STATUS_LEARNING_NOT_SAVED = "apprentissage_non_enregistre";

// Teaches the engine the accepted candidate: a completion after an explicit menu; else, outside an OK menu, a
// span rewrite for a replaced text of several words and then, unless it was learned, a manual replacement. An OK
// menu's choice teaches no correction. `services` null (no engine): nothing. A learning write that fails stops
// the learning and is reported in `error`; it never escapes.
AcceptLearning learn_from_accepted_suggestion(SuggestionServices* services, bool has_config, const AcceptPlan& plan,
                                              std::int64_t now_ms);

}  // namespace ostrane
