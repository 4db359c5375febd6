// Costs of the text measures that run for every candidate of every typed character: keys, distances, similarity
// and n-grams over French words of 4 to 14 letters. Each iteration handles one word (or one pair of words).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"

namespace {

// The table is a function-local static, built at the first call and handed out by reference, so
// the benchmarks share one copy. It must stay non-empty, because callers index it with `k++ %
// words.size()`. Capitals with accents, apostrophes, a hyphen and the œ ligature are mixed in on
// purpose-relevant terms: the key functions meet more than plain lower-case letters.
const std::vector<std::string>& french_words() {
    static const std::vector<std::string> words = {
        "école",       "développement", "aujourd'hui", "nécessairement", "chat",        "été",
        "maison",      "bibliothèque",  "français",    "œuvre",          "garçon",      "fenêtre",
        "problème",    "particulièrement", "déjà",     "être",           "quelqu'un",   "rendez-vous",
        "connaissance", "hôpital",      "événement",   "château",        "forêt",       "réfléchir",
        "Élève",       "ÉTÉ",           "travail",     "gouvernement",   "s'il",        "cœur",
        "apprendre",   "université",
    };
    return words;
}

// Each word against a typo of it (one swap, one accent dropped or one letter lost): the typical candidate pair.
const std::vector<std::pair<std::string, std::string>>& word_pairs() {
    static const std::vector<std::pair<std::string, std::string>> pairs = {
        {"école", "ecole"},           {"développement", "dévelopement"}, {"aujourd'hui", "aujourdhui"},
        {"nécessairement", "nécéssairement"}, {"chat", "caht"},        {"bibliothèque", "bibliotheque"},
        {"français", "francais"},     {"fenêtre", "fenetre"},           {"problème", "probleme"},
        {"particulièrement", "particulierement"}, {"quelqu'un", "quelquun"}, {"connaissance", "conaissance"},
        {"hôpital", "hopital"},       {"événement", "evenement"},       {"gouvernement", "gouvernment"},
        {"maison", "miason"},         {"travail", "travial"},           {"apprendre", "aprendre"},
    };
    return pairs;
}

void BM_damerau_levenshtein(benchmark::State& state) {
    // Fetched before the timed loop, so that building the static table at its first use is not
    // counted.
    const auto& pairs = word_pairs();
    std::size_t k = 0;
    for (auto _ : state) {
        // Cycles through the 18 pairs (k = 18 is back at the first), so the reported time is a
        // mean over short and long words. The binding is by reference: no string is copied inside
        // the timed loop.
        const auto& [a, b] = pairs[k++ % pairs.size()];
        // Keeps the result observable; otherwise the compiler could drop a call whose value nobody
        // reads.
        benchmark::DoNotOptimize(morlisse::damerau_levenshtein(a, b));
    }
}
BENCHMARK(BM_damerau_levenshtein);

void BM_damerau_levenshtein_u32(benchmark::State& state) {
    std::vector<std::pair<std::u32string, std::u32string>> pairs;
    // Decoded once ahead of the timed loop, so the UTF-8 conversion stays out of the figure. Pairs
    // and order match BM_damerau_levenshtein, which passes the UTF-8 strings, so the two can be
    // compared.
    for (const auto& [a, b] : word_pairs()) pairs.emplace_back(morlisse::utf8_decode(a), morlisse::utf8_decode(b));
    std::size_t k = 0;
    for (auto _ : state) {
        const auto& [a, b] = pairs[k++ % pairs.size()];
        benchmark::DoNotOptimize(morlisse::damerau_levenshtein(a, b));
    }
}
BENCHMARK(BM_damerau_levenshtein_u32);

void BM_simple_levenshtein(benchmark::State& state) {
    const auto& pairs = word_pairs();
    std::size_t k = 0;
    for (auto _ : state) {
        const auto& [a, b] = pairs[k++ % pairs.size()];
        benchmark::DoNotOptimize(morlisse::simple_levenshtein(a, b));
    }
}
BENCHMARK(BM_simple_levenshtein);

// Takes the same pairs in the same order as the distance benchmarks, so its time per pair can be
// set beside theirs.
void BM_similarity_ratio(benchmark::State& state) {
    const auto& pairs = word_pairs();
    std::size_t k = 0;
    for (auto _ : state) {
        const auto& [a, b] = pairs[k++ % pairs.size()];
        benchmark::DoNotOptimize(morlisse::similarity_ratio(a, b));
    }
}
BENCHMARK(BM_similarity_ratio);

void BM_normalized_token(benchmark::State& state) {
    const auto& words = french_words();
    std::size_t k = 0;
    for (auto _ : state) benchmark::DoNotOptimize(morlisse::normalized_token(words[k++ % words.size()]));
}
BENCHMARK(BM_normalized_token);

void BM_compact_token_key(benchmark::State& state) {
    const auto& words = french_words();
    std::size_t k = 0;
    for (auto _ : state) benchmark::DoNotOptimize(morlisse::compact_token_key(words[k++ % words.size()]));
}
BENCHMARK(BM_compact_token_key);

void BM_surface_form_key(benchmark::State& state) {
    const auto& words = french_words();
    std::size_t k = 0;
    for (auto _ : state) benchmark::DoNotOptimize(morlisse::surface_form_key(words[k++ % words.size()]));
}
BENCHMARK(BM_surface_form_key);

// The general path, for comparison: what every key would cost without the Latin fast path.
void BM_normalized_token_icu(benchmark::State& state) {
    // The same words in the same order as BM_normalized_token: only the function called differs
    // between the two figures.
    const auto& words = french_words();
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(morlisse::text_detail::normalized_token_icu(words[k++ % words.size()]));
    }
}
BENCHMARK(BM_normalized_token_icu);

void BM_char_ngrams(benchmark::State& state) {
    const auto& words = french_words();
    std::size_t k = 0;
    for (auto _ : state) benchmark::DoNotOptimize(morlisse::char_ngrams(words[k++ % words.size()], 3));
}
BENCHMARK(BM_char_ngrams);

// The last word of a committed text of `range(0)` characters (the word a backspace revives): the same cost at 100
// characters as at 100,000.
void BM_trailing_token_offset(benchmark::State& state) {
    const auto& words = french_words();
    std::string text;
    // The length is counted in characters, not bytes, and tested before each append, so the
    // argument is a minimum. For 100, eleven words and their separators give 99, "fenêtre " brings
    // 107, and the final word makes 113. Recounting the whole text at each step is slow for
    // 100,000, but happens before timing starts.
    for (std::size_t k = 0; morlisse::utf8_length(text) < static_cast<std::size_t>(state.range(0)); ++k) {
        text += words[k % words.size()];
        // Each ninth word (k = 8, 17, ...) ends a sentence and a line; the others are followed by
        // a space.
        text += k % 9 == 8 ? ".\n" : " ";
    }
    // No separator follows, so the text ends inside a word, and it is the same word for both
    // sizes: only the length before it changes.
    text += "maison";
    for (auto _ : state) benchmark::DoNotOptimize(morlisse::trailing_token_offset(text));
}
BENCHMARK(BM_trailing_token_offset)->Arg(100)->Arg(100000);

}  // namespace
