// Scanning and chunking of the folders that the semantic search indexes: a generated tree of 2000 French text
// files (about 20 MB) and 20 PDF documents. The first scan reads and hashes every file (warm: the files are in the
// page cache; cold: each file is dropped from the cache first, so its content comes from the storage); a second
// scan of the unchanged tree only reads the files' status and reuses the remembered hashes.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "morlisse/semantic_local_core/filesystem_source_adapter.hpp"
#include "semantic_tree.hpp"

namespace {

using namespace morlisse;
using bench_semantic::SemanticTree;

// The scan writes nothing: the settings and state paths may point into the tree.
LocalSemanticConfig scan_config(const SemanticTree& files) { return files.config(files.root()); }

// Throughput, and the time per MB (an inverted rate of megabytes).
void report(benchmark::State& state, std::int64_t bytes) {
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["time_per_MB"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// Every file read and hashed, from the page cache (arg 0) or from the storage (arg 1).
void BM_FirstScan(benchmark::State& state) {
    const SemanticTree& files = bench_semantic::semantic_tree();
    const bool cold = state.range(0) == 1;
    std::size_t found = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            files.evict();
            state.ResumeTiming();
        }
        FilesystemSourceAdapter adapter(scan_config(files));
        found = adapter.scan_files().size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["files"] = static_cast<double>(found);
    report(state, files.bytes());
}
BENCHMARK(BM_FirstScan)->Arg(0)->ArgName("cold")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstScan)->Arg(1)->ArgName("cold")->UseRealTime()->Unit(benchmark::kMillisecond);

// The same tree again with the same adapter: status only, hashes remembered.
void BM_SecondScan(benchmark::State& state) {
    const SemanticTree& files = bench_semantic::semantic_tree();
    FilesystemSourceAdapter adapter(scan_config(files));
    adapter.scan();
    std::size_t found = 0;
    for (auto _ : state) {
        found = adapter.scan_files().size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["files"] = static_cast<double>(found);
    report(state, files.bytes());
}
BENCHMARK(BM_SecondScan)->UseRealTime()->Unit(benchmark::kMillisecond);

// Every file cut into chunks: text files by lines, PDF documents page by page through MuPDF.
void BM_ChunkAll(benchmark::State& state) {
    const SemanticTree& files = bench_semantic::semantic_tree();
    FilesystemSourceAdapter adapter(scan_config(files));
    const std::vector<FileSource> sources = adapter.scan_files();
    const bool pdf_only = state.range(0) == 1;
    std::int64_t bytes = 0;
    for (const FileSource& source : sources) {
        if (!pdf_only || source.extension == ".pdf") bytes += source.size;
    }
    std::size_t chunks = 0;
    for (auto _ : state) {
        chunks = 0;
        for (const FileSource& source : sources) {
            if (pdf_only && source.extension != ".pdf") continue;
            chunks += adapter.chunk_file(source).size();
        }
        benchmark::DoNotOptimize(chunks);
    }
    state.counters["chunks"] = static_cast<double>(chunks);
    report(state, bytes);
}
BENCHMARK(BM_ChunkAll)->Arg(0)->ArgName("pdf_only")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkAll)->Arg(1)->ArgName("pdf_only")->Unit(benchmark::kMillisecond);

}  // namespace
