#include "morlisse/integrations/unix_projection.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "morlisse/base/atomic_file.hpp"

namespace morlisse {

namespace {

constexpr int LISTEN_BACKLOG = 8;
constexpr double PROBE_TIMEOUT_SECONDS = 0.1;
constexpr mode_t SOCKET_FOLDER_MODE = 0700;
constexpr mode_t SOCKET_FILE_MODE = 0600;

sockaddr_un unix_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof address.sun_path) throw_errno(ENAMETOOLONG);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Whether a server answers at the socket. Only a refusal proves the socket stale: a full backlog (time-out) or a
// socket we may not reach belongs to someone alive, and is never deleted.
bool socket_answers(const sockaddr_un& address) {
    UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe) throw_errno(errno);
    try {
        connect_within(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address,
                       PROBE_TIMEOUT_SECONDS);
    } catch (const std::system_error& failure) {
        const int error = failure.code().value();
        return error != ECONNREFUSED && error != ENOENT;
    }
    return true;
}

}  // namespace

std::filesystem::path default_projection_socket_path() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::filesystem::path folder = (runtime && *runtime)
                                             ? std::filesystem::path(runtime)
                                             : std::filesystem::path("/run/user") / std::to_string(::getuid());
    return folder / "ostrane.sock";
}

UnixProjectionServerTransport::UnixProjectionServerTransport(UnixProjectionServerOptions options)
    : ProjectionBridgeServer(BridgeServerOptions{options.timeout, options.write_timeout},
                             /*measure_complete_lines=*/false),
      path_(options.path ? *options.path : default_projection_socket_path()),
      expected_uid_(options.expected_uid) {}

UnixProjectionServerTransport::~UnixProjectionServerTransport() { close(); }

UniqueFd UnixProjectionServerTransport::open_endpoint() {
    const sockaddr_un address = unix_address(path_);
    create_folder(path_.parent_path(), SOCKET_FOLDER_MODE);

    struct stat existing {};
    if (::lstat(path_.c_str(), &existing) == 0) {
        // A file, a folder or a link (even one to a socket) is someone's data: never replaced.
        if (!S_ISSOCK(existing.st_mode)) {
            throw std::runtime_error("refus d'écraser un chemin non-socket: " + path_.string());
        }
        if (socket_answers(address)) throw std::runtime_error("socket Ostrane déjà utilisé: " + path_.string());
        ::unlink(path_.c_str());  // left by an editor that ended without closing; a failure shows at bind
    }

    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) throw_errno(errno);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) throw_errno(errno);
    if (::chmod(path_.c_str(), SOCKET_FILE_MODE) != 0) throw_errno(errno);
    if (::listen(listener.get(), LISTEN_BACKLOG) != 0) throw_errno(errno);
    struct stat bound {};
    if (::lstat(path_.c_str(), &bound) != 0) throw_errno(errno);
    bound_ = std::pair{bound.st_dev, bound.st_ino};
    return listener;
}

void UnixProjectionServerTransport::release_endpoint() noexcept {
    if (!bound_) return;
    const auto mine = *bound_;
    bound_.reset();
    struct stat current {};
    // Another server may have bound its own socket at the path since; only the very file this one bound goes.
    if (::lstat(path_.c_str(), &current) != 0 || !S_ISSOCK(current.st_mode)) return;
    if (current.st_dev != mine.first || current.st_ino != mine.second) return;
    ::unlink(path_.c_str());
}

bool UnixProjectionServerTransport::accept_peer(int connection) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials) {
        return false;  // unknown peers are refused
    }
    return credentials.uid == expected_uid_.value_or(::getuid());
}

}  // namespace morlisse
