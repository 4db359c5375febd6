// What the window tests share: one application for the whole run (registered, non-unique, on the display that
// xvfb-run gives), a throw-away home and data folder, main-loop pumping, and a probe into the window's private
// fields.
//
//   CamborinWindow& window = shared_window();     // the application's main window, shown
//   pump_for(std::chrono::milliseconds(100));     // let timers and drawing run
#pragma once

#include <gtkmm.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "buildWindows/editor/gtk/camborin_application.hpp"
#include "buildWindows/editor/gtk/camborin_window.hpp"

namespace ostrane {

// The window's inner steps and fields, for tests.
class CamborinWindowProbe {
public:
    using W = CamborinWindow;
    // Fields.
    static bool& buffer_update(W& w) { return w._buffer_update; }
    static MainLoopSource& copy_reset_source(W& w) { return w._copy_reset_source; }
    static MainLoopSource& cursor_scroll_source(W& w) { return w._cursor_scroll_source; }
    static bool cursor_scroll_align_bottom(W& w) { return w._cursor_scroll_align_bottom; }
    static MainLoopSource& entete_pulse_source(W& w) { return w._entete_pulse_source; }
    static Gtk::Box* entete_title_holder(W& w) { return w._entete_title_holder; }
    static int entete_title_height(W& w) { return w._entete_title_height; }
    static bool debug_input_trace_enabled(W& w) { return w._debug_input_trace_enabled; }
    static const std::filesystem::path& debug_input_trace_path(W& w) { return w._debug_input_trace_path; }
    static bool theme_combo_refreshing(W& w) { return w._theme_combo_refreshing; }
    // Header pictures and copy.
    static Gtk::Image* build_logo_image(W& w, int size) { return w._build_logo_image(size); }
    static Gtk::Image* build_entete_image(W& w, int height, int max_width) {
        return w._build_entete_image(height, max_width);
    }
    static bool set_entete_title_height(W& w, int height) { return w._set_entete_title_height(height); }
    static void pulse_entete_learning(W& w) { w._pulse_entete_learning(); }
    static bool reset_copy_button(W& w) { return w._reset_copy_button(); }
    static std::string shortcuts_text() { return W::_shortcuts_text(); }
    // Buffer helpers.
    static std::string current_text(W& w) { return w._current_text(); }
    static std::int64_t cursor_offset(W& w) { return w._cursor_offset(); }
    static std::optional<OffsetRange> selection_offsets(W& w) { return w._selection_offsets(); }
    static bool has_selection(W& w) { return w._has_selection(); }
    static std::int64_t logical_text_end_offset(W& w) { return w._logical_text_end_offset(); }
    static bool selection_allows_suggestion_menu(W& w) { return w._selection_allows_suggestion_menu(); }
    static SelectionSpan last_word_span(W& w) { return w._last_word_span(); }
    static SelectionSpan token_span_around_cursor(W& w) { return w._token_span_around_cursor(); }
    static SelectionSpan token_span_at_offset(W& w, std::int64_t offset) { return w._token_span_at_offset(offset); }
    static SelectionSpan suggestion_span_for_edit(W& w) { return w._suggestion_span_for_edit(); }
    static std::int64_t normalize_buffer_window(W& w, std::int64_t start, std::int64_t end) {
        return w._normalize_buffer_window(start, end);
    }
    static std::int64_t replace_buffer_span(W& w, std::int64_t start, std::int64_t end, const std::string& text) {
        return w._replace_buffer_span(start, end, text);
    }
    static void insert_text_at_cursor(W& w, const std::string& text) { w._insert_text_at_cursor(text); }
    static void delete_selection_in_buffer(W& w) { w._delete_selection_in_buffer(); }
    static void delete_previous_word_in_buffer(W& w) { w._delete_previous_word_in_buffer(); }
    static void reposition_cursor(W& w, std::int64_t offset) { w._reposition_cursor(offset); }
    static void ensure_cursor_visible(W& w) { w._ensure_cursor_visible(); }
    static void scroll_cursor_onscreen(W& w, bool align_bottom) { w._scroll_cursor_onscreen(align_bottom); }
};

namespace test_support {

// The application of the test run.
Glib::RefPtr<CamborinApplication> test_application();
// The application's main window after an activation.
CamborinWindow& shared_window();
// The sandbox of the test run (HOME, CAMBORIN_DATA_DIR and XDG folders live under it).
const std::filesystem::path& sandbox_root();

// Runs pending main-loop work without waiting.
void pump_pending();
// Runs the main loop for about `duration`.
void pump_for(std::chrono::milliseconds duration);
// Runs the main loop until `done` holds or `limit` has passed; gives `done()`.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5));

// The height of the header picture shown in the header bar, or 0 when none is shown.
int shown_entete_height(CamborinWindow& window);

}  // namespace test_support
}  // namespace ostrane
