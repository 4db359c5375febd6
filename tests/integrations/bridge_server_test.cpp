/*
 * Runs the same scenarios against two projection bridge servers, one on loopback and one on a Unix
 * socket, both made in a sandbox folder. A BridgeKind parameter builds the server and opens client
 * connections to it, while an ExtensionStandin plays the browser at the other end.
 * Acknowledgements and events become short texts in a Recorder, so a test can wait for one and
 * then compare the order of the whole log. The usual order is to start the server, arm a session
 * from a browser, wait for the arming event and only then send text, because a send is routed by
 * the connections the server knows at that moment.
 */
#include "morlisse/integrations/bridge_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "morlisse/integrations/unix_projection.hpp"
#include "morlisse/integrations/windows_projection_server.hpp"
#include "support/data_dir_sandbox.hpp"
#include "support/extension_standin.hpp"
#include "support/scoped_env.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ExtensionStandin;

// Every acknowledgement and event a server reports, in the order they came, as short texts.
class Recorder {
public:
    // The callback keeps a bare pointer to this recorder, which must therefore outlive any server
    // that may still call it. The error is appended only when there is one: "ack s1#1 applied",
    // but "ack s1#2 error: ..." after a failure.
    AckCallback ack() {
        return [this](const ProjectionAck& ack) {
            std::string entry = "ack " + ack.session_id + "#" + std::to_string(ack.seq) + " " +
                                std::string(to_text(ack.status));
            if (!ack.error.empty()) entry += ": " + ack.error;
            add(std::move(entry));
        };
    }
    // Only the type and the session are kept, so arming one session twice gives two equal entries.
    EventCallback event() {
        return [this](const ProjectionInboundEvent& event) { add("event " + event.type + " " + event.session_id); };
    }
    // Counts entries since the recorder was made, not since this call. The predicate is tested
    // before sleeping, so an entry that came earlier is not missed; false means the time ran out.
    bool wait_for(std::size_t count, std::chrono::milliseconds timeout = 5s) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return log_.size() >= count; });
    }
    // Waits for an entry, then gives every entry so far.
    bool wait_for_entry(const std::string& entry, std::chrono::milliseconds timeout = 5s) const {
        std::unique_lock lock(mutex_);
        // An equal entry from earlier in the log satisfies this at once. To wait for a repeated
        // event, use wait_for with a count instead.
        return changed_.wait_for(lock, timeout, [&] { return std::find(log_.begin(), log_.end(), entry) != log_.end(); });
    }
    // Returns a copy taken under the lock, so the caller can compare it while server threads go on
    // adding entries.
    std::vector<std::string> log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }

private:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);  // notified under the lock: a waiter may destroy the recorder once woken
        log_.push_back(std::move(entry));
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> log_;
};

TargetFields target(std::string session_id) {
    return TargetFields{.session_id = std::move(session_id), .field_id = "champ", .tab_id = 4, .frame_id = 0,
                        .field_kind = "textarea"};
}

// The session and the number together identify a send, and the acknowledgement carries both back.
// Tests raise seq when they need a new send in the same session.
SendText send(std::string session_id, std::int64_t seq, std::string text = "Bonjour") {
    return SendText{.session_id = std::move(session_id), .seq = seq, .text = std::move(text)};
}

UniqueFd connect_unix(const fs::path& path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure was zeroed and its last byte is never written, so the path stays
    // null-terminated. The path must fit in this small array, which keeps the sandbox root short.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    connect_within(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address, 1.0);
    return fd;
}

// The limits a test may change. The defaults suit tests in which no time-out is expected; the
// others override one field by name and keep the rest.
struct ServerSettings {
    // Bounds the wait for an acknowledgement, after which the send is reported as failed. It is
    // separate from write_timeout so that a test can stretch one and shorten the other, and so
    // know which of them fired.
    double timeout = 2.0;
    double write_timeout = 2.0;
    // The user a connecting peer must belong to. A test sets it to a different user to make its
    // own connections foreign.
    std::optional<uid_t> expected_uid = std::nullopt;
};

// The two servers behind one face: how to make one in a folder, and how a native host reaches it.
struct BridgeKind {
    const char* name;
    // Returns a server that is not started yet, so that the fixture can set the event callback
    // first.
    std::function<std::unique_ptr<ProjectionBridgeServer>(const fs::path& folder, const ServerSettings&)> make;
    // Must look under the same path that make gave the server, since the folder is all that the
    // two functions share.
    std::function<UniqueFd(const fs::path& folder)> connect;
};

// Both functions name the same descriptor file: the client is given no port or address, only this
// path.
const BridgeKind LOOPBACK{
    "loopback",
    [](const fs::path& folder, const ServerSettings& settings) -> std::unique_ptr<ProjectionBridgeServer> {
        return std::make_unique<WindowsProjectionServerTransport>(WindowsProjectionServerOptions{
            .descriptor_path = folder / "runtime" / "projection.json", .timeout = settings.timeout,
            .write_timeout = settings.write_timeout, .peer_owner = nullptr, .expected_uid = settings.expected_uid});
    },
    [](const fs::path& folder) { return connect_to_projection(folder / "runtime" / "projection.json"); },
};

// Here the socket file itself is the address, so the client connects to the path without reading a
// descriptor.
const BridgeKind UNIX_SOCKET{
    "unix_socket",
    [](const fs::path& folder, const ServerSettings& settings) -> std::unique_ptr<ProjectionBridgeServer> {
        return std::make_unique<UnixProjectionServerTransport>(
            UnixProjectionServerOptions{.path = folder / "run" / "ostrane.sock", .timeout = settings.timeout,
                                        .write_timeout = settings.write_timeout, .expected_uid = settings.expected_uid});
    },
    [](const fs::path& folder) { return connect_unix(folder / "run" / "ostrane.sock"); },
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BridgeKind. Without it, a failing test would print the parameter as raw bytes.
void PrintTo(const BridgeKind& kind, std::ostream* out) { *out << kind.name; }

// Tests keep their server in a local variable, so it is destroyed before the fixture's recorder
// and sandbox, which it still uses while shutting down.
class BridgeServerTest : public ::testing::TestWithParam<BridgeKind> {
protected:
    std::unique_ptr<ProjectionBridgeServer> start(ServerSettings settings = {}) {
        auto server = GetParam().make(sandbox_.root(), settings);
        // Set before start, so that no event of an early connection can go unrecorded.
        server->set_event_callback(recorder_.event());
        server->start();
        return server;
    }
    UniqueFd connect() { return GetParam().connect(sandbox_.root()); }
    // A scripted browser behind its own native host; returns once the server has taken its connection.
    std::unique_ptr<ExtensionStandin> browser_arming(const std::string& session_id) {
        auto browser = std::make_unique<ExtensionStandin>(connect());
        browser->arm(target(session_id));
        // The arming is handled on the server's side, so without this wait a send right after
        // could find no owner for the session. EXPECT is used because the ASSERT macros return
        // without a value, which this function cannot do.
        EXPECT_TRUE(recorder_.wait_for_entry("event target_armed " + session_id));
        return browser;
    }

    test_support::DataDirSandbox sandbox_;
    Recorder recorder_;
};

// With no connection at all the send does not throw: the failure comes through the callback, as it
// would for any other send.
TEST_P(BridgeServerTest, SendWithoutAnyConnectionFailsOnTheServersThread) {
    auto server = start();
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> other_thread{false};
    server->send_text(send("s1", 1), [&, record = recorder_.ack()](const ProjectionAck& ack) {
        // Stored before the entry is recorded, so once wait_for(1) succeeds the flag already has
        // its final value.
        other_thread = std::this_thread::get_id() != caller;
        record(ack);
    });
    ASSERT_TRUE(recorder_.wait_for(1));
    EXPECT_EQ(recorder_.log()[0], "ack s1#1 error: pont navigateur non connecté à cette cible");
    EXPECT_TRUE(other_thread);
    EXPECT_FALSE(server->connected());
}

// Follows one session through its whole life: armed, sent to, armed again on request, then given
// up.
TEST_P(BridgeServerTest, TextReachesTheArmedFieldAndItsAcknowledgementComesBack) {
    auto server = start();
    auto browser = browser_arming("s1");
    EXPECT_TRUE(server->connected());

    browser->answer_with("applied_submitted");
    // The text holds an accented letter and a line feed. Messages are separated by line feeds, so
    // an unescaped one here would cut the message in two.
    server->send_text(SendText{.session_id = "s1", .seq = 1, .text = "Élan\nsuite", .submit_after = true},
                      recorder_.ack());
    ASSERT_TRUE(recorder_.wait_for_entry("ack s1#1 applied_submitted"));
    ASSERT_TRUE(browser->wait_received(1, 5s));
    const Json received = browser->received()[0];
    EXPECT_EQ(received["text"], "Élan\nsuite");
    EXPECT_EQ(received["submit_after"], true);

    // Re-arming goes to the owner, which answers with a new arming; giving the field up reaches the editor too.
    server->select_target("s1");
    // The second message the browser receives is the request to select; the first was the text.
    ASSERT_TRUE(browser->wait_received(2, 5s));
    EXPECT_EQ(browser->received()[1]["type"], "select_target");
    // Waits by count because an equal arming entry already heads the log, and wait_for_entry would
    // return at once.
    ASSERT_TRUE(recorder_.wait_for(3));  // the new arming
    browser->announce("cancel", "s1");
    ASSERT_TRUE(recorder_.wait_for_entry("event cancel s1"));
    EXPECT_EQ(recorder_.log(), (std::vector<std::string>{"event target_armed s1", "ack s1#1 applied_submitted",
                                                         "event target_armed s1", "event cancel s1"}));
    // The owner gave it up: nothing may be selected there any more.
    EXPECT_THROW(server->select_target("s1"), ProjectionConnectionError);
}

TEST_P(BridgeServerTest, SendsGoToTheOwnerOrToTheOnlyConnection) {
    auto server = start();
    auto first = browser_arming("a1");
    auto second = browser_arming("b1");

    server->send_text(send("b1", 1, "pour b"), recorder_.ack());
    ASSERT_TRUE(recorder_.wait_for_entry("ack b1#1 applied"));
    ASSERT_TRUE(second->wait_received(1, 5s));
    EXPECT_EQ(second->received()[0]["text"], "pour b");
    // Checked after the other browser has received the text, so an empty list means the text was
    // routed elsewhere, not that it is still on its way.
    EXPECT_TRUE(first->received().empty());

    // Nobody owns "x": with two connections open there is no telling where it belongs.
    server->send_text(send("x", 1), recorder_.ack());
    // The error is the same as with no connection at all: the server does not guess between two
    // candidates.
    ASSERT_TRUE(recorder_.wait_for_entry("ack x#1 error: pont navigateur non connecté à cette cible"));

    // With one connection left, an unowned session goes there.
    first.reset();
    // The loss must be seen before the next send. Until then the server may still count two
    // connections and would refuse "x" again.
    ASSERT_TRUE(recorder_.wait_for_entry("event target_lost a1"));
    server->send_text(send("x", 2, "orphelin"), recorder_.ack());
    ASSERT_TRUE(recorder_.wait_for_entry("ack x#2 applied"));
    ASSERT_TRUE(second->wait_received(2, 5s));
    EXPECT_EQ(second->received()[1]["text"], "orphelin");
}

TEST_P(BridgeServerTest, ArmingASessionThatAnotherConnectionOwnsDropsTheClaimant) {
    auto server = start();
    auto owner = browser_arming("s1");
    auto claimant = browser_arming("s2");
    // Leaves the send to s2 unanswered, so that there is a pending one to fail when the connection
    // is dropped.
    claimant->stay_silent();
    server->send_text(send("s2", 1), recorder_.ack());
    ASSERT_TRUE(claimant->wait_received(1, 5s));

    // The session s1 belongs to the other browser. The server answers this by ending the
    // claimant's connection, which costs it s2 as well.
    claimant->arm(target("s1"));
    ASSERT_TRUE(recorder_.wait_for_entry("event target_lost s2"));
    const std::vector<std::string> log = recorder_.log();
    // The four are two armings, the failed send and the loss of s2. The refused claim therefore
    // adds no second arming of s1, and the owner loses nothing.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2], "ack s2#1 error: session cible déjà détenue par un autre pont");
    EXPECT_EQ(log[3], "event target_lost s2");

    // The owner keeps its session.
    server->send_text(send("s1", 1), recorder_.ack());
    ASSERT_TRUE(recorder_.wait_for_entry("ack s1#1 applied"));
    EXPECT_EQ(owner->received().size(), 1u);
}

TEST_P(BridgeServerTest, AnnouncementsAboutAnotherConnectionsSessionReachTheEditorButChangeNoOwnership) {
    auto server = start();
    auto owner = browser_arming("s1");
    auto other = browser_arming("s2");
    // This browser does not own s1. Its message is passed on as an event, yet the next send to s1
    // still reaches the real owner.
    other->announce("cancel", "s1");
    ASSERT_TRUE(recorder_.wait_for_entry("event cancel s1"));
    server->send_text(send("s1", 1), recorder_.ack());
    ASSERT_TRUE(recorder_.wait_for_entry("ack s1#1 applied"));
    EXPECT_EQ(owner->received().size(), 1u);
    EXPECT_TRUE(other->received().empty());
}

TEST_P(BridgeServerTest, AcknowledgementsCountOnlyFromTheirConnectionAndInTime) {
    // Short, so that the expected time-out comes soon after the send.
    auto server = start({.timeout = 0.3});
    auto owner = browser_arming("s1");
    auto other = browser_arming("s2");
    owner->stay_silent();
    server->send_text(send("s1", 1), recorder_.ack());
    ASSERT_TRUE(owner->wait_received(1, 5s));

    // The right answer on the wrong connection is ignored, and the wrong connection stays.
    other->write_raw(ExtensionStandin::send_ack_line("s1", 1, "applied", ""));
    ASSERT_TRUE(recorder_.wait_for_entry("ack s1#1 error: délai ACK Chromium dépassé"));
    // An answer after the time-out is ignored as well; the owner's connection stays and keeps its session.
    owner->write_raw(ExtensionStandin::send_ack_line("s1", 1, "applied", ""));
    // The late answer must be on its way before the next send, so that the server meets it ahead
    // of the answer to number 2.
    ASSERT_TRUE(owner->wait_written(5s));
    owner->answer_with("applied");
    server->send_text(send("s1", 2), recorder_.ack());
    ASSERT_TRUE(recorder_.wait_for_entry("ack s1#2 applied"));
    other->announce("target_lost", "s2");
    ASSERT_TRUE(recorder_.wait_for_entry("event target_lost s2"));
    // The whole log is compared to show that neither ignored answer left a trace: s1#1 has one
    // entry, the time-out. The last event comes from the other browser, which proves that its
    // connection still works.
    EXPECT_EQ(recorder_.log(), (std::vector<std::string>{"event target_armed s1", "event target_armed s2",
                                                         "ack s1#1 error: délai ACK Chromium dépassé",
                                                         "ack s1#2 applied", "event target_lost s2"}));
}

// The key is the session with the number. Reusing it while the first send is pending must not
// replace that send or take its answer.
TEST_P(BridgeServerTest, ASecondSendUnderAPendingKeyFailsAloneAndTheFirstStillCompletes) {
    auto server = start();
    auto browser = browser_arming("s1");
    browser->stay_silent();
    server->send_text(send("s1", 1, "premier"), recorder_.ack());
    ASSERT_TRUE(browser->wait_received(1, 5s));
    server->send_text(send("s1", 1, "second"), recorder_.ack());
    ASSERT_TRUE(recorder_.wait_for_entry("ack s1#1 error: requête bridge déjà en attente"));
    browser->write_raw(ExtensionStandin::send_ack_line("s1", 1, "applied", ""));
    ASSERT_TRUE(recorder_.wait_for_entry("ack s1#1 applied"));
    // One message only: the refused send was never written to the browser.
    EXPECT_EQ(browser->received().size(), 1u);
}

TEST_P(BridgeServerTest, APeerThatClosesFailsItsPendingSendsThenLosesItsSessions) {
    auto server = start();
    auto browser = browser_arming("s1");
    // One connection may own several sessions, and they are lost together when it ends.
    browser->arm(target("s2"));
    ASSERT_TRUE(recorder_.wait_for_entry("event target_armed s2"));
    browser->stay_silent();
    server->send_text(send("s1", 1), recorder_.ack());
    server->send_text(send("s2", 1), recorder_.ack());
    ASSERT_TRUE(browser->wait_received(2, 5s));

    browser.reset();
    // Six entries: two armings, two failed sends, two losses. Waiting for the last of them makes
    // the comparison of the whole log meaningful.
    ASSERT_TRUE(recorder_.wait_for(6));
    EXPECT_EQ(recorder_.log(),
              (std::vector<std::string>{"event target_armed s1", "event target_armed s2",
                                        "ack s1#1 error: bridge Chromium déconnecté",
                                        "ack s2#1 error: bridge Chromium déconnecté", "event target_lost s1",
                                        "event target_lost s2"}));
    // A zero wait asks for the present state only.
    EXPECT_FALSE(server->wait_connected(0.0));
    EXPECT_THROW(server->select_target("s1"), ProjectionConnectionError);
}

// Each case has a send pending when the bad line arrives, to show that the reason for the drop is
// also the error the send gets.
TEST_P(BridgeServerTest, ARefusedLineDropsItsConnection) {
    struct Case {
        std::string line;
        std::string error;  // what the pending send and the drop report
    };
    const Case cases[] = {
        {"{pas du json\n", "message bridge JSON invalide"},
        {R"({"version":1,"type":"bridge_ready"})" "\n", "type de message bridge interdit"},
        // An unknown status answers the send first, then ends the connection with the same message.
        {ExtensionStandin::send_ack_line("s1", 1, "applique", ""), "statut ACK bridge inconnu"},
    };
    std::vector<std::unique_ptr<Recorder>> recorders;  // outlive the server, whose threads call them
    auto server = start();
    for (const Case& c : cases) {
        // A fresh recorder for each case starts the counts at zero. The session name can be reused
        // because the previous round ended with its loss.
        Recorder& recorder = *recorders.emplace_back(std::make_unique<Recorder>());
        server->set_event_callback(recorder.event());
        auto browser = std::make_unique<ExtensionStandin>(connect());
        browser->arm(target("s1"));
        ASSERT_TRUE(recorder.wait_for(1));
        browser->stay_silent();
        server->send_text(send("s1", 1), recorder.ack());
        ASSERT_TRUE(browser->wait_received(1, 5s));
        browser->write_raw(c.line);
        // Three entries: the arming, the failed send and the lost session.
        ASSERT_TRUE(recorder.wait_for(3)) << c.line;
        EXPECT_EQ(recorder.log(), (std::vector<std::string>{"event target_armed s1", "ack s1#1 error: " + c.error,
                                                            "event target_lost s1"}))
            << c.line;
    }
}

TEST_P(BridgeServerTest, AnIncomingLineOfTheLimitIsReadAndABufferBeyondItIsRefused) {
    auto server = start();
    auto browser = browser_arming("s1");
    browser->stay_silent();
    server->send_text(send("s1", 1), recorder_.ack());
    ASSERT_TRUE(browser->wait_received(1, 5s));

    // An acknowledgement padded to exactly MAX_BRIDGE_MESSAGE_BYTES before its line feed.
    const std::size_t frame = ExtensionStandin::send_ack_line("s1", 1, "error", "").size() - 1;
    // The variable frame is the size of the line with an empty error and without its line feed, so
    // the padding fills exactly what is left. With a frame of 100 bytes it would be the limit less
    // 100. The letter x needs no escaping in JSON and so adds one byte each time.
    std::string line = ExtensionStandin::send_ack_line("s1", 1, "error", std::string(MAX_BRIDGE_MESSAGE_BYTES - frame, 'x'));
    ASSERT_EQ(line.size(), MAX_BRIDGE_MESSAGE_BYTES + 1);
    browser->write_raw(line);
    // The line is accepted whole, but the error is reported cut to MAX_ACK_ERROR_CHARS.
    ASSERT_TRUE(recorder_.wait_for_entry("ack s1#1 error: " + std::string(MAX_ACK_ERROR_CHARS, 'x')));

    server->send_text(send("s1", 2), recorder_.ack());
    ASSERT_TRUE(browser->wait_received(2, 5s));
    // One byte over the limit with no end in sight: the server must refuse what it has buffered
    // instead of waiting for a line feed.
    browser->write_raw(std::string(MAX_BRIDGE_MESSAGE_BYTES + 1, ' '));  // no line feed
    ASSERT_TRUE(recorder_.wait_for_entry("event target_lost s1"));
    // Index 2 follows the arming and the first acknowledgement, so the pending send fails before
    // the session is lost.
    EXPECT_EQ(recorder_.log().at(2), "ack s1#2 error: message bridge entrant trop volumineux");
}

TEST_P(BridgeServerTest, ClosingFailsPendingSendsThenLosesSessionsAndCanBeRepeated) {
    auto server = start();
    server->start();  // a second start does nothing
    auto browser = browser_arming("s1");
    browser->stay_silent();
    server->send_text(send("s1", 1), recorder_.ack());
    ASSERT_TRUE(browser->wait_received(1, 5s));

    server->close();
    // Read without waiting, so close must have reported the failures and losses by the time it
    // returns.
    EXPECT_EQ(recorder_.log(), (std::vector<std::string>{"event target_armed s1",
                                                         "ack s1#1 error: pont navigateur arrêté",
                                                         "event target_lost s1"}));
    EXPECT_FALSE(server->connected());
    server->close();
    EXPECT_EQ(recorder_.log().size(), 3u);
    EXPECT_THROW(server->select_target("s1"), ProjectionConnectionError);
    EXPECT_ANY_THROW(connect());  // nothing listens any more

    // Started again, it serves a new native host.
    server->start();
    // A new session name is needed: waiting for the arming of s1 would be satisfied by the entry
    // from before the close.
    auto again = browser_arming("s2");
    server->send_text(send("s2", 1), recorder_.ack());
    ASSERT_TRUE(recorder_.wait_for_entry("ack s2#1 applied"));
}

TEST_P(BridgeServerTest, APeerThatStopsReadingFailsTheWriteAndIsDropped) {
    // The long acknowledgement limit keeps unanswered sends from timing out first, so the first
    // failure can only come from the write.
    auto server = start({.timeout = 30.0, .write_timeout = 0.2});
    // A bare descriptor is used because the scripted browser reads what it is sent, and here
    // nothing may be read.
    UniqueFd stalled = connect();
    send_all(stalled.get(), ExtensionStandin::target_armed_line(target("s1")));
    ASSERT_TRUE(recorder_.wait_for(1));

    // The peer reads nothing: sooner or later the kernel's buffers are full and a write runs out of time.
    const std::string text(60000, 'a');
    // Built from the same error code, so the expected text follows the platform's own wording.
    const std::string timed_out = std::system_error(ETIMEDOUT, std::system_category()).what();
    bool dropped = false;
    // At most 400 texts of 60000 bytes, 24 million bytes in all, to outgrow the socket buffers.
    // The loop ends early once the drop is seen.
    for (std::int64_t seq = 1; seq <= 400 && !dropped; ++seq) {
        server->send_text(send("s1", seq, text), recorder_.ack());
        // Pauses after 16 sends, about 960000 bytes, to give the drop time to show without slowing
        // down each send.
        if (seq % 16 == 0) dropped = recorder_.wait_for_entry("event target_lost s1", 250ms);
    }
    ASSERT_TRUE(recorder_.wait_for_entry("event target_lost s1", 20s));
    const std::vector<std::string> log = recorder_.log();
    // Only the first failure is compared: later sends may fail because the connection is gone,
    // with another message.
    auto first_failure = std::find_if(log.begin(), log.end(), [](const std::string& e) { return e.starts_with("ack"); });
    ASSERT_NE(first_failure, log.end());
    EXPECT_TRUE(first_failure->ends_with(" error: " + timed_out)) << *first_failure;
    EXPECT_FALSE(server->connected());
}

TEST_P(BridgeServerTest, APeerOfAnotherUserIsClosedBeforeAnythingOfItIsRead) {
    // One more than the test's own user, so its own connection counts as foreign.
    auto server = start({.expected_uid = ::geteuid() + 1});
    UniqueFd peer = connect();
    // The line would arm s1 if it were read. MSG_NOSIGNAL is needed because writing to a closed
    // peer would otherwise raise SIGPIPE and end the test process.
    const std::string line = ExtensionStandin::target_armed_line(target("s1"));
    ::send(peer.get(), line.data(), line.size(), MSG_NOSIGNAL);  // may already meet the closed end
    char byte = 0;
    // Zero is an orderly end and -1 a reset, which can happen when the server closes with the line
    // unread. The call blocks until one of them arrives.
    EXPECT_LE(::recv(peer.get(), &byte, 1, 0), 0);  // closed by the server: end of stream or reset
    EXPECT_FALSE(server->wait_connected(0.1));
    EXPECT_TRUE(recorder_.log().empty());
}

TEST_P(BridgeServerTest, EverySendEndsInExactlyOneCallbackWhileTheServerCloses) {
    auto server = start();
    auto browser = browser_arming("s1");
    browser->arm(target("s2"));
    ASSERT_TRUE(recorder_.wait_for_entry("event target_armed s2"));
    // Delayed answers keep some sends pending when the close comes.
    browser->answer_late(5ms);

    constexpr int SENDERS = 4;
    constexpr int SENDS_EACH = 60;
    std::mutex mutex;
    // Counts the callbacks for each send, so both a missing and a doubled one show up.
    std::map<std::pair<std::string, std::int64_t>, int> calls;
    std::vector<std::thread> senders;
    for (int t = 0; t < SENDERS; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 1; i <= SENDS_EACH; ++i) {
                // Threads 0 and 2 use s1, threads 1 and 3 use s2.
                std::string session = "s" + std::to_string(1 + t % 2);
                // Keeps the keys distinct across threads: thread 0 takes 1 to 60, thread 3 takes
                // 3001 to 3060.
                std::int64_t seq = t * 1000 + i;
                // The session and number are captured by value because they end with this pass of
                // the loop, perhaps before the callback runs. The mutex and the map are captured
                // by reference, so the server must be finished before they go.
                server->send_text(send(session, seq), [&, session, seq](const ProjectionAck& ack) {
                    std::lock_guard lock(mutex);
                    ++calls[{ack.session_id, ack.seq}];
                    EXPECT_EQ(ack.session_id, session);
                    EXPECT_EQ(ack.seq, seq);
                });
            }
        });
    }
    std::this_thread::sleep_for(20ms);  // let some sends be answered, some be pending, some be queued
    // Runs while the senders may still be sending, which is the race under test.
    server->close();
    for (std::thread& sender : senders) sender.join();
    server.reset();  // joins the send thread, which fails whatever was handed over after the close

    std::lock_guard lock(mutex);
    // 4 threads of 60 sends make 240 keys. Fewer would mean that some send never got its callback.
    EXPECT_EQ(calls.size(), static_cast<std::size_t>(SENDERS * SENDS_EACH));
    for (const auto& [key, count] : calls) EXPECT_EQ(count, 1) << key.first << "#" << key.second;
}

// The name of each kind becomes part of the test name, where GoogleTest allows only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(BothEndpoints, BridgeServerTest, ::testing::Values(LOOPBACK, UNIX_SOCKET),
                         [](const ::testing::TestParamInfo<BridgeKind>& info) { return info.param.name; });

}  // namespace
}  // namespace morlisse
