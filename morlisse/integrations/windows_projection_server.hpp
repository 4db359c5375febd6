// The editor's loopback bridge: a TCP server on 127.0.0.1 at a port the system picks, published in the projection
// runtime descriptor so that the native host can find it. It is the bridge server (bridge_server.hpp) over that
// endpoint, and keeps a connection only when its peer is at 127.0.0.1 and runs under the editor's user account.
//
//   WindowsProjectionServerTransport bridge;       // descriptor at default_projection_descriptor_path()
//   bridge.set_event_callback(on_event);
//   bridge.start();                                // binds, writes the descriptor, accepts native hosts
//   ...
//   bridge.close();                                // removes the descriptor when it is still this server's own
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "morlisse/integrations/bridge_server.hpp"
#include "morlisse/integrations/windows_projection.hpp"

namespace morlisse {

// The user account of a connected loopback peer, or nothing when it cannot be found.
using LoopbackPeerOwnerLookup = std::function<std::optional<uid_t>(std::uint16_t peer_port, std::uint16_t server_port)>;

struct WindowsProjectionServerOptions {
    // Where the descriptor is written (default: default_projection_descriptor_path() at construction).
    std::optional<std::filesystem::path> descriptor_path = std::nullopt;
    double timeout = 2.0;
    double write_timeout = 2.0;
    // Who owns a connecting peer (default: the kernel's socket tables) and who must (default: geteuid()).
    LoopbackPeerOwnerLookup peer_owner = nullptr;
    std::optional<uid_t> expected_uid = std::nullopt;
};

class WindowsProjectionServerTransport final : public ProjectionBridgeServer {
public:
    explicit WindowsProjectionServerTransport(WindowsProjectionServerOptions options = {});
    ~WindowsProjectionServerTransport() override;

    const std::filesystem::path& descriptor_path() const noexcept { return descriptor_path_; }
    // The same path, under the name both bridge servers offer.
    const std::filesystem::path& path() const noexcept { return descriptor_path_; }
    std::string_view host() const noexcept { return LOOPBACK_HOST; }
    // 0 until started, then the bound port.
    std::uint16_t port() const noexcept { return port_.load(); }

private:
    UniqueFd open_endpoint() override;
    void release_endpoint() noexcept override;
    bool accept_peer(int connection) override;

    const std::filesystem::path descriptor_path_;
    const LoopbackPeerOwnerLookup peer_owner_;
    const std::optional<uid_t> expected_uid_;
    std::atomic<std::uint16_t> port_{0};
    // The descriptor this server wrote: proof of ownership when removing the file.
    std::optional<ProjectionRuntimeDescriptor> descriptor_;
};

}  // namespace morlisse
