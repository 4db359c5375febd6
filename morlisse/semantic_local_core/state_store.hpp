// IndexedStateStore: for each file path, what the semantic search indexed or why the file is blocked, kept in the
// index state file ("semantic_local/index_state.json" in the data folder). Only `save` writes, atomically.
//
//   IndexedStateStore state(config);            // reads the file at once
//   state.upsert_from_source(source, 4);        // indexed with 4 chunks
//   state.mark_blocked(other, "empty_or_unreadable");
//   state.save();
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "morlisse/base/json_io.hpp"
#include "morlisse/base/ordered_map.hpp"
#include "morlisse/semantic_local_core/config.hpp"
#include "morlisse/semantic_local_core/models.hpp"

namespace morlisse {

// Seconds since the Unix epoch, as a real: the times of the index state.
double unix_time_seconds();

// A record as a member of the state file: the 18 fields in order. And back: missing members with a default take
// it; a member that is no field, or a value of the wrong kind, is std::invalid_argument.
Json indexed_record_to_json(const IndexedFileRecord& record);
IndexedFileRecord indexed_record_from_json(const Json& object);

class IndexedStateStore {
public:
    // `path`, else the settings' `state_path`, else default_state_path(); "~" expanded, absolute and resolved.
    // Reads the file at once: throws JsonParseError or std::invalid_argument for a damaged one.
    explicit IndexedStateStore(std::shared_ptr<LocalSemanticConfig> config,
                               const std::optional<std::filesystem::path>& path = std::nullopt);

    // The records after reading the file again; a missing file gives none, an empty one counts as "{}".
    std::vector<IndexedFileRecord> load();
    // The same as load() for a file that may differ from the records in memory, that is, one written, replaced or
    // removed since the last load or save, or records changed in memory since; otherwise the records stay as they
    // are and nothing is read. Returns whether the file was read.
    bool reload_if_changed();
    // Writes {"semantic_version", "saved_at", "files"} (records by path in code-point order) atomically.
    std::filesystem::path save();

    std::vector<IndexedFileRecord> all_records() const;
    const IndexedFileRecord* get(const std::string& path) const;
    IndexedFileRecord upsert_from_source(const FileSource& source, std::int64_t chunk_count);
    IndexedFileRecord mark_blocked(const FileSource& source, const std::string& reason);
    std::optional<IndexedFileRecord> remove(const std::string& path);
    // Drops every record (in memory, until the next save).
    void clear();
    // The distinct non-empty penseurs, or hashtags, of all records (blocked ones too), in code-point order.
    std::vector<std::string> known_penseurs() const;
    std::vector<std::string> known_hashtags() const;

    const std::filesystem::path& path() const { return path_; }

private:
    // What tells one version of the state file from another: every save replaces the file (a new inode), and an
    // edit in place changes its times.
    struct FileStamp {
        bool present = false;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t mtime_ns = 0;
        std::int64_t ctime_ns = 0;
        bool operator==(const FileStamp&) const = default;
    };
    // Nothing when the file cannot be looked at (load() then says why).
    std::optional<FileStamp> stamp() const;
    IndexedFileRecord record_of(const FileSource& source) const;

    std::shared_ptr<LocalSemanticConfig> config_;
    std::filesystem::path path_;
    OrderedMap<std::string, IndexedFileRecord> records_;
    // The file as the records in memory stand for it; nothing once they were changed, or when it was not read.
    std::optional<FileStamp> in_step_with_;
};

}  // namespace morlisse
