/*
 * Gives a test a window that the constructor pumps the main loop for, and reads the status line
 * back by its tail.
 */
#include "buildWindows/editor/window/panel_test_support.hpp"

#include <chrono>

namespace ostrane::test_support {

OwnWindow::OwnWindow() {
    window = std::make_unique<CamborinWindow>(Glib::RefPtr<Gtk::Application>(test_application()));
    window->show_all();
    pump_until([&] { return window->get_mapped() && window->engine != nullptr; }, std::chrono::seconds(20));
}

OwnWindow::~OwnWindow() {
    window->hide();
    // Members are destroyed after this body, so the window still exists here.
    test_application()->remove_window(*window);
}

bool status_shows(CamborinWindow& window, const std::string& reason) {
    const std::string text = window.status_label->get_text();
    const std::string tail = " | keep | " + reason;
    // The size test comes first: with a shorter text the subtraction would wrap around and compare
    // would throw.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace ostrane::test_support
