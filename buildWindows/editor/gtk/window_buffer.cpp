// Reading and editing the text buffer by character offsets, and keeping the cursor in view. The rules live in
// core/buffer_spans and core/cursor_scroll; this layer reads the buffer and applies their answers.
#include "buildWindows/editor/core/cursor_scroll.hpp"
#include "buildWindows/editor/gtk/camborin_window.hpp"
#include "morlisse/base/utf8.hpp"

namespace ostrane {

namespace {

// The core rules use 64-bit offsets, GTK takes int. The cast checks nothing, so an offset must fit
// in an int.
int gtk_offset(std::int64_t offset) { return static_cast<int>(offset); }

// Counts characters, not bytes, to match the buffer's offsets: "é" is two bytes in UTF-8 but moves
// an offset by 1.
std::int64_t char_count(const std::string& text) { return static_cast<std::int64_t>(morlisse::utf8_length(text)); }

}  // namespace

// ---- Queries -----------------------------------------------------------------------------------------------------

const BufferTextCopy& CamborinWindow::_buffer_text() const {
    // The text is fetched only when no copy is known, and the queries below then share that copy.
    // They are right only if the copy is forgotten whenever the buffer changes.
    if (!_text_copy.known()) _text_copy.assign(buffer->get_text(true).raw());
    return _text_copy;
}

const std::string& CamborinWindow::_current_text() const { return _buffer_text().utf8(); }

// One element per character, so a buffer offset can index it directly, which the UTF-8 form does
// not allow.
const std::u32string& CamborinWindow::_current_chars() const { return _buffer_text().chars(); }

std::int64_t CamborinWindow::_cursor_offset() const { return buffer->get_insert()->get_iter().get_offset(); }

std::optional<OffsetRange> CamborinWindow::_selection_offsets() const {
    Gtk::TextBuffer::iterator start;
    Gtk::TextBuffer::iterator end;
    // The bounds come back in text order whichever way the user dragged, so start is never after
    // end. A bare cursor counts as no selection.
    if (!buffer->get_selection_bounds(start, end)) return std::nullopt;
    return OffsetRange{start.get_offset(), end.get_offset()};
}

bool CamborinWindow::_has_selection() const { return _selection_offsets().has_value(); }

std::int64_t CamborinWindow::_logical_text_end_offset() const { return logical_text_end(_current_chars()); }

bool CamborinWindow::_selection_allows_suggestion_menu() const {
    // Stays empty while there is no engine, and the rule is then asked without this test.
    std::function<bool(std::string_view)> short_span_test;
    if (engine) {
        short_span_test = [](std::string_view text) { return morlisse::RealTimeEngine::_is_short_span_source(text); };
    }
    return selection_allows_suggestion_menu(_current_chars(), _selection_offsets(), short_span_test);
}

SelectionSpan CamborinWindow::_last_word_span(const std::optional<std::string>& text) const {
    // With a text given, the span is counted in that text and not in the buffer.
    if (text) return last_word_span(morlisse::utf8_decode(*text));
    return last_word_span(_current_chars());
}

SelectionSpan CamborinWindow::_token_span_around_cursor() const {
    return token_span_around_cursor(_current_chars(), _cursor_offset(), _selection_offsets());
}

SelectionSpan CamborinWindow::_token_span_at_offset(std::int64_t offset) const {
    return token_span_at_offset(_current_chars(), offset);
}

bool CamborinWindow::_cursor_inside_quotes() const {
    // An odd count means the last quote is still open: after one quote the cursor is inside, after
    // two it is outside again.
    return _buffer_text().quotes_before(_cursor_offset()) % 2 == 1;
}

std::string CamborinWindow::_capture_short_span_replacement(std::int64_t start_offset) const {
    return capture_short_span_replacement(_current_chars(), start_offset, _cursor_offset());
}

SelectionSpan CamborinWindow::_suggestion_span_for_edit() {
    // Refreshed first, in its own statement, so the text and offsets below are read after it; this
    // is also why the method is not const.
    const std::optional<SelectionSpan> recomposition = _refresh_recomposition_episode();
    return suggestion_span_for_edit(_current_chars(), _cursor_offset(), _selection_offsets(), recomposition);
}

// ---- Edits -------------------------------------------------------------------------------------------------------

std::int64_t CamborinWindow::_normalize_buffer_window(std::int64_t start, std::int64_t end) {
    const NormalizationPlan plan = plan_buffer_normalization(_current_chars(), start, end);
    if (plan.changed) {
        // Held across both the erase and the insert, and released when the block ends.
        const BufferUpdateScope writing(_buffer_update);
        // Groups the erase and the insert into one user action.
        buffer->begin_user_action();
        // Erasing invalidates existing iterators; the returned one marks the gap, and the insert
        // must use it.
        auto erased = buffer->erase(buffer->get_iter_at_offset(gtk_offset(plan.window_start)),
                                    buffer->get_iter_at_offset(gtk_offset(plan.window_end)));
        buffer->insert(erased, plan.normalized_window);
        buffer->end_user_action();
    }
    // Returned even when nothing was rewritten: callers take it as the place for the cursor.
    return plan.new_right;
}

std::int64_t CamborinWindow::_replace_buffer_span(std::int64_t start, std::int64_t end, const std::string& text) {
    // Normalized first, so that the recorded tokens, the inserted text and the length counted
    // below all agree.
    const std::string normalized = morlisse::normalize_user_text(text);
    const std::u32string& current = _current_chars();
    const std::int64_t size = static_cast<std::int64_t>(current.size());
    // Clamps the span to the text: with 10 characters, 12 to 15 becomes 10 to 10, a plain
    // insertion at the end. A reversed span such as 6 to 4 becomes 6 to 6 and erases nothing.
    const std::int64_t left = std::max<std::int64_t>(0, std::min(start, size));
    const std::int64_t right = std::max(left, std::min(end, size));
    // Must run before the erase, since the removed text is cut from the current characters.
    _record_removed_tokens(
        morlisse::utf8_encode(std::u32string_view(current).substr(static_cast<std::size_t>(left),
                                                                 static_cast<std::size_t>(right - left))),
        normalized);
    {
        const BufferUpdateScope writing(_buffer_update);
        buffer->begin_user_action();
        auto erased = buffer->erase(buffer->get_iter_at_offset(gtk_offset(left)),
                                    buffer->get_iter_at_offset(gtk_offset(right)));
        buffer->insert(erased, normalized);
        buffer->end_user_action();
    }
    // The window is the text just inserted: 3 characters placed at 4 give 4 to 7. The first
    // writing scope has closed by now, and this call opens its own if it has to write.
    return _normalize_buffer_window(left, left + char_count(normalized));
}

void CamborinWindow::_insert_text_at_cursor(const std::string& text) {
    const std::string normalized = morlisse::normalize_user_text(text);
    if (const auto selection = _selection_offsets()) {
        _reposition_cursor(_replace_buffer_span(selection->start, selection->end, normalized));
        return;
    }
    // Read before inserting, because the insertion moves the cursor past the new text.
    const std::int64_t cursor = _cursor_offset();
    {
        const BufferUpdateScope writing(_buffer_update);
        buffer->insert(buffer->get_iter_at_offset(gtk_offset(cursor)), normalized);
    }
    _reposition_cursor(_normalize_buffer_window(cursor, cursor + char_count(normalized)));
}

void CamborinWindow::_delete_selection_in_buffer() {
    const auto selection = _selection_offsets();
    if (!selection) return;
    buffer->erase(buffer->get_iter_at_offset(gtk_offset(selection->start)),
                  buffer->get_iter_at_offset(gtk_offset(selection->end)));
    // A fresh iterator is made from the offset: the number still holds after the erase, an old
    // iterator would not.
    buffer->place_cursor(buffer->get_iter_at_offset(gtk_offset(selection->start)));
}

void CamborinWindow::_delete_previous_word_in_buffer() {
    // A selection takes precedence: it alone is deleted, and the word before it stays.
    if (_has_selection()) {
        _delete_selection_in_buffer();
        return;
    }
    const OffsetRange range = previous_word_deletion(_current_chars(), _cursor_offset());
    // An empty range means there is nothing to delete before the cursor.
    if (range.start == range.end) return;
    buffer->erase(buffer->get_iter_at_offset(gtk_offset(range.start)),
                  buffer->get_iter_at_offset(gtk_offset(range.end)));
    buffer->place_cursor(buffer->get_iter_at_offset(gtk_offset(range.start)));
}

// ---- Cursor and view ---------------------------------------------------------------------------------------------

void CamborinWindow::_reposition_cursor(std::int64_t offset) {
    // Counted at this moment, after the edits, so an offset past the end lands on the end and a
    // negative one on 0.
    const std::int64_t size = buffer->get_char_count();
    buffer->place_cursor(buffer->get_iter_at_offset(gtk_offset(std::max<std::int64_t>(0, std::min(offset, size)))));
    _scroll_cursor_onscreen(false);
}

void CamborinWindow::_ensure_cursor_visible() { _scroll_cursor_onscreen(false); }

void CamborinWindow::_scroll_cursor_onscreen(bool align_bottom) {
    // A request for the bottom sticks until the scroll runs: false, true, false before the idle
    // call still aligns to the bottom.
    _cursor_scroll_align_bottom = _cursor_scroll_align_bottom || align_bottom;
    // Requests made while one is pending are merged into it, so a burst of edits scrolls once.
    if (_cursor_scroll_source.pending()) return;
    _cursor_scroll_source.start_idle([this] {
        // Requests made from here on schedule a scroll of their own.
        _cursor_scroll_source.cancel();
        // Copied and cleared before the scroll, so the next request starts without this one's
        // alignment.
        const bool bottom = _cursor_scroll_align_bottom;
        _cursor_scroll_align_bottom = false;
        Gdk::Rectangle visible;
        text_view->get_visible_rect(visible);
        Gtk::TextBuffer::iterator cursor = buffer->get_insert()->get_iter();
        Gdk::Rectangle location;
        text_view->get_iter_location(cursor, location);
        // Both rectangles are in buffer coordinates, so they compare directly: a line at 200 with
        // a height of 20 spans 200 to 220.
        const VisibleBand band{static_cast<double>(visible.get_y()), static_cast<double>(visible.get_height())};
        const CursorLine line{static_cast<double>(location.get_y()),
                              static_cast<double>(location.get_y() + location.get_height())};
        const auto yalign = cursor_scroll_target(band, line, bottom);
        // Through the insert mark: the view scrolls once the lines up to the cursor have their heights.
        if (yalign) text_view->scroll_to(buffer->get_insert(), 0.0, 0.0, *yalign);
        return false;
    });
}

}  // namespace ostrane
