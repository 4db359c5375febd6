// The cost of a key at the end of a very long word: a sentence, then a run of French words typed with no space
// between them (10, 100, 1,000 and 10,000 letters), then a space and a few more words, sent through process_event
// one key at a time as the editor sends them. Standard lexicon, hints off, learning on in a fresh temporary folder.
//
// The whole run is typed from a fresh state on a thread of its own. Figures in microseconds: the median and maximum
// of the last 20 letters of the long word (word_key_*), the space that commits it (commit_us), the keys that
// follow it (after_max_us), and the mean of every letter of the word (word_mean_us). From 100 letters on, a key
// costs what it costs on a word of the lexicon's longest length: the figures stay flat as the word grows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "typing_corpus.hpp"

namespace {

using namespace bench_corpus;

constexpr std::size_t TIMED_LAST_LETTERS = 20;
constexpr std::string_view BEFORE = "Je lui ai écrit ";
constexpr std::string_view AFTER = " hier soir.";

morlisse::RealTimeEngine& engine() { return warm_standard_engine("long-word-bench"); }

// `letters` letters of plain French words of the standard list, one after another with no space.
std::string run_on_word(std::size_t letters) {
    const std::vector<std::u32string> words = list_words(300, 20000, 4);
    SplitMix random(20240615);
    std::u32string out;
    while (out.size() < letters) out += words[random.below(words.size())];
    out.resize(letters);
    return morlisse::utf8_encode(out);
}

struct Timings {
    std::vector<double> last_letters;
    double word_total = 0.0;
    double commit = 0.0;
    std::vector<double> after;
};

Timings type_run_on(const std::string& word) {
    morlisse::RealTimeEngine& typing = engine();
    morlisse::EngineState editing = typing.new_state("bench");
    std::int64_t clock = 1'700'000'000'000;
    const auto send = [&](std::string_view kind, std::string value) {
        const auto start = std::chrono::steady_clock::now();
        auto result = typing.process_event(editing, kind, {.value = std::move(value), .ts_ms = clock});
        const auto stop = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(result);
        clock += 120;
        return std::chrono::duration<double, std::micro>(stop - start).count();
    };
    const auto type = [&](std::string_view text, auto&& timed) {
        for (const char32_t cp : morlisse::utf8_decode(text)) {
            std::string ch;
            morlisse::utf8_append(ch, cp);
            const bool is_word = morlisse::is_word_char(ch);
            timed(send(is_word ? "char" : "delimiter", std::move(ch)));
        }
    };
    Timings timings;
    type(BEFORE, [](double) {});
    const std::size_t letters = morlisse::utf8_length(word);
    std::size_t typed = 0;
    type(word, [&](double micros) {
        timings.word_total += micros;
        if (++typed + TIMED_LAST_LETTERS > letters) timings.last_letters.push_back(micros);
    });
    bool committed = false;
    type(AFTER, [&](double micros) {
        if (!committed) {
            timings.commit = micros;
            committed = true;
        } else {
            timings.after.push_back(micros);
        }
    });
    return timings;
}

void BM_key_at_the_end_of_a_long_word(benchmark::State& state) {
    engine();
    const auto letters = static_cast<std::size_t>(state.range(0));
    const std::string word = run_on_word(letters);
    Timings timings;
    for (auto _ : state) {
        std::thread typist([&] { timings = type_run_on(word); });
        typist.join();
    }
    state.counters["letters"] = static_cast<double>(letters);
    state.counters["word_mean_us"] = timings.word_total / static_cast<double>(letters);
    state.counters["word_key_median_us"] = percentile(timings.last_letters, 0.5);
    state.counters["word_key_max_us"] = percentile(timings.last_letters, 1.0);
    state.counters["commit_us"] = timings.commit;
    state.counters["after_max_us"] = percentile(timings.after, 1.0);
}
BENCHMARK(BM_key_at_the_end_of_a_long_word)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
