// What follows the text view's own edits and cursor moves (anything the window did not write itself): one
// debounced refresh that rebuilds the engine state when the text changed, keeps the cursor in view and decides the
// mode from where the cursor stands; the two ways of rebuilding the engine state from the buffer; and the memory of
// recent automatic corrections.
#include <algorithm>

#include "buildWindows/editor/core/composition_render.hpp"
#include "buildWindows/editor/core/engine_vocabulary.hpp"
#include "buildWindows/editor/core/recent_auto_apply.hpp"
#include "buildWindows/editor/core/state_rebuild.hpp"
#include "buildWindows/editor/gtk/camborin_window.hpp"
#include "morlisse/base/utf8.hpp"

namespace ostrane {

namespace {

// What the engine state was rebuilt around, as the input trace names it: the word of a recomposition, the word at
// the cursor, or no word at all.
enum class RebuiltAround { recomposition, word, nothing };

std::string_view rebuilt_around_name(RebuiltAround around) {
    switch (around) {
        case RebuiltAround::recomposition: return "recomposition";
        case RebuiltAround::word: return "token";
        case RebuiltAround::nothing: return "empty";
    }
    return "?";
}

}  // namespace

// ---- The text view's own changes -------------------------------------------------------------------------------

void CamborinWindow::on_mark_set(const Gtk::TextBuffer::iterator&, const Glib::RefPtr<Gtk::TextBuffer::Mark>& mark) {
    if (_buffer_update || !mark || mark->get_name() != "insert") return;
    const bool immediate = _pending_cursor_refresh_immediate;
    _pending_cursor_refresh_immediate = false;
    _schedule_post_native_refresh(immediate);
}

void CamborinWindow::on_buffer_changed() {
    _text_copy.forget();
    if (!_buffer_update && _native_edit_undo_step) {
        undo_history.push(std::move(*_native_edit_undo_step), "native_edit");
        _native_edit_undo_step.reset();
    }
    if (!_buffer_update) {
        _debug_input_trace("native_buffer_changed", [&] {
            return morlisse::Json{{"cursor", _cursor_offset()},
                                  {"text_tail", input_trace_tail(_current_chars())}};
        });
        _schedule_post_native_refresh(true, true);
    }
    _schedule_proofread_trace_refresh();
}

// The window's own writes open user actions too, under the update flag: only the text view's own edits take a step
// here (after the key router pushed one for a key it passed on, the step repeats it and is left out).
void CamborinWindow::on_begin_user_action() {
    if (_buffer_update || _undo_restore_inflight || !engine) return;
    _native_edit_undo_step = _capture_undo_snapshot();
}

void CamborinWindow::on_end_user_action() { _native_edit_undo_step.reset(); }

void CamborinWindow::_schedule_post_native_refresh(bool immediate, bool sync_state) {
    if (sync_state) {
        _pending_native_text_state_sync = true;
        _debug_input_trace("schedule_post_native_refresh", [&] {
            return morlisse::Json{{"immediate", immediate}, {"sync_state", sync_state}, {"cursor", _cursor_offset()}};
        });
    }
    if (_post_native_refresh_source.pending()) {
        if (!immediate) return;
        _post_native_refresh_source.cancel();
    }
    _post_native_refresh_source.start_timeout(immediate ? 0 : POST_NATIVE_REFRESH_DELAY_MS,
                                              [this] { return _run_post_native_refresh(); });
}

bool CamborinWindow::_run_post_native_refresh() {
    _post_native_refresh_source.cancel();
    if (_pending_native_text_state_sync) {
        _debug_input_trace("run_post_native_refresh", [&] {
            return morlisse::Json{{"cursor", _cursor_offset()},
                                  {"text_tail", input_trace_tail(_current_chars())}};
        });
        _pending_native_text_state_sync = false;
        _rebuild_state_from_cursor_context();
    }
    _ensure_cursor_visible();
    _refresh_mode_from_cursor();
    if (native_edit_episode) _schedule_native_edit_finalize();
    if (_open_suggestion_after_navigation) {
        _open_suggestion_after_navigation = false;
        if (edit_mode && !_has_selection()) _open_suggestion_menu_at_cursor(false);
    }
    return false;
}

// ---- Mode ------------------------------------------------------------------------------------------------------

void CamborinWindow::_refresh_mode_from_cursor(bool suggestion_refresh_follows) {
    if (!engine || !state) return;
    std::int64_t cursor = _cursor_offset();
    if (_is_inserted_word_recomposition() && recomposition_episode &&
        (cursor < recomposition_episode->start_offset || cursor > recomposition_episode->end_offset)) {
        _process_bounded_recomposition_event(EVENT_DELIMITER, "", cursor);
        cursor = _cursor_offset();
    }
    // A word typed in front of the text keeps the cursor until it is committed, even while it runs on into the
    // next word: its letters go to its own engine state, whether or not this refresh ran between two of them.
    std::optional<OffsetRange> typed_word;
    if (const std::optional<SelectionSpan> word = _refresh_recomposition_episode();
        word && _is_inserted_word_recomposition()) {
        typed_word = OffsetRange{word->left, word->right};
    }
    const CursorModeContext where =
        cursor_mode_context(_current_chars(), cursor, _selection_offsets(), typed_word);
    const OffsetRange anchors{edit_anchor_offset, edit_anchor_end};
    bool left_edition_elsewhere = false;
    if (edit_mode && where.span != anchors) {
        if (typed_word || _keep_native_edit_episode_on_current_token(where.span, cursor)) {
            edit_anchor_offset = where.span.start;
            edit_anchor_end = where.span.end;
            _refresh_inline_suggestion();
            _update_status_label(STATUS_KEEP, "mode_edition");
            _pending_native_edit_close_reason = CLOSE_IDLE_SAME_WORD;
            return;
        }
        _clear_recomposition_episode();
        if (native_edit_episode) {
            native_edit_episode->close_reason =
                _pending_native_edit_close_reason.empty() ? std::string(CLOSE_LEAVE_WORD_ARROW)
                                                         : _pending_native_edit_close_reason;
            _finalize_native_edit_episode();
        }
        edit_mode = false;
        edit_anchor_offset = where.span.start;
        edit_anchor_end = where.span.end;
        _rebuild_state_from_buffer();
        left_edition_elsewhere = true;
    }
    if (edit_mode && where.near_live_end) {
        edit_mode = false;
        _clear_recomposition_episode();
        edit_anchor_offset = cursor;
        edit_anchor_end = cursor;
        _rebuild_state_from_buffer();
        _disable_proofread_trace_after_edit();
        _refresh_inline_suggestion();
        _update_status_label(STATUS_KEEP, "mode_composition");
        return;
    }
    if (!edit_mode && !where.near_live_end) {
        edit_mode = true;
        edit_anchor_offset = where.span.start;
        edit_anchor_end = where.span.end;
        _refresh_inline_suggestion();
        _update_status_label(STATUS_KEEP, "mode_edition");
        return;
    }
    if (edit_mode) {
        edit_anchor_offset = where.span.start;
        edit_anchor_end = where.span.end;
        _refresh_inline_suggestion();
        _update_status_label(STATUS_KEEP, "mode_edition");
        _pending_native_edit_close_reason = CLOSE_IDLE_SAME_WORD;
        return;
    }
    if (left_edition_elsewhere) _disable_proofread_trace_after_edit();
    // Still composing where the last key left off: the key about to run refreshes the suggestion itself.
    if (left_edition_elsewhere || !suggestion_refresh_follows) _refresh_inline_suggestion();
    // Leaving edition for the live end says so, whichever way the cursor got there.
    if (left_edition_elsewhere) _update_status_label(STATUS_KEEP, "mode_composition");
    _pending_native_edit_close_reason = CLOSE_IDLE_SAME_WORD;
}

// ---- Engine state rebuilt from the buffer ------------------------------------------------------------------------

std::optional<morlisse::Decision> CamborinWindow::_analyze_token_for_ui(std::string_view token) {
    if (!engine) return std::nullopt;
    const morlisse::EngineConfig* settings = config ? &*config : nullptr;
    return engine->use([&](morlisse::RealTimeEngine& core) {
        return core.analyze_token(token, {.now_ms = _now_ms(), .config = settings, .suspend_clitics = false});
    });
}

void CamborinWindow::_rebuild_state_from_cursor_context(std::optional<std::string> preserved_raw_text,
                                                        std::optional<morlisse::GrammarProjection> projection) {
    if (!engine) return;
    const std::string text = _current_text();
    if (!preserved_raw_text) {
        if (std::optional<PreservedRawText> kept = preserved_grammar_raw_text(last_result, text)) {
            preserved_raw_text = std::move(kept->raw_text);
            projection = kept->projection;
        }
    }
    const std::u32string decoded = morlisse::utf8_decode(text);
    const std::u32string raw = preserved_raw_text ? morlisse::utf8_decode(*preserved_raw_text) : decoded;
    morlisse::EngineState rebuilt =
        engine->use([](morlisse::RealTimeEngine& core) { return core.new_state("gtk-main"); });
    const TokenAnalyzer analyze = [this](std::string_view token) { return _analyze_token_for_ui(token); };
    RebuiltAround around = RebuiltAround::recomposition;
    std::optional<SelectionSpan> word = _refresh_recomposition_episode();
    if (!word) {
        word = _token_span_around_cursor();
        around = word->text.empty() ? RebuiltAround::nothing : RebuiltAround::word;
    }
    fill_state_from_cursor_context(rebuilt, decoded, raw, projection, *word, analyze);
    _debug_input_trace("rebuild_from_cursor", [&] {
        morlisse::Json fields{{"mode", rebuilt_around_name(around)}};
        if (around == RebuiltAround::nothing) {
            fields["cursor"] = _cursor_offset();
            fields["text_tail"] = input_trace_tail(decoded);
        } else {
            fields["left"] = word->left;
            fields["token"] = word->text;
            fields["display_active"] = rebuilt.display_active;
            if (around == RebuiltAround::word && rebuilt.last_decision) {
                fields["action"] = std::string(morlisse::action_text(rebuilt.last_decision->action));
                fields["suggestion"] = rebuilt.last_decision->suggestion ? morlisse::Json(*rebuilt.last_decision->suggestion)
                                                                         : nullptr;
            }
        }
        return fields;
    });
    _replace_state(std::move(rebuilt));
}

void CamborinWindow::_rebuild_state_from_buffer() {
    if (!engine) return;
    morlisse::EngineState rebuilt =
        engine->use([](morlisse::RealTimeEngine& core) { return core.new_state("gtk-main"); });
    const TokenAnalyzer analyze = [this](std::string_view token) { return _analyze_token_for_ui(token); };
    if (const std::optional<SelectionSpan> word = _refresh_recomposition_episode()) {
        const std::string text = _current_text();
        const std::u32string decoded = morlisse::utf8_decode(text);
        fill_state_from_cursor_context(rebuilt, decoded, decoded, std::nullopt, *word, analyze);
    } else {
        fill_state_from_buffer(rebuilt, _current_text(), analyze);
    }
    _replace_state(std::move(rebuilt));
}

// ---- Recent automatic corrections --------------------------------------------------------------------------------

void CamborinWindow::_remember_recent_auto_apply_for_result(const morlisse::EventResult& result) {
    if (!state) return;
    if (const auto pair = recent_auto_apply_pair(result, *state)) {
        _remember_recent_auto_applied_token(pair->first, pair->second, morlisse::reason_text(result.reason),
                                            result.rewrite_provenance);
    }
}

void CamborinWindow::_remember_recent_auto_applied_token(std::string_view typed, std::string_view suggested,
                                                         std::string_view reason, std::string_view provenance) {
    // The engine's rendering ends before the composition's tail, which it did not write.
    const std::u32string_view text = _current_chars();
    const auto rendered = text.size() - std::min(text.size(), static_cast<std::size_t>(_composition_tail_chars));
    remember_recent_auto_applied_token(_recent_auto_applied_tokens, text.substr(0, rendered), typed, suggested,
                                       reason, provenance, _now_ms());
}

void CamborinWindow::_prune_recent_auto_applied_tokens() {
    prune_recent_auto_applied_tokens(_recent_auto_applied_tokens, _now_ms());
}

}  // namespace ostrane
