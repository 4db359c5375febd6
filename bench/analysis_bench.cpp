// Cost of analyze_token as it runs while a person types: 300 French words of ranks 300 to 40000 of the standard
// list, every other one with one or two typing errors, each analysed letter by letter (every prefix is a key), on
// the standard lexicon with hints off.
//
// The first pass runs on a thread of its own, so that no lookup memo of an earlier pass is warm: every prefix is a
// token the lexicon meets for the first time, as on a word typed for the first time today (cold_*). A second pass
// over the same words on the same thread gives the steady state of familiar words (warm_*). Figures per key in
// microseconds: median, 99th percentile and maximum over all keys, and the median of the keys that complete a
// misspelt word (cold_misspelt_word_median_us). The *_cpu_* figures are the thread's CPU time per key, without
// the time it waited for a core on a loaded machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "typing_corpus.hpp"

namespace {

using namespace bench_corpus;

struct TypedWord {
    std::string text;
    bool misspelt = false;
};

const std::vector<TypedWord>& typed_words() {
    static const std::vector<TypedWord> words = [] {
        const std::vector<std::u32string> pool = list_words(300, 40000);
        SplitMix random(20240612);
        std::vector<TypedWord> out;
        while (out.size() < 300) {
            std::u32string word = pool[random.below(pool.size())];
            const bool misspelt = out.size() % 2 == 1;
            if (misspelt && !misspell(word, out.size() / 2, random)) continue;
            out.push_back({morlisse::utf8_encode(word), misspelt});
        }
        return out;
    }();
    return words;
}

morlisse::RealTimeEngine& engine() { return warm_standard_engine("analysis-bench"); }

struct Timings {
    std::vector<double> keys;
    std::vector<double> misspelt_words;
    std::vector<double> keys_cpu;
    std::vector<double> misspelt_words_cpu;
};

// One pass: every prefix of every word, timed.
Timings type_words() {
    Timings timings;
    morlisse::RealTimeEngine& typing = engine();
    const morlisse::AnalyzeTokenOptions options{.now_ms = 1'700'000'000'000};
    for (const TypedWord& word : typed_words()) {
        const std::u32string letters = morlisse::utf8_decode(word.text);
        for (std::size_t length = 1; length <= letters.size(); ++length) {
            const std::string prefix = morlisse::utf8_encode(letters.substr(0, length));
            const double cpu_start = thread_cpu_us();
            const auto start = std::chrono::steady_clock::now();
            morlisse::Decision decision = typing.analyze_token(prefix, options);
            const auto stop = std::chrono::steady_clock::now();
            const double cpu = thread_cpu_us() - cpu_start;
            timings.keys_cpu.push_back(cpu);
            benchmark::DoNotOptimize(decision);
            const double micros = std::chrono::duration<double, std::micro>(stop - start).count();
            timings.keys.push_back(micros);
            if (word.misspelt && length == letters.size()) {
                timings.misspelt_words.push_back(micros);
                timings.misspelt_words_cpu.push_back(cpu);
            }
        }
    }
    return timings;
}

void BM_analyze_token_typing(benchmark::State& state) {
    engine();
    Timings cold;
    Timings warm;
    for (auto _ : state) {
        std::thread typist([&] {
            cold = type_words();
            warm = type_words();
        });
        typist.join();
    }
    state.counters["keys"] = static_cast<double>(cold.keys.size());
    state.counters["cold_median_us"] = percentile(cold.keys, 0.5);
    state.counters["cold_p99_us"] = percentile(cold.keys, 0.99);
    state.counters["cold_max_us"] = cold.keys.back();
    state.counters["cold_misspelt_word_median_us"] = percentile(cold.misspelt_words, 0.5);
    state.counters["cold_cpu_median_us"] = percentile(cold.keys_cpu, 0.5);
    state.counters["cold_cpu_p99_us"] = percentile(cold.keys_cpu, 0.99);
    state.counters["cold_cpu_misspelt_word_median_us"] = percentile(cold.misspelt_words_cpu, 0.5);
    state.counters["warm_median_us"] = percentile(warm.keys, 0.5);
    state.counters["warm_p99_us"] = percentile(warm.keys, 0.99);
    state.counters["warm_misspelt_word_median_us"] = percentile(warm.misspelt_words, 0.5);
    state.counters["warm_cpu_median_us"] = percentile(warm.keys_cpu, 0.5);
    state.counters["warm_cpu_p99_us"] = percentile(warm.keys_cpu, 0.99);
}
BENCHMARK(BM_analyze_token_typing)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
