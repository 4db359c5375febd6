// Repeating timers as the window's animations see them: the main loop in the program, a driven clock in tests.
//
//   TimerId id = timers.start_repeating(320, [this] { return step(); });   // step() false ends the timer
//   timers.cancel(id);
#pragma once

#include <functional>

namespace ostrane {

using TimerId = unsigned;  // 0: no timer

class RepeatingTimers {
public:
    virtual ~RepeatingTimers() = default;
    // Calls `tick` every `interval_ms` until it returns false or the timer is cancelled.
    virtual TimerId start_repeating(unsigned interval_ms, std::function<bool()> tick) = 0;
    // Cancels a running timer; an id that has ended or is 0 is ignored.
    virtual void cancel(TimerId id) = 0;
};

}  // namespace ostrane
