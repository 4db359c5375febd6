// What the pipeline preview windows are fed (the key trace, the raw text typed in composition, its corrected
// letters) and the developer's input trace with its dump to the data folder.
#include "buildWindows/editor/core/composition_render.hpp"
#include "buildWindows/editor/gtk/camborin_window.hpp"
#include "buildWindows/editor/gtk/pipeline_preview.hpp"
#include "morlisse/base/utf8.hpp"

namespace ostrane {

namespace {

// Counted in characters, not bytes, so the cut never splits an accented letter.
constexpr std::size_t TRACE_TEXT_TAIL_CHARS = 120;

}  // namespace

// ---- Pipeline preview ------------------------------------------------------------------------------------------

void CamborinWindow::_record_pipeline_key(std::string_view label) {
    if (label.empty()) return;
    pipeline_feed.record_key(label);
    _sync_pipeline_preview();
}

void CamborinWindow::_append_pipeline_preview_text(std::string_view text) {
    if (text.empty()) return;
    pipeline_feed.append_text(text);
    _sync_pipeline_preview();
}

// Only marks the feed and does not redraw. The caller has to sync the preview once the buffer
// holds the replacement, as accepting a suggestion does.
void CamborinWindow::_mark_pipeline_preview_recent(std::string_view typed, std::string_view replacement) {
    pipeline_feed.mark_recent(typed, replacement);
}

void CamborinWindow::_clear_pipeline_preview() { pipeline_feed.clear_raw(); }

void CamborinWindow::_sync_pipeline_preview() {
    // Without an open preview window the text and key stream are not built at all.
    if (preview_window == nullptr && cinema_window == nullptr) return;
    const std::string corrected = buffer ? _current_text() : std::string();
    // The feed falls back on the corrected text passed here, so that text has to be read first.
    const std::string raw = pipeline_feed.raw_text_or(corrected);
    const std::string keys = pipeline_feed.key_stream_text();
    const std::string status = status_label != nullptr ? std::string(status_label->get_text()) : std::string();
    // A reference into the feed: the feed must not change until both windows have been updated.
    const std::vector<bool>& mask = pipeline_feed.changed_flags();
    if (preview_window != nullptr) preview_window->update(raw, corrected, keys, status, mask);
    if (cinema_window != nullptr) cinema_window->update(raw, corrected, keys, status, mask);
}

// ---- Input trace ---------------------------------------------------------------------------------------------------

void CamborinWindow::_debug_input_trace(std::string_view event, const std::function<morlisse::Json()>& fields) {
    // The fields come as a function so that their JSON is built only when the trace is on. An
    // empty function records an empty object.
    if (!_debug_input_trace_enabled) return;
    _debug_input_trace_buffer.record(_now_ms(), event, fields ? fields() : morlisse::Json::object());
}

void CamborinWindow::_dump_debug_input_trace(std::string_view reason) {
    if (!_debug_input_trace_enabled) return;
    InputTraceSnapshot snapshot;
    snapshot.reason = std::string(reason);
    snapshot.edit_mode = edit_mode;
    snapshot.pending_dead_key = pending_dead_key;
    // Without a buffer, or without a state further down, the snapshot keeps its defaults for those
    // fields and the dump still goes ahead.
    if (buffer) {
        snapshot.cursor = _cursor_offset();
        const std::string text = _current_text();
        const std::size_t length = morlisse::utf8_length(text);
        // The comparison also guards the unsigned subtraction, which would wrap on a short text.
        // For 500 characters the tail starts at 380 and takes 120; a text of 120 or fewer is kept
        // whole.
        snapshot.text_tail = length > TRACE_TEXT_TAIL_CHARS
                                 ? morlisse::utf8_substr(text, length - TRACE_TEXT_TAIL_CHARS, TRACE_TEXT_TAIL_CHARS)
                                 : text;
    }
    if (state) {
        snapshot.raw_active = state->raw_active;
        snapshot.raw_preview_active = state->raw_preview_active;
        snapshot.display_active = state->display_active;
    }
    // The dump's return value is shown as the status reason, so its outcome reaches the status
    // line.
    _update_status_label(STATUS_KEEP, dump_input_trace(_debug_input_trace_path, snapshot, _debug_input_trace_buffer));
}

}  // namespace ostrane
