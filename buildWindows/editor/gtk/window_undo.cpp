// Undo and redo: every action that changes the text first records the editor's state with the engine's learning
// revision, so that undoing it also takes back what the engine learned from it, and redo puts both back. An undo
// that visibly brings back the typed form of a word the engine had just corrected by itself tells the engine, on
// the next idle turn, that the user rejected that correction.
#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>

#include "buildWindows/editor/core/composition_render.hpp"
#include "buildWindows/editor/core/engine_vocabulary.hpp"
#include "buildWindows/editor/core/recent_auto_apply.hpp"
#include "buildWindows/editor/core/recomposition.hpp"
#include "buildWindows/editor/gtk/camborin_window.hpp"
#include "morlisse/base/numbers.hpp"
#include "morlisse/base/utf8.hpp"

namespace ostrane {

// Reads the live buffer and engine, so it must run before the change it is meant to reverse. The
// restore methods also call it, to hand the history the state they are about to leave.
UndoSnapshot CamborinWindow::_capture_undo_snapshot() {
    UndoSnapshot snapshot;
    snapshot.text = _current_text();
    snapshot.cursor = _cursor_offset();
    snapshot.selection = _selection_offsets();
    if (engine) {
        try {
            snapshot.learning_rev =
                engine->use([](morlisse::RealTimeEngine& core) { return core.learning_revision(); });
        } catch (const std::exception&) {
            // A failed read does not stop the snapshot: the text can still be undone, with 0 noted
            // as the revision.
            snapshot.learning_rev = 0;
        }
    }
    snapshot.recomposition_episode = recomposition_episode;
    snapshot.removed_tokens = removed_tokens.words();
    return snapshot;
}

// Writes made while _buffer_update is set, and those of a restore, stay out of the history;
// otherwise an undo would record itself as a new action.
void CamborinWindow::_push_undo_snapshot(std::string_view reason) {
    if (_buffer_update || _undo_restore_inflight) return;
    undo_history.push(_capture_undo_snapshot(), reason);
}

void CamborinWindow::_restore_undo_snapshot() {
    const auto started = std::chrono::steady_clock::now();
    if (undo_history.undo_stack.empty()) {
        _update_status_label(STATUS_KEEP, "undo_vide");
        return;
    }
    // The empty stack was ruled out above, which is what allows the dereferences below. The
    // current state is captured before anything is touched.
    const std::optional<UndoSnapshot> back = undo_history.take_undo(_capture_undo_snapshot());
    // Must precede _apply_snapshot, which clears the recent tokens and replaces the text compared
    // here.
    const auto rejected = _auto_apply_rejection_restored_by_snapshot(*back);
    _apply_snapshot(*back, "undo:" + back->reason);
    if (rejected) _defer_auto_apply_undo_rejection(rejected->first, rejected->second);
    const double elapsed_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    _debug_input_trace("undo_latency", [&] {
        // The comparison uses the unrounded time and is strict: a latency equal to the budget
        // counts as outside it.
        return morlisse::Json{{"latency_ms", morlisse::round_half_even(elapsed_ms, 3)},
                              {"budget_ms", UNDO_LATENCY_BUDGET_MS},
                              {"within_budget", elapsed_ms < UNDO_LATENCY_BUDGET_MS}};
    });
}

// Mirrors the undo path, but looks for no rejected correction.
void CamborinWindow::_restore_redo_snapshot() {
    if (undo_history.redo_stack.empty()) {
        _update_status_label(STATUS_KEEP, "redo_vide");
        return;
    }
    const std::optional<UndoSnapshot> forward = undo_history.take_redo(_capture_undo_snapshot());
    _apply_snapshot(*forward, "redo:" + forward->reason);
}

// Works in a fixed order: drop the pending work tied to the old text, set the engine's revision,
// write the text and cursor, then rebuild what derives from them.
void CamborinWindow::_apply_snapshot(const UndoSnapshot& snapshot, const std::string& status_reason) {
    _undo_restore_inflight = true;
    _clear_native_edit_episode();
    _clear_recomposition_episode();
    _post_native_refresh_source.cancel();
    _pending_native_text_state_sync = false;
    _pending_cursor_refresh_immediate = false;
    _pending_native_edit_close_reason = CLOSE_IDLE_SAME_WORD;
    _recent_auto_applied_tokens.clear();
    recent_commit_diagnostics.clear();
    _hide_inline_suggestion();
    if (engine) {
        try {
            engine->use([&](morlisse::RealTimeEngine& core) { core.set_learning_revision(snapshot.learning_rev); });
        } catch (const std::exception& error) {
            // The learning stays as it is; the text is restored all the same.
            std::cerr << "[ostrane] retour de l'apprentissage impossible: " << error.what() << std::endl;
        }
    }
    {
        const BufferUpdateScope writing(_buffer_update);
        buffer->set_text(snapshot.text);
        // Counted after set_text, so offsets are clamped to the restored text: with 10 characters,
        // an offset of 12 becomes 10.
        const int size = buffer->get_char_count();
        const auto at = [&](std::int64_t offset) {
            return buffer->get_iter_at_offset(static_cast<int>(std::clamp<std::int64_t>(offset, 0, size)));
        };
        if (snapshot.selection) {
            // The cursor goes back to the end of the selection it stood at.
            const bool cursor_at_start = snapshot.cursor == snapshot.selection->start;
            // For a selection from 3 to 8, a cursor at 3 gives insert 3 and bound 8; a cursor at 8
            // gives the reverse.
            const std::int64_t insert = cursor_at_start ? snapshot.selection->start : snapshot.selection->end;
            const std::int64_t bound = cursor_at_start ? snapshot.selection->end : snapshot.selection->start;
            buffer->select_range(at(insert), at(bound));
        } else {
            buffer->place_cursor(at(snapshot.cursor));
        }
    }
    edit_mode = false;
    // Read back from the buffer, so the anchor holds the clamped cursor, and the edit range starts
    // empty.
    edit_anchor_offset = _cursor_offset();
    edit_anchor_end = edit_anchor_offset;
    recomposition_episode = restorable_recomposition(snapshot.recomposition_episode, snapshot.cursor,
                                                     snapshot.selection.has_value());
    removed_tokens = RemovedWords(snapshot.removed_tokens);
    _refresh_removed_tokens_view();
    last_result.reset();
    // Runs with _undo_restore_inflight still set, so a push caused by these refreshes is ignored.
    _rebuild_state_from_buffer();
    _refresh_mode_from_cursor();
    _scroll_cursor_onscreen(false);
    _undo_restore_inflight = false;
    _update_status_label(STATUS_KEEP, status_reason);
}

std::optional<std::pair<std::string, std::string>> CamborinWindow::_auto_apply_rejection_restored_by_snapshot(
    const UndoSnapshot& snapshot) {
    _prune_recent_auto_applied_tokens();
    return auto_apply_rejection_restored_by_snapshot(_recent_auto_applied_tokens,
                                                     _current_chars(),
                                                     morlisse::utf8_decode(snapshot.text));
}

// Posted after the restore, because setting the older revision later would take this observation
// back too. The strings are captured by value, as the caller's pair is gone when the task runs.
void CamborinWindow::_defer_auto_apply_undo_rejection(const std::string& typed, const std::string& corrected) {
    _mailbox.poster().post([this, typed, corrected] {
        // The engine is tested when the task runs, not when it is posted, since it may have gone
        // in between.
        if (!engine) return;
        const bool unlearned = engine->use([&](morlisse::RealTimeEngine& core) {
            return core.observe_auto_apply_undo_rejection(typed, corrected, _now_ms());
        });
        _refresh_learning_progress();
        if (unlearned) _force_qdrant_resync();
    });
}

}  // namespace ostrane
