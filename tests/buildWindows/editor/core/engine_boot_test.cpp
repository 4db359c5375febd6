/*
 * Checks how the editor sets up its engine and shares it between threads. The configuration test
 * turns two option flags into an engine configuration, and the builder test swaps the process-wide
 * factory that receives such a configuration. The daemon test starts detached threads and waits
 * for them to finish. The last test records what typing commits on an engine used alone, then
 * types the same text through the lock while a worker keeps calling maintenance, and expects the
 * same result. Builder and thread count outlive a single test, so each test leaves them at the
 * default builder and at zero.
 */
#include "buildWindows/editor/core/engine_boot.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "buildWindows/editor/core/daemon_thread.hpp"
#include "buildWindows/editor/core/shared_engine.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/text/text.hpp"
#include "support/data_dir_sandbox.hpp"
#include "support/engine_probe.hpp"
#include "support/lexicon_fixture.hpp"

namespace ostrane {
namespace {

TEST(EngineBootTest, ConfigurationFollowsTheEditorOptions) {
    // The sandbox has to exist before the configuration is computed, because the store path is
    // expected under its root.
    morlisse::test_support::DataDirSandbox sandbox;
    const morlisse::EngineConfig standard = editor_engine_config(false, true);
    EXPECT_EQ(standard.vocab_n, 120000);
    EXPECT_EQ(standard.frequency_wordlist, "best");
    EXPECT_FALSE(standard.use_system_lexicon);
    EXPECT_TRUE(standard.enable_grammar);
    EXPECT_EQ(standard.learned_store_path, (sandbox.root() / "data" / "learned_corrections.json").string());
    // Compared with a default-constructed configuration rather than a number, so a new engine
    // default does not break the test.
    EXPECT_EQ(standard.max_candidates, morlisse::EngineConfig{}.max_candidates);

    const morlisse::EngineConfig large = editor_engine_config(true, false);
    EXPECT_EQ(large.vocab_n, 310000);
    EXPECT_EQ(large.frequency_wordlist, "large");
    EXPECT_TRUE(large.use_system_lexicon);
    EXPECT_FALSE(large.enable_grammar);
}

TEST(EngineBootTest, TheBuilderCanBeReplacedAndRestored) {
    int built = 0;
    // Installing a builder returns the one it replaces. The lambda holds a reference to the local
    // counter, so it must be uninstalled before the test returns.
    const EngineBuilder original = use_engine_builder([&](const morlisse::EngineConfig&) {
        ++built;
        return std::shared_ptr<morlisse::RealTimeEngine>();
    });
    EXPECT_EQ(current_engine_builder()(morlisse::EngineConfig{}), nullptr);
    EXPECT_EQ(built, 1);
    use_engine_builder(nullptr);  // back to the default
    // The value returned here is what the null call above installed. It must be callable, which
    // shows that null selects a default builder and does not leave an empty function behind.
    const EngineBuilder previous = use_engine_builder(original);
    EXPECT_TRUE(previous);
    use_engine_builder(nullptr);
}

TEST(DaemonThreadTest, RunsDetachedAndKeepsItsErrorsToItself) {
    std::atomic<int> done{0};
    for (int n = 0; n < 3; ++n) {
        // Linux keeps 15 characters of a thread name plus the terminating zero, so this name has
        // to arrive cut to "camborin-engine", which is exactly 15 long.
        start_daemon_thread("camborin-engine-init-long-name", [&done, n] {
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            // Counted before the throw below, so the failing run is included and the total is 3.
            // An exception leaving a plain thread function would terminate the process.
            if (std::string_view(name) == "camborin-engine") done += 1;
            if (n == 1) throw std::runtime_error("raté");
        });
    }
    // The threads cannot be joined, so this wait is what makes the counter final before it is
    // read.
    ASSERT_TRUE(wait_for_daemon_threads(std::chrono::seconds(10)));
    EXPECT_EQ(done.load(), 3);
    EXPECT_EQ(daemon_threads_running(), 0);
    EXPECT_EQ(end_process(7), 7) << "with no daemon thread running the process goes on";
}

// The engine used from the main thread (typing) while a worker runs the maintenance calls on it: through the lock,
// both see consistent stores and the typing gives what it gives alone. Run it under the sanitizer builds.
TEST(SharedEngineTest, TypingAndMaintenanceAtOnceThroughTheLock) {
    const auto folder = morlisse::test_support::fixture_temp_folder();
    const std::string typed = "je suis alle a la maison avec mon ami et nous avons mange une pome ";
    std::string alone;
    {
        auto engine = morlisse::test_support::fixture_engine(morlisse::test_support::fixture_temp_folder());
        morlisse::EngineState state = engine->new_state("gtk-main");
        for (const char32_t c : morlisse::utf8_decode(typed)) {
            const std::string value = morlisse::utf8_encode(std::u32string(1, c));
            // A fixed timestamp and learning turned off keep the result the same from run to run,
            // which the comparison with the shared engine relies on.
            engine->process_event(state, morlisse::is_word_char(value) ? "char" : "delimiter",
                                  {.value = value, .ts_ms = 1'700'000'000'000, .learn = false});
        }
        alone = state.committed_text;
    }

    auto shared = std::make_shared<SharedEngine>(
        std::shared_ptr<morlisse::RealTimeEngine>(morlisse::test_support::fixture_engine(folder)));
    std::atomic<bool> typing{true};
    std::atomic<int> rounds{0};
    // The worker copies the shared pointer but refers to the two local atomics, so it must be
    // joined before they go out of scope.
    std::thread worker([shared, &typing, &rounds] {
        while (typing) {
            shared->use([](morlisse::RealTimeEngine& core) {
                core.toxic_pair_count();
                core.collect_toxic_pairs(4);
                core.learning_storage_stats();
                core.prune_learning_fast();
                core.learning_stage();
                return core.learning_revision();
            });
            ++rounds;
        }
    });
    while (rounds.load() == 0) std::this_thread::yield();
    for (int pass = 0; pass < 3; ++pass) {
        // Each pass needs a fresh state, since committed text accumulates in it and would
        // otherwise hold earlier passes too.
        morlisse::EngineState state =
            shared->use([](morlisse::RealTimeEngine& core) { return core.new_state("gtk-main"); });
        for (const char32_t c : morlisse::utf8_decode(typed)) {
            const std::string value = morlisse::utf8_encode(std::u32string(1, c));
            // The lock is taken once per character, not once per text, so maintenance can slip in
            // between two keystrokes.
            shared->use([&](morlisse::RealTimeEngine& core) {
                return core.process_event(state, morlisse::is_word_char(value) ? "char" : "delimiter",
                                          {.value = value, .ts_ms = 1'700'000'000'000, .learn = false});
            });
        }
        EXPECT_EQ(state.committed_text, alone);
    }
    // Clearing the flag comes first: the worker's loop ends only on it, and the join would
    // otherwise never return.
    typing = false;
    worker.join();
}

}  // namespace
}  // namespace ostrane
