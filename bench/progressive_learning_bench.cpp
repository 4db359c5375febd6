// The learning stage as the engine computes it at every key: a store of 20,000 learned pairs, whose totals are
// cached, read at each call. Target: under 2 µs per call. The second benchmark adds one observation before each
// stage, the cost at a word boundary that learned something (the totals are taken again once after a change).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "bench_support.hpp"
#include "morlisse/engine/progressive_learning.hpp"

namespace {

namespace fs = std::filesystem;
using morlisse::CamborinMLProgressif;
using morlisse::LearnedCorrectionStore;

std::string word(std::mt19937& random, int syllables) { return bench_support::syllable_word(random, syllables); }

struct Fixture {
    fs::path folder;
    std::unique_ptr<LearnedCorrectionStore> store;
    std::vector<std::pair<std::string, std::string>> pairs;
};

Fixture& fixture() {
    static Fixture built = [] {
        Fixture f;
        f.folder = fs::temp_directory_path() / ("ostrane-stage-bench-" + std::to_string(::getpid()));
        fs::remove_all(f.folder);
        fs::create_directories(f.folder);
        f.store = std::make_unique<LearnedCorrectionStore>(f.folder / "learned_corrections.json");
        std::mt19937 random(11);
        while (f.pairs.size() < 20000) {
            std::string corrected = word(random, 2 + static_cast<int>(random() % 3));
            std::string typed = corrected;
            typed.erase(random() % (typed.size() - 1), 1);
            if (f.store->exact_pair_active(typed, corrected)) continue;
            if (!f.store->observe_delta(typed, corrected, 1.0, 1'700'000'000'000 + f.pairs.size())) continue;
            f.pairs.emplace_back(typed, corrected);
        }
        f.store->checkpoint();
        return f;
    }();
    return built;
}

void BM_StageAtEveryKey(benchmark::State& state) {
    Fixture& f = fixture();
    const CamborinMLProgressif model;
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.stage(*f.store, 12, 30.0));
    }
}
BENCHMARK(BM_StageAtEveryKey)->Unit(benchmark::kNanosecond);

void BM_StageAfterAnObservation(benchmark::State& state) {
    Fixture& f = fixture();
    const CamborinMLProgressif model;
    std::size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto& [typed, corrected] = f.pairs[(i * 7919) % f.pairs.size()];
        f.store->observe(typed, corrected, 1.0, 1'900'000'000'000 + static_cast<std::int64_t>(i));
        ++i;
        state.ResumeTiming();
        benchmark::DoNotOptimize(model.stage(*f.store, 12, 30.0));
    }
}
BENCHMARK(BM_StageAfterAnObservation)->Unit(benchmark::kMicrosecond);

}  // namespace
