// Scanning and chunking of the folders that the semantic search indexes: a generated tree of 2000 French text
// files (about 20 MB) and 20 PDF documents. The first scan reads and hashes every file (warm: the files are in the
// page cache; cold: each file is dropped from the cache first, so its content comes from the storage); a second
// scan of the unchanged tree only reads the files' status and reuses the remembered hashes.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "morlisse/base/atomic_file.hpp"
#include "morlisse/semantic_local_core/filesystem_source_adapter.hpp"
#include "support/pdf_writer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morlisse;

constexpr int TEXT_FILES = 2000;
constexpr std::size_t TEXT_FILE_BYTES = 10000;
constexpr int PDF_FILES = 20;

const std::vector<std::string> WORDS = {
    "le",     "la",      "les",        "des",       "une",      "été",       "hiver",   "à",        "où",
    "maison", "jardin",  "fenêtre",    "lumière",   "écrire",   "lettre",    "rivière", "forêt",    "chemin",
    "projet", "réunion", "compte",     "rendu",     "données",  "fichier",   "dossier", "recherche", "élève",
    "école",  "garçon",  "naïf",       "cœur",      "œuvre",    "déjà",      "très",    "après",    "première",
    "français", "société", "développement", "qualité", "sécurité", "réponse", "question", "ça", "voilà"};

std::string sentence(std::mt19937& random) {
    std::uniform_int_distribution<std::size_t> pick(0, WORDS.size() - 1);
    std::uniform_int_distribution<int> length(6, 16);
    std::string text;
    const int words = length(random);
    for (int i = 0; i < words; ++i) {
        if (i > 0) text += ' ';
        text += WORDS[pick(random)];
    }
    text[0] = static_cast<char>(text[0] >= 'a' && text[0] <= 'z' ? text[0] - 32 : text[0]);
    return text + ".";
}

struct Tree {
    fs::path root;
    std::int64_t bytes = 0;

    Tree() {
        std::string pattern = (fs::temp_directory_path() / "ostrane-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
        root = pattern;
        std::mt19937 random(7);
        for (int i = 0; i < TEXT_FILES; ++i) {
            std::string text;
            while (text.size() < TEXT_FILE_BYTES) text += sentence(random) + (random() % 4 == 0 ? "\n\n" : "\n");
            const fs::path path = root / ("penseur" + std::to_string(i % 20)) / ("sujet" + std::to_string(i % 7)) /
                                  ("note" + std::to_string(i) + (i % 3 == 0 ? ".md" : ".txt"));
            write(path, text);
        }
        for (int i = 0; i < PDF_FILES; ++i) {
            std::vector<std::vector<std::string>> pages(10);
            for (auto& page : pages) {
                for (int line = 0; line < 40; ++line) page.push_back(sentence(random));
            }
            write(root / "rapports" / ("rapport" + std::to_string(i) + ".pdf"), test_support::make_text_pdf(pages));
        }
        // Written back to the storage, so that the cold scan can drop the files from the page cache.
        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }
    }

    // Drops the content of every file from the page cache (clean pages only, hence the write-back above).
    void evict() const {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            const int fd = ::open(entry.path().c_str(), O_RDONLY);
            if (fd < 0) continue;
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
    ~Tree() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    void write(const fs::path& path, const std::string& content) {
        fs::create_directories(path.parent_path());
        write_file_atomic(path, content);
        bytes += static_cast<std::int64_t>(content.size());
    }

    LocalSemanticConfig config() const {
        return LocalSemanticConfig::make({.roots = std::vector<std::string>{root.string()},
                                          .settings_path = (root / "settings.json").string(),
                                          .state_path = (root / "state.json").string()});
    }
};

const Tree& tree() {
    static const Tree instance;
    return instance;
}

// Throughput, and the time per MB (an inverted rate of megabytes).
void report(benchmark::State& state, std::int64_t bytes) {
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["time_per_MB"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// Every file read and hashed, from the page cache (arg 0) or from the storage (arg 1).
void BM_FirstScan(benchmark::State& state) {
    const Tree& files = tree();
    const bool cold = state.range(0) == 1;
    std::size_t found = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            files.evict();
            state.ResumeTiming();
        }
        FilesystemSourceAdapter adapter(files.config());
        found = adapter.scan_files().size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["files"] = static_cast<double>(found);
    report(state, files.bytes);
}
BENCHMARK(BM_FirstScan)->Arg(0)->ArgName("cold")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstScan)->Arg(1)->ArgName("cold")->UseRealTime()->Unit(benchmark::kMillisecond);

// The same tree again with the same adapter: status only, hashes remembered.
void BM_SecondScan(benchmark::State& state) {
    const Tree& files = tree();
    FilesystemSourceAdapter adapter(files.config());
    adapter.scan();
    std::size_t found = 0;
    for (auto _ : state) {
        found = adapter.scan_files().size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["files"] = static_cast<double>(found);
    report(state, files.bytes);
}
BENCHMARK(BM_SecondScan)->UseRealTime()->Unit(benchmark::kMillisecond);

// Every file cut into chunks: text files by lines, PDF documents page by page through MuPDF.
void BM_ChunkAll(benchmark::State& state) {
    const Tree& files = tree();
    FilesystemSourceAdapter adapter(files.config());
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
