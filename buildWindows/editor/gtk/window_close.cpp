// The close request and the clean-up window: ShutdownCleanup decides and runs the shutdown checkpoint; the window
// holds the small modal clean-up window (CleanupWindow, shared with the detox) and quits the application.
#include "buildWindows/editor/gtk/camborin_window.hpp"

namespace ostrane {

bool CamborinWindow::on_window_delete(GdkEventAny*) { return _shutdown_cleanup->on_window_delete(); }

void CamborinWindow::_quit_application() {
    if (_quit_override) {
        _quit_override();
        return;
    }
    if (_application) _application->quit();
}

CleanupWindow& CamborinWindow::_cleanup_window() {
    if (!_cleanup_view) {
        _cleanup_view = std::make_unique<CleanupWindow>(_application, [this] { return _pictures.header_image(72, 520); });
    }
    return *_cleanup_view;
}

void CamborinWindow::_hide_cleanup_window() {
    _cleanup_window().hide();
    text_view->grab_focus();
}

}  // namespace ostrane
