// The handlers of the behaviours that are still to come: the engine boot, key routing, editing in place,
// suggestions, the side panels, the Qdrant panel, the browser projection, the theme choice and the close rules.
// Each is connected to its widget already and does nothing yet: key and pointer handlers let the event go on, the
// close request is granted.
#include "buildWindows/editor/gtk/camborin_window.hpp"

namespace ostrane {

bool CamborinWindow::on_window_delete(GdkEventAny*) { return false; }
bool CamborinWindow::on_window_key_press(GdkEventKey*) { return false; }
bool CamborinWindow::on_window_key_release(GdkEventKey*) { return false; }
bool CamborinWindow::on_key_press(GdkEventKey*) { return false; }
bool CamborinWindow::on_pointer_release(GdkEventButton*) { return false; }
bool CamborinWindow::on_editor_scroll(GdkEventScroll*) { return false; }
void CamborinWindow::on_mark_set(const Gtk::TextBuffer::iterator&, const Glib::RefPtr<Gtk::TextBuffer::Mark>&) {}
void CamborinWindow::on_buffer_changed() {}
void CamborinWindow::on_erase_zone_clicked() {}
void CamborinWindow::on_setup_retry_clicked() {}
void CamborinWindow::on_setup_toggle_help_clicked() {}
bool CamborinWindow::on_suggestion_scroll(GdkEventScroll*) { return false; }
bool CamborinWindow::on_suggestion_box_pressed(GdkEventButton*) { return false; }
void CamborinWindow::on_toggle_removed_clicked() {}
void CamborinWindow::on_clear_removed_clicked() {}
void CamborinWindow::on_runtime_pill_clicked() {}
void CamborinWindow::on_chromium_install_clicked() {}
void CamborinWindow::on_chromium_verify_clicked() {}
bool CamborinWindow::on_chromium_projection_send_pressed(GdkEventButton*) { return false; }
void CamborinWindow::on_chromium_projection_send_clicked() {}
void CamborinWindow::on_chromium_target_changed() {}
void CamborinWindow::on_proofread_switch_changed() {}
void CamborinWindow::on_help_deep_audit_clicked() {}
void CamborinWindow::on_help_export_learning_clicked() {}
void CamborinWindow::on_help_import_learning_clicked() {}
void CamborinWindow::on_help_reset_learning_clicked() {}
void CamborinWindow::_refresh_chromium_install_status() {}
void CamborinWindow::_boot_engine_async() {}
void CamborinWindow::_record_removed_tokens(const std::string&, const std::string&) {}
std::optional<SelectionSpan> CamborinWindow::_refresh_recomposition_episode() { return std::nullopt; }
void CamborinWindow::_sync_pipeline_preview() {}

}  // namespace ostrane
