// Loading the French lists and asking them for words and Zipf values, as the lexicon build and the engine do.
#include <benchmark/benchmark.h>

#include <string>

#include "morlisse/lexicon/word_frequency.hpp"
#include "bench_support.hpp"

namespace {

using bench_support::peak_rss_mb;

// The load sits inside the timed loop and `list` lives for one iteration, so the time covers
// load_file and destroying the list again.
void BM_LoadLargeList(benchmark::State& state) {
    const auto path = morlisse::wordfreq_dir() / "large_fr.msgpack.gz";
    for (auto _ : state) {
        auto list = morlisse::WordFrequencyList::load_file(path);
        benchmark::DoNotOptimize(list);
    }
    state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_LoadLargeList)->Unit(benchmark::kMillisecond);

void BM_LoadSmallList(benchmark::State& state) {
    const auto path = morlisse::wordfreq_dir() / "small_fr.msgpack.gz";
    for (auto _ : state) {
        auto list = morlisse::WordFrequencyList::load_file(path);
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_LoadSmallList)->Unit(benchmark::kMillisecond);

// The list is fetched before the loop, so only the query and the freeing of its result are timed.
// state.range(0) is the number of words asked for, 120000 and 310000 in the two registered runs.
void BM_TopWords(benchmark::State& state) {
    const auto list = morlisse::WordFrequencyList::shared("large");
    for (auto _ : state) {
        auto words = list->top_n_words(static_cast<std::size_t>(state.range(0)));
        benchmark::DoNotOptimize(words);
    }
}
BENCHMARK(BM_TopWords)->Arg(120000)->Arg(310000)->Unit(benchmark::kMillisecond);

void BM_WordZipf(benchmark::State& state) {
    const auto list = morlisse::WordFrequencyList::shared("best");
    // This must give at least one word, because the loop takes its index modulo words.size(): with
    // 1000 words, i = 1000 asks for words[0] again.
    const auto words = list->top_n_words(1000);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(list->word_zipf(words[i++ % words.size()].word));
    }
}
BENCHMARK(BM_WordZipf);

void BM_ZipfFrequencyOfText(benchmark::State& state) {
    const auto list = morlisse::WordFrequencyList::shared("best");
    const std::string texts[] = {"maison", "l’arbre", "aujourd'hui", "Qu'il", "peut-être"};
    std::size_t i = 0;
    for (auto _ : state) {
        // The 5 must match the number of entries in `texts`; i = 5 starts over at "maison".
        benchmark::DoNotOptimize(list->zipf_frequency(texts[i++ % 5]));
    }
}
BENCHMARK(BM_ZipfFrequencyOfText);

}  // namespace
