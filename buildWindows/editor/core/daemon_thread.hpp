// Background threads the program never waits for: the window's workers (engine start-up, status polls,
// maintenance). Each runs detached under its name; an exception it lets out is written on standard error, never
// propagated. The program may end while some still run: `end_process` then ends it without running the static
// destructors that those threads may still be using.
//
//   start_daemon_thread("camborin-engine-init", [] { build_the_engine(); });
//   ...
//   end_process(status);   // returns normally when no daemon thread runs, else ends the process at once
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace ostrane {

// Starts `work` on a detached thread named `name` (cut to the 15 bytes a thread name can hold).
void start_daemon_thread(const std::string& name, std::function<void()> work);

// How many daemon threads are running.
int daemon_threads_running();

// Waits until no daemon thread runs, at most `limit`; gives whether none runs.
bool wait_for_daemon_threads(std::chrono::milliseconds limit);

// Gives `status` back when no daemon thread runs; otherwise flushes the standard streams and ends the process with
// `status` at once.
int end_process(int status);

}  // namespace ostrane
