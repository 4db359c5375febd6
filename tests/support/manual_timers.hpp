// Repeating timers on a clock the test drives: advance(ms) runs every tick that falls due, in time order (ties in
// the order the timers were started).
//
//   ManualTimers timers;
//   LearningStageTiles tiles(timers, hooks);
//   tiles.animate_to(3);
//   timers.advance(320);   // one step
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "buildWindows/editor/core/repeating_timers.hpp"

namespace ostrane::testing {

class ManualTimers : public RepeatingTimers {
public:
    TimerId start_repeating(unsigned interval_ms, std::function<bool()> tick) override {
        const TimerId id = ++last_id_;
        timers_[id] = Timer{interval_ms, now_ + interval_ms, std::move(tick)};
        return id;
    }

    void cancel(TimerId id) override { timers_.erase(id); }

    void advance(std::int64_t ms) {
        const std::int64_t until = now_ + ms;
        for (;;) {
            TimerId next = 0;
            std::int64_t due = until + 1;
            for (const auto& [id, timer] : timers_) {
                if (timer.due < due) {
                    due = timer.due;
                    next = id;
                }
            }
            if (next == 0) break;
            now_ = due;
            timers_[next].due += timers_[next].interval;
            // The tick may cancel or start timers: it runs on a copy.
            const std::function<bool()> tick = timers_[next].tick;
            if (!tick()) timers_.erase(next);
        }
        now_ = until;
    }

    std::size_t running() const { return timers_.size(); }
    std::int64_t now() const { return now_; }

private:
    struct Timer {
        std::int64_t interval = 0;
        std::int64_t due = 0;
        std::function<bool()> tick;
    };
    std::map<TimerId, Timer> timers_;
    TimerId last_id_ = 0;
    std::int64_t now_ = 0;
};

}  // namespace ostrane::testing
