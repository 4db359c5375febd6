// The editor's key router: for every key, whether the correction engine sees it (composition, at the live end of
// the text), whether the window edits the buffer itself (edition, away from the end, and a selection), or whether
// the text view's own handling runs (cursor movement, clipboard shortcuts, its input method). Also dead keys, paste,
// Ctrl+Backspace and the rewind that makes typing a few characters before the end continue from the cursor.
#include <exception>
#include <iostream>

#include "buildWindows/editor/core/composition_render.hpp"
#include "buildWindows/editor/core/key_route.hpp"
#include "buildWindows/editor/gtk/camborin_window.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/text/text.hpp"

namespace ostrane {

namespace {

KeyPress key_press_of(const GdkEventKey& event) {
    KeyPress press;
    if (const char* name = gdk_keyval_name(event.keyval)) press.key_name = name;
    if (const guint32 character = gdk_keyval_to_unicode(event.keyval)) press.character = character;
    press.control = (event.state & GDK_CONTROL_MASK) != 0;
    press.meta = (event.state & GDK_META_MASK) != 0;
    press.shift = (event.state & GDK_SHIFT_MASK) != 0;
    press.alt = (event.state & GDK_MOD1_MASK) != 0;
    return press;
}

bool ascii_equals_lower(std::string_view name, char lower) {
    return name.size() == 1 && (name[0] == lower || name[0] == lower - 'a' + 'A');
}

// One character that is a word character.
bool is_one_word_char(const std::string& text) { return morlisse::is_word_char(text); }

bool has_char_above_ascii(const std::optional<std::string>& text) {
    if (!text) return false;
    for (const unsigned char byte : *text) {
        if (byte >= 0x80) return true;
    }
    return false;
}

const std::string RECORD_ESCAPE = pipeline_key_label("Escape");

}  // namespace

bool CamborinWindow::on_key_press(GdkEventKey* event) {
    try {
        return _route_key(key_press_of(*event), event->keyval);
    } catch (const std::exception& error) {
        std::cerr << "[ostrane] touche " << (gdk_keyval_name(event->keyval) ? gdk_keyval_name(event->keyval) : "?")
                  << ": " << error.what() << std::endl;
    } catch (...) {
        std::cerr << "[ostrane] touche: erreur inconnue" << std::endl;
    }
    return true;
}

bool CamborinWindow::_route_key(const KeyPress& press, guint keyval) {
    // Keys before the engine is ready (or after it failed) are swallowed.
    if (!engine || !state || !config) return true;
    // A key never overtakes the refresh that the keys before it started: it finds the mode, the engine state and
    // the episodes as they would be after a pause, so the same keys give the same text at any typing pace.
    if (_post_native_refresh_source.pending()) _run_post_native_refresh();
    const KeyClass key = classify_key(press);
    const std::string& name = key.key_name;

    if (name == "F12" && _debug_input_trace_enabled) {
        _dump_debug_input_trace("editor_hotkey");
        return true;
    }
    if (name == "F1") {
        _record_pipeline_key("F1");
        const bool was_visible = _help_overlay_visible();
        _toggle_help_overlay();
        _update_status_label("keep", was_visible ? "aide_fermee" : "aide_ouverte");
        return true;
    }
    if (key.escape && _help_overlay_visible()) {
        _record_pipeline_key(RECORD_ESCAPE);
        _hide_help_overlay();
        _update_status_label("keep", "aide_fermee");
        return true;
    }
    switch (history_shortcut(key)) {
        case HistoryShortcut::redo:
            _record_pipeline_key(ascii_equals_lower(name, 'y') ? "Ctrl+Y" : "Ctrl+Shift+Z");
            _restore_redo_snapshot();
            return true;
        case HistoryShortcut::undo:
            _record_pipeline_key("Ctrl+Z");
            _restore_undo_snapshot();
            return true;
        case HistoryShortcut::none:
            break;
    }
    if (key.ctrl || is_editing_or_navigation_key(key)) pending_dead_key.reset();

    // Inline suggestion: Tab accepts it; the arrows may rotate it.
    const bool suggestion_shown = inline_suggestion.has_value() && inline_suggestion_visible;
    const bool accept = suggestions_enabled && key.tab_key && suggestion_shown;
    const bool rotation_key =
        name == "Up" || name == "Down" ||
        ((name == "Left" || name == "Right") && inline_suggestion.has_value() &&
         (_inline_arrow_mode_active || _inline_suggestion_is_explicit()));
    if (suggestions_enabled && suggestion_shown && !key.ctrl && !key.shift && !key.alt && rotation_key &&
        _inline_arrow_capture_ready()) {
        _record_pipeline_key(pipeline_key_label(name));
        _inline_arrow_mode_active = true;
        _rotate_inline_suggestion(name == "Up" || name == "Right" ? 1 : -1);
        return true;
    }
    if (key.escape && inline_suggestion_visible) {
        _record_pipeline_key(RECORD_ESCAPE);
        _inline_arrow_mode_active = false;
        _hide_inline_suggestion();
        _update_status_label("keep", "suggestion_fermee");
        return true;
    }
    if (key.escape) {
        _record_pipeline_key(RECORD_ESCAPE);
        return true;
    }
    if (key.navigation) {
        _record_pipeline_key(pipeline_key_label(name));
        _inline_arrow_mode_active = false;
        _last_navigation_ts_ms = _now_ms();
        _pending_native_edit_close_reason = "leave_word_arrow";
        _open_suggestion_after_navigation =
            suggestions_enabled && key.ctrl && !key.shift && !key.alt && (name == "Left" || name == "Right");
        if (inline_suggestion.has_value() || inline_suggestion_visible) _hide_inline_suggestion();
        _pending_cursor_refresh_immediate = true;
        return false;
    }

    // The typed text, through the dead-key composer.
    std::optional<std::string> text;
    if (!key.ctrl) {
        const DeadKeyOutcome decoded = _compose_dead_key_char(name, press.character);
        if (name.starts_with("dead_") || has_char_above_ascii(decoded.text)) {
            _debug_input_trace("key_decode", [&] {
                return morlisse::Json{{"keyname", name},
                                      {"keyval", keyval},
                                      {"dead_handled", decoded.handled},
                                      {"composed_char", decoded.text ? morlisse::Json(*decoded.text) : nullptr},
                                      {"pending_dead_key", pending_dead_key ? morlisse::Json(*pending_dead_key)
                                                                            : nullptr},
                                      {"cursor", _cursor_offset()},
                                      {"edit_mode", edit_mode}};
            });
        }
        if (decoded.handled && !decoded.text) {
            _record_pipeline_key(*table_lookup(DEAD_KEY_STANDALONE, *pending_dead_key));
            return true;
        }
        text = decoded.text;
    }
    KeyRouteContext where{.key = key,
                          .text = text.has_value(),
                          .word_char = text && is_one_word_char(*text),
                          .accept = accept,
                          .edit_mode = edit_mode,
                          .native_text = _should_fallback_to_native_text_input(name, key.ctrl, key.alt, key.tab_key)};
    const std::optional<char32_t> fallback_character =
        press.character && *press.character != U'\t' ? press.character : std::nullopt;
    const auto trace_native_text = [&](std::string_view mode) {
        _debug_input_trace("native_text_fallback", [&] {
            morlisse::Json fields{{"mode", mode}, {"keyname", name}, {"keyval", keyval}, {"cursor", _cursor_offset()}};
            if (mode == "selection") {
                fields["text_value"] = fallback_character
                                           ? morlisse::utf8_encode(std::u32string(1, *fallback_character))
                                           : std::string();
            }
            if (mode == "composition") fields["raw_active"] = state->raw_active;
            return fields;
        });
    };

    // A selection: always edited in place.
    if (_has_selection()) {
        edit_mode = true;
        where.edit_mode = true;
        _clear_recomposition_episode();
        where.selection_allows_menu = !key.tab_key || _selection_allows_suggestion_menu();
        const std::optional<KeyRoute> route = route_selection_key(where);
        if (route == KeyRoute::selection_accept_suggestion) {
            _inline_arrow_mode_active = false;
            _accept_inline_suggestion();
            return true;
        }
        _hide_inline_suggestion();
        const bool tab_route = route == KeyRoute::selection_open_menu || route == KeyRoute::selection_menu_blocked;
        if (route == KeyRoute::selection_paste || route == KeyRoute::selection_delete ||
            route == KeyRoute::selection_native_edit || route == KeyRoute::selection_replace ||
            (tab_route && name == "Tab")) {
            _begin_native_edit_episode_from_selection();
        }
        if (route) {
            switch (*route) {
                case KeyRoute::selection_paste:
                    _record_pipeline_key("Ctrl+V");
                    _handle_paste();
                    return true;
                case KeyRoute::selection_delete:
                    _record_pipeline_key("Ctrl+\u232b");
                    _push_undo_snapshot("selection_ctrl_backspace");
                    _delete_selection_in_buffer();
                    _schedule_post_native_refresh(false, true);
                    return true;
                case KeyRoute::selection_pass_shortcut:
                    return false;
                case KeyRoute::selection_menu_blocked:
                    _record_pipeline_key(pipeline_key_label("Tab"));
                    _hide_inline_suggestion();
                    _update_status_label("keep", "menu_bloque_selection_multiple");
                    return true;
                case KeyRoute::selection_open_menu:
                    _record_pipeline_key(pipeline_key_label("Tab"));
                    _open_suggestion_menu_at_cursor(true);
                    _update_status_label("suggest", "menu_tab_selection");
                    return true;
                case KeyRoute::selection_native_edit:
                    _record_pipeline_key(pipeline_key_label(name));
                    _push_undo_snapshot("selection_native_edit");
                    _schedule_post_native_refresh(false, true);
                    return false;
                case KeyRoute::selection_replace:
                    _record_pipeline_key(preview_token_for_char(*text));
                    _push_undo_snapshot("selection_replace");
                    if (const auto selection = _selection_offsets()) {
                        _reposition_cursor(_replace_buffer_span(selection->start, selection->end, *text));
                    } else {
                        _insert_text_at_cursor(*text);
                    }
                    _schedule_post_native_refresh(false, true);
                    return true;
                case KeyRoute::selection_native_text:
                    trace_native_text("selection");
                    _push_undo_snapshot("selection_native_text_fallback");
                    _pending_native_text_state_sync = true;
                    return false;
                default:
                    break;
            }
        }
        // Anything else goes on; edition mode, now on, lets it pass.
    }
    if (!_has_selection() && key_refreshes_mode(where)) {
        // Still composing where the last key left off, a key sent to the engine refreshes the suggestion itself.
        _refresh_mode_from_cursor(key.backspace || key.return_key || text.has_value());
        where.edit_mode = edit_mode;
    }
    where.inserted_word = _is_inserted_word_recomposition();

    switch (route_mode_key(where)) {
        // Either mode.
        case KeyRoute::accept_suggestion:
            _inline_arrow_mode_active = false;
            _accept_inline_suggestion();
            return true;
        case KeyRoute::paste:
            _record_pipeline_key("Ctrl+V");
            _clear_recomposition_episode();
            _handle_paste();
            return true;
        case KeyRoute::edit_delete_word:
            _record_pipeline_key("Ctrl+\u232b");
            _clear_recomposition_episode();
            _push_undo_snapshot("edit_ctrl_backspace");
            _delete_previous_word_in_buffer();
            _schedule_post_native_refresh(false, true);
            return true;
        case KeyRoute::composition_delete_word:
            _record_pipeline_key("Ctrl+\u232b");
            _clear_recomposition_episode();
            _push_undo_snapshot("composition_ctrl_backspace");
            _rewind_to_cursor_if_needed();
            _handle_ctrl_backspace();
            return true;
        case KeyRoute::pass_shortcut:
            return false;

        // Edition: the buffer is edited in place and the engine state rebuilt afterwards.
        case KeyRoute::edit_native_delete:
            _record_pipeline_key(pipeline_key_label(name));
            _maybe_begin_recomposition_from_space(key.backspace);
            if (!recomposition_episode) _begin_native_edit_episode_from_token();
            _push_undo_snapshot(key.backspace ? "edit_backspace" : "edit_delete");
            _schedule_post_native_refresh(false, true);
            return false;
        case KeyRoute::edit_close_inserted_word:
            _record_pipeline_key(pipeline_key_label(name));
            _process_bounded_recomposition_event("delimiter", "\n");
            return true;
        case KeyRoute::edit_return:
            _record_pipeline_key(pipeline_key_label(name));
            _clear_recomposition_episode();
            _pending_native_edit_close_reason = "delimiter_commit";
            _push_undo_snapshot("edit_return");
            _schedule_post_native_refresh(false, true);
            return false;
        case KeyRoute::edit_open_menu:
            _record_pipeline_key(pipeline_key_label("Tab"));
            _open_suggestion_menu_at_cursor(true);
            _update_status_label("suggest", "menu_tab_edition");
            return true;
        case KeyRoute::edit_native_text:
            trace_native_text("edit");
            if (!recomposition_episode) _begin_native_edit_episode_from_token();
            _push_undo_snapshot("edit_native_text_fallback");
            _pending_native_text_state_sync = true;
            return false;
        case KeyRoute::edit_pass:
            return false;
        case KeyRoute::edit_inserted_word_char:
            _record_pipeline_key(preview_token_for_char(*text));
            _process_bounded_recomposition_event("char", *text);
            return true;
        case KeyRoute::edit_inserted_word_delimiter:
            _record_pipeline_key(preview_token_for_char(*text));
            _process_bounded_recomposition_event("delimiter", *text);
            return true;
        case KeyRoute::edit_word_char:
            _record_pipeline_key(preview_token_for_char(*text));
            if (_maybe_begin_bounded_recomposition()) {
                _process_bounded_recomposition_event("char", *text);
                return true;
            }
            if (!recomposition_episode) _begin_native_edit_episode_from_token();
            _push_undo_snapshot("edit_insert");
            _insert_text_at_cursor(*text);
            _schedule_post_native_refresh(false, true);
            return true;
        case KeyRoute::edit_delimiter:
            _record_pipeline_key(preview_token_for_char(*text));
            _clear_recomposition_episode();
            _pending_native_edit_close_reason = "delimiter_commit";
            _push_undo_snapshot("edit_insert");
            _insert_text_at_cursor(*text);
            _schedule_post_native_refresh(false, true);
            return true;

        // Composition: every key goes to the engine and the buffer shows its rendering.
        case KeyRoute::composition_backspace:
            _record_pipeline_key(pipeline_key_label(name));
            _clear_recomposition_episode();
            _push_undo_snapshot("composition_backspace");
            _rewind_to_cursor_if_needed();
            _apply_event("backspace", "");
            return true;
        case KeyRoute::composition_delete:
            // No undo step of its own: an undo after it also takes back the key before it.
            _record_pipeline_key(pipeline_key_label(name));
            _clear_recomposition_episode();
            _rewind_to_cursor_if_needed();
            _render_current_state();
            return true;
        case KeyRoute::composition_return:
            _record_pipeline_key(pipeline_key_label(name));
            _append_pipeline_preview_text("\n");
            _clear_recomposition_episode();
            _push_undo_snapshot("composition_return");
            _rewind_to_cursor_if_needed();
            _apply_event("delimiter", "\n");
            return true;
        case KeyRoute::composition_open_menu:
            _record_pipeline_key(pipeline_key_label("Tab"));
            _open_suggestion_menu_at_cursor(true);
            _update_status_label("suggest", "menu_tab");
            return true;
        case KeyRoute::composition_native_text:
            trace_native_text("composition");
            _push_undo_snapshot("composition_native_text_fallback");
            _pending_native_text_state_sync = true;
            return false;
        case KeyRoute::composition_swallow:
            return true;
        case KeyRoute::composition_input:
            break;
        default:
            return true;
    }
    if (*text == " " && inline_suggestion_visible) _hide_inline_suggestion();
    _record_pipeline_key(preview_token_for_char(*text));
    _append_pipeline_preview_text(*text);
    _push_undo_snapshot("composition_input");
    if (!where.word_char) {
        _debug_input_trace("composition_delimiter", [&] {
            return morlisse::Json{{"char", *text},
                                  {"cursor", _cursor_offset()},
                                  {"raw_active", state->raw_active},
                                  {"raw_preview_active", state->raw_preview_active}};
        });
        _clear_recomposition_episode();
    }
    _rewind_to_cursor_if_needed();
    _apply_event(where.word_char ? "char" : "delimiter", *text);
    return true;
}

DeadKeyOutcome CamborinWindow::_compose_dead_key_char(std::string_view key_name, std::optional<char32_t> character) {
    return compose_dead_key_char(pending_dead_key, key_name, character);
}

bool CamborinWindow::_should_fallback_to_native_text_input(std::string_view key_name, bool ctrl, bool alt,
                                                           bool tab_key) {
    return should_fallback_to_native_text_input(key_name, ctrl, alt, tab_key);
}

// ---- Paste ---------------------------------------------------------------------------------------------------------

// The clipboard answers later: keys and timers go on meanwhile, and the text goes in where the cursor and the
// selection stand when it arrives.
void CamborinWindow::_handle_paste() {
    const MainLoopMailbox::Poster alive = _mailbox.poster();
    Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->request_text([this, alive](const Glib::ustring& clipboard_text) {
        if (!alive.open()) return;
        try {
            _insert_pasted_text(clipboard_text.raw());
        } catch (const std::exception& error) {
            std::cerr << "[ostrane] collage: " << error.what() << std::endl;
        }
    });
}

void CamborinWindow::_insert_pasted_text(const std::string& clipboard_text) {
    if (!engine || !state || !config) return;
    const std::string text = normalize_pasted_text(clipboard_text);
    if (text.empty()) return;
    const bool selection = _has_selection();
    if (!edit_mode && !selection) _append_pipeline_preview_text(text);
    if (selection && !native_edit_episode) _begin_native_edit_episode_from_selection();
    _push_undo_snapshot("paste");
    _hide_inline_suggestion();
    _insert_text_at_cursor(text);
    _rebuild_state_from_buffer();
    _refresh_mode_from_cursor();
    if (native_edit_episode) _schedule_native_edit_finalize();
    _update_status_label("keep", "collage");
}

// ---- Engine backspaces ---------------------------------------------------------------------------------------------

void CamborinWindow::_send_engine_backspaces(std::int64_t count) {
    if (count <= 0) return;
    std::optional<morlisse::EventResult> last;
    for (std::int64_t n = 0; n < count; ++n) last = _process_engine_event("backspace", "");
    _apply_result(*last);
}

void CamborinWindow::_handle_ctrl_backspace() {
    _send_engine_backspaces(ctrl_backspace_count(_current_chars()));
}

void CamborinWindow::_rewind_to_cursor_if_needed() {
    if (edit_mode) return;
    _send_engine_backspaces(buffer->get_char_count() - _cursor_offset());
}

}  // namespace ostrane
