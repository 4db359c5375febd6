/*
 * Keeps undo and redo as two vectors whose backs are the newest states. Recording passes a repeat
 * check and empties redo, while stepping trades the caller's current state for one snapshot from
 * the other side.
 */
#include "buildWindows/editor/core/undo_history.hpp"

#include "buildWindows/editor/core/window_constants.hpp"

namespace ostrane {

bool same_editor_state(const UndoSnapshot& left, const UndoSnapshot& right) {
    return left.text == right.text && left.cursor == right.cursor && left.selection == right.selection;
}

void push_capped(std::vector<UndoSnapshot>& stack, UndoSnapshot snapshot) {
    stack.push_back(std::move(snapshot));
    constexpr auto limit = static_cast<std::size_t>(UNDO_STACK_LIMIT);
    // With 241 entries, end minus 240 is the second one, so just the first is erased.
    if (stack.size() > limit) stack.erase(stack.begin(), stack.end() - static_cast<std::ptrdiff_t>(limit));
}

bool UndoHistory::push(UndoSnapshot snapshot, std::string_view reason) {
    // A snapshot that differs from the newest only in learning_rev, removed_tokens or
    // recomposition_episode still counts as a repeat and is dropped.
    if (!undo_stack.empty() && same_editor_state(undo_stack.back(), snapshot)) return false;
    redo_stack.clear();
    snapshot.reason = std::string(reason);
    push_capped(undo_stack, std::move(snapshot));
    return true;
}

std::optional<UndoSnapshot> UndoHistory::take_undo(UndoSnapshot current) {
    if (undo_stack.empty()) return std::nullopt;
    current.reason = "undo_retour";
    push_capped(redo_stack, std::move(current));
    UndoSnapshot back = std::move(undo_stack.back());
    undo_stack.pop_back();
    return back;
}

std::optional<UndoSnapshot> UndoHistory::take_redo(UndoSnapshot current) {
    if (redo_stack.empty()) return std::nullopt;
    current.reason = "redo_retour";
    // Going through push here would clear redo_stack before its back is read.
    push_capped(undo_stack, std::move(current));
    UndoSnapshot forward = std::move(redo_stack.back());
    redo_stack.pop_back();
    return forward;
}

}  // namespace ostrane
