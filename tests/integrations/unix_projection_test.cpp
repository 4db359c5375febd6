/*
 * Checks a server transport that listens on a Unix socket file: where the file goes by default,
 * which permissions it gets, and when it may be replaced or deleted. Most cases start a server on
 * a path inside a sandbox, look at the file system entry itself without following links, and
 * connect a client to see whether the socket still answers. The recurring rule is ownership: a
 * server may take over a dead socket, but it leaves alone a live one, a non-socket, and a socket
 * that another server has bound since.
 */
#include "morlisse/integrations/unix_projection.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <filesystem>
#include <string>

#include "support/data_dir_sandbox.hpp"
#include "support/scoped_env.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;

sockaddr_un address_of(const fs::path& path) {
    sockaddr_un address{};
    // The structure starts zeroed and at most its size minus one is copied, so the path stays
    // NUL-terminated. A longer path would be cut short, so sandbox paths must fit.
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// The caller owns the returned descriptor, and the connection lasts as long as it is kept. The
// attempt is limited to one second.
UniqueFd connect_unix(const fs::path& path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = address_of(path);
    connect_within(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address, 1.0);
    return fd;
}

// A socket file with nobody behind it, as an editor that crashed leaves it.
void leave_stale_socket(const fs::path& path) {
    // Closing a bound Unix socket does not remove its file. With no listener behind it, a later
    // connection is refused, which is how a stale socket can be told from a live one.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = address_of(path);
    ASSERT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
}

// Gives the refusal's text, or "(started)" when start succeeds, so one comparison covers both
// outcomes. An exception of another type passes through and fails the test.
std::string start_refusal(UnixProjectionServerTransport& server) {
    try {
        server.start();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(started)";
}

mode_t mode_of(const fs::path& path) {
    // Uses lstat so that a link is described rather than its target. The mask drops the file type
    // bits and keeps the permissions with the setuid, setgid and sticky bits.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(UnixProjectionSocketPath, FollowsTheRuntimeFolder) {
    test_support::ScopedEnv env;
    env.set("XDG_RUNTIME_DIR", "/run/user/4242");
    EXPECT_EQ(default_projection_socket_path(), fs::path("/run/user/4242/ostrane.sock"));
    env.set("XDG_RUNTIME_DIR", " ");  // not trimmed: a folder named by a blank is still named
    EXPECT_EQ(default_projection_socket_path(), fs::path(" /ostrane.sock"));
    // An empty variable and an unset one must both lead to this path, built from the real user id.
    const fs::path fallback = fs::path("/run/user") / std::to_string(::getuid()) / "ostrane.sock";
    env.set("XDG_RUNTIME_DIR", "");
    EXPECT_EQ(default_projection_socket_path(), fallback);
    env.unset("XDG_RUNTIME_DIR");
    EXPECT_EQ(default_projection_socket_path(), fallback);
}

TEST(UnixProjectionServer, CreatesAPrivateFolderAndSocketAndDeletesTheSocketOnClose) {
    test_support::DataDirSandbox sandbox;
    const fs::path folder = sandbox.root() / "run" / "user";
    const fs::path path = folder / "ostrane.sock";
    // Fixes the mask so the expected modes do not depend on the caller's shell: 0777 without 022
    // gives the parent's 0755. The folder's 0700 and the socket's 0600 are stricter than this mask
    // alone would give. The mask belongs to the whole process, so it is put back straight after
    // start.
    const mode_t previous = ::umask(022);
    UnixProjectionServerTransport server({.path = path});
    server.start();
    ::umask(previous);
    EXPECT_EQ(server.path(), path);
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder.parent_path()), 0755u);  // a parent made on the way: the default mode
    EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::socket);
    EXPECT_EQ(mode_of(path), 0600u);
    UniqueFd peer = connect_unix(path);
    EXPECT_TRUE(server.wait_connected(5.0));
    server.close();
    // Asks about the entry itself; a dangling link left at the path would still count as present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_TRUE(fs::is_directory(folder));  // the folder stays
}

TEST(UnixProjectionServer, ReplacesAStaleSocketAndRefusesALiveOne) {
    test_support::DataDirSandbox sandbox;
    const fs::path path = sandbox.root() / "ostrane.sock";
    leave_stale_socket(path);
    UnixProjectionServerTransport first({.path = path});
    first.start();
    UniqueFd peer = connect_unix(path);
    EXPECT_TRUE(first.wait_connected(5.0));

    UnixProjectionServerTransport second({.path = path});
    EXPECT_EQ(start_refusal(second), "socket Ostrane déjà utilisé: " + path.string());
    second.close();  // it bound nothing: the first one's socket stays
    EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::socket);
    // The refused server must not have disturbed the listener, so a new client can still connect.
    UniqueFd another = connect_unix(path);

    first.close();
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

TEST(UnixProjectionServer, NeverReplacesWhatIsNotASocket) {
    test_support::DataDirSandbox sandbox;
    const fs::path live = sandbox.root() / "live.sock";
    // The target for the link case. A server that followed the link would find a live socket and
    // complain of that instead of refusing a non-socket.
    UnixProjectionServerTransport owner({.path = live});
    owner.start();

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"file", [](const fs::path& p) { test_support::write_test_file(p, "données"); }},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"link to a live socket", [&](const fs::path& p) { fs::create_symlink(live, p); }},
        {"dangling link", [&](const fs::path& p) { fs::create_symlink(sandbox.root() / "nowhere", p); }},
    };
    for (const Case& c : cases) {
        const fs::path path = sandbox.root() / (std::string(c.name) + ".sock");
        c.make(path);
        // Taken without following links, so replacing a link by what it points to would show up as
        // a change.
        const fs::file_type before = fs::symlink_status(path).type();
        UnixProjectionServerTransport server({.path = path});
        EXPECT_EQ(start_refusal(server), "refus d'écraser un chemin non-socket: " + path.string()) << c.name;
        server.close();
        EXPECT_EQ(fs::symlink_status(path).type(), before) << c.name;
    }
    EXPECT_EQ(fs::symlink_status(live).type(), fs::file_type::socket);
}

TEST(UnixProjectionServer, ClosingLeavesASocketThatAnotherServerBoundSince) {
    test_support::DataDirSandbox sandbox;
    const fs::path path = sandbox.root() / "ostrane.sock";
    UnixProjectionServerTransport first({.path = path});
    first.start();
    fs::remove(path);  // someone cleaned up behind the first server's back...
    UnixProjectionServerTransport second({.path = path});
    second.start();  // ...and a second server bound the path afresh
    // The first server's path now names a socket it did not create, so having once bound that path
    // is not enough reason to delete it.
    first.close();
    EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::socket);
    UniqueFd peer = connect_unix(path);
    EXPECT_TRUE(second.wait_connected(5.0));
}

}  // namespace
}  // namespace morlisse
