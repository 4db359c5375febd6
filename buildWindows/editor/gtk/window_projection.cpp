// The browser integration row and the projection panel: ProjectionPanel reached from the window's handlers.
#include "buildWindows/editor/gtk/camborin_window.hpp"

namespace ostrane {

void CamborinWindow::_refresh_chromium_install_status() { _projection_panel->refresh_install_status(); }

void CamborinWindow::on_chromium_verify_clicked() { _projection_panel->on_verify_clicked(); }

void CamborinWindow::on_chromium_install_clicked() { _projection_panel->on_install_clicked(); }

void CamborinWindow::_start_chromium_projection_lab() { _projection_panel->start(); }

// Remembers whether Alt was held during the press; the press goes on to the button.
bool CamborinWindow::on_chromium_projection_send_pressed(GdkEventButton* event) {
    _projection_panel->on_send_pressed(event != nullptr && (event->state & GDK_MOD1_MASK) != 0);
    return false;
}

void CamborinWindow::on_chromium_projection_send_clicked() { _projection_panel->on_send_clicked(); }

void CamborinWindow::on_chromium_target_changed() {
    const Glib::ustring id = chromium_target_combo->get_active_id();
    _projection_panel->on_target_changed(id.empty() ? std::nullopt : std::optional<std::string>(id.raw()));
}

void CamborinWindow::_close_chromium_projection_transport() { _projection_panel->close(); }

void CamborinWindow::_set_chromium_alt_visual(bool active) { _projection_panel->set_alt_visual(active); }

void CamborinWindow::_set_chromium_submit_after_click(bool submit) { _projection_panel->on_send_pressed(submit); }

}  // namespace ostrane
