#include "buildWindows/editor/gtk/camborin_window.hpp"

#include <iostream>

#include "buildWindows/bundle/resource_layout.hpp"
#include "buildWindows/editor/core/editor_options.hpp"
#include "buildWindows/editor/core/theme_preferences.hpp"
#include "buildWindows/editor/core/window_texts.hpp"
#include "buildWindows/editor/gtk/window_panel_views.hpp"
#include "morlisse/base/atomic_file.hpp"
#include "morlisse/base/clock.hpp"
#include "morlisse/records/paths.hpp"

namespace ostrane {

namespace fs = std::filesystem;

void report_handler_failure(const char* where, const std::exception* error) {
    std::cerr << "[ostrane] " << where << ": " << (error != nullptr ? error->what() : "erreur inconnue") << std::endl;
}

CamborinWindow::CamborinWindow(const Glib::RefPtr<Gtk::Application>& app, PipelinePreviewWindow* preview,
                               PipelineCinemaWindow* cinema, bool bigdico, bool grammar) {
    // The window itself, added through the application so that hiding it (closing it) lets the application end.
    app->add_window(*this);
    set_title("Ostrane");
    set_icon_name("ostrane");
    try {
        set_icon_from_file(application_icon_path().string());
    } catch (const Glib::Error&) {
        // An icon that cannot be read leaves the themed icon name.
    }
    // Deprecated by the toolkit but still what names the window's class to the window manager.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_set_wmclass(GTK_WINDOW(gobj()), "ostrane", "Ostrane");
    G_GNUC_END_IGNORE_DEPRECATIONS
    set_default_size(980, 700);
    set_position(Gtk::WIN_POS_CENTER);
    set_resizable(true);
    get_style_context()->add_class("camborin-window");

    // These run before the window hands a key to the focused widget.
    signal_delete_event().connect(sigc::mem_fun(*this, &CamborinWindow::on_window_delete), false);
    signal_key_press_event().connect(sigc::mem_fun(*this, &CamborinWindow::on_window_key_press), false);
    signal_key_release_event().connect(sigc::mem_fun(*this, &CamborinWindow::on_window_key_release), false);

    // Fields whose first value is not a constant; the environment switches are read once per window.
    const WindowSwitches switches = window_switches_from_environment(morlisse::process_environment());
    _debug_input_trace_enabled = switches.debug_input_trace_enabled;
    try {
        _debug_input_trace_path = morlisse::user_data_dir() / "runtime" / "ostrane_input_trace.log";
    } catch (const std::exception& error) {
        // The data folder cannot be created: the trace has nowhere to go, the window works without it.
        std::cerr << "[ostrane] dossier de données indisponible: " << error.what() << std::endl;
    }
    preview_window = preview;
    cinema_window = cinema;
    bigdico_enabled = bigdico;
    grammar_enabled = grammar;
    chromium_projection_lab_enabled = switches.chromium_projection_lab_enabled;
    chromium_projection_socket_enabled = switches.chromium_projection_socket_enabled;
    skip_shutdown_prune_if_journal_empty = switches.skip_shutdown_prune_if_journal_empty;
    _application = app.get();
    _build_panel_modules();

    theme_preference = load_theme_preference();
    _setup_css();
    _build_ui();
    _boot_engine_async();
}

CamborinWindow::~CamborinWindow() { _mailbox.close(); }

std::int64_t CamborinWindow::_now_ms() { return morlisse::now_ms(); }

std::string CamborinWindow::_shortcuts_text() { return std::string(SHORTCUTS_TEXT); }

std::string CamborinWindow::_help_text() { return std::string(HELP_TEXT); }

}  // namespace ostrane
