#include "morlisse/integrations/projection_transport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "morlisse/integrations/windows_projection.hpp"
#include "support/extension_standin.hpp"

namespace morlisse {
namespace {

using namespace std::chrono_literals;

// Collects acknowledgements from other threads.
class AckInbox {
public:
    // The returned callback holds a bare pointer to this inbox, so the inbox must outlive each
    // transport that may still call it. The tests declare the inbox before the transport, which
    // makes the transport go first.
    AckCallback callback() {
        return [this](const ProjectionAck& ack) {
            std::lock_guard lock(mutex_);
            acks_.push_back(ack);
            changed_.notify_all();
        };
    }
    // Returns false when the timeout passes with too few acknowledgements. The comparison is >=,
    // so extra ones also end the wait, and a test that cares about the exact number must check it
    // separately.
    bool wait_for(std::size_t count, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return acks_.size() >= count; });
    }
    // Hands out a copy made under the lock, so the caller can sort or compare it while further
    // callbacks arrive.
    std::vector<ProjectionAck> acks() {
        std::lock_guard lock(mutex_);
        return acks_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ProjectionAck> acks_;
};

// The text is the same for each send, so two calls with equal session and number compare equal in
// the snapshot checks.
SendText send(std::string session, std::int64_t seq) {
    return SendText{.session_id = std::move(session), .seq = seq, .text = "bonjour"};
}

TEST(MemoryProjectionTransport, AcknowledgesEachSendWithItsOwnSessionAndNumber) {
    struct Case {
        MemoryProjectionTransportOptions options;
        AckStatus status;
        const char* error;
    };
    const Case cases[] = {
        {{}, AckStatus::applied, ""},
        {{.auto_status = AckStatus::error, .auto_error = "zone perdue"}, AckStatus::error, "zone perdue"},
    };
    for (const Case& c : cases) {
        AckInbox inbox;
        MemoryProjectionTransport transport(c.options);
        transport.send_text(send("s1", 1), inbox.callback());
        transport.send_text(send("s2", 7), inbox.callback());
        ASSERT_TRUE(inbox.wait_for(2));
        std::vector<ProjectionAck> acks = inbox.acks();
        // The order in which the two answers arrive is not part of the contract checked here, so
        // they are sorted by number first. The snapshot below, by contrast, must keep the order of
        // sending.
        std::sort(acks.begin(), acks.end(), [](const auto& a, const auto& b) { return a.seq < b.seq; });
        EXPECT_EQ(acks, (std::vector<ProjectionAck>{{"s1", 1, c.status, c.error}, {"s2", 7, c.status, c.error}}));
        EXPECT_EQ(transport.snapshot(), (std::vector<SendText>{send("s1", 1), send("s2", 7)}));
    }
}

TEST(MemoryProjectionTransport, SilentTransportRecordsButNeverAnswers) {
    std::atomic<int> calls{0};
    {
        // With no automatic status the transport has nothing to answer with, yet it must still
        // record the sends.
        MemoryProjectionTransport transport({.auto_status = std::nullopt, .auto_error = ""});
        for (int i = 1; i <= 3; ++i) transport.send_text(send("s", i), [&](const ProjectionAck&) { ++calls; });
        transport.select_target("anything");  // ignored, never fails
        EXPECT_EQ(transport.snapshot(), (std::vector<SendText>{send("s", 1), send("s", 2), send("s", 3)}));
    }
    // Read after the block has destroyed the transport, so an answer given during destruction
    // would be counted too.
    EXPECT_EQ(calls.load(), 0);
}

TEST(MemoryProjectionTransport, DestructionWaitsForACallbackInProgress) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> finished{false};
    auto transport = std::make_unique<MemoryProjectionTransport>();
    transport->send_text(send("s", 1), [&, released](const ProjectionAck&) {
        entered.set_value();
        released.wait();
        // Widens the gap between release and completion: a destructor that did not wait would let
        // join return while finished is still false.
        std::this_thread::sleep_for(20ms);
        finished = true;
    });
    entered.get_future().wait();
    std::thread destroyer([&] { transport.reset(); });
    // Gives the other thread time to enter the destructor while the callback is still blocked on
    // released.
    std::this_thread::sleep_for(20ms);
    release.set_value();
    destroyer.join();
    // Once the transport is gone, no callback of it is still running.
    EXPECT_TRUE(finished.load());
}

TEST(MemoryProjectionTransport, ACallbackMayDestroyItsOwnTransport) {
    std::promise<void> done;
    // A raw pointer, because the callback itself ends the object's life.
    auto* transport = new MemoryProjectionTransport();
    transport->send_text(send("s", 1), [&](const ProjectionAck&) {
        delete transport;
        // Reached through the closure after the transport is gone, so the closure must survive the
        // transport's destruction. A destructor that waited for its own callback would never get
        // here, and the wait below would time out.
        done.set_value();
    });
    EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
}

TEST(MemoryProjectionTransport, ManySendsReapTheirThreads) {
    AckInbox inbox;
    MemoryProjectionTransport transport;
    for (int i = 1; i <= 200; ++i) transport.send_text(send("s", i), inbox.callback());
    ASSERT_TRUE(inbox.wait_for(200));
    EXPECT_EQ(transport.snapshot().size(), 200u);
}

// ---- The stand-in browser speaking the catalogue with the model ---------------------------------------------------

// The editor's side of an in-process wiring: the stand-in's lines are decoded and applied to the manager.
class EditorSide {
public:
    ProjectionManager manager;
    std::vector<ProjectionInboundEvent> events;
    std::vector<bool> ack_results;
    std::vector<std::string> refusals;

    void on_line(const std::string& line) {
        std::lock_guard lock(mutex_);
        // A fresh reader for each call keeps nothing between calls, so the caller has to pass
        // whole lines. The catch sits inside the loop, so a refused line does not stop the ones
        // after it.
        BridgeLineReader reader;
        reader.append(line);
        while (auto text = reader.next_line()) {
            try {
                BridgeIncoming incoming = decode_bridge_line(*text);
                if (auto* ack = std::get_if<BridgeAck>(&incoming)) {
                    // The acknowledgement is settled under its own session and number, which
                    // leaves it to the manager to tell whether it matches the current send.
                    ProjectionAck settled = settle_bridge_ack(ack->session_id, ack->seq, *ack).ack;
                    ack_results.push_back(
                        manager.acknowledge(settled.session_id, settled.seq, settled.status, settled.error));
                } else {
                    events.push_back(std::get<ProjectionInboundEvent>(incoming));
                }
            } catch (const BridgeMessageError& error) {
                refusals.emplace_back(error.what());
            }
        }
    }
    // Returns by value, so the result stays usable once the lock is released.
    template <class F>
    auto locked(F f) {
        std::lock_guard lock(mutex_);
        return f();
    }

private:
    // Recursive, so a function passed to locked may take the same lock again on its thread.
    std::recursive_mutex mutex_;
};

TEST(ExtensionStandin, ArmsAnswersStaysSilentAndAnswersLate) {
    EditorSide editor;
    test_support::ExtensionStandin browser([&](const std::string& line) { editor.on_line(line); });
    const TargetFields target{.session_id = "tab7", .field_id = "prompt", .tab_id = 7, .frame_id = 0,
                              .field_kind = "textarea", .target_label = "Chat"};

    browser.arm(target);
    ASSERT_TRUE(browser.wait_written(5s));
    ASSERT_EQ(editor.locked([&] { return editor.events.size(); }), 1u);
    EXPECT_EQ(editor.events[0].type, "target_armed");
    EXPECT_EQ(editor.events[0].target, TargetDescriptor(target));
    editor.locked([&] { return editor.manager.arm(*editor.events[0].target); });

    // An answer at once commits the send.
    browser.receive(encode_send_text_line(editor.locked([&] { return editor.manager.begin_send("Bonjour"); })));
    ASSERT_TRUE(browser.wait_written(5s));
    EXPECT_EQ(editor.locked([&] { return editor.manager.state(); }), ProjectionState::committed);

    // select_target comes back as a new arming of the same field.
    browser.receive(encode_select_target_line("tab7"));
    ASSERT_TRUE(browser.wait_written(5s));
    ASSERT_EQ(editor.locked([&] { return editor.events.size(); }), 2u);
    editor.locked([&] { return editor.manager.select(*editor.events[1].target); });

    // Silence leaves the send waiting.
    browser.stay_silent();
    browser.receive(encode_send_text_line(editor.locked([&] { return editor.manager.begin_send("Salut"); })));
    ASSERT_TRUE(browser.wait_written(5s));
    EXPECT_EQ(editor.locked([&] { return editor.manager.state(); }), ProjectionState::waiting_ack);

    // A late answer that arrives after the editor gave up on that session is stale.
    browser.answer_with("applied");
    browser.answer_late(100ms);
    editor.locked([&] {
        editor.manager.target_lost();
        return editor.manager.select(TargetDescriptor(target));
    });
    SendText fresh = editor.locked([&] { return editor.manager.begin_send("Encore"); });
    ASSERT_EQ(fresh.seq, 1);
    // This number was not issued by begin_send, so its answer must be turned down while the fresh
    // send, number 1, keeps waiting.
    browser.receive(encode_send_text_line(SendText{.session_id = "tab7", .seq = 9, .text = "vieux"}));
    browser.receive(encode_send_text_line(fresh));
    // Far shorter than the 100 ms delay, so the answers should not have come yet.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(editor.locked([&] { return editor.manager.state(); }), ProjectionState::waiting_ack);
    ASSERT_TRUE(browser.wait_written(5s));
    // One entry per answer: "Bonjour" is accepted, number 9 is stale, "Encore" is accepted.
    // "Salut" got no answer and so has no entry.
    EXPECT_EQ(editor.locked([&] { return editor.ack_results; }), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(editor.locked([&] { return editor.manager.state(); }), ProjectionState::committed);
    EXPECT_TRUE(editor.locked([&] { return editor.refusals.empty(); }));
}

TEST(ExtensionStandin, DestructionDropsAnswersNotYetDue) {
    std::atomic<int> written{0};
    {
        test_support::ExtensionStandin browser([&](const std::string&) { ++written; });
        browser.answer_late(10s);
        browser.receive(encode_send_text_line(send("s", 1)));
        ASSERT_TRUE(browser.wait_received(1, 1s));
    }
    EXPECT_EQ(written.load(), 0);
}

}  // namespace
}  // namespace morlisse
