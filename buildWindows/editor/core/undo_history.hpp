// The editor's undo and redo stacks: snapshots of the editor taken before each action that changes the text,
// newest last, each stack capped at UNDO_STACK_LIMIT (the oldest drop out). A push that would repeat the newest
// snapshot (same text, cursor and selection) is skipped and leaves the redo stack as it is; any other push empties
// the redo stack.
//
//   UndoHistory history;
//   history.push(snapshot, "composition_input");      // true: recorded, redo emptied
//   if (auto back = history.take_undo(current)) {     // `current` goes to the redo stack as "undo_retour"
//       apply(*back, "undo:" + back->reason);
//   }
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buildWindows/editor/core/window_records.hpp"

namespace ostrane {

// Same text, cursor and selection.
bool same_editor_state(const UndoSnapshot& left, const UndoSnapshot& right);

// Appends and drops the oldest snapshots beyond UNDO_STACK_LIMIT.
void push_capped(std::vector<UndoSnapshot>& stack, UndoSnapshot snapshot);

class UndoHistory {
public:
    // Records `snapshot` with its reason; false (nothing changed) when it repeats the newest snapshot.
    bool push(UndoSnapshot snapshot, std::string_view reason);
    // Undo: `current` goes onto the redo stack with the reason "undo_retour" and the newest snapshot comes off the
    // undo stack. Nothing (and no change) when the undo stack is empty.
    std::optional<UndoSnapshot> take_undo(UndoSnapshot current);
    // Redo: `current` goes onto the undo stack with the reason "redo_retour" (never skipped as a repeat, the redo
    // stack kept) and the newest snapshot comes off the redo stack. Nothing when the redo stack is empty.
    std::optional<UndoSnapshot> take_redo(UndoSnapshot current);

    std::vector<UndoSnapshot> undo_stack;
    std::vector<UndoSnapshot> redo_stack;
};

}  // namespace ostrane
