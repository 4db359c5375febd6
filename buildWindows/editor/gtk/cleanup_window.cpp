/*
 * Builds a modal progress window from gtkmm widgets and drives its animation. Showing it goes
 * through ensure(), which builds the widget tree on the first call and joins the window to the
 * application, then fills in the texts and starts two timers, one for the bar and one for the
 * detail line. The result step stops both timers before it writes the final state, and hiding
 * stops them before the window leaves the application. The widget pointers are null until build()
 * has run, so the methods that write through them call ensure() first or run after it.
 */
#include "buildWindows/editor/gtk/cleanup_window.hpp"

#include "buildWindows/editor/core/shutdown_cleanup.hpp"
#include "buildWindows/editor/core/window_constants.hpp"
#include "morlisse/base/clock.hpp"

namespace ostrane {

namespace {

constexpr unsigned CLEANUP_PULSE_MS = 110;
constexpr unsigned CLEANUP_MESSAGE_MS = 850;

// The label is managed: the box it is packed into takes it over, so nobody deletes it by hand.
Gtk::Label* cleanup_label(const char* text, const char* style_class) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_line_wrap(true);
    label->get_style_context()->add_class(style_class);
    return label;
}

}  // namespace

// Built once. While it is in use it is a window of the application at the toolkit's level: it keeps the
// application alive while the editor is hidden (hiding it would not take it out of the application; hiding the
// clean-up window after a detox does, so that the application counts only the editor again).
Gtk::Window& CleanupWindow::ensure() {
    if (!window_) build();
    // With a null application the window simply stays on its own.
    if (application_ && gtk_window_get_application(window_->gobj()) == nullptr) {
        gtk_window_set_application(window_->gobj(), application_->gobj());
    }
    return *window_;
}

void CleanupWindow::build() {
    // Kept in a local until the tree is complete, so window_ stays null if a step throws.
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
    // An empty function would throw when called, so it is tested first; a null picture just leaves
    // the spot out.
    if (Gtk::Image* picture = header_picture_ ? header_picture_() : nullptr) box->pack_start(*picture, false, false, 0);
    spinner_ = Gtk::make_managed<Gtk::Spinner>();
    spinner_->set_halign(Gtk::ALIGN_CENTER);
    box->pack_start(*spinner_, false, false, 0);
    title_ = cleanup_label("Fermeture de Ostrane…", "camborin-title");
    title_->set_justify(Gtk::JUSTIFY_CENTER);
    box->pack_start(*title_, false, false, 0);
    detail_ = cleanup_label("Nettoyage des correctifs appris en cours.", "camborin-subtitle");
    detail_->set_justify(Gtk::JUSTIFY_CENTER);
    box->pack_start(*detail_, false, false, 0);
    progress_ = Gtk::make_managed<Gtk::ProgressBar>();
    progress_->set_show_text(false);
    progress_->set_pulse_step(0.1);
    progress_->get_style_context()->add_class("camborin-cleanup-progress");
    box->pack_start(*progress_, false, false, 0);
    lines_ = cleanup_label("", "camborin-subtitle");
    lines_->set_justify(Gtk::JUSTIFY_LEFT);
    lines_->set_xalign(0.0F);
    lines_->set_halign(Gtk::ALIGN_START);
    lines_->set_selectable(true);
    box->pack_start(*lines_, false, false, 0);
    window->add(*box);
    window_ = std::move(window);
}

void CleanupWindow::show(const std::string& title, const std::string& detail, const std::string& lines) {
    Gtk::Window& window = ensure();
    title_->set_text(title);
    detail_->set_text(detail);
    lines_->set_text(lines);
    // Takes back the full bar that an earlier show_result() may have left.
    progress_->set_fraction(0.0);
    spinner_->start();
    start_animation();
    window.show_all();
    window.present();
}

void CleanupWindow::start_animation() {
    // A second show() restarts the timers and the clock instead of running beside the old ones.
    stop_animation();
    started_ts_ms_ = morlisse::now_ms();
    pulse_source_.start_timeout(CLEANUP_PULSE_MS, [this] {
        progress_->pulse();
        return true;
    });
    message_source_.start_timeout(CLEANUP_MESSAGE_MS, [this] {
        // The index follows the elapsed time, not a count of ticks, so a late tick still lands on
        // the message due by then.
        const std::size_t index = cleanup_message_index(morlisse::now_ms() - started_ts_ms_);
        detail_->set_text(std::string(SHUTDOWN_CLEANUP_MESSAGES[index]));
        return true;
    });
}

void CleanupWindow::stop_animation() {
    pulse_source_.cancel();
    message_source_.cancel();
}

void CleanupWindow::show_result(const std::string& detail, const std::string& lines) {
    ensure();
    // Must come before the writes below: a later tick would replace the detail and set the full
    // bar pulsing again.
    stop_animation();
    spinner_->stop();
    progress_->set_fraction(1.0);
    detail_->set_text(detail);
    lines_->set_text(lines);
}

void CleanupWindow::hide() {
    stop_animation();
    if (window_) {
        window_->hide();
        gtk_window_set_application(window_->gobj(), nullptr);
    }
}

}  // namespace ostrane
