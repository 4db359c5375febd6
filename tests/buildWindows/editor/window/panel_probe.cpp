// The probe's steps that rebuild a module of the window over stand-ins.
#include "buildWindows/editor/core/shared_engine_ports.hpp"
#include "buildWindows/editor/gtk/window_panel_views.hpp"
#include "buildWindows/editor/window/window_fixture.hpp"

namespace ostrane {

void CamborinWindowProbe::use_archive_dialogs(W& w, std::unique_ptr<ArchiveDialogs> dialogs) {
    // The actions are built from the object behind dialogs, so this comes before the move that
    // empties the pointer; the move leaves that object at the same address. The previous actions
    // also go before the previous dialogs do.
    w._learning_archive = std::make_unique<LearningArchiveActions>(*dialogs, *w._panel_views);
    w._archive_dialogs = std::move(dialogs);
    // A window still loading has no engine yet, and the new actions then get none from here.
    if (w.engine) w._learning_archive->set_engine(std::make_shared<SharedEnginePorts>(w.engine));
}

void CamborinWindowProbe::use_qdrant_server(W& w, std::shared_ptr<QdrantServerControl> server) {
    w._maintenance = std::make_unique<LearningMaintenance>(w._task_scheduler, *w._panel_views, std::move(server));
    if (w.engine) w._maintenance->set_engine(std::make_shared<SharedEnginePorts>(w.engine));
}

void CamborinWindowProbe::use_projection_panel(W& w, std::shared_ptr<NativeHostRegistration> registration,
                                               ProjectionPanelOptions options) {
    // Assignment alone would build the new panel while the old one still lived; resetting first
    // ends the old one.
    w._projection_panel.reset();
    w._projection_panel =
        std::make_unique<ProjectionPanel>(w._task_scheduler, *w._panel_views, std::move(registration), options);
}

}  // namespace ostrane
