// What the benchmark programs share: a fixed random generator (the same choices on every machine and library),
// percentiles of timings, the process's peak resident memory, the calling thread's CPU time, engine settings whose
// learning files live in a temporary folder, learned pairs with made-up counts, and made-up French-looking words.
//
//   bench_support::SplitMix random(20240611);
//   state.counters["p99_us"] = bench_support::percentile(micros, 0.99);
//   state.counters["peak_rss_mb"] = bench_support::peak_rss_mb();
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "morlisse/base/utf8.hpp"
#include "morlisse/learning/learned_corrections.hpp"
#include "morlisse/records/config.hpp"

namespace bench_support {

// Deterministic choices, the same on every machine and library.
class SplitMix {
public:
    explicit SplitMix(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }

private:
    std::uint64_t state_;
};

// The value below which `share` of the timings lie (they are sorted in place); 0 for no timings.
inline double percentile(std::vector<double>& timings, double share) {
    if (timings.empty()) return 0.0;
    std::sort(timings.begin(), timings.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(timings.size()));
    return timings[std::min(timings.size() - 1, index)];
}

// The process's peak resident memory so far, in MB. Run one benchmark per process for a meaningful figure.
inline double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// CPU time of the calling thread in microseconds: on a loaded machine the wall-clock latency of a call also holds
// the time the thread waited for a core; this says what the call itself cost.
inline double thread_cpu_us() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Engine settings (defaults otherwise) whose four learning files are in `folder`.
inline morlisse::EngineConfigOptions learning_files_in(const std::filesystem::path& folder) {
    morlisse::EngineConfigOptions options;
    options.learned_store_path = (folder / "learned_corrections.json").string();
    options.completion_store_path = (folder / "learned_completions.json").string();
    options.entity_store_path = (folder / "quoted_entities.json").string();
    options.span_rewrite_store_path = (folder / "learned_span_rewrites.json").string();
    return options;
}

// A learned pair `typed` -> `corrected` with made-up counts (one to six seen, up to that many accepted) and a
// last-seen time in one stretch of about seventeen minutes.
inline morlisse::LearnedCandidate random_learned_pair(const std::u32string& typed, const std::u32string& corrected,
                                                      SplitMix& random) {
    morlisse::LearnedCandidate item;
    item.typed_seq = morlisse::utf8_encode(typed);
    item.corrected_seq = morlisse::utf8_encode(corrected);
    item.count = static_cast<double>(1 + random.below(6));
    item.accept_count = std::min(item.count, static_cast<double>(random.below(6)));
    item.score = item.accept_count;
    item.last_seen_ms = 1700000000000 + static_cast<std::int64_t>(random.below(1000000));
    return item;
}

// A made-up word of `syllables` French syllables.
inline std::string syllable_word(std::mt19937& random, int syllables) {
    static constexpr std::string_view SYLLABLES[] = {"ba", "de", "mé", "ri",  "lo",  "pu", "ché", "ta",  "gè", "no",
                                                     "sa", "vi", "con", "tre", "plu", "ê",  "rou", "fan", "ça", "quo"};
    std::string out;
    for (int i = 0; i < syllables; ++i) out += SYLLABLES[random() % std::size(SYLLABLES)];
    return out;
}

}  // namespace bench_support
