// Load of a large learned-corrections store (20,000 pairs in the snapshot, 5,000 journal lines: the replay and the
// checkpoint that folds it), one observation with its journal line, and how long a checkpoint of 20,000 pairs keeps
// the typing thread waiting for the store, with the checkpoint's syncs to disk (/1) and, for comparison, without
// them (/0): the syncs lengthen the checkpoint, not the typing thread's waits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "morlisse/learning/learned_corrections.hpp"

namespace {

namespace fs = std::filesystem;
using morlisse::LearnedCorrectionStore;

std::string word(std::mt19937& random, int syllables) { return bench_support::syllable_word(random, syllables); }

struct Fixture {
    fs::path folder;
    std::string snapshot_text;
    std::string journal_text;
    std::vector<std::pair<std::string, std::string>> pairs;
};

// Files built once by a store itself: 20,000 pairs checkpointed, then 5,000 journalled observations.
const Fixture& fixture() {
    static const Fixture built = [] {
        Fixture f;
        f.folder = fs::temp_directory_path() / ("ostrane-learned-bench-" + std::to_string(::getpid()));
        fs::remove_all(f.folder);
        fs::create_directories(f.folder);
        std::mt19937 random(7);
        {
            LearnedCorrectionStore store(f.folder / "learned_corrections.json");
            while (f.pairs.size() < 20000) {
                std::string corrected = word(random, 2 + static_cast<int>(random() % 3));
                std::string typed = corrected;
                typed.erase(random() % (typed.size() - 1), 1);
                if (store.exact_pair_active(typed, corrected)) continue;
                if (!store.observe_delta(typed, corrected, 1.0, 1'700'000'000'000 + f.pairs.size())) continue;
                f.pairs.emplace_back(typed, corrected);
            }
            store.checkpoint();
            for (int i = 0; i < 5000; ++i) {
                const auto& [typed, corrected] = f.pairs[random() % f.pairs.size()];
                store.observe(typed, corrected, 1.0, 1'800'000'000'000 + i);
            }
        }
        std::ifstream snapshot(f.folder / "learned_corrections.json", std::ios::binary);
        f.snapshot_text.assign(std::istreambuf_iterator<char>(snapshot), {});
        std::ifstream journal(f.folder / "learned_corrections.journal.jsonl", std::ios::binary);
        f.journal_text.assign(std::istreambuf_iterator<char>(journal), {});
        return f;
    }();
    return built;
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

void BM_LoadLargeStore(benchmark::State& state) {
    const Fixture& f = fixture();
    const fs::path folder = f.folder / "load";
    fs::create_directories(folder);
    for (auto _ : state) {
        state.PauseTiming();
        write_file(folder / "learned_corrections.json", f.snapshot_text);
        write_file(folder / "learned_corrections.journal.jsonl", f.journal_text);
        state.ResumeTiming();
        auto store = std::make_unique<LearnedCorrectionStore>(folder / "learned_corrections.json");
        benchmark::DoNotOptimize(store->total_pairs());
        state.PauseTiming();  // the load is measured, not the freeing of the store
        store.reset();
        state.ResumeTiming();
    }
    state.counters["snapshot_MB"] = static_cast<double>(f.snapshot_text.size()) / 1e6;
    state.counters["journal_lines"] = 5000;
}
BENCHMARK(BM_LoadLargeStore)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ObserveWithJournalLine(benchmark::State& state) {
    const Fixture& f = fixture();
    const fs::path folder = f.folder / "observe";
    fs::create_directories(folder);
    write_file(folder / "learned_corrections.json", f.snapshot_text);
    write_file(folder / "learned_corrections.journal.jsonl", "");
    LearnedCorrectionStore store(folder / "learned_corrections.json");
    std::vector<double> micros;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [typed, corrected] = f.pairs[(i * 7919) % f.pairs.size()];
        const auto start = std::chrono::steady_clock::now();
        store.observe(typed, corrected, 1.0, 1'900'000'000'000 + static_cast<std::int64_t>(i));
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        ++i;
    }
    if (!micros.empty()) state.counters["median_us"] = bench_support::percentile(micros, 0.5);
}
BENCHMARK(BM_ObserveWithJournalLine)->Unit(benchmark::kMicrosecond);

// The real files with the syncs to disk left out: what a checkpoint cost before it synced.
class UnsyncedFileOps final : public morlisse::LearnedFileOps {
public:
    void create_directories(const fs::path& folder) override { real_->create_directories(folder); }
    void write(const fs::path& path, std::string_view content) override { real_->write(path, content); }
    void append(const fs::path& path, std::string_view content) override { real_->append(path, content); }
    void rename(const fs::path& from, const fs::path& to) override { real_->rename(from, to); }
    void truncate(const fs::path& path, std::uintmax_t size) override { real_->truncate(path, size); }
    void sync(const fs::path&) override {}
    void sync_folder(const fs::path&) override {}
    void remove_dead_temporaries(const fs::path& folder, std::string_view prefix) override {
        real_->remove_dead_temporaries(folder, prefix);
    }
    std::string read(const fs::path& path) override { return real_->read(path); }
    bool holds(const fs::path& path, std::string_view content) override { return real_->holds(path, content); }
    morlisse::LearnedFileStatus status(const fs::path& path) override { return real_->status(path); }
    std::optional<char> last_byte(const fs::path& path) override { return real_->last_byte(path); }

private:
    std::shared_ptr<morlisse::LearnedFileOps> real_ = morlisse::real_learned_file_ops();
};

// Checkpoints of 20,000 pairs while another thread looks words up and learns, as the typing thread does at every
// key: "longest_wait_ms" is the slowest of its calls, that is the longest it waited behind the store's lock. The
// argument says whether the checkpoint syncs its files to disk (1, as the store does) or not (0).
void BM_CheckpointWhileTyping(benchmark::State& state) {
    const Fixture& f = fixture();
    const bool synced = state.range(0) != 0;
    const fs::path folder = f.folder / (synced ? "checkpoint-synced" : "checkpoint-unsynced");
    fs::create_directories(folder);
    write_file(folder / "learned_corrections.json", f.snapshot_text);
    write_file(folder / "learned_corrections.journal.jsonl", "");
    LearnedCorrectionStore store(folder / "learned_corrections.json",
                                 synced ? morlisse::real_learned_file_ops() : std::make_shared<UnsyncedFileOps>());
    std::atomic<bool> stop{false};
    std::atomic<bool> measuring{false};
    std::atomic<std::int64_t> longest_ns{0};
    std::atomic<std::int64_t> calls{0};
    std::thread typing([&] {
        std::size_t i = 0;
        while (!stop.load()) {
            const auto& [typed, corrected] = f.pairs[(i * 7919) % f.pairs.size()];
            const bool measured = measuring.load();
            const auto start = std::chrono::steady_clock::now();
            if (i % 8 == 0) {
                store.observe(typed, corrected, 1.0, 1'900'000'000'000 + static_cast<std::int64_t>(i));
            } else {
                benchmark::DoNotOptimize(store.best_for(typed));
            }
            const std::int64_t took = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count();
            // A call that began or ended during a checkpoint counts, however long it waited.
            if (measured || measuring.load()) {
                if (took > longest_ns.load()) longest_ns.store(took);
                calls.fetch_add(1);
            }
            ++i;
        }
    });
    for (auto _ : state) {
        measuring.store(true);
        store.checkpoint();
        measuring.store(false);
        // Checkpoints are far apart in use: the typing thread gets the lock back before the next one.
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state.ResumeTiming();
    }
    stop.store(true);
    typing.join();
    state.counters["longest_wait_ms"] = static_cast<double>(longest_ns.load()) / 1e6;
    state.counters["typing_calls"] = static_cast<double>(calls.load());
}
BENCHMARK(BM_CheckpointWhileTyping)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace
