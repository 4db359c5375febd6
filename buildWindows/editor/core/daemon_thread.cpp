/*
 * Runs work on detached threads and tracks them through one shared count guarded by a mutex. The
 * count goes up before a thread starts and down as its last step, when waiters are woken. Waiting
 * and process exit both rely on that count, since a detached thread cannot be joined.
 */
#include "buildWindows/editor/core/daemon_thread.hpp"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>

namespace ostrane {

namespace {

// Never destroyed: daemon threads may still count themselves out while the process ends.
struct Registry {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
};

Registry& registry() {
    static auto* const instance = new Registry();
    return *instance;
}

}  // namespace

void start_daemon_thread(const std::string& name, std::function<void()> work) {
    Registry& daemons = registry();
    {
        const std::lock_guard hold(daemons.mutex);
        // Counted here rather than inside the thread, so a wait that begins right after this call
        // already sees it.
        ++daemons.running;
    }
    try {
        std::thread([name, work = std::move(work), &daemons]() mutable {
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            try {
                work();
            } catch (const std::exception& error) {
                std::cerr << "[ostrane] " << name << ": " << error.what() << std::endl;
            } catch (...) {
                std::cerr << "[ostrane] " << name << ": erreur inconnue" << std::endl;
            }
            // What the work holds goes before the thread counts itself out.
            work = nullptr;
            const std::lock_guard hold(daemons.mutex);
            --daemons.running;
            daemons.idle.notify_all();
        }).detach();
    } catch (...) {
        // If the thread could not be created, nothing else would take the count back down and
        // later waits would run to their limit.
        const std::lock_guard hold(daemons.mutex);
        --daemons.running;
        throw;
    }
}

int daemon_threads_running() {
    Registry& daemons = registry();
    const std::lock_guard hold(daemons.mutex);
    return daemons.running;
}

bool wait_for_daemon_threads(std::chrono::milliseconds limit) {
    Registry& daemons = registry();
    std::unique_lock hold(daemons.mutex);
    // The predicate is checked again at each wake-up and at the deadline, so an early wake-up is
    // not mistaken for idle.
    return daemons.idle.wait_for(hold, limit, [&] { return daemons.running == 0; });
}

int end_process(int status) {
    if (daemon_threads_running() == 0) return status;
    // _Exit runs no exit handlers and need not flush streams, so buffered output is written out
    // first.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace ostrane
