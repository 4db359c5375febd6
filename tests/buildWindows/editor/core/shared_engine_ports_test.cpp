#include "buildWindows/editor/core/shared_engine_ports.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "morlisse/base/atomic_file.hpp"
#include "morlisse/base/json_io.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/text/text.hpp"
#include "support/data_dir_sandbox.hpp"
#include "support/engine_probe.hpp"
#include "support/lexicon_fixture.hpp"

namespace ostrane {
namespace {

using morlisse::Json;
using morlisse::RealTimeEngine;

std::shared_ptr<SharedEngine> shared_fixture_engine(const std::filesystem::path& folder) {
    return std::make_shared<SharedEngine>(
        std::shared_ptr<RealTimeEngine>(morlisse::test_support::fixture_engine(folder)));
}

// The learned-pair count and its examples pick up a change another writer made to the learning files, without
// holding the engine: a key that holds the engine meanwhile neither waits for them nor keeps them waiting.
TEST(SharedEnginePortsTest, TheCountPicksUpChangedFilesWithoutHoldingTheEngine) {
    const auto folder = morlisse::test_support::fixture_temp_folder();
    auto shared = shared_fixture_engine(folder);
    SharedEnginePorts ports(shared);
    EXPECT_EQ(ports.toxic_pair_count(), 0);
    const std::string store_path = shared->config().learned_store_path;
    morlisse::test_support::learn_elsewhere(store_path, "faut", "faux", 1'700'000'000'000);

    std::promise<void> holding;
    std::promise<void> release;
    std::thread key([&] {
        shared->use([&](RealTimeEngine&) {
            holding.set_value();
            release.get_future().wait();
        });
    });
    holding.get_future().wait();
    auto count = std::async(std::launch::async, [&] {
        const std::int64_t toxic = ports.toxic_pair_count();
        return std::make_pair(toxic, ports.collect_toxic_pairs(6));
    });
    const bool prompt = count.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    release.set_value();
    key.join();
    ASSERT_TRUE(prompt) << "the count waited for the engine";
    const auto [toxic, examples] = count.get();
    EXPECT_EQ(toxic, 1);
    ASSERT_EQ(examples.size(), 1u);
    EXPECT_EQ(examples[0].typed, "faut");
    EXPECT_EQ(examples[0].corrected, "faux");
}

// Another program rewrites the snapshot with a pair's last sighting moved: the files change, the learning's totals
// (and so its stage) do not.
void touch_elsewhere(const std::string& store_path, const std::string& typed, const std::string& corrected,
                     std::int64_t at_ms) {
    Json snapshot = morlisse::parse_json(morlisse::read_file_contents(store_path));
    snapshot[typed][corrected]["last_seen_ms"] = at_ms;
    morlisse::write_file_atomic(store_path, morlisse::dump_json_indented(snapshot));
}

// Typing through the engine's lock while a worker counts through the ports and another program keeps rewriting the
// learning files: every count sees a whole store, and the typing gives what it gives alone. Run it under the
// sanitizer builds.
TEST(SharedEnginePortsTest, TypingWhileTheCountPicksUpChangedFiles) {
    const std::string typed = "je suis alle a la maison avec mon ami et nous avons mange une pome ";
    const std::int64_t start_ms = 1'700'000'000'000;
    auto learned_engine = [&](const std::filesystem::path& folder) {
        auto shared = shared_fixture_engine(folder);
        morlisse::test_support::learn_elsewhere(shared->config().learned_store_path, "faut", "faux", start_ms);
        return shared;
    };
    auto type_all = [&](SharedEngine& shared) {
        morlisse::EngineState state = shared.use([](RealTimeEngine& core) { return core.new_state("gtk-main"); });
        for (const char32_t c : morlisse::utf8_decode(typed)) {
            const std::string value = morlisse::utf8_encode(std::u32string(1, c));
            shared.use([&](RealTimeEngine& core) {
                return core.process_event(state, morlisse::is_word_char(value) ? "char" : "delimiter",
                                          {.value = value, .ts_ms = start_ms, .learn = false});
            });
        }
        return state.committed_text;
    };
    const std::string alone = type_all(*learned_engine(morlisse::test_support::fixture_temp_folder()));

    auto shared = learned_engine(morlisse::test_support::fixture_temp_folder());
    auto ports = std::make_shared<SharedEnginePorts>(shared);
    const std::string store_path = shared->config().learned_store_path;
    std::atomic<bool> typing{true};
    std::vector<std::int64_t> counts;
    std::thread worker([&] {
        for (std::int64_t round = 1; typing.load(); ++round) {
            touch_elsewhere(store_path, "faut", "faux", start_ms + round);
            counts.push_back(ports->toxic_pair_count());
            (void)ports->collect_toxic_pairs(6);
        }
    });
    std::string together;
    for (int pass = 0; pass < 3; ++pass) together = type_all(*shared);
    typing.store(false);
    worker.join();
    EXPECT_EQ(together, alone);
    ASSERT_FALSE(counts.empty());
    for (std::size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(counts[i], 1) << "round " << i + 1 << " of " << counts.size();
}

}  // namespace
}  // namespace ostrane
