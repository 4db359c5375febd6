/*
 * Opens a loopback TCP endpoint, publishes its port in the runtime descriptor, and admits a
 * connection only when its peer's account matches the expected one. Opening fills `port_` and
 * `descriptor_`; the peer check then needs the first to identify a connection, and release needs
 * the second to recognise its own file. Release therefore does nothing unless an opening got as
 * far as writing the descriptor.
 */
#include "morlisse/integrations/windows_projection_server.hpp"
#include "morlisse/integrations/detail/windows_projection_steps.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <stdexcept>

namespace morlisse {

namespace {

constexpr int LISTEN_BACKLOG = 8;

}  // namespace

WindowsProjectionServerTransport::WindowsProjectionServerTransport(WindowsProjectionServerOptions options)
    : ProjectionBridgeServer(BridgeServerOptions{options.timeout, options.write_timeout},
                             /*measure_complete_lines=*/true),
      descriptor_path_(options.descriptor_path ? *options.descriptor_path : default_projection_descriptor_path()),
      peer_owner_(std::move(options.peer_owner)),
      expected_uid_(options.expected_uid) {}

// Closing here, while this class's overrides and members still exist, matters because virtual
// calls made from the base destructor would no longer reach them.
WindowsProjectionServerTransport::~WindowsProjectionServerTransport() { close(); }

UniqueFd WindowsProjectionServerTransport::open_endpoint() {
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) throw_errno(errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;  // the system picks a free port
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) throw_errno(errno);

    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) throw_errno(errno);
    const std::uint16_t port = ntohs(bound.sin_port);
    if (bound.sin_family != AF_INET || bound.sin_addr.s_addr != htonl(INADDR_LOOPBACK) || port == 0) {
        throw std::runtime_error("endpoint de projection non sécurisé");
    }
    // Listening starts before the descriptor is written, so a host that reads the new port can
    // already connect and wait in the backlog.
    if (::listen(listener.get(), LISTEN_BACKLOG) != 0) throw_errno(errno);

    const ProjectionRuntimeDescriptor descriptor{.port = port, .pid = ::getpid()};
    {
        std::lock_guard lock(projection_descriptor_lock());
        _write_descriptor_atomic(descriptor_path_, descriptor);
    }
    // Set only after the write succeeded: if it throws, `descriptor_` stays as it was and the
    // listener closes on unwinding.
    descriptor_ = descriptor;
    port_ = port;
    return listener;
}

void WindowsProjectionServerTransport::release_endpoint() noexcept {
    if (!descriptor_) return;
    const ProjectionRuntimeDescriptor mine = *descriptor_;
    // Cleared before the file is touched, so a repeated call returns at once.
    descriptor_.reset();
    std::lock_guard lock(projection_descriptor_lock());
    try {
        // Another editor may have published its own since: its descriptor stays.
        if (read_projection_descriptor(descriptor_path_) != mine) return;
    } catch (...) {
        return;  // unreadable or invalid: not provably ours
    }
    // The error-code overload reports a failed removal without throwing, which this noexcept
    // function could not let out.
    std::error_code ignored;
    std::filesystem::remove(descriptor_path_, ignored);
}

bool WindowsProjectionServerTransport::accept_peer(int connection) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(connection, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
    if (peer.sin_family != AF_INET || peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) return false;
    const std::uint16_t peer_port = ntohs(peer.sin_port);
    // The lookup concerns the peer's own socket, so its port comes first: a peer at 40000
    // connected to a server at 50000 is looked up as (40000, 50000). An owner that cannot be found
    // is refused like a wrong one.
    const std::optional<uid_t> owner =
        peer_owner_ ? peer_owner_(peer_port, port_.load()) : loopback_peer_owner(peer_port, port_.load());
    if (!owner || *owner != expected_uid_.value_or(::geteuid())) return false;
    disable_nagle(connection);
    return true;
}

}  // namespace morlisse
