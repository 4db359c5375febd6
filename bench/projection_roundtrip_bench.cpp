// Round trip of one send of 64 KB of text from the editor's projection manager, through the loopback bridge, the
// native host (a real process on pipes) and the scripted extension, back to the acknowledgement applied to the
// manager. Each round trip is timed on its own; the benchmark reports the median and the 99th percentile
// (median_ms, p99_ms, max_ms) over all iterations.
//
// A round trip: select the field again (a committed session needs a new one), begin the send, hand it to the bridge,
// wait for the acknowledgement, apply it. The text is French prose with accents, cut at 65536 UTF-8 bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/integrations/extension_identity.hpp"
#include "morlisse/integrations/projection_models.hpp"
#include "morlisse/integrations/windows_projection_server.hpp"
#include "support/data_dir_sandbox.hpp"
#include "support/native_host_process.hpp"

namespace {

using namespace morlisse;
using namespace std::chrono_literals;

std::string text_of_64_kb() {
    const std::string sentence = "Le général a déjà répondu à l'été précédent : « Ça ira », dit-il. ";
    std::string text;
    while (text.size() < MAX_PROJECTED_TEXT_BYTES) text += sentence;
    // Cut on a character boundary at or below the limit.
    std::size_t cut = MAX_PROJECTED_TEXT_BYTES;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text;
}

using bench_support::percentile;

void BM_projection_round_trip_64kb(benchmark::State& state) {
    test_support::DataDirSandbox sandbox;
    const std::filesystem::path descriptor = sandbox.root() / "runtime" / "projection.json";
    WindowsProjectionServerTransport bridge({.descriptor_path = descriptor});
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<TargetDescriptor> armed;
    std::optional<ProjectionAck> answer;
    bridge.set_event_callback([&](const ProjectionInboundEvent& event) {
        std::lock_guard lock(mutex);
        if (event.target) armed = event.target;
        changed.notify_all();
    });
    bridge.start();

    test_support::ExtensionThroughHost browser(
        {std::string(ALLOWED_EXTENSION_ORIGIN), "--descriptor", descriptor.string()});
    browser.extension().arm(TargetFields{.session_id = "bench", .field_id = "f", .tab_id = 1, .frame_id = 0,
                                         .field_kind = "textarea"});
    ProjectionManager manager;
    {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, 10s, [&] { return armed.has_value(); })) {
            state.SkipWithError("the scripted extension never armed its field");
            return;
        }
        manager.arm(*armed);
    }
    const std::string text = text_of_64_kb();

    std::vector<double> millis;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        manager.select(manager.session()->target);
        const SendText send = manager.begin_send(text);
        bridge.send_text(send, [&](const ProjectionAck& ack) {
            std::lock_guard lock(mutex);
            answer = ack;
            changed.notify_all();
        });
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, 10s, [&] { return answer.has_value(); })) {
            state.SkipWithError("no acknowledgement within 10 s");
            break;
        }
        manager.acknowledge(answer->session_id, answer->seq, answer->status, answer->error);
        answer.reset();
        lock.unlock();
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (manager.state() != ProjectionState::committed) {
            state.SkipWithError("the send was not applied");
            break;
        }
    }
    if (millis.empty()) return;
    state.counters["text_bytes"] = static_cast<double>(text.size());
    state.counters["median_ms"] = percentile(millis, 0.5);
    state.counters["p99_ms"] = percentile(millis, 0.99);
    state.counters["max_ms"] = millis.back();
}

BENCHMARK(BM_projection_round_trip_64kb)->Unit(benchmark::kMillisecond)->Iterations(2000);

}  // namespace
