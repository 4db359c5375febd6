// The engine's words that the window sends or acts on, each written once: the kinds of input event, the action of a
// result or decision that corrects the word by itself, the reasons and the diagnostics' origin of a commit, and why
// an edit in place closed.
// The engine's results keep these texts; the window compares against them here only. (The learning classification
// and the rewrite provenances are the engine's own constants: morlisse::CLASSIFICATION_CORRECTION,
// morlisse::PROVENANCE_GRAMMAR_REWRITE, morlisse::PROVENANCE_USER_EDIT.)
//
//   core.process_event(state, EVENT_DELIMITER, {.value = "\n"});
//   if (corrects_by_itself(result.action) && is_commit_reason(result.reason)) { ... }
#pragma once

#include <string_view>

#include "morlisse/engine/analysis_vocabulary.hpp"
#include "morlisse/engine/commit/commit_diagnostics.hpp"
#include "morlisse/engine/engine.hpp"
#include "morlisse/engine/learning_guard.hpp"

namespace ostrane {

// ---- Input events (RealTimeEngine::process_event's kind) ----------------------------------------------------------
using morlisse::EVENT_BACKSPACE;
using morlisse::EVENT_CHAR;
using morlisse::EVENT_DELIMITER;

// ---- Results and decisions ----------------------------------------------------------------------------------------
// The action of a result or a decision that writes its correction without asking.
inline constexpr std::string_view ACTION_APPLY = morlisse::action_text(morlisse::DecisionAction::apply);
// Every reason a commit gives begins with this; a commit that corrected the word by itself ends its reason with
// COMMIT_APPLY_SUFFIX ("commit_keep", "commit_grammar_apply").
inline constexpr std::string_view COMMIT_REASON_PREFIX = "commit_";
inline constexpr std::string_view COMMIT_APPLY_SUFFIX = "_apply";

inline bool corrects_by_itself(std::string_view action) { return action == ACTION_APPLY; }
inline bool is_commit_reason(std::string_view reason) { return reason.starts_with(COMMIT_REASON_PREFIX); }
// A commit that corrected the word by itself.
inline bool is_commit_correction(std::string_view action, std::string_view reason) {
    return corrects_by_itself(action) && is_commit_reason(reason) && reason.ends_with(COMMIT_APPLY_SUFFIX);
}

// The diagnostics of a commit say so in "diagnostic_origin" (a word's analysis gives no origin).
using morlisse::DIAGNOSTIC_ORIGIN_COMMIT;

// ---- Why an edit in place closed (EditClosureReplacementOptions::close_reason) ---------------------------------------
// The engine's learning guard reads them; they are its words.
using morlisse::CLOSE_DELIMITER_COMMIT;
using morlisse::CLOSE_IDLE_SAME_WORD;
using morlisse::CLOSE_LEAVE_WORD_ARROW;
using morlisse::CLOSE_LEAVE_WORD_CLICK;
using morlisse::CLOSE_SELECTION_REPLACE;

}  // namespace ostrane
