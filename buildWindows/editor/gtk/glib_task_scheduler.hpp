// The window's background work on the GLib main loop: timers and posts are main-loop sources (posts at the idle
// priority, so they run in the order they were made), workers are detached threads named after their task.
//
//   auto scheduler = std::make_shared<GlibTaskScheduler>();
//   scheduler->post([] { /* on the main loop */ });
#pragma once

#include "buildWindows/editor/core/task_scheduler.hpp"

namespace ostrane {

class GlibTaskScheduler final : public TaskScheduler {
public:
    std::int64_t now_ms() override;
    TimerId start_timer(unsigned delay_ms, std::function<void()> fire) override;
    void cancel_timer(TimerId id) noexcept override;
    void run_worker(const std::string& name, std::function<void()> work) override;
    void post(std::function<void()> work) override;
};

}  // namespace ostrane
