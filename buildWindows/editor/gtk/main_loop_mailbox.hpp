// Hands work to the main loop on behalf of a window that may be gone by the time the work runs. A worker thread
// posts through a Poster (a copy it may keep, safe to use from any thread); the work runs on the main loop at its
// next idle turn, and only while the mailbox's owner lives: the owner's destruction (on the main thread) closes
// the mailbox, and work posted to a closed mailbox is dropped unrun (what it holds is released on the main loop).
// An exception thrown by the work is written on standard error and goes no further.
//
//   MainLoopMailbox mailbox;                                  // a member of the window
//   auto poster = mailbox.poster();
//   std::thread([poster] { auto engine = build(); poster.post([engine] { use(engine); }); }).detach();
#pragma once

#include <glib.h>

#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <utility>

namespace ostrane {

class MainLoopMailbox {
public:
    // Only read and written on the main thread: the posting side merely copies the pointer.
    struct Door {
        bool open = true;
    };

    class Poster {
    public:
        // Thread-safe. The work runs on the main loop at its next idle turn, unless the mailbox is closed by then.
        void post(std::function<void()> work) const {
            auto* delivery = new Delivery{door_, std::move(work)};
            g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &Poster::deliver, delivery, &Poster::discard);
        }
        // Whether the mailbox is still open (main thread only).
        bool open() const noexcept { return door_->open; }

    private:
        friend class MainLoopMailbox;
        explicit Poster(std::shared_ptr<Door> door) : door_(std::move(door)) {}

        struct Delivery {
            std::shared_ptr<Door> door;
            std::function<void()> work;
        };

        static gboolean deliver(gpointer data) {
            auto* delivery = static_cast<Delivery*>(data);
            if (!delivery->door->open) return G_SOURCE_REMOVE;
            try {
                delivery->work();
            } catch (const std::exception& error) {
                std::cerr << "[ostrane] main-loop callback failed: " << error.what() << std::endl;
            } catch (...) {
                std::cerr << "[ostrane] main-loop callback failed" << std::endl;
            }
            return G_SOURCE_REMOVE;
        }
        static void discard(gpointer data) { delete static_cast<Delivery*>(data); }

        std::shared_ptr<Door> door_;
    };

    MainLoopMailbox() = default;
    ~MainLoopMailbox() { close(); }
    MainLoopMailbox(const MainLoopMailbox&) = delete;
    MainLoopMailbox& operator=(const MainLoopMailbox&) = delete;

    Poster poster() const { return Poster(door_); }
    // Drops every delivery still to come (main thread only).
    void close() noexcept { door_->open = false; }

private:
    std::shared_ptr<Door> door_ = std::make_shared<Door>();
};

}  // namespace ostrane
