// Opens a learned-corrections store on an arbitrary snapshot and journal kept in memory (the input's bytes before
// its first NUL byte are the snapshot, the rest the journal; without a NUL byte, the journal is empty). Whatever
// the store made of them, a checkpoint and a reload must give the very same pairs and quarantine, with nothing
// reported as damaged, and a second checkpoint must write the same snapshot text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "morlisse/learning/learned_corrections.hpp"
#include "morlisse/learning/learned_file_ops.hpp"

namespace {

using morlisse::LearnedCorrectionStore;

std::map<std::pair<std::string, std::string>, morlisse::LearnedCandidate> pairs_of(const LearnedCorrectionStore& store) {
    std::map<std::pair<std::string, std::string>, morlisse::LearnedCandidate> out;
    for (const auto& [typed_key, bucket] : store.snapshot_entries()) {
        for (const auto& [corrected_key, item] : bucket) out.emplace(std::pair(typed_key, corrected_key), item);
    }
    return out;
}

std::map<std::pair<std::string, std::string>, morlisse::LearnedQuarantineRecord> quarantine_of(
    const LearnedCorrectionStore& store) {
    std::map<std::pair<std::string, std::string>, morlisse::LearnedQuarantineRecord> out;
    for (const auto& [typed_key, records] : store.quarantined_pairs_snapshot()) {
        for (const auto& [corrected_key, record] : records) out.emplace(std::pair(typed_key, corrected_key), record);
    }
    return out;
}

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "learned store round trip: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\0');
    const std::string snapshot(input.substr(0, cut));
    const std::string journal(cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1));

    auto files = std::make_shared<morlisse::MemoryLearnedFileOps>();
    const std::filesystem::path path = "/fuzz/learned_corrections.json";
    files->put(path, snapshot);
    files->put("/fuzz/learned_corrections.journal.jsonl", journal);

    LearnedCorrectionStore store(path, files);
    const auto pairs = pairs_of(store);
    const auto quarantine = quarantine_of(store);
    store.checkpoint();
    const std::string written = files->get(path).value_or("");

    LearnedCorrectionStore reloaded(path, files);
    const morlisse::LearnedStoreLoadResult loaded = reloaded.last_load_result();
    require(!loaded.damaged(), "the store's own snapshot reads as damaged");
    require(loaded.applied_entries == 0, "the emptied journal still applies entries");
    require(pairs_of(reloaded) == pairs, "the pairs changed through a checkpoint and a reload");
    require(quarantine_of(reloaded) == quarantine, "the quarantine changed through a checkpoint and a reload");
    reloaded.checkpoint();
    require(files->get(path).value_or("") == written, "a second checkpoint writes another snapshot");
    return 0;
}
