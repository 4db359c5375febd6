// Lookups of the learned completion and span-rewrite stores, run at every typed character and every commit, and
// the modification-time check that precedes them.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "morlisse/base/atomic_file.hpp"
#include "morlisse/base/json_io.hpp"
#include "morlisse/learning/learned_completions.hpp"
#include "morlisse/learning/learned_span_rewrites.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morlisse;

// Size of the completions file: 5000 typed words with 6 completions each, so 30,000 records. The
// span file takes only the 5000 from here, with 3 rewrites per source.
constexpr int TYPED_WORDS = 5000;
constexpr int PER_WORD = 6;

// A letters-only name for a number, since digits are not word characters.
std::string word(int n) {
    // Base-26 digits are written lowest first: 0 gives "mota", 25 "motz", 26 "motab". Different
    // numbers give different names, so keys built from them don't collide. The do-while gives 0
    // its letter.
    std::string text;
    do {
        text.push_back(static_cast<char>('a' + n % 26));
        n /= 26;
    } while (n > 0);
    return "mot" + text;
}

fs::path bench_folder() {
    // mkdtemp replaces the six X in place, so the pattern must be a writable string, and
    // afterwards it holds the path of the new folder.
    std::string pattern = (fs::temp_directory_path() / "ostrane-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    return pattern;
}

Json record(const std::string& typed, const std::string& corrected, double score) {
    Json item = Json::object();
    json_append_member(item, "typed_seq", typed);
    json_append_member(item, "corrected_seq", corrected);
    json_append_member(item, "count", score);
    json_append_member(item, "accept_count", score);
    json_append_member(item, "score", score);
    json_append_member(item, "last_seen_ms", 1700000000000);
    return item;
}

// The folder must stay declared before the two paths, whose initializers read it.
struct Stores {
    fs::path folder = bench_folder();
    std::string completions_path = (folder / "learned_completions.json").string();
    std::string spans_path = (folder / "learned_span_rewrites.json").string();

    Stores() {
        Json completions = Json::object();
        Json spans = Json::object();
        for (int i = 0; i < TYPED_WORDS; ++i) {
            const std::string typed = word(i);
            Json bucket = Json::object();
            for (int j = 0; j < PER_WORD; ++j) {
                const std::string completed = typed + word(j) + "s";
                // Scores run from 1 to 4 and repeat within a bucket: for i = 0 the six are 1, 2,
                // 3, 4, 1, 2, so each lookup meets ties.
                json_append_member(bucket, completed, record(typed, completed, 1.0 + (i + j) % 4));
            }
            json_append_member(completions, typed, std::move(bucket));

            // Neighbouring words form the source, "mota motb" for i = 0. The last one reaches
            // word(5000), one past the typed words.
            const std::string source = word(i) + " " + word(i + 1);
            Json rewrites = Json::object();
            for (int j = 0; j < 3; ++j) {
                Json item = Json::object();
                json_append_member(item, "count", 1.0 + j);
                // The score rotates with i while the count grows with j: for i = 1 the scores are
                // 2, 3, 1 and the counts 1, 2, 3.
                json_append_member(item, "score", 1.0 + (i + j) % 3);
                json_append_member(rewrites, word(i) + word(i + 1) + word(j), std::move(item));
            }
            json_append_member(spans, source, std::move(rewrites));
        }
        write_file_atomic(completions_path, dump_json_indented(completions));
        write_file_atomic(spans_path, dump_json_indented(spans));
    }
    ~Stores() {
        // With the error code, a failed removal is ignored instead of throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

Stores& stores() {
    // Built on the first call, which each benchmark makes before its timed loop, then shared; the
    // folder is removed at program exit.
    static Stores instance;
    return instance;
}

void BM_CompletionCandidatesFor(benchmark::State& state) {
    LearnedCompletionStore store(stores().completions_path);
    int i = 0;
    for (auto _ : state) {
        // Building the key is part of the measured time.
        benchmark::DoNotOptimize(store.candidates_for(word(i % TYPED_WORDS)));
        ++i;
    }
}
BENCHMARK(BM_CompletionCandidatesFor);

void BM_CompletionCandidatesForUnknownPrefix(benchmark::State& state) {
    LearnedCompletionStore store(stores().completions_path);
    // Every stored key starts with "mot", so this lookup finds no bucket.
    for (auto _ : state) benchmark::DoNotOptimize(store.candidates_for("inconnu"));
}
BENCHMARK(BM_CompletionCandidatesForUnknownPrefix);

void BM_SpanBestFor(benchmark::State& state) {
    LearnedSpanRewriteStore store(stores().spans_path);
    int i = 0;
    for (auto _ : state) {
        // Wrapping at 5000 keeps n + 1 within the sources written by the constructor.
        const int n = i % TYPED_WORDS;
        benchmark::DoNotOptimize(store.best_for(word(n) + " " + word(n + 1)));
        ++i;
    }
}
BENCHMARK(BM_SpanBestFor);

void BM_SpanRewriteScore(benchmark::State& state) {
    LearnedSpanRewriteStore store(stores().spans_path);
    for (auto _ : state) benchmark::DoNotOptimize(store.rewrite_score("motb motc", 1700000000000));
}
BENCHMARK(BM_SpanRewriteScore);

void BM_MaybeReloadUnchanged(benchmark::State& state) {
    LearnedCompletionStore store(stores().completions_path);
    for (auto _ : state) benchmark::DoNotOptimize(store.maybe_reload());
}
BENCHMARK(BM_MaybeReloadUnchanged);

void BM_CompletionStoreLoad(benchmark::State& state) {
    LearnedCompletionStore store(stores().completions_path);
    for (auto _ : state) benchmark::DoNotOptimize(store.load());
    // Counts 30,000 records per load, so the reported rate is per record, not per file.
    state.SetItemsProcessed(state.iterations() * TYPED_WORDS * PER_WORD);
}
BENCHMARK(BM_CompletionStoreLoad)->Unit(benchmark::kMillisecond);

}  // namespace
