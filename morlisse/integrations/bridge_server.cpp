#include "morlisse/integrations/bridge_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <variant>

#include "morlisse/integrations/windows_projection.hpp"

namespace morlisse {

namespace {

// A callback's failure must not stop the other callbacks of the same drop, nor the thread that runs them.
template <typename Callback, typename Argument>
void call_quietly(const Callback& callback, const Argument& argument) noexcept {
    if (!callback) return;
    try {
        callback(argument);
    } catch (...) {
    }
}

ProjectionAck failed_ack(const std::string& session_id, std::int64_t seq, std::string error) {
    return ProjectionAck{session_id, seq, AckStatus::error, std::move(error)};
}

}  // namespace

struct ProjectionBridgeServer::Connection {
    explicit Connection(UniqueFd socket) : fd(std::move(socket)) {}

    // Closed when the last holder lets go: the reader, the reaper or a pending send. A drop only shuts it down, so
    // its number is never reused while the reader may still be receiving on it.
    UniqueFd fd;
    // Set once, under the connection lock, with `drop_text` written before it.
    std::atomic<bool> dropped{false};
    std::string drop_text;
    std::thread reader;  // under the threads lock
    std::atomic<bool> reader_done{false};
};

ProjectionBridgeServer::ProjectionBridgeServer(BridgeServerOptions options, bool measure_complete_lines)
    : options_(options), measure_complete_lines_(measure_complete_lines) {}

ProjectionBridgeServer::~ProjectionBridgeServer() {
    // The final class has closed already; this only catches threads left by a close that ran on one of them.
    stop_threads();
    std::vector<std::thread> leftovers;
    {
        std::lock_guard lock(threads_mutex_);
        leftovers = std::move(leftovers_);
    }
    for (std::thread& thread : leftovers) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else if (thread.joinable()) {
            thread.join();
        }
    }
}

bool ProjectionBridgeServer::wait_connected(double timeout) const {
    std::unique_lock lock(connection_mutex_);
    return connected_changed_.wait_for(lock, seconds_duration(timeout), [this] { return connected_.load(); });
}

void ProjectionBridgeServer::set_event_callback(EventCallback callback) {
    auto shared = callback ? std::make_shared<const EventCallback>(std::move(callback)) : nullptr;
    std::lock_guard lock(callback_mutex_);
    event_callback_ = std::move(shared);
}

void ProjectionBridgeServer::deliver_event(const ProjectionInboundEvent& event) const {
    std::shared_ptr<const EventCallback> callback;
    {
        std::lock_guard lock(callback_mutex_);
        callback = event_callback_;
    }
    if (callback && *callback) (*callback)(event);
}

// ---- Start and close ----------------------------------------------------------------------------------------------

void ProjectionBridgeServer::start() {
    std::lock_guard lock(lifecycle_mutex_);
    if (listener_) return;
    UniqueFd listener = open_endpoint();
    try {
        // A connection reset between the wake-up and accept must not block the accept thread.
        const int flags = ::fcntl(listener.get(), F_GETFL);
        if (flags < 0 || ::fcntl(listener.get(), F_SETFL, flags | O_NONBLOCK) < 0) throw_errno(errno);
        wake_accept_.clear();
        stop_ = false;
        accept_thread_ = std::thread([this, fd = listener.get()] { accept_loop(fd); });
    } catch (...) {
        stop_ = true;
        listener.reset();
        release_endpoint();
        throw;
    }
    listener_ = std::move(listener);
}

void ProjectionBridgeServer::close() {
    {
        std::lock_guard lock(lifecycle_mutex_);
        stop_ = true;
        wake_accept_.raise();
        // The accept thread runs no callback, so it is never the caller here.
        if (accept_thread_.joinable()) accept_thread_.join();
        if (listener_) {
            listener_.reset();
            release_endpoint();
        }
    }
    std::vector<ConnectionPtr> open;
    {
        std::lock_guard lock(connection_mutex_);
        open = connections_;
    }
    for (const ConnectionPtr& connection : open) drop_connection(connection, std::string(BRIDGE_STOPPED));
    stop_threads();
}

void ProjectionBridgeServer::stop_threads() {
    // The send thread first: it drains what was handed over, and with no connection left every such send fails
    // at once. Then nothing can register a pending send any more, and the timer has nothing left to wait for.
    std::thread sender;
    {
        std::lock_guard lock(queue_mutex_);
        ++send_generation_;
        sender = std::move(send_thread_);
    }
    queue_changed_.notify_all();
    join_or_keep(std::move(sender));

    std::thread timer;
    {
        std::lock_guard lock(pending_mutex_);
        ++timer_generation_;
        timer = std::move(timer_thread_);
    }
    pending_changed_.notify_all();
    join_or_keep(std::move(timer));

    std::vector<ConnectionPtr> readers;
    {
        std::lock_guard lock(threads_mutex_);
        readers = std::move(readers_);
        readers_.clear();
    }
    for (const ConnectionPtr& connection : readers) join_or_keep(std::move(connection->reader));
}

void ProjectionBridgeServer::join_or_keep(std::thread thread) {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        // A callback closes the server from this very thread; the destructor joins it.
        std::lock_guard lock(threads_mutex_);
        leftovers_.push_back(std::move(thread));
        return;
    }
    thread.join();
}

// ---- Accepting and reading ----------------------------------------------------------------------------------------

void ProjectionBridgeServer::accept_loop(int listener) {
    name_current_thread("ostrane-projection-accept");
    while (!stop_) {
        pollfd waiting[2] = {{listener, POLLIN, 0}, {wake_accept_.fd(), POLLIN, 0}};
        if (::poll(waiting, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (waiting[1].revents != 0) return;
        UniqueFd socket(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        if (!socket) {
            // A peer that gave up before it was accepted is its own failure, not the server's.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EPROTO) {
                continue;
            }
            return;  // the server stays started but deaf until it is closed and started again
        }
        bool accepted = false;
        try {
            accepted = accept_peer(socket.get());
        } catch (...) {
        }
        if (!accepted) continue;  // closed at once, nothing of it read

        reap_finished_readers();
        auto connection = std::make_shared<Connection>(std::move(socket));
        {
            std::lock_guard lock(connection_mutex_);
            connections_.push_back(connection);
            connected_ = true;
        }
        connected_changed_.notify_all();
        std::lock_guard lock(threads_mutex_);
        connection->reader = std::thread([this, connection] { reader_loop(connection); });
        readers_.push_back(connection);
    }
}

void ProjectionBridgeServer::reap_finished_readers() {
    std::vector<ConnectionPtr> finished;
    {
        std::lock_guard lock(threads_mutex_);
        auto done = std::stable_partition(readers_.begin(), readers_.end(),
                                          [](const ConnectionPtr& c) { return !c->reader_done.load(); });
        finished.assign(std::make_move_iterator(done), std::make_move_iterator(readers_.end()));
        readers_.erase(done, readers_.end());
    }
    for (const ConnectionPtr& connection : finished) connection->reader.join();  // it has only to return
}

void ProjectionBridgeServer::reader_loop(const ConnectionPtr& connection) {
    name_current_thread("ostrane-projection-reader");
    std::string error_text(BRIDGE_DISCONNECTED);
    try {
        BridgeLineReader lines(measure_complete_lines_);
        std::string chunk(BRIDGE_RECEIVE_CHUNK_BYTES, '\0');
        while (!stop_) {
            std::size_t received = receive_some(connection->fd.get(), chunk.data(), chunk.size());
            if (received == 0) break;  // the peer has closed, or the connection was shut down
            lines.append(std::string_view(chunk.data(), received));
            while (std::optional<std::string> line = lines.next_line()) dispatch_incoming(connection, *line);
        }
    } catch (const std::exception& failure) {
        error_text = failure.what();
    } catch (...) {
        error_text = "erreur inconnue du pont navigateur";
    }
    drop_connection(connection, error_text);
    connection->reader_done = true;
}

void ProjectionBridgeServer::dispatch_incoming(const ConnectionPtr& connection, std::string_view line) {
    BridgeIncoming incoming = decode_bridge_line(line);
    if (const auto* received = std::get_if<BridgeAck>(&incoming)) {
        std::optional<PendingSend> taken;
        {
            std::lock_guard lock(pending_mutex_);
            auto it = pending_.find(SendKey{received->session_id, received->seq});
            // Only the connection a send was written to may answer it.
            if (it != pending_.end() && it->second.connection == connection) {
                taken = std::move(it->second);
                pending_.erase(it);
            }
        }
        if (!taken) return;
        BridgeAckOutcome outcome = settle_bridge_ack(received->session_id, received->seq, *received);
        if (taken->callback) taken->callback(outcome.ack);
        if (outcome.fails_connection) throw BridgeMessageError(std::string(BRIDGE_ACK_STATUS_UNKNOWN));
        return;
    }

    const auto& event = std::get<ProjectionInboundEvent>(incoming);
    {
        std::lock_guard lock(connection_mutex_);
        if (connection->dropped) return;  // read just before the server dropped it: it owns nothing any more
        auto owner = std::find_if(owners_.begin(), owners_.end(),
                                  [&](const auto& entry) { return entry.first == event.session_id; });
        if (event.type == "target_armed") {
            if (owner != owners_.end() && owner->second != connection) {
                throw BridgeMessageError(std::string(BRIDGE_SESSION_HELD));
            }
            if (owner == owners_.end()) owners_.emplace_back(event.session_id, connection);
        } else if (owner != owners_.end() && owner->second == connection) {
            owners_.erase(owner);  // "cancel", "target_lost", "target_conflict" from the owner itself
        }
    }
    deliver_event(event);
}

void ProjectionBridgeServer::drop_connection(const ConnectionPtr& connection, const std::string& error_text) {
    std::vector<std::string> sessions;
    {
        std::lock_guard lock(connection_mutex_);
        auto it = std::find(connections_.begin(), connections_.end(), connection);
        if (it == connections_.end()) return;  // dropped already
        connections_.erase(it);
        connection->drop_text = error_text;
        connection->dropped = true;
        for (auto owner = owners_.begin(); owner != owners_.end();) {
            if (owner->second == connection) {
                sessions.push_back(owner->first);
                owner = owners_.erase(owner);
            } else {
                ++owner;
            }
        }
        if (connections_.empty()) connected_ = false;
    }
    connected_changed_.notify_all();
    // Wakes its reader and fails any write under way; the descriptor itself closes with its last holder.
    ::shutdown(connection->fd.get(), SHUT_RDWR);

    std::vector<std::pair<SendKey, PendingSend>> failed;
    {
        std::lock_guard lock(pending_mutex_);
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->second.connection == connection) {
                failed.emplace_back(it->first, std::move(it->second));
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::sort(failed.begin(), failed.end(),
              [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
    for (const auto& [key, send] : failed) call_quietly(send.callback, failed_ack(key.first, key.second, error_text));
    for (const std::string& session : sessions) {
        try {
            deliver_event(ProjectionInboundEvent{"target_lost", session, std::nullopt});
        } catch (...) {
        }
    }
}

// ---- Sending ------------------------------------------------------------------------------------------------------

void ProjectionBridgeServer::send_text(const SendText& message, AckCallback callback) {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(QueuedSend{message, std::move(callback)});
    if (!send_thread_.joinable()) {
        send_thread_ = std::thread([this, generation = send_generation_] { send_worker(generation); });
    }
    queue_changed_.notify_one();
}

void ProjectionBridgeServer::send_worker(std::uint64_t generation) {
    name_current_thread("ostrane-projection-send");
    std::unique_lock lock(queue_mutex_);
    for (;;) {
        queue_changed_.wait(lock, [&] { return !queue_.empty() || send_generation_ != generation; });
        if (queue_.empty()) return;  // stopped, with everything handed over delivered
        QueuedSend send = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        deliver_send(std::move(send));
        lock.lock();
    }
}

ProjectionBridgeServer::ConnectionPtr ProjectionBridgeServer::route(const std::string& session_id,
                                                                    bool fall_back_to_single) const {
    std::lock_guard lock(connection_mutex_);
    for (const auto& [session, owner] : owners_) {
        if (session == session_id) return owner;
    }
    if (fall_back_to_single && connections_.size() == 1) return connections_.front();
    return nullptr;
}

std::optional<ProjectionBridgeServer::PendingSend> ProjectionBridgeServer::take_pending(const SendKey& key,
                                                                                       std::uint64_t order) {
    std::lock_guard lock(pending_mutex_);
    auto it = pending_.find(key);
    if (it == pending_.end() || it->second.order != order) return std::nullopt;
    PendingSend send = std::move(it->second);
    pending_.erase(it);
    return send;
}

void ProjectionBridgeServer::deliver_send(QueuedSend send) {
    const SendText& message = send.message;
    const SendKey key{message.session_id, message.seq};
    auto fail = [&](const AckCallback& callback, std::string text) {
        call_quietly(callback, failed_ack(message.session_id, message.seq, std::move(text)));
    };

    const std::string line = encode_send_text_line(message);
    if (line.size() > MAX_BRIDGE_MESSAGE_BYTES) return fail(send.callback, std::string(BRIDGE_OUTBOUND_TOO_LARGE));
    const ConnectionPtr connection = route(message.session_id, /*fall_back_to_single=*/true);
    if (!connection) return fail(send.callback, std::string(BRIDGE_NOT_CONNECTED));

    std::uint64_t order = 0;
    {
        std::unique_lock lock(pending_mutex_);
        if (pending_.contains(key)) {
            lock.unlock();
            return fail(send.callback, std::string(BRIDGE_ALREADY_PENDING));  // the earlier send stays pending
        }
        // A drop marks the connection before it collects its pending sends, so a send registered after that
        // collection sees the mark here and fails instead of waiting for nothing.
        if (connection->dropped) {
            lock.unlock();
            return fail(send.callback, connection->drop_text);
        }
        order = next_order_++;
        pending_.emplace(key, PendingSend{order, std::move(send.callback), connection, std::nullopt});
    }

    try {
        std::lock_guard lock(write_mutex_);
        send_all_before(connection->fd.get(), line, SteadyClock::now() + seconds_duration(options_.write_timeout));
    } catch (const std::exception& failure) {
        // A drop that came first has answered the send already.
        const std::string text = failure.what();
        if (std::optional<PendingSend> mine = take_pending(key, order)) fail(mine->callback, text);
        // Part of the line may have gone out: nothing more can be written on this connection.
        drop_connection(connection, text);
        return;
    }

    std::lock_guard lock(pending_mutex_);
    auto it = pending_.find(key);
    if (it == pending_.end() || it->second.order != order) return;  // answered (or dropped) already
    it->second.deadline = SteadyClock::now() + seconds_duration(options_.timeout);
    if (!timer_thread_.joinable()) {
        timer_thread_ = std::thread([this, generation = timer_generation_] { timer_loop(generation); });
    }
    pending_changed_.notify_all();
}

void ProjectionBridgeServer::timer_loop(std::uint64_t generation) {
    name_current_thread("ostrane-projection-timer");
    std::unique_lock lock(pending_mutex_);
    while (timer_generation_ == generation) {
        std::optional<SteadyClock::time_point> earliest;
        for (const auto& [key, send] : pending_) {
            if (send.deadline && (!earliest || *send.deadline < *earliest)) earliest = send.deadline;
        }
        if (!earliest) {
            pending_changed_.wait(lock);
            continue;
        }
        if (SteadyClock::now() < *earliest) {
            pending_changed_.wait_until(lock, *earliest);
            continue;
        }
        const SteadyClock::time_point now = SteadyClock::now();
        std::vector<std::pair<SendKey, PendingSend>> late;
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->second.deadline && *it->second.deadline <= now) {
                late.emplace_back(it->first, std::move(it->second));
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
        std::sort(late.begin(), late.end(), [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
        lock.unlock();
        // The connection stays open and keeps its sessions.
        for (const auto& [key, send] : late) {
            call_quietly(send.callback, failed_ack(key.first, key.second, std::string(BRIDGE_ACK_TIMEOUT)));
        }
        lock.lock();
    }
}

void ProjectionBridgeServer::select_target(const std::string& session_id) {
    const std::string line = encode_select_target_line(session_id);
    const ConnectionPtr connection = route(session_id, /*fall_back_to_single=*/false);
    if (!connection) throw ProjectionConnectionError(std::string(BRIDGE_NOT_CONNECTED));
    try {
        std::lock_guard lock(write_mutex_);
        send_all_before(connection->fd.get(), line, SteadyClock::now() + seconds_duration(options_.write_timeout));
    } catch (const std::system_error& failure) {
        drop_connection(connection, failure.what());
        throw;
    }
}

}  // namespace morlisse
