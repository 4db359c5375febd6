// The editor application: one main window per process. The first activation builds the window; every later one
// (a second start of the program, for one) presents the same window again.
//
//   auto app = CamborinApplication::create({.bigdico_enabled = true});
//   return app->run(argc, argv);
#pragma once

#include <gtkmm.h>

#include <memory>

#include "buildWindows/editor/core/editor_options.hpp"
#include "buildWindows/editor/gtk/camborin_window.hpp"
#include "buildWindows/editor/gtk/pipeline_preview.hpp"

namespace ostrane {

inline constexpr const char* APPLICATION_ID = "com.ostrane.app";

class CamborinApplication : public Gtk::Application {
public:
    // Default application flags; tests may ask for a non-unique application.
    static Glib::RefPtr<CamborinApplication> create(const EditorOptions& options = {},
                                                    Gio::ApplicationFlags flags = Gio::APPLICATION_FLAGS_NONE);
    ~CamborinApplication() override;

    bool preview_enabled = false;
    bool bigdico_enabled = false;
    bool grammar_enabled = true;
    // The preview windows, created before the main window when asked for, and outlive it (the window keeps
    // pointers to them). Closing one only hides it.
    std::unique_ptr<PipelinePreviewWindow> preview_window;
    std::unique_ptr<PipelineCinemaWindow> cinema_window;
    // Absent until the first activation.
    std::unique_ptr<CamborinWindow> main_window;

protected:
    CamborinApplication(const EditorOptions& options, Gio::ApplicationFlags flags);
    void on_activate() override;  // do_activate
};

}  // namespace ostrane
