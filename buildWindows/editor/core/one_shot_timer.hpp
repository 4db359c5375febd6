// A single-shot timer the editor's rules arm and cancel without knowing the main loop: the window's implementation
// runs on the toolkit's main loop, tests drive a clock by hand (tests/support/driven_timer.hpp).
//
//   timer.start(70, [&] { refresh(); });   // replaces a pending call
//   timer.pending();                       // true until the call ran or was cancelled
#pragma once

#include <functional>

namespace ostrane {

class OneShotTimer {
public:
    virtual ~OneShotTimer() = default;
    // Arms the timer to run `fire` once after `delay_ms` (0: as soon as the loop is idle), replacing a pending call.
    virtual void start(int delay_ms, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
    virtual bool pending() const = 0;
};

}  // namespace ostrane
