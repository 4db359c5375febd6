// The engine's words that the window sends or acts on, each written once: the kinds of input event, what the action
// and the reason of a result or decision say (a correction written without asking, a commit's decision), the
// diagnostics' origin of a commit, and why an edit in place closed.
// A result carries its action and reason as typed codes (morlisse/records/decision_codes.hpp): the window reads the
// codes here, and writes their texts only where it shows them. (The learning classification and the rewrite
// provenances are the engine's own constants: morlisse::CLASSIFICATION_CORRECTION,
// morlisse::PROVENANCE_GRAMMAR_REWRITE, morlisse::PROVENANCE_USER_EDIT.)
//
//   core.process_event(state, EVENT_DELIMITER, {.value = "\n"});
//   if (corrects_by_itself(result.action) && is_commit_reason(result.reason)) { ... }
#pragma once

#include <optional>
#include <string_view>

#include "morlisse/engine/commit/commit_diagnostics.hpp"
#include "morlisse/engine/engine.hpp"
#include "morlisse/engine/learning_guard.hpp"
#include "morlisse/records/decision_codes.hpp"

namespace ostrane {

// ---- Input events (RealTimeEngine::process_event's kind) ----------------------------------------------------------
using morlisse::EVENT_BACKSPACE;
using morlisse::EVENT_CHAR;
using morlisse::EVENT_DELIMITER;

// ---- Results and decisions ----------------------------------------------------------------------------------------
// A result or a decision that writes its correction without asking.
inline bool corrects_by_itself(morlisse::DecisionAction action) { return action == morlisse::DecisionAction::apply; }
// The reason of an evaluated commit's decision ("commit_keep", "commit_grammar_apply").
inline bool is_commit_reason(const morlisse::DecisionReason& reason) {
    return reason.code<morlisse::CommitReason>().has_value();
}
// A commit that corrected the word by itself.
inline bool is_commit_correction(morlisse::DecisionAction action, const morlisse::DecisionReason& reason) {
    const std::optional<morlisse::CommitReason> commit = reason.code<morlisse::CommitReason>();
    return corrects_by_itself(action) && commit && morlisse::corrects_word(*commit);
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
