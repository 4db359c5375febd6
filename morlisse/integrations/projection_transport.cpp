#include "morlisse/integrations/projection_transport.hpp"

#include <pthread.h>

#include <algorithm>
#include <utility>

namespace morlisse {

void name_current_thread(std::string_view name) noexcept {
    char buffer[16] = {};
    name.copy(buffer, std::min<std::size_t>(name.size(), sizeof buffer - 1));
    pthread_setname_np(pthread_self(), buffer);
}

// The acknowledgement threads, shared with the threads themselves so that a thread never touches a destroyed
// transport: it only marks itself finished here, and the next send or the destructor joins it.
struct MemoryProjectionTransport::AckThreads {
    std::mutex mutex;
    std::vector<std::thread> running;
    std::vector<std::thread::id> finished;

    // Joins the threads that have marked themselves finished; called with `mutex` held.
    void reap() {
        for (std::thread::id id : finished) {
            auto it = std::find_if(running.begin(), running.end(),
                                   [id](const std::thread& thread) { return thread.get_id() == id; });
            if (it != running.end()) {
                it->join();  // it has nothing left to do but return
                running.erase(it);
            }
        }
        finished.clear();
    }
};

MemoryProjectionTransport::MemoryProjectionTransport(MemoryProjectionTransportOptions options)
    : auto_status_(options.auto_status),
      auto_error_(std::move(options.auto_error)),
      threads_(std::make_shared<AckThreads>()) {}

MemoryProjectionTransport::~MemoryProjectionTransport() {
    std::vector<std::thread> running;
    {
        std::lock_guard lock(threads_->mutex);
        running = std::move(threads_->running);
        threads_->running.clear();
        threads_->finished.clear();
    }
    for (std::thread& thread : running) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();  // a callback is destroying its own transport: its thread returns right after
        } else {
            thread.join();
        }
    }
}

void MemoryProjectionTransport::send_text(const SendText& message, AckCallback callback) {
    {
        std::lock_guard lock(sent_mutex_);
        sent_.push_back(message);
    }
    if (!auto_status_) return;  // told to stay silent: this send is never acknowledged
    ProjectionAck ack{message.session_id, message.seq, *auto_status_, auto_error_};

    std::lock_guard lock(threads_->mutex);
    threads_->reap();
    threads_->running.emplace_back([state = threads_, ack = std::move(ack), callback = std::move(callback)] {
        name_current_thread("ostrane-memory-projection-ack");
        try {
            if (callback) callback(ack);
        } catch (...) {
            // The acknowledgement has nowhere else to go; the transport keeps working.
        }
        std::lock_guard done(state->mutex);
        state->finished.push_back(std::this_thread::get_id());
    });
}

std::vector<SendText> MemoryProjectionTransport::snapshot() const {
    std::lock_guard lock(sent_mutex_);
    return sent_;
}

void MemoryProjectionTransport::select_target(const std::string& /*session_id*/) {}

}  // namespace morlisse
