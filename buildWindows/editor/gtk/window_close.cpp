// The close request and the clean-up window: ShutdownCleanup decides and runs the shutdown checkpoint; the window
// builds the small modal clean-up window (shared with the detox), animates it and quits the application.
#include "buildWindows/editor/gtk/camborin_window.hpp"

namespace ostrane {

namespace {

constexpr unsigned CLEANUP_PULSE_MS = 110;
constexpr unsigned CLEANUP_MESSAGE_MS = 850;

Gtk::Label* cleanup_label(const char* text, const char* style_class) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_line_wrap(true);
    label->get_style_context()->add_class(style_class);
    return label;
}

}  // namespace

bool CamborinWindow::on_window_delete(GdkEventAny*) { return _shutdown_cleanup->on_window_delete(); }

void CamborinWindow::_quit_application() {
    if (_quit_override) {
        _quit_override();
        return;
    }
    if (_application) _application->quit();
}

// Built once. While it is in use it is a window of the application at the toolkit's level: it keeps the
// application alive while the editor is hidden (hiding it would not take it out of the application; hiding the
// clean-up window after a detox does, so that the application counts only the editor again).
Gtk::Window& CamborinWindow::_ensure_shutdown_cleanup_window() {
    if (_shutdown_cleanup_window) {
        if (_application && gtk_window_get_application(_shutdown_cleanup_window->gobj()) == nullptr) {
            gtk_window_set_application(_shutdown_cleanup_window->gobj(), _application->gobj());
        }
        return *_shutdown_cleanup_window;
    }
    auto window = std::make_unique<Gtk::Window>();
    window->set_title("Fermeture Ostrane");
    window->set_default_size(620, 280);
    window->set_resizable(false);
    window->set_deletable(false);
    window->set_modal(true);
    window->set_position(Gtk::WIN_POS_CENTER_ALWAYS);
    window->get_style_context()->add_class("camborin-window");

    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);
    box->set_border_width(22);
    box->get_style_context()->add_class("camborin-shell");
    if (Gtk::Image* picture = _build_entete_image(72, 520)) box->pack_start(*picture, false, false, 0);
    _shutdown_cleanup_spinner = Gtk::make_managed<Gtk::Spinner>();
    _shutdown_cleanup_spinner->set_halign(Gtk::ALIGN_CENTER);
    box->pack_start(*_shutdown_cleanup_spinner, false, false, 0);
    _shutdown_cleanup_label = cleanup_label("Fermeture de Ostrane…", "camborin-title");
    _shutdown_cleanup_label->set_justify(Gtk::JUSTIFY_CENTER);
    box->pack_start(*_shutdown_cleanup_label, false, false, 0);
    _shutdown_cleanup_detail = cleanup_label("Nettoyage des correctifs appris en cours.", "camborin-subtitle");
    _shutdown_cleanup_detail->set_justify(Gtk::JUSTIFY_CENTER);
    box->pack_start(*_shutdown_cleanup_detail, false, false, 0);
    _shutdown_cleanup_progress = Gtk::make_managed<Gtk::ProgressBar>();
    _shutdown_cleanup_progress->set_show_text(false);
    _shutdown_cleanup_progress->set_pulse_step(0.1);
    _shutdown_cleanup_progress->get_style_context()->add_class("camborin-cleanup-progress");
    box->pack_start(*_shutdown_cleanup_progress, false, false, 0);
    _shutdown_cleanup_lines = cleanup_label("", "camborin-subtitle");
    _shutdown_cleanup_lines->set_justify(Gtk::JUSTIFY_LEFT);
    _shutdown_cleanup_lines->set_xalign(0.0F);
    _shutdown_cleanup_lines->set_halign(Gtk::ALIGN_START);
    _shutdown_cleanup_lines->set_selectable(true);
    box->pack_start(*_shutdown_cleanup_lines, false, false, 0);
    window->add(*box);
    _shutdown_cleanup_window = std::move(window);
    return _ensure_shutdown_cleanup_window();
}

void CamborinWindow::_show_shutdown_cleanup(const std::string& title, const std::string& detail,
                                            const std::string& lines) {
    Gtk::Window& window = _ensure_shutdown_cleanup_window();
    _shutdown_cleanup_label->set_text(title);
    _shutdown_cleanup_detail->set_text(detail);
    _shutdown_cleanup_lines->set_text(lines);
    _shutdown_cleanup_progress->set_fraction(0.0);
    _shutdown_cleanup_spinner->start();
    _start_shutdown_cleanup_animation();
    window.show_all();
    window.present();
}

void CamborinWindow::_start_shutdown_cleanup_animation() {
    _stop_shutdown_cleanup_animation();
    _shutdown_cleanup_started_ts_ms = _now_ms();
    _shutdown_cleanup_pulse_source.start_timeout(CLEANUP_PULSE_MS, [this] {
        _shutdown_cleanup_progress->pulse();
        return true;
    });
    _shutdown_cleanup_info_source.start_timeout(CLEANUP_MESSAGE_MS, [this] {
        const std::size_t index = cleanup_message_index(_now_ms() - _shutdown_cleanup_started_ts_ms);
        _shutdown_cleanup_detail->set_text(std::string(SHUTDOWN_CLEANUP_MESSAGES[index]));
        return true;
    });
}

void CamborinWindow::_stop_shutdown_cleanup_animation() {
    _shutdown_cleanup_pulse_source.cancel();
    _shutdown_cleanup_info_source.cancel();
}

void CamborinWindow::_show_shutdown_cleanup_result(const std::string& detail, const std::string& lines) {
    _ensure_shutdown_cleanup_window();
    _stop_shutdown_cleanup_animation();
    _shutdown_cleanup_spinner->stop();
    _shutdown_cleanup_progress->set_fraction(1.0);
    _shutdown_cleanup_detail->set_text(detail);
    _shutdown_cleanup_lines->set_text(lines);
}

void CamborinWindow::_hide_shutdown_cleanup() {
    _stop_shutdown_cleanup_animation();
    if (_shutdown_cleanup_window) {
        _shutdown_cleanup_window->hide();
        gtk_window_set_application(_shutdown_cleanup_window->gobj(), nullptr);
    }
    text_view->grab_focus();
}

}  // namespace ostrane
