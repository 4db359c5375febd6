// The copy button and the quit button.
#include "buildWindows/editor/gtk/camborin_window.hpp"

namespace ostrane {

namespace {

constexpr unsigned COPY_LABEL_RESET_MS = 1200;

}  // namespace

void CamborinWindow::on_copy_clicked() {
    const std::string text = _current_text();
    // The desktop's copy-and-paste clipboard, stored so the text stays available after the program quits.
    Glib::RefPtr<Gtk::Clipboard> clipboard = Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD);
    clipboard->set_text(text);
    clipboard->store();
    copy_button->set_label("Copié");
    text_view->grab_focus();
    _copy_reset_source.start_timeout(COPY_LABEL_RESET_MS, [this] { return _reset_copy_button(); });
}

bool CamborinWindow::_reset_copy_button() {
    copy_button->set_label("Copier la composition");
    _copy_reset_source.cancel();
    return false;
}

// The same as the title bar's close button: the close request goes through the window's delete handler.
void CamborinWindow::on_suggestion_stop_clicked() { close(); }

}  // namespace ostrane
