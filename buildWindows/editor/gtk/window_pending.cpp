// The handlers and inner steps of the behaviours that are still to come: the help overlay and the window's own
// keys, the learning dashboard, the removed words, the pipeline preview and the input trace. Each is connected to
// its widget or called from its place already and does nothing yet: key handlers let the event go on, queries
// answer "nothing there".
#include "buildWindows/editor/gtk/camborin_window.hpp"

namespace ostrane {

bool CamborinWindow::on_window_key_press(GdkEventKey*) { return false; }
bool CamborinWindow::on_window_key_release(GdkEventKey*) { return false; }
void CamborinWindow::on_toggle_removed_clicked() {}
void CamborinWindow::on_clear_removed_clicked() {}

// Help overlay.
bool CamborinWindow::_help_overlay_visible() const { return false; }
void CamborinWindow::_toggle_help_overlay() {}
void CamborinWindow::_hide_help_overlay() {}

// Learning dashboard.
void CamborinWindow::_start_learning_stage_boot_animation() {}
void CamborinWindow::_stop_learning_stage_boot_animation() {}
void CamborinWindow::_refresh_learning_progress() {}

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
