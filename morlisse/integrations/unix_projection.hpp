// The bridge over a Unix-domain socket in the user's runtime folder: the bridge server (bridge_server.hpp) found by
// its path instead of a published port, keeping a connection only when the peer's credentials name this user.
//
//   UnixProjectionServerTransport bridge;          // $XDG_RUNTIME_DIR/ostrane.sock
//   bridge.start();                                // replaces a stale socket; refuses a live one or a non-socket
//   ...
//   bridge.close();                                // deletes the socket file when it is the one this server bound
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <utility>

#include "morlisse/integrations/bridge_server.hpp"

namespace morlisse {

// XDG_RUNTIME_DIR when set and not empty, else /run/user/<real user id>; joined with "ostrane.sock".
std::filesystem::path default_projection_socket_path();

struct UnixProjectionServerOptions {
    // The socket's path (default: default_projection_socket_path() at construction).
    std::optional<std::filesystem::path> path = std::nullopt;
    double timeout = 2.0;
    double write_timeout = 2.0;
    // Whom a peer's credentials must name (default: getuid()).
    std::optional<uid_t> expected_uid = std::nullopt;
};

class UnixProjectionServerTransport final : public ProjectionBridgeServer {
public:
    explicit UnixProjectionServerTransport(UnixProjectionServerOptions options = {});
    ~UnixProjectionServerTransport() override;

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    UniqueFd open_endpoint() override;
    void release_endpoint() noexcept override;
    bool accept_peer(int connection) override;

    const std::filesystem::path path_;
    const std::optional<uid_t> expected_uid_;
    // Device and inode of the socket file this server bound: the only file its close may delete.
    std::optional<std::pair<dev_t, ino_t>> bound_;
};

}  // namespace morlisse
