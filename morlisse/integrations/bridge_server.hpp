// The editor's end of the bridge leg, whatever carries it: accepts native hosts, routes each send to the connection
// whose browser armed the session, matches acknowledgements to the sends that await them, fails a send whose
// acknowledgement has not come in time, and turns the browser side's announcements into events.
// `WindowsProjectionServerTransport` (loopback TCP, windows_projection_server.hpp) and
// `UnixProjectionServerTransport` (Unix socket, unix_projection.hpp) are this server over their own endpoints.
//
//   WindowsProjectionServerTransport bridge;                 // or UnixProjectionServerTransport
//   bridge.set_event_callback([&](const ProjectionInboundEvent& e) { post_to_main_loop(e); });
//   bridge.start();                                           // throws when the endpoint cannot be opened
//   bridge.send_text(manager.begin_send(text), [&](const ProjectionAck& ack) { post_to_main_loop(ack); });
//   bridge.close();                                           // also done by the destructor
//
// Every send ends in exactly one acknowledgement callback: the browser's answer, or status error with the reason
// (no connection, already pending, line too long, a failed write, no answer within `timeout`, the connection
// dropped, the server closed). A dropped connection first fails its pending sends, then reports "target_lost" for
// each session it owned. Callbacks run on the server's own threads (and on the thread that calls `close` or
// `select_target` for the drops they cause), never under a lock of the server, so they may call back into it;
// receivers re-post them to their own loop before touching any state. `close` wakes and joins every thread the
// server started, except the one it runs on when a callback calls it; destroy the server from outside its
// callbacks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "morlisse/integrations/projection_models.hpp"
#include "morlisse/integrations/projection_transport.hpp"
#include "morlisse/integrations/socket_io.hpp"

namespace morlisse {

inline constexpr std::string_view BRIDGE_NOT_CONNECTED = "pont navigateur non connecté à cette cible";
inline constexpr std::string_view BRIDGE_ALREADY_PENDING = "requête bridge déjà en attente";
inline constexpr std::string_view BRIDGE_ACK_TIMEOUT = "délai ACK Chromium dépassé";
inline constexpr std::string_view BRIDGE_DISCONNECTED = "bridge Chromium déconnecté";
inline constexpr std::string_view BRIDGE_STOPPED = "pont navigateur arrêté";
inline constexpr std::string_view BRIDGE_SESSION_HELD = "session cible déjà détenue par un autre pont";

// No connection owns the session that `select_target` names.
class ProjectionConnectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BridgeServerOptions {
    // Seconds an acknowledgement may take, counted from the end of the send's write.
    double timeout = 2.0;
    // Seconds a write to one connection may take; a peer that stops reading then fails the write and is dropped.
    double write_timeout = 2.0;
};

class ProjectionBridgeServer : public ProjectionTransport {
public:
    ~ProjectionBridgeServer() override;
    ProjectionBridgeServer(const ProjectionBridgeServer&) = delete;
    ProjectionBridgeServer& operator=(const ProjectionBridgeServer&) = delete;

    double timeout() const noexcept { return options_.timeout; }

    // True while at least one native host is connected.
    bool connected() const noexcept { return connected_.load(); }
    // True when a connection is open now or opens within `timeout` seconds.
    bool wait_connected(double timeout = 1.0) const;
    // Replaces the receiver of inbound events (nothing: events are dropped).
    void set_event_callback(EventCallback callback);

    // Opens the endpoint and starts accepting; does nothing when already started. Throws when the endpoint cannot
    // be opened, leaving the server unstarted.
    void start();
    // Stops accepting, drops every connection ("pont navigateur arrêté"), joins the server's threads and withdraws
    // the endpoint. May run again at any time; `start` may follow.
    void close();

    // Returns at once; the outcome reaches `callback` on a thread of the server.
    void send_text(const SendText& message, AckCallback callback) override;
    // Writes the request on the caller's thread to the connection that owns the session. Throws
    // ProjectionConnectionError when none owns it, std::system_error when the write fails (the connection is then
    // dropped).
    void select_target(const std::string& session_id) override;

protected:
    // `measure_complete_lines`: whether a complete incoming line longer than MAX_BRIDGE_MESSAGE_BYTES is refused
    // too (the loopback server's rule), or only an unterminated buffer beyond it (the Unix-socket server's rule).
    ProjectionBridgeServer(BridgeServerOptions options, bool measure_complete_lines);

    // The endpoint's own steps, run under the server's start/close lock. `open_endpoint` binds, listens and
    // publishes, or throws leaving nothing published; `release_endpoint` withdraws what it published. Final
    // classes call `close` in their destructors, before their own members go.
    virtual UniqueFd open_endpoint() = 0;
    virtual void release_endpoint() noexcept = 0;
    // The peer test of a freshly accepted connection; false closes it before anything of it is read.
    virtual bool accept_peer(int connection) = 0;

private:
    struct Connection;
    using ConnectionPtr = std::shared_ptr<Connection>;
    using SendKey = std::pair<std::string, std::int64_t>;

    struct QueuedSend {
        SendText message;
        AckCallback callback;
    };
    struct PendingSend {
        std::uint64_t order = 0;  // registration order
        AckCallback callback;
        ConnectionPtr connection;  // the connection it is written to
        std::optional<SteadyClock::time_point> deadline;  // set once the write has ended
    };

    void accept_loop(int listener);
    void reader_loop(const ConnectionPtr& connection);
    void dispatch_incoming(const ConnectionPtr& connection, std::string_view line);
    void send_worker(std::uint64_t generation);
    void deliver_send(QueuedSend send);
    void timer_loop(std::uint64_t generation);
    void drop_connection(const ConnectionPtr& connection, const std::string& error_text);
    ConnectionPtr route(const std::string& session_id, bool fall_back_to_single) const;
    std::optional<PendingSend> take_pending(const SendKey& key, std::uint64_t order);
    void deliver_event(const ProjectionInboundEvent& event) const;
    void reap_finished_readers();
    void join_or_keep(std::thread thread);
    void stop_threads();

    const BridgeServerOptions options_;
    const bool measure_complete_lines_;

    // start and close
    std::mutex lifecycle_mutex_;
    UniqueFd listener_;
    WakeSignal wake_accept_;
    std::thread accept_thread_;
    std::atomic<bool> stop_{true};

    // connections and session ownership, in the order each session was first owned
    mutable std::recursive_mutex connection_mutex_;
    mutable std::condition_variable_any connected_changed_;
    std::vector<ConnectionPtr> connections_;
    std::vector<std::pair<std::string, ConnectionPtr>> owners_;
    std::atomic<bool> connected_{false};

    // one write at a time, on any connection
    std::mutex write_mutex_;

    // sends written (or being written) that await their acknowledgement; the timer thread fails the late ones
    std::mutex pending_mutex_;
    std::condition_variable pending_changed_;
    std::map<SendKey, PendingSend> pending_;
    std::uint64_t next_order_ = 0;
    std::thread timer_thread_;
    std::uint64_t timer_generation_ = 0;

    // sends handed over and not yet routed, in order, for the send thread
    std::mutex queue_mutex_;
    std::condition_variable queue_changed_;
    std::deque<QueuedSend> queue_;
    std::thread send_thread_;
    std::uint64_t send_generation_ = 0;

    // reader threads not joined yet, and threads that closed the server from one of their callbacks
    std::mutex threads_mutex_;
    std::vector<ConnectionPtr> readers_;
    std::vector<std::thread> leftovers_;

    mutable std::mutex callback_mutex_;
    std::shared_ptr<const EventCallback> event_callback_;
};

}  // namespace morlisse
