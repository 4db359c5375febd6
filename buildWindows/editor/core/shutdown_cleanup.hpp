// What happens when the user closes the editor: quit at once, or hide the editor and run the engine's shutdown
// checkpoint on a worker behind a small clean-up window, show what it removed, then quit 1200 or 500 ms later.
// A close is refused while the checkpoint or a detox runs, so the application never quits under a worker.
//
//   ShutdownCleanup shutdown(scheduler, view, skip_shutdown_prune_if_journal_empty);
//   shutdown.set_engine(port);                                // once the engine is ready
//   bool stop_close = shutdown.on_window_delete();            // the window's "delete-event"
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "buildWindows/editor/core/task_scheduler.hpp"
#include "morlisse/base/json_io.hpp"

namespace ostrane {

enum class CloseAction {
    refuse,         // a worker runs: the close is stopped and nothing else happens
    quit,           // close the projection bridge, quit, let the close go on
    begin_cleanup,  // stop the close: the editor hides and the checkpoint runs
};

struct CloseInputs {
    bool cleanup_inflight = false;
    bool detox_inflight = false;
    bool has_engine = false;
    bool skip_if_journal_empty = true;
    // Asked only with an engine and the switch on; a failure to answer counts as "pending".
    std::function<bool()> has_pending_journal;
};

CloseAction decide_close(const CloseInputs& inputs);

// What the clean-up window shows once the checkpoint has ended, and when the application quits.
struct CheckpointSummary {
    std::string detail;
    std::string lines;
    int quit_after_ms = 500;
    bool operator==(const CheckpointSummary&) const = default;
};
CheckpointSummary checkpoint_summary(const morlisse::Json& result);

// Index into SHUTDOWN_CLEANUP_MESSAGES of the message shown `elapsed_ms` after the animation started.
std::size_t cleanup_message_index(std::int64_t elapsed_ms);

class ShutdownEngine {
public:
    virtual ~ShutdownEngine() = default;
    virtual bool has_pending_learning_journal() = 0;
    virtual morlisse::Json checkpoint_learning_for_shutdown() = 0;
};

class ShutdownView {
public:
    virtual ~ShutdownView() = default;
    virtual bool detox_running() = 0;
    virtual void hide_editor() = 0;
    virtual void show_cleanup(const std::string& title, const std::string& detail, const std::string& lines) = 0;
    virtual void finish_cleanup(const std::string& detail, const std::string& lines) = 0;
    // Stops the projection bridge (it removes its descriptor) and forgets the transport.
    virtual void close_projection() = 0;
    virtual void quit_application() = 0;
};

class ShutdownCleanup {
public:
    ShutdownCleanup(std::shared_ptr<TaskScheduler> scheduler, ShutdownView& view, bool skip_if_journal_empty);
    ShutdownCleanup(const ShutdownCleanup&) = delete;
    ShutdownCleanup& operator=(const ShutdownCleanup&) = delete;

    void set_engine(std::shared_ptr<ShutdownEngine> engine);
    bool skip_if_journal_empty() const noexcept { return skip_if_journal_empty_; }
    bool inflight() const noexcept { return inflight_; }
    bool quit_pending() const noexcept { return quit_timer_.pending(); }

    // The close rules; gives whether the close is stopped.
    bool on_window_delete();
    void begin();

private:
    void finish(const morlisse::Json& result);

    std::shared_ptr<TaskScheduler> scheduler_;
    ShutdownView& view_;
    const bool skip_if_journal_empty_;
    std::shared_ptr<ShutdownEngine> engine_;
    bool inflight_ = false;
    SchedulerTimer quit_timer_;
    MainLoopLifeline lifeline_;
};

}  // namespace ostrane
