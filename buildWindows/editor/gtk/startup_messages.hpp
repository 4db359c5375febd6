// The messages the window shows in turn while the engine loads: the first at once, then every 1150 ms the next of
// STARTUP_ENGINE_MESSAGES, after the fourth the first again; each handed to `show`, which writes it where the window
// shows it.
//
//   StartupMessages messages([this](const std::string& message) { show_startup_message(message); });
//   messages.start();   // the engine starts loading
//   messages.stop();    // it is ready, or it failed
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "buildWindows/editor/gtk/main_loop_source.hpp"

namespace ostrane {

class StartupMessages {
public:
    explicit StartupMessages(std::function<void(const std::string&)> show) : show_(std::move(show)) {}
    StartupMessages(const StartupMessages&) = delete;
    StartupMessages& operator=(const StartupMessages&) = delete;

    void start();
    void stop() { timer_.cancel(); }
    // The timer's step: the next message.
    void advance();

    int index() const { return index_; }
    MainLoopSource& timer() { return timer_; }

private:
    void show_current();

    std::function<void(const std::string&)> show_;
    MainLoopSource timer_;
    int index_ = 0;
};

}  // namespace ostrane
