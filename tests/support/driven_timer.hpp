// A OneShotTimer on a clock the test moves by hand: advance(ms) runs every call that falls due, in time order.
//
//   DrivenTimer timer;
//   timer.start(70, [&] { ++refreshes; });
//   timer.advance(69);   // nothing yet
//   timer.advance(1);    // runs
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "buildWindows/editor/core/one_shot_timer.hpp"

namespace ostrane::test_support {

class DrivenTimer final : public OneShotTimer {
public:
    void start(int delay_ms, std::function<void()> fire) override {
        due_ms_ = now_ms_ + delay_ms;
        fire_ = std::move(fire);
        pending_ = true;
        starts.push_back({now_ms_, delay_ms});
    }
    void cancel() override {
        pending_ = false;
        fire_ = nullptr;
    }
    bool pending() const override { return pending_; }

    // Moves the clock; a due call runs with the clock at its due time (it may arm the timer again).
    void advance(std::int64_t ms) {
        const std::int64_t target = now_ms_ + ms;
        while (pending_ && due_ms_ <= target) {
            now_ms_ = due_ms_;
            pending_ = false;
            std::function<void()> fire = std::move(fire_);
            fire_ = nullptr;
            if (fire) fire();
        }
        now_ms_ = target;
    }
    std::int64_t now() const { return now_ms_; }

    // (time, delay) of each start.
    std::vector<std::pair<std::int64_t, int>> starts;

private:
    std::int64_t now_ms_ = 1'000'000;
    std::int64_t due_ms_ = 0;
    bool pending_ = false;
    std::function<void()> fire_;
};

}  // namespace ostrane::test_support
