/*
 * Turns a key press into one action on the editor window. The routing method walks a ladder of
 * questions: the editor's shortcuts, the bubble and cursor keys, the decoding of text, the
 * selection, and last the mode at the cursor. The first rung that answers names a route, and a
 * table maps that route to a member function. An action returns true when the key is used up and
 * false when the text view must still handle it. State lives in the window, and an action that
 * edits takes its undo snapshot before it touches the buffer or the engine.
 */
#include "buildWindows/editor/gtk/editor_key_router.hpp"

#include <algorithm>
#include <exception>
#include <iostream>
#include <utility>

#include "buildWindows/editor/core/composition_render.hpp"
#include "buildWindows/editor/core/engine_vocabulary.hpp"
#include "buildWindows/editor/gtk/camborin_window.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/text/text.hpp"

namespace ostrane {

namespace {

// The key trace's labels of the shortcuts the router runs.
constexpr std::string_view LABEL_HELP = "F1";
constexpr std::string_view LABEL_UNDO = "Ctrl+Z";
constexpr std::string_view LABEL_PASTE = "Ctrl+V";
// Shared by the three delete-word actions: in a selection, in edition and in composition.
constexpr std::string_view LABEL_DELETE_WORD = "Ctrl+\u232b";

}  // namespace

// ---- The table of actions ------------------------------------------------------------------------------------------

const EditorKeyRouter::KeyActionTable& EditorKeyRouter::actions() {
    // The row's position is the route's numeric value, because run() indexes the table with it.
    // Routes may share an action: selection_pass_shortcut, pass_shortcut and edit_pass all lead to
    // pass_to_text_view().
    static constexpr KeyActionTable TABLE{{
        // The editor's shortcuts.
        {KeyRoute::dump_input_trace, &EditorKeyRouter::dump_input_trace},
        {KeyRoute::toggle_help, &EditorKeyRouter::toggle_help},
        {KeyRoute::close_help, &EditorKeyRouter::close_help},
        {KeyRoute::redo, &EditorKeyRouter::redo},
        {KeyRoute::undo, &EditorKeyRouter::undo},
        // The bubble and the cursor.
        {KeyRoute::rotate_suggestion, &EditorKeyRouter::rotate_suggestion},
        {KeyRoute::close_suggestion, &EditorKeyRouter::close_suggestion},
        {KeyRoute::swallow_escape, &EditorKeyRouter::swallow_escape},
        {KeyRoute::navigate, &EditorKeyRouter::navigate},
        {KeyRoute::dead_key_waits, &EditorKeyRouter::dead_key_waits},
        // In a selection.
        {KeyRoute::selection_accept_suggestion, &EditorKeyRouter::accept_suggestion},
        {KeyRoute::selection_paste, &EditorKeyRouter::selection_paste},
        {KeyRoute::selection_delete, &EditorKeyRouter::selection_delete},
        {KeyRoute::selection_pass_shortcut, &EditorKeyRouter::pass_to_text_view},
        {KeyRoute::selection_open_menu, &EditorKeyRouter::selection_open_menu},
        {KeyRoute::selection_menu_blocked, &EditorKeyRouter::selection_menu_blocked},
        {KeyRoute::selection_native_edit, &EditorKeyRouter::selection_native_edit},
        {KeyRoute::selection_replace, &EditorKeyRouter::selection_replace},
        {KeyRoute::selection_native_text, &EditorKeyRouter::selection_native_text},
        // In either mode.
        {KeyRoute::accept_suggestion, &EditorKeyRouter::accept_suggestion},
        {KeyRoute::paste, &EditorKeyRouter::paste},
        {KeyRoute::edit_delete_word, &EditorKeyRouter::edit_delete_word},
        {KeyRoute::composition_delete_word, &EditorKeyRouter::composition_delete_word},
        {KeyRoute::pass_shortcut, &EditorKeyRouter::pass_to_text_view},
        // In edition.
        {KeyRoute::edit_native_delete, &EditorKeyRouter::edit_native_delete},
        {KeyRoute::edit_close_inserted_word, &EditorKeyRouter::edit_close_inserted_word},
        {KeyRoute::edit_return, &EditorKeyRouter::edit_return},
        {KeyRoute::edit_open_menu, &EditorKeyRouter::edit_open_menu},
        {KeyRoute::edit_native_text, &EditorKeyRouter::edit_native_text},
        {KeyRoute::edit_pass, &EditorKeyRouter::pass_to_text_view},
        {KeyRoute::edit_inserted_word_char, &EditorKeyRouter::edit_inserted_word_char},
        {KeyRoute::edit_inserted_word_delimiter, &EditorKeyRouter::edit_inserted_word_delimiter},
        {KeyRoute::edit_word_char, &EditorKeyRouter::edit_word_char},
        {KeyRoute::edit_delimiter, &EditorKeyRouter::edit_delimiter},
        // In composition.
        {KeyRoute::composition_backspace, &EditorKeyRouter::composition_backspace},
        {KeyRoute::composition_delete, &EditorKeyRouter::composition_delete},
        {KeyRoute::composition_return, &EditorKeyRouter::composition_return},
        {KeyRoute::composition_open_menu, &EditorKeyRouter::composition_open_menu},
        {KeyRoute::composition_native_text, &EditorKeyRouter::composition_native_text},
        {KeyRoute::composition_swallow, &EditorKeyRouter::swallow},
        {KeyRoute::composition_input, &EditorKeyRouter::composition_input},
    }};
    // Checked while compiling: row i must hold the route whose value is i. If two rows were
    // swapped, the build would stop here instead of a key running the wrong action. The lambda
    // needs no capture because the table is static.
    static_assert([] {
        for (std::size_t i = 0; i < TABLE.size(); ++i) {
            if (TABLE[i].route != static_cast<KeyRoute>(i)) return false;
        }
        return true;
    }(), "one entry per route, in the order of KeyRoute");
    return TABLE;
}

// The index is not range-checked; it relies on the assertion above and on the route being a real
// enumerator.
bool EditorKeyRouter::run(KeyRoute route, const RoutedKey& key) {
    return (this->*actions()[static_cast<std::size_t>(route)].action)(key);
}

// ---- The ladder ----------------------------------------------------------------------------------------------------

bool EditorKeyRouter::route(const KeyPress& press, guint keyval) {
    CamborinWindow& w = window_;
    // Keys before the engine is ready (or after it failed) are swallowed.
    if (!w.engine || !w.state || !w.config) return true;
    // A key never overtakes the refresh that the keys before it started: it finds the mode, the engine state and
    // the episodes as they would be after a pause, so the same keys give the same text at any typing pace.
    if (w._post_native_refresh_source.pending()) w._run_post_native_refresh();
    // The context is filled in stages, and each routing function can count only on the fields set
    // before its call. Moving a rung up means moving the reads it needs as well.
    RoutedKey key{.press = press, .keyval = keyval};
    KeyRouteContext& where = key.where;
    where.key = classify_key(press);
    where.trace_enabled = w._debug_input_trace_enabled;
    where.help_visible = w._help_overlay_visible();
    // Shortcuts are settled before the dead key is dropped or any text decoded, so this method
    // leaves a waiting dead key alone when one of them runs.
    if (const std::optional<KeyRoute> shortcut = route_editor_shortcut(where)) return run(*shortcut, key);

    if (key_drops_dead_key(where.key)) w.pending_dead_key.reset();
    read_bubble(where);
    // Bubble and cursor keys are taken before decoding, so a key used here is never combined with
    // a waiting dead key.
    if (const std::optional<KeyRoute> moved = route_bubble_or_cursor_key(where)) return run(*moved, key);

    if (!decode_text(key)) return run(KeyRoute::dead_key_waits, key);
    where.edit_mode = w.edit_mode;
    where.native_text =
        should_fallback_to_native_text_input(key.name(), where.key.ctrl, where.key.alt, where.key.tab_key);

    // The selection has its own rung, ahead of the modes, because a key there acts on the whole
    // selected span rather than at the cursor.
    if (w._has_selection()) {
        enter_selection(key);
        const std::optional<KeyRoute> in_selection = route_selection_key(where);
        // An empty optional also compares unequal, so the bubble is hidden even when no selection
        // route was found. Accepting is the one case that still needs the bubble up.
        if (in_selection != KeyRoute::selection_accept_suggestion) w._hide_inline_suggestion();
        // The episode has to begin while the selected text still stands in the buffer; the action
        // run below may delete or replace it.
        if (in_selection && selection_route_follows_edit(*in_selection, where.key)) {
            w._begin_native_edit_episode_from_selection();
        }
        if (in_selection) return run(*in_selection, key);
        // Anything else goes on; edition mode, now on, lets it pass.
    }
    // With a selection still there the refresh is skipped, which keeps the edition mode that
    // enter_selection() has just set. Otherwise the mode is read again afterwards, since the
    // refresh may have changed it.
    if (!w._has_selection() && key_refreshes_mode(where)) {
        // Still composing where the last key left off, a key sent to the engine refreshes the suggestion itself.
        w._refresh_mode_from_cursor(where.key.backspace || where.key.return_key || key.text.has_value());
        where.edit_mode = w.edit_mode;
    }
    where.inserted_word = w._is_inserted_word_recomposition();
    // The last rung gives a route and not an optional, so a key that gets this far always ends in
    // an action.
    return run(route_mode_key(where), key);
}

// Copies what the routing functions need to know of the bubble into the context. bubble_shown
// needs both a suggestion and the visible flag, while bubble_visible is the flag alone, so the two
// can differ. `accept` is worked out last because its function receives the whole context,
// including the fields set above it.
void EditorKeyRouter::read_bubble(KeyRouteContext& where) const {
    const CamborinWindow& w = window_;
    where.suggestions_enabled = w.suggestions_enabled;
    where.bubble_shown = w.inline_suggestion.has_value() && w.inline_suggestion_visible;
    where.bubble_visible = w.inline_suggestion_visible;
    where.arrows_side_with_bubble = w._inline_arrow_mode_active || w._inline_suggestion_is_explicit();
    where.arrow_capture_ready = where.bubble_shown && w._inline_arrow_capture_ready();
    where.accept = key_accepts_suggestion(where);
}

// Gives false only when the key was handled as a dead key and has no text to insert yet. With Ctrl
// it returns true before composing, so the text stays empty and the waiting dead key is untouched.
// Otherwise the text is whatever the composing gave, possibly none: a result of "ê" sets both the
// text and its flag, and a key that types nothing leaves word_char false.
bool EditorKeyRouter::decode_text(RoutedKey& key) {
    CamborinWindow& w = window_;
    if (key.where.key.ctrl) return true;
    const DeadKeyOutcome decoded = compose_dead_key_char(w.pending_dead_key, key.name(), key.press.character);
    // Plain ASCII typing is left out of the trace; dead keys and composed or accented characters
    // are written to it.
    if (key.name().starts_with("dead_") || (decoded.text && !morlisse::is_ascii(*decoded.text))) {
        w._debug_input_trace("key_decode", [&] {
            return morlisse::Json{{"keyname", key.name()},
                                  {"keyval", key.keyval},
                                  {"dead_handled", decoded.handled},
                                  {"composed_char", decoded.text ? morlisse::Json(*decoded.text) : nullptr},
                                  {"pending_dead_key", w.pending_dead_key ? morlisse::Json(*w.pending_dead_key)
                                                                          : nullptr},
                                  {"cursor", w._cursor_offset()},
                                  {"edit_mode", w.edit_mode}};
        });
    }
    if (decoded.handled && !decoded.text) return false;
    key.text = decoded.text;
    key.where.text = key.text.has_value();
    key.where.word_char = key.text && morlisse::is_word_char(*key.text);
    return true;
}

// A selection puts the editor in edition mode, both in the window and in the context copy. The
// copy matters because a key that no selection route takes goes on to route_mode_key(), which
// reads the context.
void EditorKeyRouter::enter_selection(RoutedKey& key) {
    CamborinWindow& w = window_;
    w.edit_mode = true;
    key.where.edit_mode = true;
    w._clear_recomposition_episode();
    // Only Tab asks the window; for any other key the answer is simply true.
    key.where.selection_allows_menu = !key.where.key.tab_key || w._selection_allows_suggestion_menu();
}

// ---- The editor's shortcuts ----------------------------------------------------------------------------------------

bool EditorKeyRouter::dump_input_trace(const RoutedKey&) {
    // Unlike the other shortcuts here, this one records no key label.
    window_._dump_debug_input_trace("editor_hotkey");
    return true;
}

bool EditorKeyRouter::toggle_help(const RoutedKey&) {
    window_._record_pipeline_key(LABEL_HELP);
    window_._toggle_help_overlay_and_report();
    return true;
}

bool EditorKeyRouter::close_help(const RoutedKey&) {
    window_._record_pipeline_key(pipeline_key_label("Escape"));
    window_._close_help_overlay_and_report();
    return true;
}

bool EditorKeyRouter::redo(const RoutedKey& key) {
    // The label depends on the key pressed, where undo has a fixed one.
    window_._record_pipeline_key(redo_key_label(key.where.key));
    window_._restore_redo_snapshot();
    return true;
}

bool EditorKeyRouter::undo(const RoutedKey&) {
    window_._record_pipeline_key(LABEL_UNDO);
    window_._restore_undo_snapshot();
    return true;
}

// ---- The bubble and the cursor -------------------------------------------------------------------------------------

bool EditorKeyRouter::rotate_suggestion(const RoutedKey& key) {
    window_._record_pipeline_key(pipeline_key_label(key.name()));
    // read_bubble() looks at this flag for the next key, so the arrows keep siding with the
    // bubble. Navigating, closing the bubble or accepting the suggestion clears it.
    window_._inline_arrow_mode_active = true;
    window_._rotate_inline_suggestion(suggestion_rotation_step(key.where.key));
    return true;
}

bool EditorKeyRouter::close_suggestion(const RoutedKey&) {
    window_._record_pipeline_key(pipeline_key_label("Escape"));
    window_._inline_arrow_mode_active = false;
    window_._hide_inline_suggestion();
    window_._update_status_label(STATUS_KEEP, "suggestion_fermee");
    return true;
}

bool EditorKeyRouter::swallow_escape(const RoutedKey&) {
    window_._record_pipeline_key(pipeline_key_label("Escape"));
    return true;
}

// The text view moves the cursor; the refresh after it decides the mode where the cursor lands.
bool EditorKeyRouter::navigate(const RoutedKey& key) {
    CamborinWindow& w = window_;
    w._record_pipeline_key(pipeline_key_label(key.name()));
    w._inline_arrow_mode_active = false;
    w._last_navigation_ts_ms = CamborinWindow::_now_ms();
    w._pending_native_edit_close_reason = CLOSE_LEAVE_WORD_ARROW;
    w._open_suggestion_after_navigation = navigation_opens_suggestion(key.where);
    if (w.inline_suggestion.has_value() || w.inline_suggestion_visible) w._hide_inline_suggestion();
    w._pending_cursor_refresh_immediate = true;
    // The cursor has not moved yet: the text view does that after this false. That is why the
    // time, the close reason and the refresh flags are all set beforehand.
    return false;
}

// Expects a waiting dead key that has an entry in the table, as both are dereferenced here.
// route() comes here when decode_text() reports a key handled without text.
bool EditorKeyRouter::dead_key_waits(const RoutedKey&) {
    window_._record_pipeline_key(*table_lookup(DEAD_KEY_STANDALONE, *window_.pending_dead_key));
    return true;
}

// ---- Shared by the modes -------------------------------------------------------------------------------------------

bool EditorKeyRouter::accept_suggestion(const RoutedKey&) {
    // Serves a selection and both modes. In a selection, route() leaves the bubble up for this
    // action alone, so there is still a suggestion to accept.
    window_._inline_arrow_mode_active = false;
    window_._accept_inline_suggestion();
    return true;
}

// Leaves the key to the text view with no label and no undo step.
bool EditorKeyRouter::pass_to_text_view(const RoutedKey&) { return false; }

bool EditorKeyRouter::swallow(const RoutedKey&) { return true; }

// ---- In a selection: the bubble is hidden, and an edit of the selection followed, before each of these --------------

bool EditorKeyRouter::selection_paste(const RoutedKey&) {
    // Differs from paste() in not clearing the recomposition episode, which enter_selection() has
    // already done.
    window_._record_pipeline_key(LABEL_PASTE);
    request_paste();
    return true;
}

// Over a selection the shortcut removes the selected text, not a word. The router deletes it
// itself and returns true; passing the key on would have the text view act on it a second time.
bool EditorKeyRouter::selection_delete(const RoutedKey&) {
    CamborinWindow& w = window_;
    w._record_pipeline_key(LABEL_DELETE_WORD);
    w._push_undo_snapshot("selection_ctrl_backspace");
    w._delete_selection_in_buffer();
    w._schedule_post_native_refresh(false, true);
    return true;
}

bool EditorKeyRouter::selection_menu_blocked(const RoutedKey&) {
    CamborinWindow& w = window_;
    w._record_pipeline_key(pipeline_key_label("Tab"));
    w._hide_inline_suggestion();
    w._update_status_label(STATUS_KEEP, "menu_bloque_selection_multiple");
    return true;
}

bool EditorKeyRouter::selection_open_menu(const RoutedKey&) {
    CamborinWindow& w = window_;
    w._record_pipeline_key(pipeline_key_label("Tab"));
    w._open_suggestion_menu_at_cursor(true);
    w._update_status_label(STATUS_SUGGEST, "menu_tab_selection");
    return true;
}

// The text view makes the edit after this returns. The snapshot is therefore taken now, with the
// old text still in place, and the refresh is only scheduled, so that it finds the changed buffer.
bool EditorKeyRouter::selection_native_edit(const RoutedKey& key) {
    CamborinWindow& w = window_;
    w._record_pipeline_key(pipeline_key_label(key.name()));
    w._push_undo_snapshot("selection_native_edit");
    w._schedule_post_native_refresh(false, true);
    return false;
}

bool EditorKeyRouter::selection_replace(const RoutedKey& key) {
    CamborinWindow& w = window_;
    w._record_pipeline_key(preview_token_for_char(*key.text));
    w._push_undo_snapshot("selection_replace");
    // The offsets give the exact span to replace, and the cursor goes where the replacement says.
    // If no offsets can be had, the character goes in at the cursor instead.
    if (const auto selection = w._selection_offsets()) {
        w._reposition_cursor(w._replace_buffer_span(selection->start, selection->end, *key.text));
    } else {
        w._insert_text_at_cursor(*key.text);
    }
    w._schedule_post_native_refresh(false, true);
    return true;
}

bool EditorKeyRouter::selection_native_text(const RoutedKey& key) {
    // The text view puts the character in. No refresh is scheduled here, unlike in
    // selection_native_edit(); a flag is raised to have the state brought in line with the text
    // afterwards.
    CamborinWindow& w = window_;
    trace_native_text(key, NativeTextWhere::selection);
    w._push_undo_snapshot("selection_native_text_fallback");
    w._pending_native_text_state_sync = true;
    return false;
}

// ---- In either mode ------------------------------------------------------------------------------------------------

bool EditorKeyRouter::paste(const RoutedKey&) {
    window_._record_pipeline_key(LABEL_PASTE);
    // Ended at the key press, although the text arrives only when the clipboard answers.
    window_._clear_recomposition_episode();
    request_paste();
    return true;
}

bool EditorKeyRouter::edit_delete_word(const RoutedKey&) {
    CamborinWindow& w = window_;
    w._record_pipeline_key(LABEL_DELETE_WORD);
    w._clear_recomposition_episode();
    w._push_undo_snapshot("edit_ctrl_backspace");
    // No rewind is needed as in composition: the word is taken straight out of the buffer, and the
    // refresh follows later.
    w._delete_previous_word_in_buffer();
    w._schedule_post_native_refresh(false, true);
    return true;
}

bool EditorKeyRouter::composition_delete_word(const RoutedKey&) {
    CamborinWindow& w = window_;
    w._record_pipeline_key(LABEL_DELETE_WORD);
    w._clear_recomposition_episode();
    w._push_undo_snapshot("composition_ctrl_backspace");
    // Must precede the count. It moves the text after the cursor into the tail, so that the
    // backspaces then fall on the word before the cursor and not on the end of the line.
    rewind_to_cursor_if_needed();
    send_ctrl_backspace();
    return true;
}

// ---- In edition: the buffer is edited in place and the engine state rebuilt afterwards --------------------------

bool EditorKeyRouter::edit_native_delete(const RoutedKey& key) {
    CamborinWindow& w = window_;
    const bool backspace = key.where.key.backspace;
    w._record_pipeline_key(pipeline_key_label(key.name()));
    // Tried first because it may open a recomposition episode. A native edit episode begins only
    // if there is still none, so the same deletion is not followed twice.
    w._maybe_begin_recomposition_from_space(backspace);
    if (!w.recomposition_episode) w._begin_native_edit_episode_from_token();
    w._push_undo_snapshot(backspace ? "edit_backspace" : "edit_delete");
    w._schedule_post_native_refresh(false, true);
    return false;
}

// Return is handed over as a newline delimiter, the same way edit_inserted_word_delimiter() hands
// over a typed one. Returning true keeps the text view from adding a line break of its own.
bool EditorKeyRouter::edit_close_inserted_word(const RoutedKey& key) {
    window_._record_pipeline_key(pipeline_key_label(key.name()));
    window_._process_bounded_recomposition_event(EVENT_DELIMITER, "\n");
    return true;
}

bool EditorKeyRouter::edit_return(const RoutedKey& key) {
    CamborinWindow& w = window_;
    w._record_pipeline_key(pipeline_key_label(key.name()));
    w._clear_recomposition_episode();
    // Noted in advance, as in edit_delimiter(), because the text view inserts the line break only
    // after this returns.
    w._pending_native_edit_close_reason = CLOSE_DELIMITER_COMMIT;
    w._push_undo_snapshot("edit_return");
    w._schedule_post_native_refresh(false, true);
    return false;
}

bool EditorKeyRouter::edit_open_menu(const RoutedKey&) {
    CamborinWindow& w = window_;
    w._record_pipeline_key(pipeline_key_label("Tab"));
    w._open_suggestion_menu_at_cursor(true);
    w._update_status_label(STATUS_SUGGEST, "menu_tab_edition");
    // Using the key up also keeps a tab character out of the text.
    return true;
}

bool EditorKeyRouter::edit_native_text(const RoutedKey& key) {
    CamborinWindow& w = window_;
    trace_native_text(key, NativeTextWhere::edition);
    // A recomposition already under way goes on; only without one does a native edit episode
    // begin.
    if (!w.recomposition_episode) w._begin_native_edit_episode_from_token();
    w._push_undo_snapshot("edit_native_text_fallback");
    w._pending_native_text_state_sync = true;
    return false;
}

// The whole change is left to the recomposition event: no snapshot or refresh is asked for here,
// unlike on the plain path of edit_word_char().
bool EditorKeyRouter::edit_inserted_word_char(const RoutedKey& key) {
    window_._record_pipeline_key(preview_token_for_char(*key.text));
    window_._process_bounded_recomposition_event(EVENT_CHAR, *key.text);
    return true;
}

bool EditorKeyRouter::edit_inserted_word_delimiter(const RoutedKey& key) {
    window_._record_pipeline_key(preview_token_for_char(*key.text));
    window_._process_bounded_recomposition_event(EVENT_DELIMITER, *key.text);
    return true;
}

// A word character can take two paths: it becomes the first event of a bounded recomposition if
// one can begin, or it is inserted directly with an undo step and a refresh.
bool EditorKeyRouter::edit_word_char(const RoutedKey& key) {
    CamborinWindow& w = window_;
    w._record_pipeline_key(preview_token_for_char(*key.text));
    // Once the recomposition has begun the method must leave here, or the character would be
    // handled twice.
    if (w._maybe_begin_bounded_recomposition()) {
        w._process_bounded_recomposition_event(EVENT_CHAR, *key.text);
        return true;
    }
    if (!w.recomposition_episode) w._begin_native_edit_episode_from_token();
    w._push_undo_snapshot("edit_insert");
    w._insert_text_at_cursor(*key.text);
    w._schedule_post_native_refresh(false, true);
    return true;
}

// Unlike a word character, a delimiter opens no episode: it drops the recomposition and notes the
// reason for closing the native edit before the text goes in.
bool EditorKeyRouter::edit_delimiter(const RoutedKey& key) {
    CamborinWindow& w = window_;
    w._record_pipeline_key(preview_token_for_char(*key.text));
    w._clear_recomposition_episode();
    w._pending_native_edit_close_reason = CLOSE_DELIMITER_COMMIT;
    w._push_undo_snapshot("edit_insert");
    w._insert_text_at_cursor(*key.text);
    w._schedule_post_native_refresh(false, true);
    return true;
}

// ---- In composition: every key goes to the engine and the buffer shows its rendering ------------------------------

bool EditorKeyRouter::composition_backspace(const RoutedKey& key) {
    CamborinWindow& w = window_;
    w._record_pipeline_key(pipeline_key_label(key.name()));
    w._clear_recomposition_episode();
    w._push_undo_snapshot("composition_backspace");
    // Without this a backspace in the middle of the text would remove the engine's last character,
    // not the one before the cursor.
    rewind_to_cursor_if_needed();
    w._apply_event(EVENT_BACKSPACE, "");
    return true;
}

// The character after the cursor goes, as the text view takes it (an emoji with its skin tone, say), in an undo step
// of its own; what follows it stays after the cursor. At the live end nothing changes and no undo step is taken.
bool EditorKeyRouter::composition_delete(const RoutedKey& key) {
    CamborinWindow& w = window_;
    w._record_pipeline_key(pipeline_key_label(key.name()));
    w._clear_recomposition_episode();
    if (w._cursor_offset() >= w.buffer->get_char_count()) return true;
    w._push_undo_snapshot("composition_delete");
    rewind_to_cursor_if_needed();
    // The engine now ends at the cursor and the tail begins there: the tail gives up its first character.
    Gtk::TextIter next = w.buffer->get_insert()->get_iter();
    next.forward_cursor_position();
    // With "abcd" and the cursor after "a", the rewind leaves a tail of 3; the next position is 2,
    // so the tail becomes 4 - 2 = 2 and the rendering shows "a" followed by "cd". A character made
    // of several code points shortens the tail by all of them at once.
    w._composition_tail_chars = w.buffer->get_char_count() - next.get_offset();
    w._render_current_state();
    return true;
}

bool EditorKeyRouter::composition_return(const RoutedKey& key) {
    CamborinWindow& w = window_;
    w._record_pipeline_key(pipeline_key_label(key.name()));
    w._append_pipeline_preview_text("\n");
    w._clear_recomposition_episode();
    w._push_undo_snapshot("composition_return");
    rewind_to_cursor_if_needed();
    // The line break reaches the buffer through the engine, where edit_return() leaves it to the
    // text view.
    w._apply_event(EVENT_DELIMITER, "\n");
    return true;
}

bool EditorKeyRouter::composition_open_menu(const RoutedKey&) {
    CamborinWindow& w = window_;
    w._record_pipeline_key(pipeline_key_label("Tab"));
    w._open_suggestion_menu_at_cursor(true);
    w._update_status_label(STATUS_SUGGEST, "menu_tab");
    return true;
}

// The engine is sent nothing for this key and the cursor is not rewound: the text view inserts the
// character, and the raised flag asks for the state to be synchronised with it.
bool EditorKeyRouter::composition_native_text(const RoutedKey& key) {
    CamborinWindow& w = window_;
    trace_native_text(key, NativeTextWhere::composition);
    w._push_undo_snapshot("composition_native_text_fallback");
    w._pending_native_text_state_sync = true;
    return false;
}

bool EditorKeyRouter::composition_input(const RoutedKey& key) {
    CamborinWindow& w = window_;
    // The route must carry text; a key without any may not be sent here.
    const std::string& text = *key.text;
    if (text == " " && w.inline_suggestion_visible) w._hide_inline_suggestion();
    w._record_pipeline_key(preview_token_for_char(text));
    w._append_pipeline_preview_text(text);
    // Taken before the rewind, which already changes the engine's text and the tail, so that undo
    // returns to the state before the key.
    w._push_undo_snapshot("composition_input");
    if (!key.where.word_char) {
        w._debug_input_trace("composition_delimiter", [&] {
            return morlisse::Json{{"char", text},
                                  {"cursor", w._cursor_offset()},
                                  {"raw_active", w.state->raw_active},
                                  {"raw_preview_active", w.state->raw_preview_active}};
        });
        // Only a delimiter ends the recomposition episode; word characters leave it open.
        w._clear_recomposition_episode();
    }
    rewind_to_cursor_if_needed();
    w._apply_event(key.where.word_char ? EVENT_CHAR : EVENT_DELIMITER, text);
    return true;
}

// ---- What the actions share ----------------------------------------------------------------------------------------

void EditorKeyRouter::trace_native_text(const RoutedKey& key, NativeTextWhere where) {
    CamborinWindow& w = window_;
    // The fields depend on the place: text_value is added only for a selection and raw_active only
    // in composition. A key without a character gives an empty text_value, as a tab does.
    w._debug_input_trace("native_text_fallback", [&] {
        std::string_view mode;
        switch (where) {
            case NativeTextWhere::selection: mode = "selection"; break;
            case NativeTextWhere::edition: mode = "edit"; break;
            case NativeTextWhere::composition: mode = "composition"; break;
        }
        morlisse::Json fields{{"mode", mode},
                              {"keyname", key.name()},
                              {"keyval", key.keyval},
                              {"cursor", w._cursor_offset()}};
        if (where == NativeTextWhere::selection) {
            // A tab is no text the selection could take.
            const std::optional<char32_t> character = key.press.character;
            fields["text_value"] = character && *character != U'\t'
                                       ? morlisse::utf8_encode(std::u32string(1, *character))
                                       : std::string();
        }
        if (where == NativeTextWhere::composition) fields["raw_active"] = w.state->raw_active;
        return fields;
    });
}

// The clipboard answers later: keys and timers go on meanwhile, and the text goes in where the cursor and the
// selection stand when it arrives.
void EditorKeyRouter::request_paste() {
    // The callback holds its own copy and asks it before touching `this`, since the answer may
    // come after the window has gone.
    const MainLoopMailbox::Poster alive = window_._mailbox.poster();
    Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->request_text([this, alive](const Glib::ustring& clipboard_text) {
        if (!alive.open()) return;
        // An exception must not escape into the main loop that makes this call; the paste is given
        // up with a line on the error stream.
        try {
            insert_pasted_text(clipboard_text.raw());
        } catch (const std::exception& error) {
            std::cerr << "[ostrane] collage: " << error.what() << std::endl;
        }
    });
}

void EditorKeyRouter::insert_pasted_text(const std::string& clipboard_text) {
    CamborinWindow& w = window_;
    // Tested again here, because this runs later than the key that route() let through.
    if (!w.engine || !w.state || !w.config) return;
    const std::string text = normalize_pasted_text(clipboard_text);
    if (text.empty()) return;
    const bool selection = w._has_selection();
    if (!w.edit_mode && !selection) w._append_pipeline_preview_text(text);
    // Begun before the insertion, while the selected text can still be read. An episode that is
    // already open is kept.
    if (selection && !w.native_edit_episode) w._begin_native_edit_episode_from_selection();
    w._push_undo_snapshot("paste");
    w._hide_inline_suggestion();
    w._insert_text_at_cursor(text);
    // The text went into the buffer without passing through the engine, so the state is rebuilt
    // from the buffer first and the mode is then judged at the new cursor.
    w._rebuild_state_from_buffer();
    w._refresh_mode_from_cursor();
    if (w.native_edit_episode) w._schedule_native_edit_finalize();
    w._update_status_label(STATUS_KEEP, "collage");
}

// Sends each backspace to the engine but applies only the last result to the window: a count of 3
// gives three events and one update. The early return on zero or less also guarantees that there
// is a last result to dereference.
void EditorKeyRouter::send_engine_backspaces(std::int64_t count) {
    if (count <= 0) return;
    std::optional<morlisse::EventResult> last;
    for (std::int64_t n = 0; n < count; ++n) last = window_._process_engine_event(EVENT_BACKSPACE, "");
    window_._apply_result(std::move(*last));
}

// Counted over the text the engine holds, which ends at the cursor once rewound.
void EditorKeyRouter::send_ctrl_backspace() {
    // Both the text and the cursor count in whole characters, so the offset can serve directly as
    // a length; substr() cuts it short if it goes past the end.
    const std::u32string_view text = window_._current_chars();
    send_engine_backspaces(ctrl_backspace_count(text.substr(0, static_cast<std::size_t>(window_._cursor_offset()))));
}

// The engine's rendering is made to end at the cursor: what it holds after the cursor is taken off with
// backspaces, and the text after the cursor becomes the composition's tail, shown after each rendering. A cursor
// moved into the tail or past it (End, say) finds an engine that never held that text: the state is first rebuilt
// from the whole buffer.
void EditorKeyRouter::rewind_to_cursor_if_needed() {
    CamborinWindow& w = window_;
    // In edition the buffer is changed directly and the state rebuilt later, so there is nothing
    // to rewind.
    if (w.edit_mode) return;
    const std::int64_t size = w.buffer->get_char_count();
    const std::int64_t cursor = std::clamp<std::int64_t>(w._cursor_offset(), 0, size);
    // The buffer is the engine's rendering followed by the tail: with 10 characters and a tail of
    // 3, the rendering ends at 7.
    std::int64_t rendered_end = size - w._composition_tail_chars;
    // In that example a cursor at 9 lies inside the tail. After the rebuild the engine holds all
    // 10 characters, so the tail becomes 1 and one backspace is sent.
    if (cursor > rendered_end) {
        w._rebuild_state_from_buffer();
        rendered_end = size;
    }
    // Set before the backspaces, because applying their result shows the tail again after the
    // rendering. With the cursor at 5 the tail becomes 5 and 7 - 5 = 2 backspaces go out; at 7 the
    // tail stays 3 and none are sent.
    w._composition_tail_chars = size - cursor;
    send_engine_backspaces(rendered_end - cursor);
}

}  // namespace ostrane
