// A TaskScheduler that the test drives: time moves only by `advance`, workers wait in a queue until
// `run_workers`, and posted work waits until `drain` (posts may come from any thread, in order).
//
//   auto scheduler = std::make_shared<DrivenScheduler>();
//   subject.schedule_something();            // starts a timer
//   scheduler->advance(1800);                // fires it: it queues a worker
//   scheduler->settle();                     // runs the worker, then its finish
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "buildWindows/editor/core/task_scheduler.hpp"

namespace ostrane::test_support {

class DrivenScheduler final : public TaskScheduler {
public:
    std::int64_t now = 1'700'000'000'000;

    std::int64_t now_ms() override { return now; }

    TimerId start_timer(unsigned delay_ms, std::function<void()> fire) override {
        const TimerId id = ++last_id_;
        timers_.emplace(id, Timer{now + static_cast<std::int64_t>(delay_ms), std::move(fire)});
        return id;
    }
    void cancel_timer(TimerId id) noexcept override { timers_.erase(id); }

    void run_worker(const std::string& name, std::function<void()> work) override {
        workers_.emplace_back(name, std::move(work));
        started_workers.push_back(name);
    }

    void post(std::function<void()> work) override {
        {
            const std::lock_guard hold(mutex_);
            posts_.push_back(std::move(work));
        }
        posted_.notify_all();
    }

    // Every worker name ever started, in order.
    std::vector<std::string> started_workers;

    // Pending timers as (id, due time), in id order.
    std::vector<std::pair<TimerId, std::int64_t>> timers() const {
        std::vector<std::pair<TimerId, std::int64_t>> out;
        for (const auto& [id, timer] : timers_) out.emplace_back(id, timer.due);
        return out;
    }
    std::size_t queued_workers() const { return workers_.size(); }
    std::size_t queued_posts() const {
        const std::lock_guard hold(mutex_);
        return posts_.size();
    }

    // Moves time forward by `ms`, firing every timer that falls due on the way, earliest first.
    void advance(std::int64_t ms) {
        const std::int64_t until = now + ms;
        for (;;) {
            auto next = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it) {
                if (it->second.due <= until && (next == timers_.end() || it->second.due < next->second.due)) next = it;
            }
            if (next == timers_.end()) break;
            now = std::max(now, next->second.due);
            std::function<void()> fire = std::move(next->second.fire);
            timers_.erase(next);
            fire();
        }
        now = until;
    }

    // Runs the queued workers (and those they queue) on this thread.
    void run_workers() {
        while (!workers_.empty()) {
            auto work = std::move(workers_.front().second);
            workers_.pop_front();
            work();
        }
    }

    // Drops the workers, posts and timers still waiting: work that holds its owner (and through it this
    // scheduler) would otherwise keep both alive after the test.
    void forget_pending() {
        decltype(workers_) workers;
        decltype(posts_) posts;
        decltype(timers_) timers;
        {
            const std::lock_guard hold(mutex_);
            workers.swap(workers_);
            posts.swap(posts_);
            timers.swap(timers_);
        }
    }

    // Runs the posted work in order (and what it posts).
    void drain() {
        for (;;) {
            std::function<void()> work;
            {
                const std::lock_guard hold(mutex_);
                if (posts_.empty()) return;
                work = std::move(posts_.front());
                posts_.pop_front();
            }
            work();
        }
    }

    // Workers and posts until nothing is left.
    void settle() {
        while (!workers_.empty() || queued_posts() > 0) {
            run_workers();
            drain();
        }
    }

    // Runs posts as they arrive (from other threads) until `done` holds or `limit` has passed; gives `done()`.
    bool drain_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            drain();
            if (done()) return true;
            std::unique_lock hold(mutex_);
            if (!posted_.wait_until(hold, deadline, [this] { return !posts_.empty(); })) {
                hold.unlock();
                drain();
                return done();
            }
        }
    }

private:
    struct Timer {
        std::int64_t due;
        std::function<void()> fire;
    };
    std::map<TimerId, Timer> timers_;
    TimerId last_id_ = 0;
    std::deque<std::pair<std::string, std::function<void()>>> workers_;
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> posts_;
};

}  // namespace ostrane::test_support
