/*
 * Keeps a vector store in step with the files a scan finds, using the state records as its memory
 * of what was stored. A plan compares the scan with those records by path, hash, time and size and
 * yields files to delete and files to upsert. A batch carries out part of that plan: it removes
 * points of vanished files, cuts and embeds changed files, writes their points and then their
 * records, and rebuilds the pool points from the records. It then saves the state and plans again
 * to count what remains. A full run repeats batches until nothing is pending or a stop condition
 * holds.
 */
#include "morlisse/semantic_local_core/fountain.hpp"

#include <algorithm>
#include <unordered_map>

#include "morlisse/base/ordered_map.hpp"
#include "morlisse/semantic_local_core/vector_builders.hpp"

namespace morlisse {

// A file of the batch that got its vectors: kept until the batch's upsert, so that its vectors can be made again
// when the embedding service changes size in the middle of the batch.
struct FilesystemSemanticFountain::Indexed {
    FileSource source;
    std::vector<FileChunk> chunks;
    // The four lists from here on run parallel to `chunks`: entry i of each belongs to chunk i.
    // The texts are kept beside the vectors because embedding a file again needs them.
    std::vector<std::string> texts{};
    std::vector<std::string> contexts{};
    std::vector<Vector> text_vectors{};
    std::vector<Vector> context_vectors{};
};

// `config` must not be null. The record is shared, so normalising it here is seen by its other
// holders too.
FilesystemSemanticFountain::FilesystemSemanticFountain(std::shared_ptr<LocalSemanticConfig> config,
                                                       FilesystemSourceAdapter& adapter, IndexedStateStore& state,
                                                       EmbeddingService& embedding, LocalSemanticQdrantStore& store)
    : config_(std::move(config)), adapter_(adapter), state_(state), embedding_(embedding), store_(store) {
    config_->normalize();
}

namespace {

// Whether the scan could not read this path now: the file itself, or a folder above it that it could not list.
// Such a file is not gone, and its record stands until the file can be read again or is really gone.
bool unreadable_now(const std::string& path, const std::vector<SkippedEntry>& skipped) {
    // Only the reason "unreadable" protects a record; an entry with another reason lets it be
    // deleted. The character after the prefix must be a slash, so an entry "/a/b" covers
    // "/a/b/c.txt" but not "/a/bc.txt".
    return std::any_of(skipped.begin(), skipped.end(), [&](const SkippedEntry& entry) {
        if (entry.reason != "unreadable") return false;
        return path == entry.path ||
               (path.size() > entry.path.size() && path.starts_with(entry.path) && path[entry.path.size()] == '/');
    });
}

}  // namespace

Json scan_skipped_json(const std::vector<SkippedEntry>& skipped) {
    Json entries = Json::array();
    for (const SkippedEntry& entry : skipped) {
        Json item = Json::object();
        json_append_member(item, "path", entry.path);
        json_append_member(item, "reason", entry.reason);
        json_append_member(item, "detail", entry.detail);
        entries.push_back(std::move(item));
    }
    return entries;
}

// Changes neither records nor points, so it can run before and after a batch. A file under two
// roots counts twice in the discovered files and bytes.
FountainPlan FilesystemSemanticFountain::plan() {
    ScanResult scan = adapter_.scan();
    const std::vector<FileSource>& sources = scan.files;
    FountainPlan plan;
    plan.discovered_files = static_cast<std::int64_t>(sources.size());
    std::unordered_map<std::string, bool> scanned;
    for (const FileSource& source : sources) {
        plan.discovered_bytes += source.size;
        scanned.emplace(source.path, true);
    }
    for (const IndexedFileRecord& record : state_.all_records()) {
        // A record is due for deletion when its path is missing from the scan and nothing explains
        // the absence as a passing read failure.
        if (!scanned.contains(record.path) && !unreadable_now(record.path, scan.skipped)) {
            plan.pending_deletes.push_back(record);
        }
    }
    for (const FileSource& source : sources) {
        const IndexedFileRecord* record = state_.get(source.path);
        // The null test must come first, as the other tests read the record. A changed time alone
        // makes the file pending, even with the same hash.
        if (record == nullptr || record->sha256 != source.sha256 || record->mtime != source.mtime ||
            record->size != source.size) {
            // A blocked file whose record still matches is not pending, so it is not tried again
            // until its hash, time or size changes. Without this, a full run would keep retrying
            // files that cannot be indexed.
            plan.pending_upserts.push_back(source);
        } else if (record->status == "blocked") {
            plan.blocked_bytes += source.size;
        } else {
            plan.indexed_bytes += source.size;
        }
    }
    // Moved out only now, because the search for deletions above still reads the list.
    plan.skipped = std::move(scan.skipped);
    return plan;
}

// The points go first: if the store throws, the file is not marked and a later plan can list it
// again.
void FilesystemSemanticFountain::block_source(const FileSource& source, const std::string& reason) {
    store_.delete_file_points(source.file_id);
    state_.mark_blocked(source, reason);
}

// Without a record, a file looks new to the next plan and is embedded again. Blocked records stay,
// since those files have no points to restore.
void FilesystemSemanticFountain::forget_indexed_records() {
    for (const IndexedFileRecord& record : state_.all_records()) {
        if (record.status == "indexed") state_.remove(record.path);
    }
}

// Works in phases: embed each file and drop its old points, prepare the collection, write all
// points, then write the records. A throw along the way leaves the records of the embedded files
// unwritten, so they stay pending.
FilesystemSemanticFountain::Attempts FilesystemSemanticFountain::upsert_sources(const std::vector<FileSource>& sources) {
    Attempts attempts;
    std::vector<Indexed> batch;
    std::size_t vector_size = 0;
    for (const FileSource& source : sources) {
        try {
            Indexed file{.source = source, .chunks = adapter_.chunk_file(source)};
            if (file.chunks.empty()) {
                block_source(source, "empty_or_unreadable");
                ++attempts.skipped;
                continue;
            }
            for (const FileChunk& chunk : file.chunks) {
                ChunkEmbeddingTexts texts = build_chunk_embedding_texts(chunk, *config_);
                file.texts.push_back(std::move(texts.vector_text));
                file.contexts.push_back(std::move(texts.vector_context));
            }
            file.text_vectors = embedding_.embed_texts(file.texts);
            file.context_vectors = embedding_.embed_texts(file.contexts);
            const std::size_t size = file.text_vectors.empty() ? 0 : file.text_vectors.front().size();
            if (vector_size == 0) vector_size = size;
            // For example, two files with vectors of size 768 followed by one of size 256: the
            // first two are embedded again and 256 becomes the batch's size. The first file sets
            // the size itself and never gets here.
            if (size != vector_size) {
                // The service changed its vectors (a switch to the hashed ones): the files before this one are
                // embedded again, so that one upsert never mixes two sizes.
                for (Indexed& earlier : batch) {
                    earlier.text_vectors = embedding_.embed_texts(earlier.texts);
                    earlier.context_vectors = embedding_.embed_texts(earlier.contexts);
                }
                vector_size = size;
            }
            // Old points are removed so that a file that shrank from five chunks to three leaves
            // none behind.
            store_.delete_file_points(source.file_id);
            batch.push_back(std::move(file));
        } catch (const LocalSemanticEmbeddingError& error) {
            // Blocks this file alone and goes on with the next. A throw from within a handler is
            // not caught by its neighbours and ends the batch.
            block_source(source, std::string("embedding_error:") + error.what());
            ++attempts.skipped;
        } catch (const LocalSemanticQdrantError&) {
            // Must stay above the general handler, or a store failure would mark a sound file as
            // blocked.
            throw;  // no server at all: the batch ends
        } catch (const std::exception& error) {
            block_source(source, "chunk_error:" + failure_kind(error));
            ++attempts.skipped;
        }
    }
    // Must run before the records are written below: the older files then become pending again,
    // while this batch's files get fresh records.
    if (vector_size > 0 && store_.ensure_collection(static_cast<std::int64_t>(vector_size))) forget_indexed_records();
    std::vector<Json> points;
    for (const Indexed& file : batch) {
        for (std::size_t i = 0; i < file.chunks.size(); ++i) {
            // `at` throws if the service returned fewer vectors than texts, which stops the batch
            // before any point is written.
            points.push_back(store_.build_chunk_point(file.chunks[i], file.text_vectors.at(i), file.context_vectors.at(i)));
        }
    }
    store_.upsert_points(points);
    for (const Indexed& file : batch) {
        state_.upsert_from_source(file.source, static_cast<std::int64_t>(file.chunks.size()));
        ++attempts.indexed;
    }
    return attempts;
}

// Puts each indexed record into one penseur group and one hashtag group, then makes one point per
// group. Files (P, x), (P, x) and (Q, x) give the groups P, Q and x, so 3 is returned; x holds the
// values P, P, Q, as repeats are kept.
std::int64_t FilesystemSemanticFountain::rebuild_all_pools() {
    struct Group {
        std::vector<std::string> values;  // hashtags of a penseur group, penseurs of a hashtag group
        std::vector<std::string> filenames;
        std::int64_t file_count = 0;
        std::int64_t content_count = 0;
        double updated_at = 0.0;
        bool any = false;
    };
    OrderedMap<std::string, Group> penseurs;
    OrderedMap<std::string, Group> hashtags;
    const auto add = [](Group& group, const std::string& value, const IndexedFileRecord& record) {
        group.values.push_back(value);
        group.filenames.push_back(record.filename);
        ++group.file_count;
        // A record with no chunks still counts as one piece of content.
        group.content_count += std::max<std::int64_t>(record.chunk_count, 1);
        // The first record sets the time outright, so a time before 1970, which is negative, is
        // not replaced by the initial 0.0.
        group.updated_at = group.any ? std::max(group.updated_at, record.mtime) : record.mtime;
        group.any = true;
    };
    for (const IndexedFileRecord& record : state_.all_records()) {
        if (record.status != "indexed") continue;
        add(penseurs[record.penseur], record.hashtag, record);
        add(hashtags[record.hashtag], record.penseur, record);
    }
    std::vector<Json> points;
    std::size_t vector_size = 0;
    const auto embed_one = [&](const std::string& text) {
        std::vector<Vector> vectors = embedding_.embed_texts({text});
        Vector vector = vectors.empty() ? Vector{} : std::move(vectors.front());
        if (vector_size == 0) vector_size = vector.size();
        return vector;
    };
    for (const auto& [penseur, group] : penseurs) {
        const Vector vector =
            embed_one(build_penseur_pool_embedding_source(penseur, group.values, group.filenames, *config_));
        points.push_back(store_.build_penseur_pool_point(penseur, group.values, group.file_count, group.content_count,
                                                         group.updated_at, vector));
    }
    for (const auto& [hashtag, group] : hashtags) {
        const Vector vector =
            embed_one(build_hashtag_pool_embedding_source(hashtag, group.values, group.filenames, *config_));
        points.push_back(store_.build_hashtag_pool_point(hashtag, group.values, group.file_count, group.content_count,
                                                         group.updated_at, vector));
    }
    // This can also drop records that the same batch has just written; those files then show up in
    // its remaining count. The groups hold their own copies, so the points built above are
    // unaffected.
    if (vector_size > 0 && store_.ensure_collection(static_cast<std::int64_t>(vector_size))) forget_indexed_records();
    store_.upsert_points(points);
    std::vector<std::string> active_penseurs;
    for (const auto& [penseur, group] : penseurs) active_penseurs.push_back(penseur);
    std::vector<std::string> active_hashtags;
    for (const auto& [hashtag, group] : hashtags) active_hashtags.push_back(hashtag);
    // Called even when no group is left, with two empty lists, so the store also learns that the
    // last pool is gone.
    store_.sync_pool_tombstones(active_penseurs, active_hashtags);
    return static_cast<std::int64_t>(points.size());
}

Json FilesystemSemanticFountain::run_batch(std::int64_t batch_size) {
    // Zero means the configured size, and anything below one becomes 1: a batch size of -3 handles
    // one file per batch.
    const std::int64_t size = std::max<std::int64_t>(1, batch_size != 0 ? batch_size : config_->index_batch_size);
    const FountainPlan before = plan();

    std::int64_t deleted = 0;
    std::int64_t processed_bytes = 0;
    std::vector<std::string> samples;
    for (const IndexedFileRecord& record : before.pending_deletes) {
        if (deleted >= size) break;
        store_.delete_file_points(record.file_id);
        state_.remove(record.path);
        processed_bytes += record.size;
        if (samples.size() < 2) samples.push_back(record.filename);
        ++deleted;
    }
    // Deletions use up the batch first. With size 10, four deletions leave room for six upserts,
    // and twelve pending ones take all ten places.
    const std::int64_t budget = size - deleted;
    std::vector<FileSource> tried;
    for (const FileSource& source : before.pending_upserts) {
        if (static_cast<std::int64_t>(tried.size()) >= budget) break;
        tried.push_back(source);
    }
    std::size_t tried_samples = 0;
    for (const FileSource& source : tried) {
        processed_bytes += source.size;
        // With at most two deleted names before them, the samples hold no more than five names.
        if (tried_samples++ < 3) samples.push_back(source.filename);
    }
    const Attempts attempts = tried.empty() ? Attempts{} : upsert_sources(tried);
    std::int64_t rebuilt = 0;
    // Runs even if all tried files ended up blocked, since a block can take a formerly indexed
    // file out of its pools. Saving after the rebuild also keeps any records dropped there.
    if (deleted > 0 || !tried.empty()) {
        rebuilt = rebuild_all_pools();
        state_.save();
    }
    // A second scan, so the remaining count includes files that changed while the batch ran.
    const FountainPlan after = plan();

    Json result = Json::object();
    json_append_member(result, "discovered_files", before.discovered_files);
    // Counts blocked files too: two deletions and five tried files, one of them blocked, give 7
    // processed, 4 upserted and 1 skipped.
    json_append_member(result, "processed", deleted + static_cast<std::int64_t>(tried.size()));
    json_append_member(result, "processed_bytes", processed_bytes);
    json_append_member(result, "deleted", deleted);
    json_append_member(result, "upserted", attempts.indexed);
    json_append_member(result, "skipped", attempts.skipped);
    json_append_member(result, "rebuilt_pools", rebuilt);
    json_append_member(result, "remaining", after.pending_total());
    json_append_member(result, "embedding", embedding_.runtime_info());
    json_append_member(result, "file_samples", samples);
    json_append_member(result, "scan_skipped", scan_skipped_json(before.skipped));
    return result;
}

// At least one batch runs, and a `max_turns` of zero or less sets no limit. The counts of work are
// summed over the batches, so three pools rebuilt in each of two turns count as 6; the other
// values come from the last batch.
Json FilesystemSemanticFountain::run_full(std::int64_t max_turns, std::int64_t batch_size) {
    Json totals = Json::object();
    for (const char* key : {"discovered_files", "processed", "deleted", "upserted", "skipped", "rebuilt_pools",
                            "remaining"}) {
        json_append_member(totals, key, 0);
    }
    json_append_member(totals, "embedding", embedding_.runtime_info());
    std::int64_t turns = 0;
    Json skipped = Json::array();
    for (;;) {
        const Json batch = run_batch(batch_size);
        ++turns;
        for (const char* key : {"processed", "deleted", "upserted", "skipped", "rebuilt_pools"}) {
            totals[key] = totals[key].get<std::int64_t>() + batch[key].get<std::int64_t>();
        }
        totals["discovered_files"] = batch["discovered_files"];
        totals["remaining"] = batch["remaining"];
        if (const Json* info = json_find(batch, "embedding")) totals["embedding"] = *info;
        skipped = batch["scan_skipped"];
        if (batch["remaining"].get<std::int64_t>() <= 0) break;
        if (max_turns > 0 && turns >= max_turns) break;
        // Ends the loop when a batch found nothing to do but its second scan did, as when a file
        // appears between the two.
        if (batch["processed"].get<std::int64_t>() == 0) break;
    }
    json_append_member(totals, "turns", turns);
    json_append_member(totals, "scan_skipped", std::move(skipped));
    return totals;
}

}  // namespace morlisse
