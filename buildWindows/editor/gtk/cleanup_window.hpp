// The small modal clean-up window that the close and the detox show while they work: the header picture, a spinner,
// a title, a detail line that runs through the clean-up messages, a pulsing progress bar, and the lines of what was
// removed. Built on its first showing. While in use it is a window of the application at the toolkit's level, so
// that it keeps the application alive while the editor is hidden.
//
//   CleanupWindow cleanup(application, [this] { return header_picture(); });
//   cleanup.show("Fermeture de Ostrane…", "Nettoyage des correctifs appris en cours.");
//   cleanup.show_result("2 paires retirées.", lines);   // animation stopped, progress full
//   cleanup.hide();
#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "buildWindows/editor/gtk/main_loop_source.hpp"

namespace ostrane {

class CleanupWindow {
public:
    // `header_picture` gives the header picture (nullptr without one) when the window is built; `application` (the
    // editor's, which outlives it; null in some tests) is the one the window joins while in use.
    CleanupWindow(Gtk::Application* application, std::function<Gtk::Image*()> header_picture)
        : application_(application), header_picture_(std::move(header_picture)) {}
    CleanupWindow(const CleanupWindow&) = delete;
    CleanupWindow& operator=(const CleanupWindow&) = delete;

    // The window, built when needed, joined to the application again when a hide took it out.
    Gtk::Window& ensure();
    // Shows the window with its title, detail and lines, spinner and animation running.
    void show(const std::string& title, const std::string& detail, const std::string& lines = {});
    // Animation and spinner stopped, progress full, the detail and the lines shown.
    void show_result(const std::string& detail, const std::string& lines);
    // Hides it and takes it out of the application (which then counts only the editor again).
    void hide();

    // Its widgets and timers; the window and its labels are null until it is first built.
    Gtk::Window* window() const { return window_.get(); }
    Gtk::Label* title_label() const { return title_; }
    Gtk::Label* detail_label() const { return detail_; }
    Gtk::Label* lines_label() const { return lines_; }
    Gtk::Spinner* spinner() const { return spinner_; }
    Gtk::ProgressBar* progress() const { return progress_; }
    MainLoopSource& pulse_source() { return pulse_source_; }
    MainLoopSource& message_source() { return message_source_; }

private:
    void build();
    void start_animation();
    void stop_animation();

    Gtk::Application* application_ = nullptr;
    std::function<Gtk::Image*()> header_picture_;
    std::unique_ptr<Gtk::Window> window_;
    Gtk::Label* title_ = nullptr;
    Gtk::Label* detail_ = nullptr;
    Gtk::Spinner* spinner_ = nullptr;
    Gtk::ProgressBar* progress_ = nullptr;
    Gtk::Label* lines_ = nullptr;
    MainLoopSource pulse_source_;
    // Turns the detail line through the clean-up messages.
    MainLoopSource message_source_;
    std::int64_t started_ts_ms_ = 0;
};

}  // namespace ostrane
