/*
 * Checks the pieces between a browser-side host and the editor: the descriptor file that names the
 * port, the connection with its owner checks, and the line format with its decoding. Tables of
 * cases pair each input with either the expected value or the exact refusal text, so the messages
 * are part of what is tested. Kernel socket tables are fed in as text to test the owner lookup,
 * and a few cases repeat the check with real sockets. The last test joins the parts: publish a
 * descriptor, connect through it, then exchange an arming, a send and its answer.
 */
#include "morlisse/integrations/windows_projection.hpp"
#include "morlisse/integrations/detail/windows_projection_steps.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "support/data_dir_sandbox.hpp"
#include "support/extension_standin.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string rather than a literal.
        std::string pattern = (fs::temp_directory_path() / "projection-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        // The overload with an error code keeps a failed cleanup from throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Opening for output truncates the file, so consecutive cases can reuse one path. Binary mode and
// an explicit length pass the bytes through unchanged, valid text or not.
void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Turns the outcome into one comparable string: the refusal's text, or "(accepted)". Other
// exception types are let through and fail the test.
std::string descriptor_refusal(const fs::path& path) {
    try {
        read_projection_descriptor(path);
    } catch (const ProjectionDescriptorError& error) {
        return error.what();
    }
    return "(accepted)";
}

// ---- Runtime descriptor -------------------------------------------------------------------------------------------

TEST(ProjectionDescriptor, WriterProducesTheExactFileAndReadsBackEqual) {
    TempDir dir;
    const fs::path path = dir.path() / "data" / "runtime" / "projection.json";
    const ProjectionRuntimeDescriptor written{.port = 51234, .pid = 4242};
    {
        // The writer is called with the descriptor lock held, here and in publish.
        std::lock_guard lock(projection_descriptor_lock());
        _write_descriptor_atomic(path, written);
    }
    std::ifstream in(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compares bytes, not parsed values: field order, the absence of spaces and the final line
    // feed are all fixed.
    EXPECT_EQ(content, "{\"version\":1,\"host\":\"127.0.0.1\",\"port\":51234,\"pid\":4242}\n");
    EXPECT_EQ(read_projection_descriptor(path), written);
    // Nothing but the descriptor is left in its folder.
    std::vector<fs::path> entries(fs::directory_iterator(path.parent_path()), fs::directory_iterator());
    // A write through a temporary file must not leave that file behind.
    EXPECT_EQ(entries, std::vector<fs::path>{path});
}

TEST(ProjectionDescriptor, ReaderRefusesEveryInvalidFile) {
    struct Case {
        const char* content;
        const char* expected;  // nullptr: accepted
    };
    // The reader accepts any field order and surrounding spaces, but no missing or extra field and
    // no byte order mark. Numbers must be JSON integers: 1.0 or true is no version and 6000.0 is
    // no port, although decode_bridge_line accepts 1.0 and true as a version. Ports are tried at
    // the edges: 65535 passes, 0 and 65536 do not.
    const Case cases[] = {
        {R"({"version":1,"host":"127.0.0.1","port":6000,"pid":9})", nullptr},
        {R"( {"pid": 9, "port": 65535, "host": "127.0.0.1", "version": 1} )", nullptr},
        {"", "descripteur de projection JSON invalide"},
        {"\xEF\xBB\xBF{\"version\":1,\"host\":\"127.0.0.1\",\"port\":6000,\"pid\":9}",
         "descripteur de projection JSON invalide"},
        {"{\"version\":1,", "descripteur de projection JSON invalide"},
        {"[1, 2]", "le descripteur de projection doit être un objet JSON"},
        {"\"texte\"", "le descripteur de projection doit être un objet JSON"},
        {R"({"version":1,"host":"127.0.0.1","port":6000})", "champs du descripteur de projection invalides"},
        {R"({"version":1,"host":"127.0.0.1","port":6000,"pid":9,"extra":0})",
         "champs du descripteur de projection invalides"},
        {R"({"version":1.0,"host":"127.0.0.1","port":6000,"pid":9})",
         "version du descripteur de projection incompatible"},
        {R"({"version":true,"host":"127.0.0.1","port":6000,"pid":9})",
         "version du descripteur de projection incompatible"},
        {R"({"version":2,"host":"127.0.0.1","port":6000,"pid":9})",
         "version du descripteur de projection incompatible"},
        {R"({"version":1,"host":"localhost","port":6000,"pid":9})", "hôte du descripteur de projection non autorisé"},
        {R"({"version":1,"host":"127.0.0.2","port":6000,"pid":9})", "hôte du descripteur de projection non autorisé"},
        {R"({"version":1,"host":null,"port":6000,"pid":9})", "hôte du descripteur de projection non autorisé"},
        {R"({"version":1,"host":"127.0.0.1","port":0,"pid":9})", "port du descripteur de projection invalide"},
        {R"({"version":1,"host":"127.0.0.1","port":65536,"pid":9})", "port du descripteur de projection invalide"},
        {R"({"version":1,"host":"127.0.0.1","port":"6000","pid":9})", "port du descripteur de projection invalide"},
        {R"({"version":1,"host":"127.0.0.1","port":true,"pid":9})", "port du descripteur de projection invalide"},
        {R"({"version":1,"host":"127.0.0.1","port":6000.0,"pid":9})", "port du descripteur de projection invalide"},
        {R"({"version":1,"host":"127.0.0.1","port":6000,"pid":0})", "PID du descripteur de projection invalide"},
        {R"({"version":1,"host":"127.0.0.1","port":6000,"pid":-5})", "PID du descripteur de projection invalide"},
        {R"({"version":1,"host":"127.0.0.1","port":6000,"pid":true})", "PID du descripteur de projection invalide"},
    };
    TempDir dir;
    const fs::path path = dir.path() / "projection.json";
    for (const Case& c : cases) {
        write_bytes(path, c.content);
        if (c.expected) {
            // The content is attached to the failure message, since the cases share one path and
            // have no names.
            EXPECT_EQ(descriptor_refusal(path), c.expected) << c.content;
        } else {
            EXPECT_NO_THROW(read_projection_descriptor(path)) << c.content;
        }
    }
}

TEST(ProjectionDescriptor, MissingOrUnreadableFileNamesItsPath) {
    TempDir dir;
    const fs::path missing = dir.path() / "runtime" / "projection.json";
    EXPECT_EQ(descriptor_refusal(missing), "descripteur de projection absent ou illisible: " + missing.string());
    const fs::path not_utf8 = dir.path() / "latin1.json";
    // The byte E9 followed by "t" is not valid UTF-8. That counts as an unreadable file, with its
    // path in the message, and not as invalid JSON.
    write_bytes(not_utf8, "{\"host\":\"h\xE9te\"}");
    EXPECT_EQ(descriptor_refusal(not_utf8),
              "descripteur de projection absent ou illisible: " + not_utf8.string());
    // A folder can exist and still not be readable as a file; it gets the same message.
    EXPECT_EQ(descriptor_refusal(dir.path()),
              "descripteur de projection absent ou illisible: " + dir.path().string());
}

TEST(ProjectionDescriptor, DefaultPathIsInTheDataFolderOfTheEditorAndOfABrowserStartedHost) {
    test_support::DataDirSandbox sandbox;
    // The fallback under the home folder, expected whenever CAMBORIN_DATA_DIR gives no usable
    // value.
    const fs::path home_descriptor = sandbox.home() / ".local" / "share" / "ostrane" / "runtime" / "projection.json";
    struct Case {
        std::string name;
        EnvironmentMap env;
        fs::path expected;
    };
    // Passing the environment as a map lets one process try several. Variables of another platform
    // must have no effect, and a value of two spaces counts as not set.
    const Case cases[] = {
        {"the launcher's variable", {{"CAMBORIN_DATA_DIR", "/srv/ostrane-data"}},
         fs::path("/srv/ostrane-data/runtime/projection.json")},
        // A browser's environment: no variable of ours, perhaps variables of another platform's rule.
        {"a browser's environment", {{"HOME", sandbox.home().string()}, {"PATH", "/usr/bin"}}, home_descriptor},
        {"another platform's variables", {{"LOCALAPPDATA", "/home/u/AppData/Local"}, {"USERPROFILE", "/home/u"}},
         home_descriptor},
        {"blank variable", {{"CAMBORIN_DATA_DIR", "  "}}, home_descriptor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(default_projection_descriptor_path(c.env), c.expected);
    }
    // Without an argument the process's own environment decides: first the sandbox's data folder,
    // then, once the variable is gone, the home folder.
    EXPECT_EQ(default_projection_descriptor_path(), sandbox.root() / "data" / "runtime" / "projection.json");
    sandbox.set_env("CAMBORIN_DATA_DIR", std::nullopt);
    EXPECT_EQ(default_projection_descriptor_path(), home_descriptor);
}

// ---- Connecting ---------------------------------------------------------------------------------------------------

// A loopback listener of our own, published through a descriptor.
class OwnListener {
public:
    // Binding to port zero makes the kernel choose a free port, so tests can run side by side. The
    // number is known only after the bind, which is why getsockname reads it back into the same
    // structure, in network byte order.
    OwnListener() {
        fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd_.get(), 8), 0);
        socklen_t length = sizeof address;
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    std::uint16_t port() const { return port_; }
    // Blocks until a client has connected. A connection made earlier waits in the queue that
    // listen set up, so a test may connect first and accept afterwards on one thread.
    UniqueFd accept() { return UniqueFd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC)); }
    // After this the port refuses connections, while port() still returns its number.
    void close() { fd_.reset(); }

private:
    UniqueFd fd_;
    std::uint16_t port_ = 0;
};

// Writes a descriptor with this process's id and returns its path. The port is not checked, so a
// test can publish one where nobody listens.
fs::path publish(const TempDir& dir, std::uint16_t port) {
    fs::path path = dir.path() / "runtime" / "projection.json";
    std::lock_guard lock(projection_descriptor_lock());
    _write_descriptor_atomic(path, ProjectionRuntimeDescriptor{.port = port, .pid = ::getpid()});
    return path;
}

TEST(ConnectToProjection, ReachesAListenerOfTheSameUser) {
    TempDir dir;
    OwnListener listener;
    const fs::path path = publish(dir, listener.port());
    UniqueFd client = connect_to_projection(path);
    ASSERT_TRUE(client);
    UniqueFd server = listener.accept();
    ASSERT_TRUE(server);
    // Bytes must travel from the returned socket to the listener, which shows that it is connected
    // to this listener and not merely open.
    ASSERT_EQ(::send(client.get(), "x\n", 2, 0), 2);
    char byte = 0;
    EXPECT_EQ(::recv(server.get(), &byte, 1, 0), 1);
    EXPECT_EQ(byte, 'x');
}

TEST(ConnectToProjection, RefusesAListenerThatAnotherUserOwns) {
    TempDir dir;
    OwnListener listener;
    const fs::path path = publish(dir, listener.port());
    // An empty lookup means the kernel's tables are asked, and an empty uid means the listener is
    // compared with the current user.
    struct Case {
        ListenerOwnerLookup lookup;
        std::optional<uid_t> expected_uid;
        const char* message;
    };
    // The three cases are an owner that differs, an owner that cannot be found, and a real lookup
    // compared with a uid that is not ours. An unknown owner is refused just like a wrong one.
    const Case cases[] = {
        {[](std::uint16_t) { return std::optional<uid_t>(::geteuid() + 1); }, std::nullopt,
         "port de projection détenu par un autre utilisateur"},
        {[](std::uint16_t) { return std::optional<uid_t>(); }, std::nullopt,
         "propriétaire du port de projection introuvable"},
        // The kernel's own tables, with this process pretending to be someone else.
        {nullptr, ::geteuid() + 7, "port de projection détenu par un autre utilisateur"},
    };
    for (const Case& c : cases) {
        try {
            connect_to_projection(path, {.listener_owner = c.lookup, .expected_uid = c.expected_uid});
            // Records the failure without throwing, so the remaining cases still run.
            ADD_FAILURE() << "connected despite " << c.message;
        } catch (const ProjectionDescriptorError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    // The lookup was asked about the descriptor's port.
    std::uint16_t asked = 0;
    ConnectOptions asking;
    // Returns the current user, so the connection goes through and the port it was asked about can
    // be compared afterwards.
    asking.listener_owner = [&](std::uint16_t port) {
        asked = port;
        return std::optional<uid_t>(::geteuid());
    };
    connect_to_projection(path, asking);
    EXPECT_EQ(asked, listener.port());
}

TEST(ConnectToProjection, DescriptorAndConnectionFailuresPassThrough) {
    TempDir dir;
    EXPECT_THROW(connect_to_projection(dir.path() / "absent.json"), ProjectionDescriptorError);
    OwnListener listener;
    const std::uint16_t port = listener.port();
    // The port number was read before, so the descriptor written below points at a port that was
    // free a moment ago.
    listener.close();  // nothing listens there any more
    const fs::path path = publish(dir, port);
    try {
        connect_to_projection(path, ConnectOptions{.timeout = 1.0, .listener_owner = nullptr, .expected_uid = {}});
        ADD_FAILURE() << "connected to a closed port";
    } catch (const std::system_error& error) {
        // With no listener the kernel's tables hold no owner either, yet the error expected is the
        // refused connection. The connection failure must therefore be reported ahead of any
        // complaint about the owner, and as a system error rather than a descriptor error.
        EXPECT_EQ(error.code().value(), ECONNREFUSED);
    }
}

TEST(LoopbackListenerOwner, ReadsTheListenEntryOfThePort) {
    // Addresses as the kernel prints them: each 32-bit word as it lies in memory.
    auto word = [](std::uint32_t host_order) {
        // Eight hexadecimal digits and the terminating NUL.
        char text[9];
        // Converting to network order and printing the result as a number gives the word as it
        // lies in memory. On a little-endian machine 0x7F000001 becomes 0100007F, on a big-endian
        // one it stays 7F000001, so the test holds on both.
        std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(htonl(host_order)));
        return std::string(text);
    };
    const std::string loop4 = word(0x7F000001);
    const std::string any4 = word(0);
    const std::string mapped6 = word(0) + word(0) + word(0x0000FFFF) + word(0x7F000001);
    const std::string header =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    // Builds one row in the layout of /proc/net/tcp. The test varies the local address, the state
    // and the uid; the other columns are filler that keeps the uid in its place.
    auto entry = [](const std::string& local, const char* state, int uid) {
        return "   0: " + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000  " +
               std::to_string(uid) + "        0 12345 1 0000000000000000 100 0 0 10 0\n";
    };
    struct Case {
        const char* name;
        std::string tcp;
        std::string tcp6;
        std::optional<uid_t> expected;
    };
    // Port 1770 in hexadecimal is 6000, and state 0A means listening while 01 is an established
    // connection. The address must be the loopback one, plain or mapped into IPv6; a wildcard
    // listener gives no owner. When both tables hold a match with different users, 1000 and 1001,
    // no owner is returned instead of picking one. Empty or malformed tables also give no owner
    // and must not throw.
    const Case cases[] = {
        {"listener of user 1000", header + entry(loop4 + ":1770", "0A", 1000), header, 1000},
        {"connection entries are not listeners", header + entry(loop4 + ":1770", "01", 1000), header, std::nullopt},
        {"another port", header + entry(loop4 + ":1771", "0A", 1000), header, std::nullopt},
        {"wildcard address is not the loopback", header + entry(any4 + ":1770", "0A", 1000), header, std::nullopt},
        {"IPv4-mapped loopback in tcp6", header, header + entry(mapped6 + ":1770", "0A", 33), 33},
        {"two users disagree", header + entry(loop4 + ":1770", "0A", 1000),
         header + entry(mapped6 + ":1770", "0A", 1001), std::nullopt},
        {"empty tables", "", "", std::nullopt},
        {"garbage", header + "nonsense\n   0: zz:zz\n", header, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loopback_listener_owner_in(c.tcp, c.tcp6, 0x1770), c.expected) << c.name;
    }
}

TEST(LoopbackPeerOwner, ReadsTheEstablishedEntryOfBothEnds) {
    auto word = [](std::uint32_t host_order) {
        char text[9];
        std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(htonl(host_order)));
        return std::string(text);
    };
    const std::string loop4 = word(0x7F000001);
    const std::string header = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n";
    // Here the remote address matters as well, because the lookup has to tell the two ends of one
    // connection apart.
    auto entry = [](const std::string& local, const std::string& remote, const char* state, int uid) {
        return "   0: " + local + " " + remote + " " + state + " 00000000:00000000 00:00000000 00000000  " +
               std::to_string(uid) + "        0 12345 1\n";
    };
    const std::string peer = loop4 + ":C350";    // 50000, the connecting side
    const std::string server = loop4 + ":1770";  // 6000, the accepted side
    struct Case {
        const char* name;
        std::string tcp;
        std::optional<uid_t> expected;
    };
    // A loopback connection appears twice in the table, once per end, with local and remote
    // swapped. In the first case the server's row comes first with uid 0, so matching on the ports
    // in either direction would give 0 instead of 1000. State 06 is a connection in TIME_WAIT,
    // which no longer tells whose socket it was.
    const Case cases[] = {
        {"the peer's own entry", header + entry(server, peer, "01", 0) + entry(peer, server, "01", 1000), 1000},
        {"the server's side alone is not the peer", header + entry(server, peer, "01", 0), std::nullopt},
        {"a closing entry of the same ports", header + entry(peer, server, "06", 0), std::nullopt},
        {"another server port", header + entry(peer, loop4 + ":1771", "01", 1000), std::nullopt},
    };
    for (const Case& c : cases) {
        // Ports are given in host order: 50000 is C350 and 6000 is 1770 in the rows above. The
        // IPv6 table holds just its header.
        EXPECT_EQ(loopback_socket_owner_in(c.tcp, header,
                                           {.state = "01", .local_port = 50000, .remote_port = 6000}),
                  c.expected)
            << c.name;
    }

    // A real connection: the connecting socket belongs to this process's user.
    OwnListener listener;
    UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(listener.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Both ends live in this process, so the table has two rows with the same user. This part
    // confirms that real kernel rows are parsed.
    connect_within(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address, 1.0);
    UniqueFd accepted = listener.accept();
    // The kernel chose the client's port while connecting, so it has to be read back before the
    // lookup.
    sockaddr_in own{};
    socklen_t length = sizeof own;
    ::getsockname(client.get(), reinterpret_cast<sockaddr*>(&own), &length);
    // The peer's port goes first and the server's second, both in host order.
    EXPECT_EQ(loopback_peer_owner(ntohs(own.sin_port), listener.port()), ::geteuid());
}

TEST(ProjectionDescriptorFile, OnlyItsOwnersFileThatNobodyElseMayWritePasses) {
    TempDir dir;
    const fs::path path = publish(dir, 6000);
    struct Case {
        mode_t mode;
        std::optional<uid_t> expected_uid;
        const char* refusal;  // nullptr: accepted
    };
    // Being readable by others is accepted, as 0644 shows; being writable is not. 0664 adds write
    // permission for the group and 0646 for everyone else, so each of the two bits is tried alone.
    // The last case keeps strict permissions and expects another uid, which singles out the
    // ownership check.
    const Case cases[] = {
        {0644, std::nullopt, nullptr},
        {0600, std::nullopt, nullptr},
        {0664, std::nullopt, "descripteur de projection modifiable par d'autres utilisateurs"},
        {0646, std::nullopt, "descripteur de projection modifiable par d'autres utilisateurs"},
        {0600, ::geteuid() + 1, "descripteur de projection détenu par un autre utilisateur"},
    };
    for (const Case& c : cases) {
        // Replaces the permission bits, so no case inherits those of the one before it.
        fs::permissions(path, static_cast<fs::perms>(c.mode));
        try {
            check_projection_descriptor_file(path, c.expected_uid);
            // Reached only when the check did not throw, so a case that expects a refusal fails
            // here.
            EXPECT_EQ(c.refusal, nullptr) << std::oct << c.mode;
        } catch (const ProjectionDescriptorError& error) {
            // A null expectation cannot be shown usefully, so "(accepted)" takes its place when an
            // accepted case is refused.
            EXPECT_STREQ(error.what(), c.refusal ? c.refusal : "(accepted)") << std::oct << c.mode;
        }
    }
    // A missing file is left to the reader, which names it.
    EXPECT_NO_THROW(check_projection_descriptor_file(dir.path() / "absent.json"));
}

// ---- Line format --------------------------------------------------------------------------------------------------

TEST(BridgeLines, EncodingIsCompactWithOnlyWhatJsonRequiresEscaped) {
    SendText send{.session_id = "s-1", .seq = 2, .text = "l'été \"x\" \\ \n\r\t\b\f\x01\x1f\x7f\u2028 😀"};
    EXPECT_EQ(encode_send_text_line(send),
              "{\"version\":1,\"type\":\"send_text\",\"session_id\":\"s-1\",\"seq\":2,"
              "\"text\":\"l'été \\\"x\\\" \\\\ \\n\\r\\t\\b\\f\\u0001\\u001f\x7f\u2028 😀\",\"submit_after\":false}\n");
    EXPECT_EQ(encode_select_target_line("tab7"), "{\"version\":1,\"type\":\"select_target\",\"session_id\":\"tab7\"}\n");
    EXPECT_EQ(encode_bridge_line(bridge_ready_message()), "{\"version\":1,\"type\":\"bridge_ready\"}\n");
}

TEST(BridgeLines, ATextOfLineFeedsOutgrowsTheLineLimit) {
    // 65536 bytes is within the model's limit, but each line feed is written as two characters.
    SendText send{.session_id = "s", .seq = 1, .text = std::string(65536, '\n')};
    // 65536 line feeds become 131072 bytes once escaped, which already fills the limit, so the
    // fields around the text push the line over it. The same number of plain letters leaves about
    // half the limit free.
    std::string line = encode_send_text_line(send);
    EXPECT_GT(line.size(), MAX_BRIDGE_MESSAGE_BYTES);
    SendText fits{.session_id = "s", .seq = 1, .text = std::string(65536, 'a')};
    EXPECT_LE(encode_send_text_line(fits).size(), MAX_BRIDGE_MESSAGE_BYTES);
}

// Feeds the chunks and collects the lines, or the refusal.
std::variant<std::vector<std::string>, std::string> split(bool windows, const std::vector<std::string>& chunks) {
    // The flag selects how a complete line over the limit is treated; the cases further down show
    // the difference.
    BridgeLineReader reader(windows);
    std::vector<std::string> lines;
    try {
        for (const std::string& chunk : chunks) {
            reader.append(chunk);
            while (auto line = reader.next_line()) lines.push_back(std::move(*line));
        }
    } catch (const BridgeMessageError& error) {
        // Lines gathered before the refusal are dropped here, so a case expects either lines or a
        // refusal.
        return std::string(error.what());
    }
    return lines;
}

TEST(BridgeLines, ReaderTakesCompleteLinesWithinTheLimit) {
    using Lines = std::vector<std::string>;
    const std::string at_limit(MAX_BRIDGE_MESSAGE_BYTES, 'a');
    const std::string over_limit(MAX_BRIDGE_MESSAGE_BYTES + 1, 'a');
    const std::string too_large(BRIDGE_INBOUND_TOO_LARGE);
    struct Case {
        const char* name;
        bool windows;
        std::vector<std::string> chunks;
        std::variant<Lines, std::string> expected;
    };
    // In windows mode a line over the limit is refused with or without its line feed. In unix mode
    // it is refused only while its line feed is absent: 65536 bytes and then 65537 with the line
    // feed make a line of 131073 bytes that passes. The limit does not count the line feed, so
    // 131072 bytes and a line feed are accepted. In the first case "b" and "c" join across chunks,
    // and the trailing "d" is not handed out for want of a line feed.
    const Case cases[] = {
        {"lines in order, empty ones skipped", true, {"a\n\n", "b", "c\nd"}, Lines{"a", "bc"}},
        {"white space is a line", true, {"  \n"}, Lines{"  "}},
        {"131072 bytes then its line feed", true, {at_limit.substr(0, 65536), at_limit.substr(65536), "\n"},
         Lines{at_limit}},
        {"131073 bytes without line feed", true, {over_limit.substr(0, 65536), over_limit.substr(65536)},
         too_large},
        {"131073 bytes with its line feed", true, {"x\n" + over_limit + "\n"}, too_large},
        {"unix: long line completed in one receive", false,
         {over_limit.substr(0, 65536), over_limit.substr(65536) + "\n"}, Lines{over_limit}},
        {"unix: no line feed beyond the limit", false, {over_limit}, too_large},
    };
    for (const Case& c : cases) {
        auto got = split(c.windows, c.chunks);
        // The kinds are asserted before std::get, which would otherwise throw bad_variant_access
        // and hide the name of the case.
        if (std::holds_alternative<std::string>(c.expected)) {
            ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.name;
            EXPECT_EQ(std::get<std::string>(got), std::get<std::string>(c.expected)) << c.name;
        } else {
            ASSERT_TRUE(std::holds_alternative<Lines>(got)) << c.name;
            EXPECT_EQ(std::get<Lines>(got), std::get<Lines>(c.expected)) << c.name;
        }
    }
    // The lines before a refused one have been handed out already.
    BridgeLineReader reader;
    reader.append("first\n" + over_limit + "\n");
    EXPECT_EQ(reader.next_line(), "first");
    // The refusal comes from next_line and not from append, so the line ahead of it can be
    // delivered first.
    EXPECT_THROW(reader.next_line(), BridgeMessageError);
}

TEST(BridgeLines, ManySmallLinesInOneChunk) {
    BridgeLineReader reader;
    std::string chunk;
    // Three bytes each, 60000 in all, so the whole chunk stays under the limit for a single line.
    for (int i = 0; i < 20000; ++i) chunk += "{}\n";
    reader.append(chunk);
    std::size_t count = 0;
    while (reader.next_line()) ++count;
    EXPECT_EQ(count, 20000u);
    // Nothing may remain once the last line feed has been consumed.
    EXPECT_EQ(reader.buffered(), 0u);
}

// ---- Decoding -----------------------------------------------------------------------------------------------------

const char* ARMED_PREFIX = R"({"version":1,"type":"target_armed","target":)";

// Adds the brace that closes the outer object, so the target's text must be a complete JSON value
// of its own.
std::string armed(const std::string& target) { return ARMED_PREFIX + target + "}"; }

// Fills in each field of a target explicitly, so the later cases can leave fields out and show
// what replaces them.
const std::string GOOD_TARGET =
    R"({"session_id":"s1","field_id":"f","tab_id":3,"frame_id":0,"field_kind":"textarea","target_label":"Chat",)"
    R"("explicit_gesture":true,"browser_id":"edge","request_ostrane_present":true})";

// Starts from the values in GOOD_TARGET and applies the change before building the descriptor, so
// whatever the constructor checks sees the final fields.
TargetDescriptor target_with(std::function<void(TargetFields&)> change) {
    TargetFields fields{.session_id = "s1", .field_id = "f", .tab_id = 3, .frame_id = 0, .field_kind = "textarea",
                        .target_label = "Chat", .browser_id = "edge"};
    change(fields);
    return TargetDescriptor(fields);
}

// The event's session is taken from the target, as the decoder is expected to do. Without a change
// it is the event for GOOD_TARGET.
ProjectionInboundEvent armed_event(std::function<void(TargetFields&)> change = [](TargetFields&) {}) {
    TargetDescriptor target = target_with(std::move(change));
    return ProjectionInboundEvent{"target_armed", target.session_id(), target};
}

TEST(BridgeDecoding, EachLineBecomesItsRecordOrItsRefusal) {
    const std::string label200(200, 'L');
    const std::string browser50 = std::string(50, 'b');
    std::string error2000;
    // Each "é" takes two bytes in UTF-8, so the text has 4000 bytes. The expected 2048 bytes are
    // 1024 whole characters, and the cut splits none.
    for (int i = 0; i < 2000; ++i) error2000 += "é";
    struct Case {
        std::string line;
        // Holds one of the three outcomes: an acknowledgement, another event, or the text of a
        // refusal.
        std::variant<BridgeAck, ProjectionInboundEvent, std::string> expected;
    };
    // An acknowledgement is read loosely except for its number: missing texts become empty and an
    // unknown status passes, to be judged by settle_bridge_ack, but 1.0, "1" and true are no
    // sequence numbers. Tab and frame ids are converted instead: 2.7 gives 2, "  3 " gives 3 and
    // true gives 1. Where a target has several faults, the expected text also fixes which is
    // reported first: an unusable tab_id comes before the absent gesture, and a missing session
    // before the unknown field kind.
    const std::vector<Case> cases = {
        // Acknowledgements.
        {R"({"version":1,"type":"send_ack","session_id":"s1","seq":4,"status":"applied","error":""})",
         BridgeAck{"s1", 4, "applied", ""}},
        {R"({"type":"send_ack","version":1.0,"seq":1})", BridgeAck{"", 1, "", ""}},
        {R"({"version":true,"type":"send_ack","session_id":"s","seq":2,"status":"bogus"})",
         BridgeAck{"s", 2, "bogus", ""}},
        {R"({"version":1,"type":"send_ack","session_id":"s","seq":2,"status":"error","error":")" + error2000 + "\"}",
         BridgeAck{"s", 2, "error", error2000.substr(0, 2048)}},
        {R"({"version":1,"type":"send_ack","seq":1.0})", std::string("séquence ACK bridge invalide")},
        {R"({"version":1,"type":"send_ack","seq":"1"})", std::string("séquence ACK bridge invalide")},
        {R"({"version":1,"type":"send_ack","seq":true})", std::string("séquence ACK bridge invalide")},
        {R"({"version":1,"type":"send_ack"})", std::string("séquence ACK bridge invalide")},
        // Arming.
        {armed(GOOD_TARGET), armed_event()},
        {armed(R"({"session_id":"s1","field_id":"f","tab_id":3,"frame_id":0,"field_kind":"textarea",)"
               R"("explicit_gesture":true})"),
         armed_event([](TargetFields& f) { f.target_label = "Chromium"; f.browser_id = "chromium"; })},
        {armed(R"({"session_id":"s1","field_id":"f","tab_id":2.7,"frame_id":"  3 ","field_kind":"textarea",)"
               R"("explicit_gesture":true,"target_label":")" + label200 + R"(","browser_id":")" + browser50 +
               R"(","request_ostrane_present":1})"),
         armed_event([&](TargetFields& f) {
             // The fraction of 2.7 is dropped, not rounded, and the blanks around the text "  3 "
             // are ignored.
             f.tab_id = 2;
             f.frame_id = 3;
             // Long texts are shortened rather than refused: the label from 200 to 160 characters,
             // the browser's id from 50 to 40.
             f.target_label = label200.substr(0, 160);
             f.browser_id = browser50.substr(0, 40);
             // The line carries the number 1 here, and just a JSON true counts as true for this
             // field. When the field is absent, the default applies instead, as in the case
             // before.
             f.request_ostrane_present = false;
         })},
        {armed(R"({"session_id":"s1","field_id":"f","tab_id":true,"frame_id":false,"field_kind":"textarea",)"
               R"("explicit_gesture":true})"),
         armed_event([](TargetFields& f) { f.tab_id = 1; f.frame_id = 0; f.target_label = "Chromium";
                                           f.browser_id = "chromium"; })},
        {armed(R"({"session_id":"s1","field_id":"f","tab_id":3,"frame_id":0,"field_kind":"textarea",)"
               R"("explicit_gesture":"true"})"),
         std::string("cible Chromium invalide: l'armement V1 exige un geste explicite sur le Dock")},
        {armed(R"({"field_id":"f","tab_id":3,"frame_id":0,"field_kind":"bogus","explicit_gesture":true})"),
         std::string("cible Chromium invalide: session_id manquant")},
        {armed(R"({"session_id":"s1","field_id":"f","frame_id":0,"field_kind":"textarea","explicit_gesture":true})"),
         std::string("cible Chromium invalide: identifiant d'onglet ou de frame invalide")},
        {armed(R"({"session_id":"s1","field_id":"f","tab_id":"trois","frame_id":0,"field_kind":"textarea"})"),
         std::string("cible Chromium invalide: tab_id n'est pas un entier: trois")},
        {armed(R"({"session_id":"s1","field_id":"f","tab_id":[3],"frame_id":0,"field_kind":"textarea"})"),
         std::string("cible Chromium invalide: tab_id n'est pas un entier")},
        {armed(R"({"session_id":"s1","field_id":"f","tab_id":1e300,"frame_id":0,"field_kind":"textarea"})"),
         std::string("cible Chromium invalide: tab_id hors des limites des entiers")},
        {armed(R"({"session_id":"s1","field_id":"f","tab_id":0,"frame_id":0,"field_kind":"textarea",)"
               R"("explicit_gesture":true,"browser_id":""})"),
         std::string("cible Chromium invalide: browser_id manquant")},
        {R"({"version":1,"type":"target_armed","target":"s1"})", std::string("cible Chromium manquante")},
        {R"({"version":1,"type":"target_armed"})", std::string("cible Chromium manquante")},
        // Announcements.
        {R"({"version":1,"type":"cancel","session_id":"s1"})", ProjectionInboundEvent{"cancel", "s1", std::nullopt}},
        {R"({"version":1,"type":"target_lost","session_id":" "})",
         ProjectionInboundEvent{"target_lost", " ", std::nullopt}},
        {R"({"version":1,"type":"target_conflict","session_id":"s9"})",
         ProjectionInboundEvent{"target_conflict", "s9", std::nullopt}},
        {R"({"version":1,"type":"cancel","session_id":""})", std::string("session cible manquante")},
        {R"({"version":1,"type":"cancel"})", std::string("session cible manquante")},
        // Types the browser side may not send.
        {R"({"version":1,"type":"bridge_ready"})", std::string("type de message bridge interdit")},
        {R"({"version":1,"type":"send_text","session_id":"s","seq":1,"text":"x"})",
         std::string("type de message bridge interdit")},
        {R"({"version":1,"type":"select_target","session_id":"s"})", std::string("type de message bridge interdit")},
        {R"({"version":1})", std::string("type de message bridge interdit")},
        // Version and syntax.
        {R"({"version":"1","type":"cancel","session_id":"s"})", std::string("message bridge incompatible")},
        {R"({"version":2,"type":"cancel","session_id":"s"})", std::string("message bridge incompatible")},
        {R"({"type":"cancel","session_id":"s"})", std::string("message bridge incompatible")},
        {R"([1])", std::string("message bridge incompatible")},
        {"   ", std::string("message bridge JSON invalide")},
        {"{\"version\":1,", std::string("message bridge JSON invalide")},
        {"{\"version\":1,\"type\":\"cancel\",\"session_id\":\"\xC3\"}", std::string("message bridge JSON invalide")},
        {"\xEF\xBB\xBF{\"version\":1,\"type\":\"cancel\",\"session_id\":\"s\"}",
         std::string("message bridge JSON invalide")},
    };
    for (const Case& c : cases) {
        // One line carries the 4000-byte error text, so the trace is shortened to stay readable.
        SCOPED_TRACE(c.line.substr(0, 200));
        try {
            BridgeIncoming got = decode_bridge_line(c.line);
            // The kind of the expected value decides which kind the result must have; a line that
            // should have been refused falls through to the last branch.
            if (auto* ack = std::get_if<BridgeAck>(&c.expected)) {
                ASSERT_TRUE(std::holds_alternative<BridgeAck>(got));
                EXPECT_EQ(std::get<BridgeAck>(got), *ack);
            } else if (auto* event = std::get_if<ProjectionInboundEvent>(&c.expected)) {
                ASSERT_TRUE(std::holds_alternative<ProjectionInboundEvent>(got));
                EXPECT_EQ(std::get<ProjectionInboundEvent>(got), *event);
            } else {
                ADD_FAILURE() << "accepted, expected " << std::get<std::string>(c.expected);
            }
        } catch (const BridgeMessageError& error) {
            // Reports an unexpected refusal with its text, before std::get would throw on a case
            // that expects a record.
            ASSERT_TRUE(std::holds_alternative<std::string>(c.expected)) << "refused: " << error.what();
            EXPECT_EQ(error.what(), std::get<std::string>(c.expected));
        }
    }
}

TEST(BridgeDecoding, AcknowledgementSettlesThePendingSend) {
    // Its session and number differ on purpose from the "s" and 3 passed below.
    const BridgeAck known{"other", 9, "applied_submitted", "rien"};
    // The result carries the session and number given by the caller, not those in the message;
    // status and error text are taken from the message.
    EXPECT_EQ(settle_bridge_ack("s", 3, known).ack, (ProjectionAck{"s", 3, AckStatus::applied_submitted, "rien"}));
    EXPECT_FALSE(settle_bridge_ack("s", 3, known).fails_connection);
    BridgeAckOutcome unknown = settle_bridge_ack("s", 3, BridgeAck{"s", 3, "done", "x"});
    // The status "done" is not a known one. The send is settled as an error with a fixed text in
    // place of "x", so the caller is not left waiting, and the connection is marked as failed.
    EXPECT_EQ(unknown.ack, (ProjectionAck{"s", 3, AckStatus::error, "statut ACK bridge inconnu"}));
    EXPECT_TRUE(unknown.fails_connection);
}

// ---- The stand-in over a real connection --------------------------------------------------------------------------

TEST(BridgeConnection, StandinAnswersOverTheConnectionThatTheDescriptorNames) {
    TempDir dir;
    OwnListener listener;
    const fs::path path = publish(dir, listener.port());
    test_support::ExtensionStandin browser(connect_to_projection(path));
    UniqueFd editor = listener.accept();
    ASSERT_TRUE(editor);

    // Armed before the send goes out, so the arming has to be the first message to come back and
    // the acknowledgement the second.
    browser.arm(TargetFields{.session_id = "s1", .field_id = "f", .tab_id = 1, .frame_id = 0,
                             .field_kind = "input_search"});
    const std::string line = encode_send_text_line(SendText{.session_id = "s1", .seq = 1, .text = "requête"});
    ASSERT_EQ(::send(editor.get(), line.data(), line.size(), 0), static_cast<ssize_t>(line.size()));

    BridgeLineReader reader;
    std::vector<BridgeIncoming> incoming;
    char chunk[4096];
    // TCP keeps no message boundaries: one receive may bring both lines or just part of one. The
    // reader lives outside the loop so that a partial line survives until the rest arrives.
    while (incoming.size() < 2) {
        ssize_t n = ::recv(editor.get(), chunk, sizeof chunk, 0);
        // A closed connection or an error ends the test here instead of looping for ever.
        ASSERT_GT(n, 0);
        reader.append(std::string_view(chunk, static_cast<std::size_t>(n)));
        while (auto text = reader.next_line()) incoming.push_back(decode_bridge_line(*text));
    }
    ASSERT_TRUE(std::holds_alternative<ProjectionInboundEvent>(incoming[0]));
    EXPECT_EQ(std::get<ProjectionInboundEvent>(incoming[0]).session_id, "s1");
    ASSERT_TRUE(std::holds_alternative<BridgeAck>(incoming[1]));
    EXPECT_EQ(std::get<BridgeAck>(incoming[1]), (BridgeAck{"s1", 1, "applied", ""}));
    ASSERT_TRUE(browser.wait_received(1, 5s));
    EXPECT_EQ(browser.received()[0]["text"], "requête");
}

}  // namespace
}  // namespace morlisse
