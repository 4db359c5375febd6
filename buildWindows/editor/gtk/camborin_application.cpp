/*
 * Builds the editor's windows on activation and keeps them for the life of the application. The
 * optional preview windows come first because the main window takes raw pointers to them; a later
 * activation hands those pointers over again before the same window is shown and presented.
 */
#include "buildWindows/editor/gtk/camborin_application.hpp"

#include <iostream>

namespace ostrane {

CamborinApplication::CamborinApplication(const EditorOptions& options, Gio::ApplicationFlags flags)
    : Gtk::Application(APPLICATION_ID, flags),
      preview_enabled(options.preview_enabled),
      bigdico_enabled(options.bigdico_enabled),
      grammar_enabled(options.grammar_enabled) {}

// Members are destroyed in reverse order of declaration: main_window first, then the preview
// windows it points to.
CamborinApplication::~CamborinApplication() = default;

Glib::RefPtr<CamborinApplication> CamborinApplication::create(const EditorOptions& options,
                                                              Gio::ApplicationFlags flags) {
    return Glib::RefPtr<CamborinApplication>(new CamborinApplication(options, flags));
}

void CamborinApplication::on_activate() {
    try {
        // Passing true takes an extra reference, which self gives back on leaving; without it the
        // application's own count would drop.
        const Glib::RefPtr<Gtk::Application> self = Glib::wrap(gobj(), true);
        if (preview_enabled && !preview_window) {
            preview_window = std::make_unique<PipelinePreviewWindow>(self);
            preview_window->show_all();
        }
        if (preview_enabled && !cinema_window) {
            cinema_window = std::make_unique<PipelineCinemaWindow>(self);
            cinema_window->show_all();
        }
        // If the constructor throws, main_window stays empty and the next activation tries again.
        if (!main_window) {
            main_window = std::make_unique<CamborinWindow>(self, preview_window.get(), cinema_window.get(),
                                                           bigdico_enabled, grammar_enabled);
        } else {
            main_window->preview_window = preview_window.get();
            main_window->cinema_window = cinema_window.get();
            main_window->_sync_pipeline_preview();
        }
        main_window->show_all();
        main_window->present();
    } catch (const std::exception& error) {
        std::cerr << "[ostrane] ouverture de la fenêtre impossible: " << error.what() << std::endl;
    }
}

}  // namespace ostrane
