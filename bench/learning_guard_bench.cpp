// Cost of the learning guard's deep prune over 5,000 learned pairs on the standard French lexicon, and how long it
// keeps the typing thread waiting.
//
// The pairs are built from words of ranks 300 to 40000 of the standard list: typos of a word corrected to it (most
// of them), inflection swaps, words cut short, partial words grown, and second corrections of an already typed word.
// Each iteration refills the store (untimed) and runs prune_invalid_pairs_report({.deep = true}), save included,
// while a reader thread calls best_for and correction_score as the typing thread does.
//
// Counters: pairs (stored before the prune), removed (pairs it removed), guard_lock_max_ms (the longest single hold
// of the store's lock by the guard itself: copying the pairs, or applying its changes), guard_lock_total_ms (both
// holds), reader_max_wait_ms (the slowest single lookup of the reader during the prune, which includes waiting
// behind the store's own save, made after the guard released the lock) and store_save_ms (one save of the full
// store, during which the store holds its lock while it writes and reads back the snapshot).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "morlisse/records/config.hpp"
#include "morlisse/learning/learned_corrections.hpp"
#include "morlisse/engine/learning_guard.hpp"
#include "morlisse/lexicon/lexicon.hpp"
#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/lexicon/word_frequency.hpp"
#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using morlisse::LearnedCandidate;
using morlisse::LearnedCorrectionStore;
using morlisse::LexiconStore;

constexpr std::size_t PAIR_COUNT = 5000;

using bench_support::SplitMix;

fs::path bench_folder() {
    const fs::path folder = fs::temp_directory_path() / "morlisse-learning-guard-bench";
    fs::create_directories(folder);
    return folder;
}

std::shared_ptr<LexiconStore> standard_lexicon() {
    static const std::shared_ptr<LexiconStore> lexicon = [] {
        const fs::path folder = bench_folder();
        fs::remove(folder / "quoted_entities.json");
        auto built = LexiconStore::build(morlisse::EngineConfig::make(bench_support::learning_files_in(folder)));
        built->candidate_terms("bonjour");  // the spelling index is laid out at its first lookup
        return built;
    }();
    return lexicon;
}

bool plain_word(const std::u32string& letters) {
    if (letters.size() < 4 || letters.size() > 14) return false;
    return std::all_of(letters.begin(), letters.end(),
                       [](char32_t c) { return (c >= U'a' && c <= U'z') || (c >= 0xE0 && c <= 0xFF); });
}

std::u32string typo_of(std::u32string word, SplitMix& random) {
    switch (random.below(3)) {
        case 0: {
            const std::size_t at = 1 + random.below(word.size() - 2);
            std::swap(word[at], word[at + 1]);
            break;
        }
        case 1: word.erase(1 + random.below(word.size() - 1), 1); break;
        default: word.insert(1 + random.below(word.size() - 1), 1, U"aeiourstn"[random.below(9)]); break;
    }
    return word;
}

// The stored pairs, in the order they are put into the store.
const std::vector<LearnedCandidate>& learned_pairs() {
    static const std::vector<LearnedCandidate> pairs = [] {
        const auto list = morlisse::WordFrequencyList::shared("best");
        std::vector<std::u32string> words;
        for (const auto& entry : list->top_n_words(40000)) {
            std::u32string letters = morlisse::utf8_decode(entry.word);
            if (plain_word(letters)) words.push_back(std::move(letters));
        }
        SplitMix random(20240612);
        std::vector<LearnedCandidate> out;
        auto add = [&](const std::u32string& typed, const std::u32string& corrected) {
            out.push_back(bench_support::random_learned_pair(typed, corrected, random));
        };
        while (out.size() < PAIR_COUNT) {
            const std::u32string& word = words[300 + random.below(words.size() - 300)];
            switch (random.below(10)) {
                case 0: add(word, word + U"s"); break;                          // inflection swap
                case 1: add(word, word.substr(0, word.size() - 2)); break;       // cut short
                case 2: add(word.substr(0, 3), word); break;                     // partial word grown
                case 3: {                                                        // two corrections of one typo
                    const std::u32string typo = typo_of(word, random);
                    add(typo, word);
                    add(typo, words[300 + random.below(words.size() - 300)]);
                    break;
                }
                default: add(typo_of(word, random), word); break;               // a typo fixed
            }
        }
        out.resize(PAIR_COUNT);
        return out;
    }();
    return pairs;
}

// Refills the store and returns how long its save took, in milliseconds.
double refill(LearnedCorrectionStore& store) {
    {
        std::lock_guard lock(store.mutex());
        store.data().clear();
        for (const LearnedCandidate& item : learned_pairs()) {
            store.data()[morlisse::normalized_token(item.typed_seq)].insert_or_assign(
                morlisse::normalized_token(item.corrected_seq), item);
        }
    }
    const auto start = std::chrono::steady_clock::now();
    store.save();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_deep_prune_5000_pairs(benchmark::State& state) {
    const auto lexicon = standard_lexicon();
    const fs::path folder = bench_folder();
    fs::remove(folder / "learned_corrections.json");
    fs::remove(folder / "learned_corrections.journal.jsonl");
    auto store = std::make_shared<LearnedCorrectionStore>(folder / "learned_corrections.json");
    morlisse::LearningGuard guard(lexicon, store);
    const auto& pairs = learned_pairs();

    double guard_lock_max_ms = 0.0;
    double guard_lock_total_ms = 0.0;
    double reader_max_wait_ms = 0.0;
    double store_save_ms = 0.0;
    std::int64_t stored = 0;
    std::int64_t removed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store_save_ms = std::max(store_save_ms, refill(*store));
        stored = store->total_pairs();
        std::atomic<bool> running{true};
        double worst = 0.0;
        std::thread reader([&] {
            std::size_t k = 0;
            while (running.load(std::memory_order_relaxed)) {
                const LearnedCandidate& probe = pairs[k++ % pairs.size()];
                const auto start = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(store->best_for(probe.typed_seq));
                benchmark::DoNotOptimize(store->correction_score(probe.typed_seq, probe.corrected_seq, 0));
                const double waited =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                worst = std::max(worst, waited);
            }
        });
        state.ResumeTiming();

        const morlisse::PruneReport report = guard.prune_invalid_pairs_report({.deep = true});

        state.PauseTiming();
        running.store(false);
        reader.join();
        removed = report.removed_total;
        guard_lock_max_ms = std::max(guard_lock_max_ms, guard.last_lock_timing().longest_ms);
        guard_lock_total_ms = std::max(guard_lock_total_ms, guard.last_lock_timing().total_ms);
        reader_max_wait_ms = std::max(reader_max_wait_ms, worst);
        if (!report.error.empty()) state.SkipWithError(report.error.c_str());
        state.ResumeTiming();
    }
    state.counters["pairs"] = static_cast<double>(stored);
    state.counters["removed"] = static_cast<double>(removed);
    state.counters["guard_lock_max_ms"] = guard_lock_max_ms;
    state.counters["guard_lock_total_ms"] = guard_lock_total_ms;
    state.counters["reader_max_wait_ms"] = reader_max_wait_ms;
    state.counters["store_save_ms"] = store_save_ms;
}
BENCHMARK(BM_deep_prune_5000_pairs)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_needs_deep_prune_clean_store(benchmark::State& state) {
    // The worst case of the scan: nothing to find, every pair examined.
    const auto lexicon = standard_lexicon();
    const fs::path folder = bench_folder() / "clean";
    fs::create_directories(folder);
    fs::remove(folder / "learned_corrections.json");
    fs::remove(folder / "learned_corrections.journal.jsonl");
    auto store = std::make_shared<LearnedCorrectionStore>(folder / "learned_corrections.json");
    morlisse::LearningGuard guard(lexicon, store);
    refill(*store);
    (void)guard.prune_invalid_pairs_report({.deep = true});
    bool needed = false;
    for (auto _ : state) needed = guard.needs_deep_prune();
    state.counters["pairs"] = static_cast<double>(store->total_pairs());
    state.counters["needed"] = needed ? 1.0 : 0.0;
}
BENCHMARK(BM_needs_deep_prune_clean_store)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
