// The handlers and inner steps of the behaviours that are still to come: editing a word in place and the
// recomposition of words inside the text, suggestions, the proofread trace, the help overlay and the window's own
// keys, the learning dashboard, the removed words, the pipeline preview and the input trace. Each is connected to
// its widget or called from its place already and does nothing yet: key and pointer handlers let the event go on,
// queries answer "nothing there".
#include "buildWindows/editor/gtk/camborin_window.hpp"

namespace ostrane {

bool CamborinWindow::on_window_key_press(GdkEventKey*) { return false; }
bool CamborinWindow::on_window_key_release(GdkEventKey*) { return false; }
bool CamborinWindow::on_pointer_release(GdkEventButton*) { return false; }
void CamborinWindow::on_toggle_removed_clicked() {}
void CamborinWindow::on_clear_removed_clicked() {}

// Editing in place and recomposition.
std::optional<SelectionSpan> CamborinWindow::_refresh_recomposition_episode() { return std::nullopt; }
void CamborinWindow::_clear_recomposition_episode() {}
bool CamborinWindow::_is_inserted_word_recomposition() const { return false; }
bool CamborinWindow::_maybe_begin_bounded_recomposition() { return false; }
void CamborinWindow::_process_bounded_recomposition_event(std::string_view, std::string_view,
                                                          std::optional<std::int64_t>) {}
void CamborinWindow::_maybe_begin_recomposition_from_space(bool) {}
bool CamborinWindow::_keep_native_edit_episode_on_current_token(const OffsetRange&, std::int64_t) { return false; }
void CamborinWindow::_begin_native_edit_episode_from_selection() {}
void CamborinWindow::_begin_native_edit_episode_from_token() {}
void CamborinWindow::_schedule_native_edit_finalize() {}
void CamborinWindow::_finalize_native_edit_episode() {}
void CamborinWindow::_clear_native_edit_episode() {}
void CamborinWindow::_remember_recent_inline_accept(std::int64_t, const std::string&) {}
bool CamborinWindow::_recent_inline_accept_guard_matches(std::int64_t, std::int64_t) { return false; }
void CamborinWindow::_consume_inline_accept_state() {}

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
