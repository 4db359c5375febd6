/*
 * Checks a loopback TCP server that announces its port through a descriptor file and decides which
 * peers it keeps. Starting publishes the descriptor, clients find the port there or from the
 * server object, and closing removes the file only while it is still the server's own. Other cases
 * cover refused peers, a start that cannot publish, an oversized incoming line that ends the
 * connection, and the socket option that turns off send delay. Server callbacks may run on another
 * thread, so their results pass through atomics or a locked log.
 */
#include "morlisse/integrations/windows_projection_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>
#include <filesystem>
#include <string>

#include "support/data_dir_sandbox.hpp"
#include "support/extension_standin.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Binds the client's source address before connecting, which lets a test pose as another loopback
// address. The local port is left at zero, so the kernel picks a free one.
UniqueFd connect_from(const char* local_address, std::uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, local_address, &local.sin_addr);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect_within(fd.get(), reinterpret_cast<const sockaddr*>(&server), sizeof server, 1.0);
    return fd;
}

// Blocks until the server closes or sends something. Zero means an orderly close and a negative
// result an error such as a reset; both count as closed, while a received byte gives false.
bool closed_by_server(const UniqueFd& peer) {
    char byte = 0;
    return ::recv(peer.get(), &byte, 1, 0) <= 0;
}

TEST(WindowsProjectionServer, PublishesItsPortAndRemovesOnlyItsOwnDescriptor) {
    test_support::DataDirSandbox sandbox;
    const fs::path path = sandbox.root() / "data" / "runtime" / "projection.json";
    WindowsProjectionServerTransport first({.descriptor_path = path});
    // Until start has bound the socket there is no port to report, and zero stands for that.
    EXPECT_EQ(first.port(), 0);
    first.start();
    EXPECT_EQ(first.host(), "127.0.0.1");
    EXPECT_EQ(first.path(), path);
    ASSERT_GT(first.port(), 0);
    EXPECT_EQ(read_projection_descriptor(path),
              (ProjectionRuntimeDescriptor{.port = first.port(), .pid = ::getpid()}));

    // A second editor publishes its own; the first one's close leaves it alone.
    WindowsProjectionServerTransport second({.descriptor_path = path});
    second.start();
    first.close();
    // The file now holds the second server's port. Had the first one deleted it on closing, this
    // read would throw.
    EXPECT_EQ(read_projection_descriptor(path).port, second.port());
    second.close();
    EXPECT_FALSE(fs::exists(path));

    // A descriptor replaced by something unreadable is not provably the server's own either.
    WindowsProjectionServerTransport third({.descriptor_path = path});
    third.start();
    test_support::write_test_file(path, "{}");
    third.close();
    EXPECT_EQ(test_support::read_test_file(path), "{}");
}

TEST(WindowsProjectionServer, KeepsOnlyPeersAtTheLoopbackAddressOfItsOwnUser) {
    test_support::DataDirSandbox sandbox;
    std::atomic<int> asked{0};
    std::atomic<std::uint16_t> asked_server_port{0};
    std::atomic<bool> known{true};
    WindowsProjectionServerTransport server({
        .descriptor_path = sandbox.root() / "projection.json",
        .peer_owner =
            [&](std::uint16_t, std::uint16_t server_port) -> std::optional<uid_t> {
                ++asked;
                asked_server_port = server_port;
                return known ? std::optional<uid_t>(::geteuid()) : std::nullopt;
            },
    });
    server.start();

    // Another address of the loopback network is not 127.0.0.1: refused before its owner is looked up.
    UniqueFd elsewhere = connect_from("127.0.0.2", server.port());
    EXPECT_TRUE(closed_by_server(elsewhere));
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(server.connected());

    // A peer whose account cannot be found is refused too.
    known = false;
    UniqueFd unknown = connect_from("127.0.0.1", server.port());
    EXPECT_TRUE(closed_by_server(unknown));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(asked_server_port, server.port());
    EXPECT_FALSE(server.connected());

    known = true;
    UniqueFd accepted = connect_from("127.0.0.1", server.port());
    EXPECT_TRUE(server.wait_connected(5.0));
}

TEST(WindowsProjectionServer, AStartThatCannotPublishLeavesTheServerUnstarted) {
    test_support::DataDirSandbox sandbox;
    // A plain file in the place of a folder makes it impossible to create the descriptor below it.
    test_support::write_test_file(sandbox.root() / "blocker", "a file where a folder should be");
    WindowsProjectionServerTransport server({.descriptor_path = sandbox.root() / "blocker" / "projection.json"});
    EXPECT_ANY_THROW(server.start());
    EXPECT_ANY_THROW(server.start());  // still unstarted: it tries again, and fails again
    // Closing must also work when no start has succeeded.
    server.close();
}

TEST(WindowsProjectionServer, ACompleteIncomingLineBeyondTheLimitIsRefused) {
    test_support::DataDirSandbox sandbox;
    const fs::path path = sandbox.root() / "projection.json";
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> log;
    WindowsProjectionServerTransport server({.descriptor_path = path});
    // Events and acknowledgement errors share one log, so their relative order can be checked at
    // the end.
    auto record = [&](std::string entry) {
        std::lock_guard lock(mutex);
        log.push_back(std::move(entry));
        changed.notify_all();
    };
    // Installed before start, so the first event cannot arrive without a receiver.
    server.set_event_callback([&](const ProjectionInboundEvent& event) { record(event.type); });
    server.start();
    UniqueFd peer = connect_to_projection(path);
    send_all(peer.get(), test_support::ExtensionStandin::target_armed_line(
                             TargetFields{.session_id = "s1", .field_id = "f", .field_kind = "textarea"}));
    {
        std::unique_lock lock(mutex);
        // The send below names session s1, so the server must have handled its arming first.
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return log.size() == 1; }));
    }
    server.send_text(SendText{.session_id = "s1", .seq = 1, .text = "x"},
                     [&](const ProjectionAck& ack) { record(ack.error); });
    std::string written;
    char chunk[4096];
    // Reading the send's whole line proves it went out and is pending when the oversized line
    // arrives. A receive may return part of a line, hence the loop.
    while (written.find('\n') == std::string::npos) {
        std::size_t n = receive_some(peer.get(), chunk, sizeof chunk);
        ASSERT_GT(n, 0u);
        written.append(chunk, n);
    }

    // An acknowledgement of no pending send would be ignored; one byte over the limit, it is refused even though
    // its line feed comes with it.
    const std::string frame = test_support::ExtensionStandin::send_ack_line("s1", 99, "applied", "");
    // frame.size() - 1 is the length without padding or line feed. A 100-byte frame would need
    // 131073 - 99 = 130974 filler bytes, giving 131073 before the line feed and 131074 with it.
    // The assertion below confirms the sum, which relies on the filler needing no escaping.
    std::string line = test_support::ExtensionStandin::send_ack_line(
        "s1", 99, "applied", std::string(MAX_BRIDGE_MESSAGE_BYTES + 1 - (frame.size() - 1), 'x'));
    ASSERT_EQ(line.size(), MAX_BRIDGE_MESSAGE_BYTES + 2);
    send_all(peer.get(), line);
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return log.size() == 3; }));
    // The pending send is failed with the refusal's text before the lost target is announced. The
    // answer for number 99 leaves no entry of its own.
    EXPECT_EQ(log, (std::vector<std::string>{"target_armed", "message bridge entrant trop volumineux", "target_lost"}));
}

}  // namespace
// Bridge lines are short and each waits for its answer: neither end holds them back to fill a segment.
TEST(WindowsProjectionServer, TheHostsConnectionSendsWithoutDelay) {
    test_support::DataDirSandbox sandbox;
    const fs::path path = sandbox.root() / "projection.json";
    WindowsProjectionServerTransport server({.descriptor_path = path});
    server.start();
    UniqueFd peer = connect_to_projection(path);
    int nodelay = 0;
    // Holds the buffer's size on the way in, and getsockopt writes the option's size back.
    socklen_t length = sizeof nodelay;
    ASSERT_EQ(::getsockopt(peer.get(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &length), 0);
    // The option is read from the socket that connect_to_projection returned; some systems report
    // a value other than 1 when it is on.
    EXPECT_NE(nodelay, 0);
    EXPECT_TRUE(server.wait_connected(5.0));
}

}  // namespace morlisse
