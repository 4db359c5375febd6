// LocalSemanticEngine: the local semantic file search in one object. It assembles the file scan, the index state,
// the embedding service, the Qdrant collection and the query clarifier on one settings record; it reports what
// indexing has to do, runs indexing batches, and answers French queries with ranked file fragments.
//
//   LocalSemanticEngine engine;                     // the settings file of the data folder, or the defaults
//   Json plan = engine.plan_indexing();             // {"discovered_files", ..., "pending_total"}
//   engine.run_full_index();                        // batches until every file is indexed
//   SearchResponse answer = engine.search("compte rendu de la réunion");
//   for (const SearchHit& hit : answer.hits) ... hit.path, hit.start_line, hit.text, hit.final_score ...
//
// A search asks the collection four ways (chunk texts, chunk contexts, folder pools, extension pools), asks again
// for the chunks of the three best folder and extension pools, keeps each chunk's best score, and ranks the chunks
// by six weighted components. Its status is "empty_query", "backend_unavailable" (no Qdrant server answers),
// "ready", "indexing" (no hit while files wait to be indexed) or "empty_corpus" (no hit and no file to index).
// Every operation runs on the caller's thread; one engine serves one caller at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "morlisse/base/json_io.hpp"
#include "morlisse/semantic_local_core/clarifier.hpp"
#include "morlisse/semantic_local_core/config.hpp"
#include "morlisse/semantic_local_core/embedding.hpp"
#include "morlisse/semantic_local_core/filesystem_source_adapter.hpp"
#include "morlisse/semantic_local_core/fountain.hpp"
#include "morlisse/semantic_local_core/models.hpp"
#include "morlisse/semantic_local_core/qdrant_store.hpp"
#include "morlisse/semantic_local_core/state_store.hpp"

namespace morlisse {

// Components a caller gives in place of those the engine builds from the settings; each one left empty is built.
struct LocalSemanticEngineParts {
    std::shared_ptr<FilesystemSourceAdapter> adapter{};
    std::shared_ptr<IndexedStateStore> state_store{};
    std::shared_ptr<EmbeddingService> embedding_service{};
    std::shared_ptr<LocalSemanticQdrantStore> qdrant_store{};
    std::shared_ptr<QueryClarifier> clarifier{};
};

class LocalSemanticEngine {
public:
    // Without a settings record, the settings file of the data folder is loaded (the defaults when it is missing).
    // Building the state store reads the index state file. Throws for a settings or state file that cannot be read.
    explicit LocalSemanticEngine(std::shared_ptr<LocalSemanticConfig> config = nullptr,
                                 LocalSemanticEngineParts parts = {});
    explicit LocalSemanticEngine(LocalSemanticConfig config, LocalSemanticEngineParts parts = {});
    LocalSemanticEngine(const LocalSemanticEngine&) = delete;
    LocalSemanticEngine& operator=(const LocalSemanticEngine&) = delete;

    // Writes the settings to their `settings_path`; returns that path.
    std::filesystem::path save_config();

    // The plan against the records in memory: {"discovered_files", "discovered_bytes", "indexed_bytes",
    // "blocked_bytes", "pending_bytes", "indexed_ratio", "pending_upserts", "pending_deletes", "pending_total"}
    // (the pending ones as counts), and "scan_skipped": what the scan left out, [{"path", "reason", "detail"}]
    // ("vanished", "unreadable" or "non_utf8_name"). A known file left out as unreadable is kept as indexed.
    Json plan_indexing();

    // The indexing queue after reading the state file again: {"pending_total", "pending_upserts",
    // "pending_deletes", "pending_bytes", "items", "top_extensions", "top_folders"}. The first `limit` pending
    // files (deletes first) are items {"reason" ("suppression", "nouveau" or "modifie"), "path", "rel_path",
    // "filename", "extension", "size", "folder", "penseur", "exclude_pattern"}; the eight largest counts by
    // extension and by folder (penseur, else folder) cover every pending file, as [key, count] pairs; and
    // "scan_skipped" as in plan_indexing().
    Json preview_indexing_queue(std::int64_t limit = 120);

    // One indexing batch, and batches until done (0: the settings' batch size; max_turns 0: no limit).
    Json run_index_batch(std::int64_t batch_size = 0);
    Json run_full_index(std::int64_t max_turns = 0, std::int64_t batch_size = 0);

    // The ranked fragments of a query, at most max(1, limit). Throws when the query cannot be embedded, when the
    // chosen Qdrant server fails, or when the scan made for an empty answer's status fails.
    SearchResponse search(std::string_view query_text, std::int64_t limit = 8);

    LocalSemanticConfig& config() { return *config_; }
    FilesystemSourceAdapter& adapter() { return *adapter_; }
    IndexedStateStore& state_store() { return *state_store_; }
    EmbeddingService& embedding_service() { return *embedding_service_; }
    LocalSemanticQdrantStore& qdrant_store() { return *qdrant_store_; }
    const QueryClarifier& clarifier() const { return *clarifier_; }
    FilesystemSemanticFountain& fountain() { return *fountain_; }

private:
    std::shared_ptr<LocalSemanticConfig> config_;
    std::shared_ptr<FilesystemSourceAdapter> adapter_;
    std::shared_ptr<IndexedStateStore> state_store_;
    std::shared_ptr<EmbeddingService> embedding_service_;
    std::shared_ptr<LocalSemanticQdrantStore> qdrant_store_;
    std::shared_ptr<QueryClarifier> clarifier_;
    std::unique_ptr<FilesystemSemanticFountain> fountain_;
};

}  // namespace morlisse
