// The Qdrant panel and the learning maintenance: the status poll, the server retry, the toxic-pair check, the
// detox and the Qdrant synchronisation run in LearningMaintenance; here the window's handlers reach it.
#include "buildWindows/editor/gtk/camborin_window.hpp"

namespace ostrane {

void CamborinWindow::on_setup_retry_clicked() { _maintenance->on_setup_retry_clicked(); }

// "Dépannage" opens or closes the help part of the panel.
void CamborinWindow::on_setup_toggle_help_clicked() {
    setup_help_revealer->set_reveal_child(!setup_help_revealer->get_reveal_child());
}

void CamborinWindow::on_runtime_pill_clicked() { _maintenance->on_runtime_pill_clicked(); }

void CamborinWindow::on_help_deep_audit_clicked() { _maintenance->on_deep_audit_clicked(); }

void CamborinWindow::_schedule_toxic_pair_check(int delay_ms) { _maintenance->schedule_toxic_pair_check(delay_ms); }

bool CamborinWindow::_refresh_qdrant_status() { return _maintenance->refresh_qdrant_status(); }

void CamborinWindow::_force_qdrant_resync() { _maintenance->force_qdrant_resync(); }

void CamborinWindow::_maybe_schedule_qdrant_sync(bool force) { _maintenance->maybe_schedule_qdrant_sync(force); }

}  // namespace ostrane
