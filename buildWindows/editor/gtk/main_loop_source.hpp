// One pending main-loop callback (a timer or an idle call) owned by a field of the window: its source id while it
// is pending, 0 otherwise. Starting it again replaces the pending call; destroying the owner cancels it, so no
// callback ever runs on a window that is gone. An exception thrown by a callback is reported on standard error
// and ends that callback's source; it never reaches the main loop.
//
//   MainLoopSource reset;
//   reset.start_timeout(1200, [this] { copy_button->set_label("Copier la composition"); return false; });
//   reset.id();   // the source id until the call has run, then 0
#pragma once

#include <glib.h>

#include <exception>
#include <functional>
#include <iostream>
#include <utility>

namespace ostrane {

class MainLoopSource {
public:
    // Returns true to be called again (timers only).
    using Callback = std::function<bool()>;

    MainLoopSource() = default;
    ~MainLoopSource() { cancel(); }
    MainLoopSource(const MainLoopSource&) = delete;
    MainLoopSource& operator=(const MainLoopSource&) = delete;

    guint id() const noexcept { return id_; }
    bool pending() const noexcept { return id_ != 0; }

    void start_timeout(unsigned interval_ms, Callback callback) {
        cancel();
        slot_ = new Slot{this, std::move(callback), 0};
        id_ = slot_->id = g_timeout_add_full(G_PRIORITY_DEFAULT, interval_ms, &MainLoopSource::dispatch, slot_,
                                             &MainLoopSource::destroy);
    }

    void start_idle(Callback callback) {
        cancel();
        slot_ = new Slot{this, std::move(callback), 0};
        id_ = slot_->id = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &MainLoopSource::dispatch, slot_,
                                          &MainLoopSource::destroy);
    }

    void cancel() noexcept {
        if (id_ == 0) return;
        slot_->owner = nullptr;
        const guint id = id_;
        id_ = 0;
        slot_ = nullptr;
        g_source_remove(id);
    }

private:
    struct Slot {
        MainLoopSource* owner;
        Callback callback;
        guint id;
    };

    static gboolean dispatch(gpointer data) {
        auto* slot = static_cast<Slot*>(data);
        bool again = false;
        try {
            again = slot->callback();
        } catch (const std::exception& error) {
            std::cerr << "[ostrane] main-loop callback failed: " << error.what() << std::endl;
        } catch (...) {
            std::cerr << "[ostrane] main-loop callback failed" << std::endl;
        }
        // The callback may have cancelled or restarted this field; only its own source is forgotten here.
        if (!again && slot->owner != nullptr && slot->owner->id_ == slot->id) {
            slot->owner->id_ = 0;
            slot->owner->slot_ = nullptr;
            slot->owner = nullptr;
        }
        return again ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }

    static void destroy(gpointer data) { delete static_cast<Slot*>(data); }

    guint id_ = 0;
    Slot* slot_ = nullptr;
};

}  // namespace ostrane
