// The native host as the browser runs it: a process with pipes, between the scripted extension and a bridge.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "buildWindows/editor/core/native_host_registration.hpp"
#include "buildWindows/launcher/camborin_launcher.hpp"
#include "buildWindows/native_host/ostrane_native_host_windows.hpp"
#include "morlisse/base/json_io.hpp"
#include "morlisse/integrations/windows_projection_server.hpp"
#include "support/data_dir_sandbox.hpp"
#include "support/native_host_process.hpp"
#include "morlisse/integrations/detail/windows_projection_steps.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ExtensionThroughHost;
using test_support::NativeHostProcess;

const std::string ORIGIN(ALLOWED_EXTENSION_ORIGIN);
const std::string FIREFOX_ID(OSTRANE_FIREFOX_EXTENSION_ID);
// What the host writes to the browser once it has reached the bridge. Runs that fail before that
// point must leave standard output empty.
const std::string BRIDGE_READY_FRAME = NativeHostProcess::frame(R"({"version":1,"type":"bridge_ready"})");

// A frame starts with a four-byte length. Framing a body of the wanted size and cutting after
// those bytes lets a test announce a length without sending the body.
std::string header(std::uint32_t length) { return NativeHostProcess::frame(std::string(length, 'x')).substr(0, 4); }

// What the editor's bridge tells the test, in order, with the fields the browser armed.
class EditorLog {
public:
    void listen(WindowsProjectionServerTransport& bridge) {
        bridge.set_event_callback([this](const ProjectionInboundEvent& event) {
            // The target is stored before the event is logged, so a test woken by wait_for already
            // finds it in last_armed. The lock ends with this block because add takes the same
            // mutex, which cannot be locked twice by one thread.
            if (event.target) {
                std::lock_guard lock(mutex_);
                armed_.push_back(*event.target);
            }
            add("event " + event.type + " " + event.session_id);
        });
    }
    TargetDescriptor last_armed() {
        std::lock_guard lock(mutex_);
        // Returned as a copy made under the lock. With nothing armed, the index wraps round to a
        // huge value and at() throws instead of reading out of bounds.
        return armed_.at(armed_.size() - 1);
    }
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
        changed_.notify_all();
    }
    // Counts the entry over the whole log, not since the previous call: one that arrived earlier
    // satisfies the wait at once, and a repeated event must be awaited with a higher count. Gives
    // up with false after ten seconds.
    bool wait_for(const std::string& entry, long times = 1) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return std::count(entries_.begin(), entries_.end(), entry) >= times; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> entries_;
    std::vector<TargetDescriptor> armed_;
};

TEST(NativeHostProcess, TextFromTheEditorReachesTheFieldAndItsAcknowledgementComesBack) {
    test_support::DataDirSandbox sandbox;
    const fs::path descriptor = sandbox.root() / "runtime" / "projection.json";
    WindowsProjectionServerTransport bridge({.descriptor_path = descriptor});
    ProjectionManager manager;
    ProjectionTargetRegistry registry;
    EditorLog log;
    log.listen(bridge);
    // The bridge starts before the browser because the host finds its port in the descriptor file,
    // which must be there when the host looks.
    bridge.start();

    ExtensionThroughHost browser({ORIGIN, "--descriptor", descriptor.string()});
    ASSERT_TRUE(browser.wait_frames(1, 10s));
    EXPECT_EQ(browser.frames()[0], R"({"version":1,"type":"bridge_ready"})");
    EXPECT_TRUE(bridge.wait_connected(10.0));

    browser.extension().arm(TargetFields{.session_id = "s1", .field_id = "message", .tab_id = 7, .frame_id = 0,
                                         .field_kind = "contenteditable", .target_label = "Messagerie"});
    ASSERT_TRUE(log.wait_for("event target_armed s1"));
    const TargetDescriptor armed = log.last_armed();
    // The test plays the editor here: it passes the arming on to the registry and the manager,
    // without which begin_send would have no armed field.
    registry.discover(armed);
    manager.arm(armed);
    EXPECT_EQ(registry.active_target()->target_label(), "Messagerie");

    // The line break matters: the bridge's messages end at a newline, so this one has to cross the
    // socket escaped and come out as a real line break in the field.
    const SendText send = manager.begin_send("Voilà, c'est « envoyé ».\nÀ demain", /*submit_after=*/true);
    // The manager is told before the log, so once "ack applied" has been seen, its state is
    // already up to date and can be checked without another wait.
    bridge.send_text(send, [&](const ProjectionAck& ack) {
        manager.acknowledge(ack.session_id, ack.seq, ack.status, ack.error);
        log.add("ack " + std::string(to_text(ack.status)));
    });
    ASSERT_TRUE(log.wait_for("ack applied"));
    EXPECT_EQ(manager.state(), ProjectionState::committed);
    ASSERT_TRUE(browser.extension().wait_received(2, 10s));  // "bridge_ready", then the text
    const Json received = browser.extension().received()[1];
    EXPECT_EQ(received["text"], "Voilà, c'est « envoyé ».\nÀ demain");
    EXPECT_EQ(received["submit_after"], true);

    // Re-arming the committed field goes through the host too, and comes back as a new arming.
    bridge.select_target("s1");
    ASSERT_TRUE(browser.extension().wait_received(3, 10s));
    EXPECT_EQ(browser.extension().received()[2]["type"], "select_target");
    // The first arming is still in the log, hence a count of two.
    ASSERT_TRUE(log.wait_for("event target_armed s1", 2));

    // The browser goes away: the host ends normally and the editor loses the field.
    browser.host().close_input();
    EXPECT_EQ(browser.host().wait(), 0);
    EXPECT_TRUE(log.wait_for("event target_lost s1"));
    EXPECT_EQ(browser.host().error_output(), "");
}

// A browser starts the host that its manifest names, with the browser's own environment: a home and a search path,
// none of the variables the editor's launcher sets, and no --descriptor. The editor, started by its launcher, has
// published its bridge at the default place; each calling convention, and each manifest that the editor's
// "Installer" writes, must lead there.
TEST(NativeHostProcess, StartedAsABrowserStartsItTheHostFindsTheEditorsBridge) {
    test_support::DataDirSandbox sandbox;
    // The sandbox points this variable at its own folder. Without it, the launcher's step falls
    // back to a place under the home folder, which a host that knows just HOME can work out as
    // well. This must come before the bridge is built, since the bridge is given no descriptor
    // path.
    sandbox.set_env("CAMBORIN_DATA_DIR", std::nullopt);
    ostrane::configure_data_dir();  // the editor's data folder, exported to the editor as its launcher does
    WindowsProjectionServerTransport bridge;
    EditorLog log;
    log.listen(bridge);
    bridge.start();

    const fs::path home = sandbox.home();
    // Installs into the sandbox's home, before the loop below reads the manifests that this
    // writes.
    ostrane::LinuxNativeHostRegistration(test_support::native_host_program(), {.home = home}).install();
    const std::vector<std::string> browser_environment{"HOME=" + home.string(), "PATH=/usr/bin:/bin"};
    const fs::path firefox_manifest = home / ".mozilla" / "native-messaging-hosts" / "com.ostrane.projection.json";

    struct Case {
        std::string name;
        std::string program;
        std::vector<std::string> arguments;
    };
    // Chromium passes the extension's origin; Firefox passes the manifest's path, then the
    // extension's identifier.
    std::vector<Case> cases = {
        {"built host, Chromium's call", test_support::native_host_program(), {ORIGIN}},
        {"built host, Firefox's call", test_support::native_host_program(), {firefox_manifest.string(), FIREFOX_ID}},
    };
    // The program and the caller's identity are read back from the written manifests rather than
    // taken from the constants above, so a manifest with a wrong path or identifier fails here.
    for (const char* browser : {"chromium", "google-chrome", "firefox"}) {
        const bool firefox = std::string(browser) == "firefox";
        const fs::path manifest_path =
            firefox ? firefox_manifest
                    : home / ".config" / browser / "NativeMessagingHosts" / "com.ostrane.projection.json";
        const Json manifest = parse_json(test_support::read_test_file(manifest_path));
        const std::string program = manifest["path"].get<std::string>();
        EXPECT_EQ(program, (home / ".local" / "lib" / "ostrane" / "ostrane-native-host").string());
        cases.push_back({std::string("installed for ") + browser, program,
                         firefox ? std::vector<std::string>{manifest_path.string(),
                                                            manifest["allowed_extensions"][0].get<std::string>()}
                                 : std::vector<std::string>{manifest["allowed_origins"][0].get<std::string>()}});
    }

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // The five cases share one bridge and one log. A session name of its own, "s0" to "s4",
        // keeps a case from being satisfied by entries an earlier one left behind.
        const std::string session = "s" + std::to_string(i);
        test_support::ExtensionThroughHost browser(c.arguments, {.program = c.program, .environment = browser_environment});
        ASSERT_TRUE(browser.wait_frames(1, 10s)) << browser.host().error_output();
        EXPECT_EQ(browser.frames()[0], R"({"version":1,"type":"bridge_ready"})");

        browser.extension().arm(TargetFields{.session_id = session, .field_id = "message", .tab_id = 3,
                                             .frame_id = 0, .field_kind = "textarea", .target_label = "Courriel"});
        ASSERT_TRUE(log.wait_for("event target_armed " + session));
        // A new manager for each case, so no state is carried over from the field committed
        // before.
        ProjectionManager manager;
        manager.arm(log.last_armed());
        const SendText send = manager.begin_send("Bonjour à tous", /*submit_after=*/false);
        bridge.send_text(send, [&](const ProjectionAck& ack) {
            manager.acknowledge(ack.session_id, ack.seq, ack.status, ack.error);
            log.add("ack " + ack.session_id + " " + std::string(to_text(ack.status)));
        });
        EXPECT_TRUE(log.wait_for("ack " + session + " applied"));
        browser.host().close_input();
        EXPECT_EQ(browser.host().wait(), 0);
        EXPECT_EQ(browser.host().error_output(), "");
        // Waiting for the loss also lets the bridge finish with this host before the next one
        // connects.
        EXPECT_TRUE(log.wait_for("event target_lost " + session));
    }
}

// Runs the host once per row and compares status, standard error and standard output. Status 2 is
// a command line it cannot read, 1 a refusal or a broken exchange, 0 a normal end.
TEST(NativeHostProcess, ExitStatusAndMessageOfEachWayARunEnds) {
    test_support::DataDirSandbox sandbox;  // CAMBORIN_DATA_DIR names <root>/data: the default descriptor lives there
    const fs::path live = default_projection_descriptor_path();
    // Stays up during the whole table. Rows without --descriptor reach it through the default
    // path, so their outcome depends on the caller and the input alone.
    WindowsProjectionServerTransport bridge({.descriptor_path = live});
    bridge.start();

    const fs::path missing = sandbox.root() / "absent.json";
    const fs::path closed = sandbox.root() / "closed.json";
    std::int64_t closed_port = 0;
    {
        // Borrows a free port and gives it back. The descriptor is then written by hand, after
        // close(), with that port and the pid of this running process: the host can read it and
        // gets as far as connecting, where it is refused.
        WindowsProjectionServerTransport gone({.descriptor_path = closed});
        gone.start();
        const auto port = gone.port();
        closed_port = port;
        gone.close();
        std::lock_guard lock(projection_descriptor_lock());
        _write_descriptor_atomic(closed, ProjectionRuntimeDescriptor{.port = port, .pid = ::getpid()});
    }
    const fs::path shared = sandbox.root() / "shared.json";
    // A copy of the working descriptor, so that its mode, 0606, is what sets it apart from one
    // that is accepted.
    fs::copy_file(live, shared);
    fs::permissions(shared, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read |
                                fs::perms::others_write);

    // The one-argument spelling of the option; other rows use the two-argument one. The rows that
    // use it name a reachable bridge, so their empty output shows that the caller was refused
    // before the ready frame.
    const std::string at_live = "--descriptor=" + live.string();
    struct Case {
        std::vector<std::string> arguments;
        std::string input;  // then standard input is closed
        int status;
        // Usage errors are compared by their beginning because the usage text follows on the same
        // line.
        std::string error;  // the whole of standard error; for status 2, how its one line begins
        std::string output;
    };
    const std::string prefix = "ostrane-native-host: ";
    // The sizes are chosen to separate the checks. header(131073) is followed by two bytes, yet
    // the error is about size, not truncation: the length is judged before the body is awaited.
    // header(20).substr(0, 2) gives two of the four length bytes, which is a truncated frame,
    // whereas closing after no byte at all, or after a whole frame, is a normal end. From the
    // first status 0 row on, the ready frame is expected even in failures, since the connection
    // was made before the input was judged.
    const Case cases[] = {
        {{"--bogus"}, "", 2, prefix + "option inconnue: --bogus; usage: ostrane-native-host ", ""},
        {{"a", "b", "c"}, "", 2, prefix + "argument en trop: c; usage: ostrane-native-host ", ""},
        {{"--descriptor"}, "", 2, prefix + "--descriptor attend une valeur; usage: ostrane-native-host ", ""},
        {{"chrome-extension://kdnbhgacplefmaojdibnkhcgepalofmj", at_live}, "", 1,
         prefix + "origine Chromium non autorisée\n", ""},
        {{"", FIREFOX_ID, at_live}, "", 1, prefix + "manifeste Firefox absent\n", ""},
        {{"/m.json", "autre@exemple.org", at_live}, "", 1, prefix + "extension Firefox non autorisée\n", ""},
        {{ORIGIN, "--descriptor", missing.string()}, "", 1,
         prefix + "descripteur de projection absent ou illisible: " + missing.string() + "\n", ""},
        {{ORIGIN, "--descriptor", closed.string()}, "", 1,
         prefix + "connexion au pont de l'éditeur impossible (127.0.0.1:" + std::to_string(closed_port) +
             "): connexion refusée\n",
         ""},
        {{ORIGIN, "--descriptor", shared.string()}, "", 1,
         prefix + "descripteur de projection modifiable par d'autres utilisateurs\n", ""},
        // The browser closes its end between frames: a normal end, from each kind of caller.
        {{}, "", 0, "", BRIDGE_READY_FRAME},
        {{ORIGIN, "--parent-window", "0"}, "", 0, "", BRIDGE_READY_FRAME},
        {{"/home/u/.mozilla/native-messaging-hosts/com.ostrane.projection.json", FIREFOX_ID}, "", 0, "",
         BRIDGE_READY_FRAME},
        {{ORIGIN}, NativeHostProcess::frame(R"({"version":1,"type":"cancel","session_id":"s"})"), 0, "",
         BRIDGE_READY_FRAME},
        {{ORIGIN}, header(131073) + "{}", 1, prefix + "taille Native Messaging invalide\n", BRIDGE_READY_FRAME},
        {{ORIGIN}, header(0), 1, prefix + "taille Native Messaging invalide\n", BRIDGE_READY_FRAME},
        {{ORIGIN}, header(20).substr(0, 2), 1, prefix + "trame Native Messaging tronquée\n", BRIDGE_READY_FRAME},
        {{ORIGIN}, NativeHostProcess::frame(R"({"version":1,"type":"send_text"})"), 1,
         prefix + "type de message interdit\n", BRIDGE_READY_FRAME},
        {{ORIGIN}, NativeHostProcess::frame(R"({"version":2,"type":"cancel"})"), 1,
         prefix + "version de protocole incompatible\n", BRIDGE_READY_FRAME},
    };
    for (const Case& c : cases) {
        const std::string label = c.arguments.empty() ? "(no argument)" : c.arguments[0] + " | " + c.input.substr(0, 8);
        NativeHostProcess host(c.arguments);
        host.write(c.input);
        host.close_input();
        // Output is read to its end before waiting for the process, so a full pipe cannot keep the
        // host from exiting.
        const std::string output = host.read_all_output(10s);
        ASSERT_EQ(host.wait(), c.status) << label << "\n" << host.error_output();
        if (c.status == 2) {
            const std::string said = host.error_output();
            EXPECT_TRUE(said.starts_with(c.error)) << label << "\n" << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << label;
        } else {
            EXPECT_EQ(host.error_output(), c.error) << label;
        }
        EXPECT_EQ(output, c.output) << label;
    }
}

TEST(NativeHostProcess, TheEditorClosingTheConnectionEndsTheRunWhileTheBrowserStaysSilent) {
    test_support::DataDirSandbox sandbox;
    const fs::path descriptor = sandbox.root() / "projection.json";
    WindowsProjectionServerTransport bridge({.descriptor_path = descriptor});
    bridge.start();
    NativeHostProcess host({ORIGIN, "--descriptor", descriptor.string()});
    EXPECT_EQ(host.read_output(10s), BRIDGE_READY_FRAME);
    // Together with the ready frame, this makes sure that close() below cuts an established
    // connection and not a start still under way.
    ASSERT_TRUE(bridge.wait_connected(10.0));
    bridge.close();
    // The host has to watch the socket while it waits for the browser: if it sat in a blocking
    // read of standard input, this wait would run out after five seconds.
    EXPECT_EQ(host.wait(5s), 0);  // standard input is still open
    EXPECT_EQ(host.error_output(), "");
}

// The editor's end played by the test itself: a listener it publishes, lines it writes by hand.
class HandDrivenEditor {
public:
    explicit HandDrivenEditor(const fs::path& descriptor) {
        // Close-on-exec, here and in accept, keeps the hosts that the test starts from inheriting
        // these sockets.
        listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // The port stays 0, so the system picks a free one; getsockname reads it back below for
        // the descriptor.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Once the socket listens, the system completes connections by itself, so a host can
        // connect before the test calls accept.
        EXPECT_EQ(::listen(listener_.get(), 8), 0);
        socklen_t length = sizeof address;
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
        std::lock_guard lock(projection_descriptor_lock());
        // Published last, when the listener is ready, as a host may connect as soon as it can read
        // the file. The port is turned back from network to host byte order.
        _write_descriptor_atomic(descriptor,
                                 ProjectionRuntimeDescriptor{.port = ntohs(address.sin_port), .pid = ::getpid()});
    }
    // Blocks until a host connects. The caller owns the connection, which closes when the returned
    // object goes out of scope.
    UniqueFd accept() { return UniqueFd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC)); }

private:
    UniqueFd listener_;
};

TEST(NativeHostProcess, MessagesCrossCompactAndEditorLinesAreCheckedBeforeAnyIsRelayed) {
    test_support::DataDirSandbox sandbox;
    const fs::path descriptor = sandbox.root() / "projection.json";
    // One listener serves both runs below, each of which accepts its own connection.
    HandDrivenEditor editor(descriptor);

    {
        NativeHostProcess host({ORIGIN, "--descriptor", descriptor.string()});
        UniqueFd connection = editor.accept();
        EXPECT_EQ(host.read_output(10s), BRIDGE_READY_FRAME);
        // Blanks and escapes on either side reach the other compact, letters raw, members in their order.
        send_all(connection.get(), "\n{ \"type\": \"select_target\", \"session_id\": \"\\u00e9\", \"version\": 1.0 }\n");
        EXPECT_EQ(host.read_output(10s),
                  NativeHostProcess::frame(R"({"type":"select_target","session_id":"é","version":1.0})"));
        host.write(NativeHostProcess::frame("{ \"version\": 1, \"type\": \"target_lost\", \"session_id\": \"\\u00e9\" }"));
        char line[128] = {};
        std::size_t n = receive_some(connection.get(), line, sizeof line);
        // Towards the editor, the length in front is dropped and a newline ends the message
        // instead.
        EXPECT_EQ(std::string(line, n), "{\"version\":1,\"type\":\"target_lost\",\"session_id\":\"é\"}\n");

        // Two good lines and a bad third in one piece: the run ends and neither good line reaches the browser.
        const std::string good = R"({"version":1,"type":"select_target","session_id":"s"})" "\n";
        // target_armed is a message that goes from the browser to the editor, so it is refused
        // when it comes from the editor's side, just as send_text is refused from the browser in
        // the table above.
        send_all(connection.get(), good + good + R"({"version":1,"type":"target_armed"})" "\n");
        EXPECT_EQ(host.wait(), 1);
        EXPECT_EQ(host.error_output(), "ostrane-native-host: type de message interdit\n");
        // The ready frame and the relayed message were read earlier, so anything found here would
        // be one of the two good lines.
        EXPECT_EQ(host.read_all_output(1s), "");
    }
    {
        NativeHostProcess host({ORIGIN, "--descriptor", descriptor.string()});
        UniqueFd connection = editor.accept();
        // One byte over the limit and no newline: the host has to refuse a line while it is still
        // unfinished, instead of storing more and waiting for its end.
        send_all(connection.get(), std::string(MAX_BRIDGE_MESSAGE_BYTES + 1, ' '));
        EXPECT_EQ(host.wait(), 1);
        EXPECT_EQ(host.error_output(), "ostrane-native-host: message socket trop volumineux\n");
    }
}

}  // namespace
}  // namespace morlisse
