// Typing a French text through process_event as the editor does, one event per key: a text of 2,000 words drawn
// from the 6,000 most frequent plain words of the standard list (about one word in seven with a typing error),
// sentences of 6 to 16 words ending in a full stop, a comma now and then. Standard lexicon, hints off, learning on
// (in a fresh temporary data folder).
//
// The text is typed once from a fresh state on a thread of its own (no lookup memo warm). Per-event latencies in
// microseconds: median, 99th percentile and maximum over the first 200 words and over all 2,000 words, and over the
// last 200 words, to show that an event costs no more as the text grows. The *_cpu figures are the typing thread's
// CPU time per event, without the time it waited for a core on a loaded machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "typing_corpus.hpp"

namespace {

using namespace bench_corpus;

const TypedText& french_text() {
    static const TypedText typed = french_typing_text(2000);
    return typed;
}

morlisse::RealTimeEngine& engine() { return warm_standard_engine("typing-bench"); }

void report(benchmark::State& state, const char* name, std::vector<double> micros) {
    const std::string prefix(name);
    state.counters[prefix + "_median_us"] = percentile(micros, 0.5);
    state.counters[prefix + "_p99_us"] = percentile(micros, 0.99);
    state.counters[prefix + "_max_us"] = micros.empty() ? 0.0 : micros.back();
}

void BM_type_french_text(benchmark::State& state) {
    const TypedText& typed = french_text();
    morlisse::RealTimeEngine& typing = engine();
    std::vector<double> first_200;
    std::vector<double> last_200;
    std::vector<double> all;
    std::vector<double> all_cpu;
    std::vector<double> first_200_cpu;
    std::vector<double> last_200_cpu;
    for (auto _ : state) {
        std::thread typist([&] {
            morlisse::EngineState editing = typing.new_state("bench");
            std::int64_t clock = 1'700'000'000'000;
            std::size_t word = 0;
            std::size_t offset = 0;
            for (const char32_t cp : morlisse::utf8_decode(typed.text)) {
                std::string ch;
                morlisse::utf8_append(ch, cp);
                const bool is_word = morlisse::is_word_char(ch);
                offset += ch.size();
                const double cpu_start = thread_cpu_us();
                const auto start = std::chrono::steady_clock::now();
                auto result = typing.process_event(editing, is_word ? "char" : "delimiter",
                                                   {.value = std::move(ch), .ts_ms = clock});
                const auto stop = std::chrono::steady_clock::now();
                const double cpu = thread_cpu_us() - cpu_start;
                benchmark::DoNotOptimize(result);
                clock += 120;
                const double micros = std::chrono::duration<double, std::micro>(stop - start).count();
                all.push_back(micros);
                all_cpu.push_back(cpu);
                if (word < 200) {
                    first_200.push_back(micros);
                    first_200_cpu.push_back(cpu);
                }
                if (word >= 1800) {
                    last_200.push_back(micros);
                    last_200_cpu.push_back(cpu);
                }
                while (word < typed.word_ends.size() && offset >= typed.word_ends[word]) ++word;
            }
        });
        typist.join();
    }
    state.counters["events"] = static_cast<double>(all.size());
    report(state, "first200", std::move(first_200));
    report(state, "last200", std::move(last_200));
    report(state, "all", std::move(all));
    report(state, "all_cpu", std::move(all_cpu));
    report(state, "first200_cpu", std::move(first_200_cpu));
    report(state, "last200_cpu", std::move(last_200_cpu));
}
BENCHMARK(BM_type_french_text)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
