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

class CamborinWindowProbe {
public:
    static bool& buffer_update(CamborinWindow& window) { return window._buffer_update; }
    static MainLoopSource& copy_reset_source(CamborinWindow& window) { return window._copy_reset_source; }
    static MainLoopSource& cursor_scroll_source(CamborinWindow& window) { return window._cursor_scroll_source; }
    static bool cursor_scroll_align_bottom(CamborinWindow& window) { return window._cursor_scroll_align_bottom; }
    static MainLoopSource& entete_pulse_source(CamborinWindow& window) { return window._entete_pulse_source; }
    static Gtk::Box* entete_title_holder(CamborinWindow& window) { return window._entete_title_holder; }
    static int entete_title_height(CamborinWindow& window) { return window._entete_title_height; }
    static bool debug_input_trace_enabled(CamborinWindow& window) { return window._debug_input_trace_enabled; }
    static const std::filesystem::path& debug_input_trace_path(CamborinWindow& window) {
        return window._debug_input_trace_path;
    }
    static bool theme_combo_refreshing(CamborinWindow& window) { return window._theme_combo_refreshing; }
};

namespace testing {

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

}  // namespace testing
}  // namespace ostrane
