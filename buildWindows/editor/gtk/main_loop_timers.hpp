// RepeatingTimers on the GLib main loop: each timer is a main-loop timeout whose id is its TimerId. Destroying the
// object cancels every timer it started, so no tick reaches an owner that is gone; an exception thrown by a tick is
// reported on standard error and ends that timer.
//
//   MainLoopTimers timers;
//   LearningStageTiles tiles(timers, hooks);
#pragma once

#include <glib.h>

#include <exception>
#include <functional>
#include <iostream>
#include <set>

#include "buildWindows/editor/core/repeating_timers.hpp"

namespace ostrane {

class MainLoopTimers : public RepeatingTimers {
public:
    MainLoopTimers() = default;
    ~MainLoopTimers() override {
        const std::set<TimerId> running = running_;
        for (const TimerId id : running) cancel(id);
    }
    MainLoopTimers(const MainLoopTimers&) = delete;
    MainLoopTimers& operator=(const MainLoopTimers&) = delete;

    TimerId start_repeating(unsigned interval_ms, std::function<bool()> tick) override {
        auto* slot = new Slot{this, std::move(tick), 0};
        slot->id = g_timeout_add_full(G_PRIORITY_DEFAULT, interval_ms, &MainLoopTimers::dispatch, slot,
                                      &MainLoopTimers::destroy);
        running_.insert(slot->id);
        return slot->id;
    }

    void cancel(TimerId id) override {
        if (id == 0 || running_.erase(id) == 0) return;
        g_source_remove(id);
    }

private:
    struct Slot {
        MainLoopTimers* owner;
        std::function<bool()> tick;
        TimerId id;
    };

    static gboolean dispatch(gpointer data) {
        auto* slot = static_cast<Slot*>(data);
        bool again = false;
        try {
            again = slot->tick();
        } catch (const std::exception& error) {
            std::cerr << "[ostrane] main-loop timer failed: " << error.what() << std::endl;
        } catch (...) {
            std::cerr << "[ostrane] main-loop timer failed" << std::endl;
        }
        // The tick may have cancelled its own timer: then it is no longer listed and the source is already gone.
        if (slot->owner->running_.count(slot->id) == 0) return G_SOURCE_REMOVE;
        if (!again) slot->owner->running_.erase(slot->id);
        return again ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }

    static void destroy(gpointer data) { delete static_cast<Slot*>(data); }

    std::set<TimerId> running_;
};

}  // namespace ostrane
