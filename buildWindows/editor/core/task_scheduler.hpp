// Where the window's background work meets the main loop, behind a small interface so that the rules of that work
// can run on a scheduler a test drives: one-shot timers, workers on threads of their own, and a thread-safe post
// of each worker's finish to the main loop.
//
// `MainLoopLifeline` keeps a finish from reaching an owner that is gone: the owner holds one, a worker posts
// through `lifeline.post(...)`, and work posted after the owner's destruction is dropped unrun on the main loop.
// `SchedulerTimer` is the editor's one-shot timer (one_shot_timer.hpp) on such a scheduler, for a timer field ("0
// when none"): starting it replaces the pending call, destroying it cancels it.
//
//   auto scheduler = std::make_shared<GlibTaskScheduler>();          // or a test's DrivenScheduler
//   MainLoopLifeline lifeline(scheduler);
//   scheduler->run_worker("ostrane-toxic-check", [post = lifeline.poster()] {
//       std::int64_t count = engine->toxic_pair_count();
//       post([count] { show(count); });                               // on the main loop, unless the owner is gone
//   });
#pragma once

#include <atomic>
#include <exception>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "buildWindows/editor/core/one_shot_timer.hpp"
#include "morlisse/base/failure_text.hpp"

namespace ostrane {

// The message of a failure caught in a worker or a step, for the status line: in French, a system's reason too
// (morlisse/base/failure_text.hpp); "erreur inconnue" when it carries none.
inline std::string failure_message(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return morlisse::failure_text(error);
    } catch (...) {
        return "erreur inconnue";
    }
}

class TaskScheduler {
public:
    using TimerId = std::uint64_t;  // 0 names no timer

    virtual ~TaskScheduler() = default;

    // Wall-clock milliseconds since the Unix epoch, fraction dropped.
    virtual std::int64_t now_ms() = 0;
    // Calls `fire` once on the main loop after `delay_ms`.
    virtual TimerId start_timer(unsigned delay_ms, std::function<void()> fire) = 0;
    // Removes a pending timer; an unknown or spent id is ignored.
    virtual void cancel_timer(TimerId id) noexcept = 0;
    // Runs `work` on a background thread named `name`; the program never waits for it.
    virtual void run_worker(const std::string& name, std::function<void()> work) = 0;
    // Thread-safe: runs `work` on the main loop, after every work posted before it.
    virtual void post(std::function<void()> work) = 0;
};

class MainLoopLifeline {
public:
    using Poster = std::function<void(std::function<void()>)>;

    explicit MainLoopLifeline(std::shared_ptr<TaskScheduler> scheduler)
        : scheduler_(std::move(scheduler)), alive_(std::make_shared<std::atomic<bool>>(true)) {}
    ~MainLoopLifeline() { alive_->store(false); }
    MainLoopLifeline(const MainLoopLifeline&) = delete;
    MainLoopLifeline& operator=(const MainLoopLifeline&) = delete;

    TaskScheduler& scheduler() const noexcept { return *scheduler_; }

    // A thread-safe poster that any thread may keep: what it posts runs on the main loop while the owner lives.
    Poster poster() const {
        return [scheduler = scheduler_, alive = alive_](std::function<void()> work) {
            scheduler->post([alive, work = std::move(work)] {
                if (alive->load()) work();
            });
        };
    }
    void post(std::function<void()> work) const { poster()(std::move(work)); }

private:
    std::shared_ptr<TaskScheduler> scheduler_;
    std::shared_ptr<std::atomic<bool>> alive_;
};

class SchedulerTimer final : public OneShotTimer {
public:
    explicit SchedulerTimer(std::shared_ptr<TaskScheduler> scheduler) : scheduler_(std::move(scheduler)) {}
    ~SchedulerTimer() override { cancel(); }
    SchedulerTimer(const SchedulerTimer&) = delete;
    SchedulerTimer& operator=(const SchedulerTimer&) = delete;

    bool pending() const override { return id_ != 0; }
    TaskScheduler::TimerId id() const noexcept { return id_; }

    // Replaces the pending call, if any. The field reads "none" again when `fire` starts.
    void start(int delay_ms, std::function<void()> fire) override {
        cancel();
        auto slot = std::make_shared<TaskScheduler::TimerId>(0);
        const auto delay = static_cast<unsigned>(delay_ms < 0 ? 0 : delay_ms);
        const TaskScheduler::TimerId id = scheduler_->start_timer(delay, [this, slot, fire = std::move(fire)] {
            if (id_ == *slot) id_ = 0;
            fire();
        });
        *slot = id;
        id_ = id;
    }

    void cancel() override {
        if (id_ == 0) return;
        scheduler_->cancel_timer(id_);
        id_ = 0;
    }

private:
    std::shared_ptr<TaskScheduler> scheduler_;
    TaskScheduler::TimerId id_ = 0;
};

}  // namespace ostrane
