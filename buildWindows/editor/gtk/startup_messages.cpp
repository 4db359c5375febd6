/*
 * Cycles through a fixed list of messages on a repeating timer.
 */
#include "buildWindows/editor/gtk/startup_messages.hpp"

#include "buildWindows/editor/core/window_constants.hpp"

namespace ostrane {

namespace {

constexpr unsigned STARTUP_MESSAGE_PERIOD_MS = 1150;

}  // namespace

void StartupMessages::start() {
    stop();
    index_ = 0;
    show_current();
    timer_.start_timeout(STARTUP_MESSAGE_PERIOD_MS, [this] {
        advance();
        return true;
    });
}

void StartupMessages::advance() {
    // From the last index the remainder is 0, so the index wraps and stays in range for
    // show_current.
    index_ = (index_ + 1) % static_cast<int>(STARTUP_ENGINE_MESSAGES.size());
    show_current();
}

void StartupMessages::show_current() {
    show_(std::string(STARTUP_ENGINE_MESSAGES[static_cast<std::size_t>(index_)]));
}

}  // namespace ostrane
