// Cost of candidate_terms, which runs at every typed key, on the standard French lexicon (120000 words) and a few
// hundred real French words typed with one or two errors: an AZERTY neighbour struck, two letters swapped, accents
// left out, an apostrophe left out, two words glued together.
//
// BM_candidate_terms_per_call times each call on its own and reports the median and the 99th percentile of the
// first pass over the word set (first_median_us, first_p99_us) and of all passes (median_us, p99_us, max_us);
// BM_candidate_terms gives the mean.
// The lexicon is built once, before the first measure, with its learning files in a temporary folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "morlisse/records/config.hpp"
#include "morlisse/lexicon/error_patterns.hpp"
#include "morlisse/lexicon/lexicon.hpp"
#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/lexicon/word_frequency.hpp"
#include "typing_corpus.hpp"

namespace {

using morlisse::LexiconStore;

using bench_corpus::drop_accents;
using bench_corpus::plain_french_word;
using bench_corpus::SplitMix;
using bench_corpus::strike_neighbour;
using bench_corpus::swap_letters;

std::shared_ptr<LexiconStore> standard_lexicon() {
    static const std::shared_ptr<LexiconStore> lexicon = [] {
        const auto folder = std::filesystem::temp_directory_path() / "morlisse-candidates-bench";
        std::filesystem::create_directories(folder);
        std::filesystem::remove(folder / "quoted_entities.json");
        auto built = LexiconStore::build(morlisse::EngineConfig::make(bench_support::learning_files_in(folder)));
        built->candidate_terms("bonjour");  // the spelling index is laid out at its first lookup
        return built;
    }();
    return lexicon;
}

// The typed tokens: words of ranks 300 to 40000 of the standard list, each with one or two errors, plus elisions
// typed without their apostrophe and short words glued to the next word.
const std::vector<std::string>& typed_tokens() {
    static const std::vector<std::string> tokens = [] {
        const auto list = morlisse::WordFrequencyList::shared("best");
        std::vector<std::u32string> words;
        for (const auto& entry : list->top_n_words(40000)) {
            std::u32string letters = morlisse::utf8_decode(entry.word);
            if (plain_french_word(letters)) words.push_back(std::move(letters));
        }
        SplitMix random(20240611);
        std::vector<std::string> out;
        const std::u32string stems[] = {U"l", U"d", U"j", U"n", U"qu", U"c", U"s"};
        const std::u32string short_words[] = {U"de", U"la", U"le", U"les", U"des", U"un", U"une", U"en", U"et", U"du"};
        while (out.size() < 400) {
            std::u32string word = words[300 + random.below(words.size() - 300)];
            bool changed = false;
            switch (out.size() % 6) {
                case 0: changed = strike_neighbour(word, random); break;
                case 1: changed = swap_letters(word, random); break;
                case 2: changed = drop_accents(word) || strike_neighbour(word, random); break;
                case 3:
                    if (word[0] == U'a' || word[0] == U'e' || word[0] == U'i' || word[0] == U'o' ||
                        word[0] == U'u' || word[0] == U'h') {
                        word = stems[random.below(std::size(stems))] + word;
                        changed = true;
                    }
                    break;
                case 4:
                    word = short_words[random.below(std::size(short_words))] + word;
                    changed = true;
                    break;
                case 5: changed = swap_letters(word, random) && strike_neighbour(word, random); break;
            }
            if (changed) out.push_back(morlisse::utf8_encode(word));
        }
        return out;
    }();
    return tokens;
}

void BM_candidate_terms(benchmark::State& state) {
    const auto lexicon = standard_lexicon();
    const auto& tokens = typed_tokens();
    std::size_t k = 0;
    for (auto _ : state) benchmark::DoNotOptimize(lexicon->candidate_terms(tokens[k++ % tokens.size()]));
}

void BM_candidate_terms_per_call(benchmark::State& state) {
    const auto lexicon = standard_lexicon();
    const auto& tokens = typed_tokens();
    // The first pass meets every word for the first time (the split search has not seen its fragments on this
    // thread yet); later passes show the steady state of a user retyping familiar words.
    std::vector<double> first_pass;
    std::vector<double> all_passes;
    for (auto _ : state) {
        for (const std::string& token : tokens) {
            const auto start = std::chrono::steady_clock::now();
            auto candidates = lexicon->candidate_terms(token);
            const auto stop = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(candidates);
            const double micros = std::chrono::duration<double, std::micro>(stop - start).count();
            if (first_pass.size() < tokens.size()) first_pass.push_back(micros);
            all_passes.push_back(micros);
        }
    }
    using bench_support::percentile;
    state.counters["words"] = static_cast<double>(tokens.size());
    state.counters["first_median_us"] = percentile(first_pass, 0.5);
    state.counters["first_p99_us"] = percentile(first_pass, 0.99);
    state.counters["median_us"] = percentile(all_passes, 0.5);
    state.counters["p99_us"] = percentile(all_passes, 0.99);
    state.counters["max_us"] = all_passes.back();
}
BENCHMARK(BM_candidate_terms_per_call)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_candidate_terms);

}  // namespace
