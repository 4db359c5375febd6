// The handlers and inner steps of the behaviours that are still to come: editing a word in place and the
// recomposition of words inside the text, suggestions, the proofread trace, the help overlay and the window's own
// keys, the learning dashboard, the removed words, the pipeline preview and the input trace, the Qdrant panel and
// the learning maintenance, the browser projection, the theme choice and the close rules. Each is connected to its
// widget or called from its place already and does nothing yet: key and pointer handlers let the event go on, the
// close request is granted, queries answer "nothing there".
#include "buildWindows/editor/gtk/camborin_window.hpp"

namespace ostrane {

bool CamborinWindow::on_window_delete(GdkEventAny*) { return false; }
bool CamborinWindow::on_window_key_press(GdkEventKey*) { return false; }
bool CamborinWindow::on_window_key_release(GdkEventKey*) { return false; }
void CamborinWindow::on_setup_retry_clicked() {}
void CamborinWindow::on_setup_toggle_help_clicked() {}
void CamborinWindow::on_toggle_removed_clicked() {}
void CamborinWindow::on_clear_removed_clicked() {}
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

// Help overlay.
bool CamborinWindow::_help_overlay_visible() const { return false; }
void CamborinWindow::_toggle_help_overlay() {}
void CamborinWindow::_hide_help_overlay() {}

// Learning dashboard, maintenance and Qdrant panel.
void CamborinWindow::_start_learning_stage_boot_animation() {}
void CamborinWindow::_stop_learning_stage_boot_animation() {}
void CamborinWindow::_refresh_learning_progress() {}
void CamborinWindow::_schedule_toxic_pair_check(int) {}
bool CamborinWindow::_refresh_qdrant_status() { return true; }
void CamborinWindow::_force_qdrant_resync() {}

// Browser projection.
void CamborinWindow::_refresh_chromium_install_status() {}
void CamborinWindow::_start_chromium_projection_lab() {}

// Removed words, pipeline preview and input trace.
void CamborinWindow::_record_removed_tokens(const std::string&, const std::string&) {}
void CamborinWindow::_refresh_removed_tokens_view() {}
void CamborinWindow::_record_pipeline_key(std::string_view) {}
void CamborinWindow::_append_pipeline_preview_text(std::string_view) {}
void CamborinWindow::_mark_pipeline_preview_recent(std::string_view, std::string_view) {}
void CamborinWindow::_clear_pipeline_preview() {}
void CamborinWindow::_sync_pipeline_preview() {}
void CamborinWindow::_debug_input_trace(std::string_view, const std::function<morlisse::Json()>&) {}
void CamborinWindow::_dump_debug_input_trace(std::string_view) {}

}  // namespace ostrane
