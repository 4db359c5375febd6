// The spelling index as the lexicon uses it: built from the first words of a French list (keys are the lexicon
// keys), then looked up with typed words carrying one or two edits. Run one benchmark at a time
// (--benchmark_filter) to read its own peak resident memory in peak_rss_mb.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <tuple>
#include <random>
#include <string>
#include <vector>

#include "morlisse/lexicon/spelling_index.hpp"
#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/lexicon/word_frequency.hpp"
#include "bench_support.hpp"

namespace {

using morlisse::SpellingIndex;
using morlisse::SpellingVerbosity;

using bench_support::peak_rss_mb;

// The lexicon's index count of a Zipf value: 10^(z - 1), at least 1.
std::int64_t zipf_to_count(double zipf) {
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::pow(10.0, std::max(0.0, zipf - 1.0))));
}

// The whole path the lexicon build takes through both services: read the list file, take the first words, key
// them, fill the index and build it.
void build_from_list(benchmark::State& state, const char* file, std::size_t words) {
    const auto path = morlisse::wordfreq_dir() / file;
    for (auto _ : state) {
        const auto list = morlisse::WordFrequencyList::load_file(path);
        const auto entries = list->top_n_words(words);
        SpellingIndex index(3, 7);
        index.reserve(entries.size());
        for (const auto& entry : entries) {
            const std::string key = morlisse::normalized_token(entry.word);
            if (!key.empty()) index.create_entry(key, zipf_to_count(entry.zipf));
        }
        index.build_index();
        benchmark::DoNotOptimize(index.size());
    }
    state.counters["peak_rss_mb"] = peak_rss_mb();
}

void BM_BuildBest120k(benchmark::State& state) { build_from_list(state, "large_fr.msgpack.gz", 120000); }
BENCHMARK(BM_BuildBest120k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BuildLarge310k(benchmark::State& state) { build_from_list(state, "large_fr.msgpack.gz", 310000); }
BENCHMARK(BM_BuildLarge310k)->Unit(benchmark::kMillisecond)->Iterations(2);

// The keys alone (no list reading, no key normalisation): what the index itself costs.
void BM_IndexOnly120k(benchmark::State& state) {
    const auto entries = morlisse::WordFrequencyList::shared("best")->top_n_words(120000);
    std::vector<std::string> keys;
    keys.reserve(entries.size());
    for (const auto& entry : entries) keys.push_back(morlisse::normalized_token(entry.word));
    for (auto _ : state) {
        SpellingIndex index(3, 7);
        index.reserve(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (!keys[i].empty()) index.create_entry(keys[i], zipf_to_count(entries[i].zipf));
        }
        index.build_index();
        benchmark::DoNotOptimize(index.size());
    }
}
BENCHMARK(BM_IndexOnly120k)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_NormalizeKeys120k(benchmark::State& state) {
    const auto entries = morlisse::WordFrequencyList::shared("best")->top_n_words(120000);
    for (auto _ : state) {
        std::size_t total = 0;
        for (const auto& entry : entries) total += morlisse::normalized_token(entry.word).size();
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_NormalizeKeys120k)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- Lookups -------------------------------------------------------------------------------------------------------

struct LookupFixture {
    SpellingIndex index{3, 7};
    std::vector<std::string> inputs;

    LookupFixture() {
        const auto entries = morlisse::WordFrequencyList::shared("best")->top_n_words(120000);
        std::vector<std::u32string> candidates;
        for (const auto& entry : entries) {
            const std::string key = morlisse::normalized_token(entry.word);
            if (key.empty()) continue;
            index.create_entry(key, zipf_to_count(entry.zipf));
            const std::u32string cps = morlisse::utf8_decode(key);
            if (cps.size() >= 6 && cps.size() <= 10) candidates.push_back(cps);
        }
        index.build_index();
        // Real words, each with one or two random edits: more of them than a thread remembers lookups, so that the
        // timed loop measures lookups rather than remembered results.
        std::mt19937 rng(2024);
        const std::u32string letters = U"abcdefghijklmnopqrstuvwxyz";
        for (int n = 0; n < 40000; ++n) {
            std::u32string word = candidates[rng() % candidates.size()];
            const int edits = 1 + static_cast<int>(rng() % 2);
            for (int e = 0; e < edits; ++e) {
                const std::size_t at = rng() % word.size();
                switch (rng() % 4) {
                    case 0: word.insert(word.begin() + static_cast<long>(at), letters[rng() % 26]); break;
                    case 1: word.erase(word.begin() + static_cast<long>(at)); break;
                    case 2: word[at] = letters[rng() % 26]; break;
                    default:
                        if (at + 1 < word.size()) std::swap(word[at], word[at + 1]);
                        break;
                }
            }
            inputs.push_back(morlisse::utf8_encode(word));
        }
    }
};

LookupFixture& fixture() {
    static LookupFixture f;
    return f;
}

void run_lookups(benchmark::State& state, SpellingVerbosity verbosity, int distance, std::size_t limit) {
    LookupFixture& f = fixture();
    // Per-input latency of the first lookup of each of 2000 inputs, for the median and the tail. Measured at the
    // first run of the benchmark only: a repeated lookup is remembered by the thread.
    static std::map<std::tuple<SpellingVerbosity, int, std::size_t>, std::vector<double>> measured;
    std::vector<double>& micros = measured[{verbosity, distance, limit}];
    if (micros.empty()) {
        for (std::size_t i = 0; i < 2000; ++i) {
            const auto start = std::chrono::steady_clock::now();
            auto found = f.index.lookup(f.inputs[i], verbosity, distance, false, limit);
            benchmark::DoNotOptimize(found);
            micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(micros.begin(), micros.end());
    }
    std::size_t i = 0;
    std::size_t suggestions = 0;
    for (auto _ : state) {
        auto found = f.index.lookup(f.inputs[i++ % f.inputs.size()], verbosity, distance, false, limit);
        suggestions += found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p90_us"] = micros[micros.size() * 9 / 10];
    state.counters["max_us"] = micros.back();
    state.counters["suggestions"] = static_cast<double>(suggestions) / static_cast<double>(state.iterations());
}

constexpr std::size_t ALL = std::numeric_limits<std::size_t>::max();

void BM_LookupClosest2(benchmark::State& state) { run_lookups(state, SpellingVerbosity::closest, 2, ALL); }
BENCHMARK(BM_LookupClosest2)->Unit(benchmark::kMicrosecond);

void BM_LookupAll2(benchmark::State& state) { run_lookups(state, SpellingVerbosity::all, 2, ALL); }
BENCHMARK(BM_LookupAll2)->Unit(benchmark::kMicrosecond);

void BM_LookupAll3(benchmark::State& state) { run_lookups(state, SpellingVerbosity::all, 3, ALL); }
BENCHMARK(BM_LookupAll3)->Unit(benchmark::kMicrosecond);

// As the candidate search asks: the first 40 within 2 (word-split fragments), the first 48 within 3 (long words).
void BM_LookupAll2First40(benchmark::State& state) { run_lookups(state, SpellingVerbosity::all, 2, 40); }
BENCHMARK(BM_LookupAll2First40)->Unit(benchmark::kMicrosecond);

void BM_LookupAll3First48(benchmark::State& state) { run_lookups(state, SpellingVerbosity::all, 3, 48); }
BENCHMARK(BM_LookupAll3First48)->Unit(benchmark::kMicrosecond);

}  // namespace
