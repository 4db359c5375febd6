/*
 * Wraps std::function work as GLib sources on the default main context. Timers and posts each move
 * their function into a heap-allocated Call, which run_once executes and drop frees when GLib
 * destroys the source, whether it ran or was cancelled. Workers bypass the main loop and start a
 * thread.
 */
#include "buildWindows/editor/gtk/glib_task_scheduler.hpp"

#include <glib.h>

#include <chrono>
#include <exception>
#include <iostream>
#include <utility>

#include "buildWindows/editor/core/daemon_thread.hpp"

namespace ostrane {

namespace {

struct Call {
    std::function<void()> work;
};

// Runs one call; an exception never reaches the main loop.
gboolean run_once(gpointer data) {
    try {
        static_cast<Call*>(data)->work();
    } catch (const std::exception& error) {
        std::cerr << "[ostrane] main-loop callback failed: " << error.what() << std::endl;
    } catch (...) {
        std::cerr << "[ostrane] main-loop callback failed" << std::endl;
    }
    // Removing the source after one run makes every timer one-shot and leads GLib to call drop.
    return G_SOURCE_REMOVE;
}

void drop(gpointer data) { delete static_cast<Call*>(data); }

}  // namespace

std::int64_t GlibTaskScheduler::now_ms() {
    using namespace std::chrono;
    // This is wall-clock time, so it can jump when the system clock is set.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

TaskScheduler::TimerId GlibTaskScheduler::start_timer(unsigned delay_ms, std::function<void()> fire) {
    return g_timeout_add_full(G_PRIORITY_DEFAULT, delay_ms, &run_once, new Call{std::move(fire)}, &drop);
}

void GlibTaskScheduler::cancel_timer(TimerId id) noexcept {
    // GLib never issues 0 as a source id, and the lookup below rejects it with a critical message.
    if (id == 0) return;
    // A spent timer's id may be gone already.
    GSource* source = g_main_context_find_source_by_id(nullptr, static_cast<guint>(id));
    if (source != nullptr) g_source_destroy(source);
}

void GlibTaskScheduler::run_worker(const std::string& name, std::function<void()> work) {
    start_daemon_thread(name, std::move(work));
}

void GlibTaskScheduler::post(std::function<void()> work) {
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &run_once, new Call{std::move(work)}, &drop);
}

}  // namespace ostrane
