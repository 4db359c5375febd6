// The collection builder on the standard lexicon with the default settings (what the auto-bootstrap builds): the
// lexicon build, the three collections' points, and their export files, with the process's peak memory. The data
// folder is a throw-away one.
//
// Counters: lexicon_s and points_s (time of the two builds), export_s, points (all three collections), peak_rss_mb
// (the process's peak resident size after everything) and lexicon_rss_mb (the same just after the lexicon build).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "morlisse/vector_hints/dictionary_builder.hpp"
#include "morlisse/vector_hints/qdrant_runtime.hpp"
#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;

using bench_support::peak_rss_mb;

double seconds_since(std::chrono::steady_clock::time_point started) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void BM_BuildAndExportStandardCollections(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / ("ostrane-builder-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "data");
    ::setenv("CAMBORIN_DATA_DIR", (root / "data").c_str(), 1);
    for (auto _ : state) {
        auto started = std::chrono::steady_clock::now();
        const morlisse::DictionarySource source = morlisse::default_bootstrap_source();
        state.counters["lexicon_s"] = seconds_since(started);
        state.counters["lexicon_rss_mb"] = peak_rss_mb();

        morlisse::DictionaryBuildConfig config;
        config.out_dir = (root / "export").string();
        started = std::chrono::steady_clock::now();
        const auto lexicon_points = morlisse::build_lexicon_points(source, config);
        const auto error_points = morlisse::build_error_points(source, config);
        const auto learned_points = morlisse::build_learned_points(source, config);
        state.counters["points_s"] = seconds_since(started);
        state.counters["points"] =
            static_cast<double>(lexicon_points.size() + error_points.size() + learned_points.size());

        started = std::chrono::steady_clock::now();
        morlisse::export_collection(lexicon_points, root / "export" / "lexique_valide.jsonl");
        morlisse::export_collection(error_points, root / "export" / "erreurs_probables.jsonl");
        morlisse::export_collection(learned_points, root / "export" / "correctifs_appris.jsonl");
        state.counters["export_s"] = seconds_since(started);
        state.counters["export_mb"] = static_cast<double>(fs::file_size(root / "export" / "lexique_valide.jsonl") +
                                                          fs::file_size(root / "export" / "erreurs_probables.jsonl")) /
                                      (1024.0 * 1024.0);
        state.counters["peak_rss_mb"] = peak_rss_mb();
    }
    fs::remove_all(root);
}
BENCHMARK(BM_BuildAndExportStandardCollections)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
