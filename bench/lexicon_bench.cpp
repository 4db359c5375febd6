// Lexicon build at engine start-up: the standard list (120,000 words of "best") and the large-dictionary mode
// (310,000 words of "large" plus the system word lists). Counters: the words added and the process's peak resident
// memory (VmHWM) in MB after the run. Run one benchmark per process for a meaningful peak:
//   lexicon_bench --benchmark_filter=BuildStandard
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "morlisse/records/config.hpp"
#include "morlisse/lexicon/lexicon.hpp"
#include "morlisse/lexicon/word_frequency.hpp"
#include "bench_support.hpp"

namespace {

morlisse::EngineConfig bench_config(std::int64_t vocab_n, const std::string& list, bool system) {
    const auto folder = std::filesystem::temp_directory_path() / "morlisse-lexicon-bench";
    morlisse::EngineConfigOptions options = bench_support::learning_files_in(folder);
    options.vocab_n = vocab_n;
    options.frequency_wordlist = list;
    options.use_system_lexicon = system;
    return morlisse::EngineConfig::make(options);
}

void run_build(benchmark::State& state, std::int64_t vocab_n, const std::string& list_name, bool system) {
    const auto config = bench_config(vocab_n, list_name, system);
    auto list = morlisse::WordFrequencyList::shared(list_name);  // the list is read once per process
    std::size_t words = 0;
    for (auto _ : state) {
        auto lexicon = morlisse::LexiconStore::build(config, list);
        words = lexicon->surface_zipf.size();
        benchmark::DoNotOptimize(lexicon);
    }
    state.counters["surfaces"] = static_cast<double>(words);
    state.counters["peak_rss_mb"] = bench_support::peak_rss_mb();
}

void BM_LexiconBuildStandard(benchmark::State& state) { run_build(state, 120000, "best", false); }
void BM_LexiconBuildLarge(benchmark::State& state) { run_build(state, 310000, "large", true); }

BENCHMARK(BM_LexiconBuildStandard)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LexiconBuildLarge)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
