// The handlers and inner steps of the behaviours that are still to come: editing a word in place and the
// recomposition of words inside the text, suggestions, the proofread trace, the Qdrant panel and the learning
// maintenance, the browser projection and the close rules. Each is connected to its
// widget or called from its place already and does nothing yet: key and pointer handlers let the event go on, the
// close request is granted, queries answer "nothing there".
#include "buildWindows/editor/gtk/camborin_window.hpp"

namespace ostrane {

bool CamborinWindow::on_window_delete(GdkEventAny*) { return false; }
bool CamborinWindow::on_pointer_release(GdkEventButton*) { return false; }
bool CamborinWindow::on_editor_scroll(GdkEventScroll*) { return false; }
void CamborinWindow::on_setup_retry_clicked() {}
bool CamborinWindow::on_suggestion_scroll(GdkEventScroll*) { return false; }
bool CamborinWindow::on_suggestion_box_pressed(GdkEventButton*) { return false; }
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

// Suggestions and the proofread trace.
void CamborinWindow::_refresh_inline_suggestion() {}
void CamborinWindow::_hide_inline_suggestion(bool) {}
void CamborinWindow::_accept_inline_suggestion() {}
void CamborinWindow::_rotate_inline_suggestion(int) {}
bool CamborinWindow::_inline_arrow_capture_ready() const { return false; }
bool CamborinWindow::_inline_suggestion_is_explicit() const { return false; }
std::optional<std::string> CamborinWindow::_visible_inline_suggestion_text() const { return std::nullopt; }
void CamborinWindow::_open_suggestion_menu_at_cursor(bool) {}
void CamborinWindow::_disable_proofread_trace_after_edit() {}
void CamborinWindow::_schedule_proofread_trace_refresh() {}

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
