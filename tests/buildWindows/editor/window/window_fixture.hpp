// What the window tests share: one application for the whole run (registered, non-unique, on the display that
// xvfb-run gives), a throw-away home and data folder, an engine over the small fixture word list (the standard
// lexicon takes seconds to build), main-loop pumping, keys sent to the window as the toolkit delivers them, and a
// probe into the window's private fields.
//
//   CamborinWindow& window = ready_window();      // the application's main window, shown, its engine loaded
//   type_text(window, "le chat ");                // one key press per character
//   press_key(window, GDK_KEY_z, GDK_CONTROL_MASK);
//   pump_for(std::chrono::milliseconds(100));     // let timers and drawing run
//   click_at(window, 3);                          // the cursor put at offset 3 by a click
//   refreshed(window);                            // the refresh after the move has run
#pragma once

#include <gtkmm.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "buildWindows/editor/gtk/camborin_application.hpp"
#include "buildWindows/editor/gtk/camborin_window.hpp"
#include "buildWindows/editor/window/synthetic_keys.hpp"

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
    static MainLoopSource& entete_pulse_source(W& w) { return w._pictures.pulse_source(); }
    static Gtk::Box* entete_title_holder(W& w) { return w._pictures.title_holder(); }
    static int entete_title_height(W& w) { return w._pictures.title_height(); }
    static bool debug_input_trace_enabled(W& w) { return w._debug_input_trace_enabled; }
    static const std::filesystem::path& debug_input_trace_path(W& w) { return w._debug_input_trace_path; }
    static bool theme_combo_refreshing(W& w) { return w._theme_combo_refreshing; }
    // Header pictures and copy.
    static Gtk::Image* build_logo_image(W& w, int size) { return w._pictures.logo_image(size); }
    static Gtk::Image* build_entete_image(W& w, int height, int max_width) {
        return w._pictures.header_image(height, max_width);
    }
    static bool set_entete_title_height(W& w, int height) { return w._pictures.set_title_height(height); }
    static void pulse_entete_learning(W& w) { w._pictures.pulse(); }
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
    // Engine start-up and rendering.
    static MainLoopSource& startup_info_source(W& w) { return w._startup_messages.timer(); }
    static int startup_info_index(W& w) { return w._startup_messages.index(); }
    static void advance_startup_message(W& w) { w._startup_messages.advance(); }
    static MainLoopSource& qdrant_status_poll_source(W& w) { return w._qdrant_status_poll_source; }
    static void set_buffer_text(W& w, const std::string& text) { w._set_buffer_text(text); }
    static void apply_result(W& w, const morlisse::EventResult& result) { w._apply_result(result); }
    static void update_status_label(W& w, std::string_view action, std::string_view reason,
                                    std::optional<double> latency) {
        w._update_status_label(action, reason, latency);
    }
    static std::vector<RecentAutoApply>& recent_auto_applied_tokens(W& w) { return w._recent_auto_applied_tokens; }
    static void rebuild_state_from_buffer(W& w) { w._rebuild_state_from_buffer(); }
    static std::optional<CommitDiagnosticsEntry> historical_commit_diagnostics(W& w, std::int64_t left,
                                                                               std::int64_t right,
                                                                               std::string_view token) {
        return w._historical_commit_diagnostics(left, right, token);
    }
    static void insert_pasted_text(W& w, const std::string& text) { w._key_router.insert_pasted_text(text); }
    // Undo.
    static void push_undo_snapshot(W& w, std::string_view reason) { w._push_undo_snapshot(reason); }
    // Learning maintenance, close, learning archive and projection.
    static LearningMaintenance& maintenance(W& w) { return *w._maintenance; }
    static ShutdownCleanup& shutdown_cleanup(W& w) { return *w._shutdown_cleanup; }
    static ProjectionPanel& projection_panel(W& w) { return *w._projection_panel; }
    static void set_quit_override(W& w, std::function<void()> quit) { w._quit_override = std::move(quit); }
    // Rebuilds the archive actions over other dialogs (the window's engine kept).
    static void use_archive_dialogs(W& w, std::unique_ptr<ArchiveDialogs> dialogs);
    // Rebuilds the maintenance over another server; the engine is handed to it again when the window has one.
    static void use_qdrant_server(W& w, std::shared_ptr<QdrantServerControl> server);
    // Rebuilds the projection panel with other options and registration (its widgets are not reset).
    static void use_projection_panel(W& w, std::shared_ptr<NativeHostRegistration> registration,
                                     ProjectionPanelOptions options);
    static Gtk::Window* cleanup_window(W& w) { return w._cleanup_window().window(); }
    static Gtk::Label* cleanup_title(W& w) { return w._cleanup_window().title_label(); }
    static Gtk::Label* cleanup_detail(W& w) { return w._cleanup_window().detail_label(); }
    static Gtk::Label* cleanup_lines(W& w) { return w._cleanup_window().lines_label(); }
    static Gtk::Spinner* cleanup_spinner(W& w) { return w._cleanup_window().spinner(); }
    static Gtk::ProgressBar* cleanup_progress(W& w) { return w._cleanup_window().progress(); }
    static MainLoopSource& cleanup_pulse_source(W& w) { return w._cleanup_window().pulse_source(); }
    static MainLoopSource& cleanup_info_source(W& w) { return w._cleanup_window().message_source(); }
    static void set_chromium_alt_visual(W& w, bool active) { w._set_chromium_alt_visual(active); }
    // Edits in place and recompositions.
    static const std::string& pending_close_reason(W& w) { return w._pending_native_edit_close_reason; }
    static MainLoopSource& native_edit_finalize_source(W& w) { return w._native_edit_finalize_source; }
    static MainLoopSource& post_native_refresh_source(W& w) { return w._post_native_refresh_source; }
    static void remember_recent_inline_accept(W& w, std::int64_t start, const std::string& text) {
        w._remember_recent_inline_accept(start, text);
    }
    static bool recent_inline_accept_guard_matches(W& w, std::int64_t start, std::int64_t end) {
        return w._recent_inline_accept_guard_matches(start, end);
    }
    static void consume_inline_accept_state(W& w) { w._consume_inline_accept_state(); }
    // Help, removed words, learning dashboard, pipeline feed, input trace.
    static HelpOverlay& help_overlay(W& w) { return w._help_overlay(); }
    static void toggle_help_overlay(W& w) { w._toggle_help_overlay(); }
    static void hide_help_overlay(W& w) { w._hide_help_overlay(); }
    static void record_removed_tokens(W& w, const std::string& before, const std::string& after) {
        w._record_removed_tokens(before, after);
    }
    static LearningDashboardView& dashboard(W& w) { return w._dashboard(); }
    static void refresh_learning_progress(W& w) { w._refresh_learning_progress(); }
    // Switches the input trace (fixed for the window's life in the program) and where its dump goes.
    static void set_input_trace(W& w, bool on, const std::filesystem::path& path) {
        w._debug_input_trace_enabled = on;
        w._debug_input_trace_path = path;
    }
    static const std::deque<std::string>& input_trace_lines(W& w) { return w._debug_input_trace_buffer.lines(); }
};

namespace test_support {

// The application of the test run.
Glib::RefPtr<CamborinApplication> test_application();
// The application's main window after an activation.
CamborinWindow& shared_window();
// The sandbox of the test run (HOME, CAMBORIN_DATA_DIR and XDG folders live under it).
const std::filesystem::path& sandbox_root();

// The shared window once its engine is loaded, with an empty buffer, the cursor at the end, composition mode and
// both undo stacks empty.
CamborinWindow& ready_window();

// The tests' engine builder, with the configuration adjusted first (learning files elsewhere, say).
EngineBuilder fixture_engine_builder(std::function<void(morlisse::EngineConfig&)> adjust);

// An engine builder that waits until it is released, then builds what the tests' builder builds (or fails with
// `failure` when one is set). Released at the latest when it goes; its start-ups are then waited for.
class HeldEngineBuilder {
public:
    HeldEngineBuilder();
    ~HeldEngineBuilder();
    void release(std::string failure = {});
    // How many start-ups reached the builder.
    int started();
    // The last engine it built (empty when none, or once nothing holds it any more).
    std::weak_ptr<morlisse::RealTimeEngine> last_built;

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = false;
    std::string failure_;
    int started_ = 0;
    EngineBuilder previous_;
};

// Runs pending main-loop work without waiting.
void pump_pending();
// Runs the main loop for about `duration`.
void pump_for(std::chrono::milliseconds duration);
// Runs the main loop until `done` holds or `limit` has passed; gives `done()`.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5));

// Runs the main loop until the refresh that follows an edit or a cursor move has run; gives whether it did.
bool refreshed(CamborinWindow& window);
// A click in the text with the first button: the text view puts the cursor at `offset`, then the button's release
// reaches the window.
void click_at(CamborinWindow& window, int offset);

// The height of the header picture shown in the header bar, or 0 when none is shown.
int shown_entete_height(CamborinWindow& window);

// Takes what `window` shows now and saves it into the build's artefacts under `name` (a PNG file name).
Glib::RefPtr<Gdk::Pixbuf> save_screenshot(Gtk::Window& window, const std::string& name);
// The same after bringing `window` to the front and letting it draw for 400 ms.
Glib::RefPtr<Gdk::Pixbuf> present_and_save_screenshot(Gtk::Window& window, const std::string& name);

}  // namespace test_support
}  // namespace ostrane
