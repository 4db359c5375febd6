// Cost of one word-boundary commit as the committed text grows: the same token is committed after a committed text
// of about 100 and of about 100,000 characters. A commit reads only the end of that text, so both should cost about
// the same (the diagnostics still copy the whole committed text once, as their snapshot).
//
// Each iteration restores the texts to their starting length outside the timed part, types the token and times the
// delimiter event alone. Hints off, learning on, standard lexicon.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "typing_corpus.hpp"

namespace {

using namespace bench_corpus;

morlisse::RealTimeEngine& engine() { return warm_standard_engine("commit-bench"); }

std::string committed_text_of(std::size_t length) {
    static const std::string sentence =
        "Le chat de la voisine dort sur le canapé depuis ce matin, et personne ne veut le réveiller. ";
    std::string text;
    while (text.size() < length) text += sentence;
    return text;
}

void BM_commit(benchmark::State& state) {
    morlisse::RealTimeEngine& typing = engine();
    const std::string base = committed_text_of(static_cast<std::size_t>(state.range(0)));
    morlisse::EngineState editing = typing.new_state("bench");
    editing.committed_text = base;
    editing.raw_committed_text = base;
    const std::int64_t now = 1'700'000'000'000;
    const std::string token = state.range(1) == 0 ? "maison" : "maisno";
    std::vector<double> micros;
    std::vector<double> cpu_micros;
    for (auto _ : state) {
        editing.committed_text.resize(base.size());
        editing.raw_committed_text.resize(base.size());
        for (const char c : token) typing.process_event(editing, "char", {.value = std::string(1, c), .ts_ms = now});
        const double cpu_start = thread_cpu_us();
        const auto start = std::chrono::steady_clock::now();
        auto result = typing.process_event(editing, "delimiter", {.value = " ", .ts_ms = now + 30});
        const auto stop = std::chrono::steady_clock::now();
        cpu_micros.push_back(thread_cpu_us() - cpu_start);
        benchmark::DoNotOptimize(result);
        micros.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
    }
    state.counters["committed_chars"] = static_cast<double>(base.size());
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
    state.counters["cpu_median_us"] = percentile(cpu_micros, 0.5);
}
BENCHMARK(BM_commit)
    ->ArgsProduct({{100, 100'000}, {0, 1}})
    ->ArgNames({"chars", "typo"})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(400);

}  // namespace
