#include "buildWindows/editor/gtk/camborin_application.hpp"

#include <iostream>

namespace ostrane {

CamborinApplication::CamborinApplication(const EditorOptions& options, Gio::ApplicationFlags flags)
    : Gtk::Application(APPLICATION_ID, flags),
      preview_enabled(options.preview_enabled),
      bigdico_enabled(options.bigdico_enabled),
      grammar_enabled(options.grammar_enabled) {}

CamborinApplication::~CamborinApplication() = default;

Glib::RefPtr<CamborinApplication> CamborinApplication::create(const EditorOptions& options,
                                                              Gio::ApplicationFlags flags) {
    return Glib::RefPtr<CamborinApplication>(new CamborinApplication(options, flags));
}

void CamborinApplication::on_activate() {
    try {
        // The pipeline preview windows come with their own behaviour; until then `preview_enabled` opens nothing.
        if (!main_window) {
            main_window = std::make_unique<CamborinWindow>(Glib::wrap(gobj(), true), preview_window, cinema_window,
                                                           bigdico_enabled, grammar_enabled);
        } else {
            main_window->preview_window = preview_window;
            main_window->cinema_window = cinema_window;
            main_window->_sync_pipeline_preview();
        }
        main_window->show_all();
        main_window->present();
    } catch (const std::exception& error) {
        std::cerr << "[ostrane] ouverture de la fenêtre impossible: " << error.what() << std::endl;
    }
}

}  // namespace ostrane
