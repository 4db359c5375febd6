// Opens a learned-corrections store on an empty snapshot and arbitrary journal bytes, kept in memory. Whatever the
// lines, the load answers without an exception, counts what it applied and skipped, and leaves a journal that
// summarises without an exception too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "morlisse/learning/learned_corrections.hpp"
#include "morlisse/learning/learned_file_ops.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string journal(reinterpret_cast<const char*>(data), size);
    auto files = std::make_shared<morlisse::MemoryLearnedFileOps>();
    const std::filesystem::path path = "/fuzz/learned_corrections.json";
    files->put(path, "{}");
    files->put("/fuzz/learned_corrections.journal.jsonl", journal);
    morlisse::LearnedCorrectionStore store(path, files);
    const morlisse::LearnedStoreLoadResult loaded = store.last_load_result();
    if (loaded.applied_entries < 0 || loaded.journal_bad_lines < 0) std::abort();
    if (loaded.journal_bad_lines > 0 && loaded.journal_error.empty()) std::abort();
    (void)store.pending_journal_summary();
    (void)store.storage_stats();
    return 0;
}
