// FilesystemSemanticFountain: brings the semantic collection up to date with the files under the roots, in bounded
// batches: removed files first, then new or changed files (chunked, embedded and written), then the pool points of
// every folder (penseur) and extension (hashtag) rebuilt, and last the index state saved.
//
//   FilesystemSemanticFountain fountain(config, adapter, state, embedding, store);
//   FountainPlan plan = fountain.plan();
//   Json batch = fountain.run_batch();        // {"discovered_files", "processed", ..., "remaining", ...}
//   Json totals = fountain.run_full();        // batches until nothing remains
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "morlisse/base/json_io.hpp"
#include "morlisse/semantic_local_core/config.hpp"
#include "morlisse/semantic_local_core/embedding.hpp"
#include "morlisse/semantic_local_core/filesystem_source_adapter.hpp"
#include "morlisse/semantic_local_core/models.hpp"
#include "morlisse/semantic_local_core/qdrant_store.hpp"
#include "morlisse/semantic_local_core/state_store.hpp"

namespace morlisse {

// What a scan left out, as the plan, the preview and the batches report it: [{"path", "reason", "detail"}] in walk
// order.
Json scan_skipped_json(const std::vector<SkippedEntry>& skipped);

class FilesystemSemanticFountain {
public:
    // The components stay owned by the caller and must outlive the fountain.
    FilesystemSemanticFountain(std::shared_ptr<LocalSemanticConfig> config, FilesystemSourceAdapter& adapter,
                               IndexedStateStore& state, EmbeddingService& embedding, LocalSemanticQdrantStore& store);

    // A fresh scan against the state's records.
    FountainPlan plan();
    // One batch of at most `batch_size` deletes and indexing attempts (0: the settings' batch size); its result
    // also lists what the scan left out ("scan_skipped").
    Json run_batch(std::int64_t batch_size = 0);
    // Batches until nothing remains, `max_turns` batches (0: no limit) or a batch that processed nothing.
    Json run_full(std::int64_t max_turns = 0, std::int64_t batch_size = 0);
    // Every pool point rebuilt from the indexed records; returns how many were written.
    std::int64_t rebuild_all_pools();

private:
    struct Indexed;
    struct Attempts {
        std::int64_t indexed = 0;
        std::int64_t skipped = 0;
    };
    Attempts upsert_sources(const std::vector<FileSource>& sources);
    void block_source(const FileSource& source, const std::string& reason);
    // After the collection was created anew, the records of the files it held no longer stand for points.
    void forget_indexed_records();

    std::shared_ptr<LocalSemanticConfig> config_;
    FilesystemSourceAdapter& adapter_;
    IndexedStateStore& state_;
    EmbeddingService& embedding_;
    LocalSemanticQdrantStore& store_;
};

}  // namespace morlisse
