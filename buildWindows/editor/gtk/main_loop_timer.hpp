// The editor's OneShotTimer on the toolkit's main loop: a timeout (an idle call for a delay of 0) held by a
// MainLoopSource, so destroying the timer cancels its call. A call may arm its own timer again.
//
//   MainLoopTimer timer;
//   timer.start(320, [this] { step(); });
#pragma once

#include <functional>
#include <utility>

#include "buildWindows/editor/core/one_shot_timer.hpp"
#include "buildWindows/editor/gtk/main_loop_source.hpp"

namespace ostrane {

class MainLoopTimer final : public OneShotTimer {
public:
    void start(int delay_ms, std::function<void()> fire) override {
        auto once = [fire = std::move(fire)] {
            fire();
            return false;
        };
        if (delay_ms <= 0) {
            source_.start_idle(std::move(once));
        } else {
            source_.start_timeout(static_cast<unsigned>(delay_ms), std::move(once));
        }
    }
    void cancel() override { source_.cancel(); }
    bool pending() const override { return source_.pending(); }

private:
    MainLoopSource source_;
};

}  // namespace ostrane
