// The handlers and inner steps of the behaviours that are still to come: the Qdrant panel and the learning
// maintenance, the browser projection and the close rules. Each is connected to its widget or called from its place
// already and does nothing yet: handlers let the event go on, the close request is granted, queries answer
// "nothing there".
#include "buildWindows/editor/gtk/camborin_window.hpp"

namespace ostrane {

bool CamborinWindow::on_window_delete(GdkEventAny*) { return false; }
void CamborinWindow::on_setup_retry_clicked() {}
void CamborinWindow::on_runtime_pill_clicked() {}
void CamborinWindow::on_chromium_install_clicked() {}
void CamborinWindow::on_chromium_verify_clicked() {}
bool CamborinWindow::on_chromium_projection_send_pressed(GdkEventButton*) { return false; }
void CamborinWindow::on_chromium_projection_send_clicked() {}
void CamborinWindow::on_chromium_target_changed() {}
void CamborinWindow::on_help_deep_audit_clicked() {}
void CamborinWindow::on_help_export_learning_clicked() {}
void CamborinWindow::on_help_import_learning_clicked() {}
void CamborinWindow::on_help_reset_learning_clicked() {}

// Learning maintenance and Qdrant panel.
void CamborinWindow::_schedule_toxic_pair_check(int) {}
void CamborinWindow::_maybe_schedule_qdrant_sync(bool) {}
bool CamborinWindow::_refresh_qdrant_status() { return true; }
void CamborinWindow::_force_qdrant_resync() {}

// Browser projection.
void CamborinWindow::_refresh_chromium_install_status() {}
void CamborinWindow::_start_chromium_projection_lab() {}
void CamborinWindow::_set_chromium_alt_visual(bool) {}

}  // namespace ostrane
