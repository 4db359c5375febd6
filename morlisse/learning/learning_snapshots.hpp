// The learning files of every managed data folder taken as a whole: dated snapshots of them (with a manifest) and
// their reset to empty stores.
//
//   LearningSnapshotResult snap = snapshot_learning_state("before-help-reset");
//   // <data>/snapshots/20250314-093005-before-help-reset/01-ostrane/learned_corrections.json, ..., manifest.json
//   LearningResetResult reset = reset_learning_state_files();
//   if (!reset.ok) { ... reset.errors ... }   // every other folder and file was still cleared
//
// A snapshot first folds a non-empty learned-corrections journal into its snapshot file (through the store's own
// checkpoint), so that the copy holds everything learned. Nothing here takes a lock: stores of a running engine
// notice the changed files through their modification times or are told to reload by their owner.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morlisse/base/json_io.hpp"

namespace morlisse {

// The learning files that only the running stores keep: the learned-corrections journal.
inline constexpr std::array<std::string_view, 1> LEARNING_RUNTIME_FILES{"learned_corrections.journal.jsonl"};
// The name of the manifest inside a snapshot folder and inside an export archive.
inline constexpr std::string_view LEARNING_MANIFEST_NAME = "manifest.json";
// What an empty learning file holds when the reset, the export or the import writes it.
inline constexpr std::string_view EMPTY_LEARNING_FILE_TEXT = "{}\n";

// One managed folder copied into a snapshot.
struct LearningSnapshotSource {
    std::string source_dir;        // absolute path of the managed folder
    std::string snapshot_subdir;   // "01-ostrane": the subfolder's name inside the snapshot folder
    std::vector<std::string> files;  // names of the copied files, in the order of LEARNING_DATA_FILES
};

struct LearningSnapshotResult {
    std::string snapshot_dir;
    std::int64_t source_count = 0;
    std::int64_t copied_file_count = 0;
    std::vector<LearningSnapshotSource> sources;
};

struct LearningResetError {
    std::string path;
    std::string error;  // the system's message
};

struct LearningResetResult {
    bool ok = true;                         // no error was recorded
    std::vector<std::string> directories;   // the folders, in the order they were handled
    std::int64_t cleared_file_count = 0;
    std::vector<std::string> cleared_files;  // learning files and journals written
    std::vector<LearningResetError> errors;
};

// The result maps with the system's member names, in order.
Json to_json(const LearningSnapshotSource& source);
Json to_json(const LearningSnapshotResult& result);
Json to_json(const LearningResetResult& result);

// The paths of the four learning files of each managed folder, folder by folder in managed order (one list). With
// existing_only, only the folders and files that exist, and nothing is created; otherwise the data folder is
// created (as managed_data_dirs does).
std::vector<std::filesystem::path> learning_data_paths(bool include_legacy = true, bool existing_only = false);

// "20250314-093005" for the given wall-clock time (milliseconds since the epoch), in local time, followed by "-"
// and the cleaned label when one is given and something is left of it once cleaned.
std::string learning_snapshot_name(std::int64_t at_ms, const std::optional<std::string>& label = std::nullopt);
// The label with every run of characters other than ASCII letters, digits, ".", "_" and "-" replaced by one "-",
// and "-" trimmed at both ends.
std::string clean_snapshot_label(std::string_view label);
// "2025-03-14T09:30:05": the given time in local time, to the second, without fraction or offset.
std::string local_iso_datetime(std::int64_t at_ms);

// Copies the learning files of every existing managed folder into a new folder of the data folder's "snapshots"
// folder and writes its manifest. I/O errors, and a learned-corrections journal that cannot be folded in, propagate
// (a partial snapshot folder without a manifest may stay).
LearningSnapshotResult snapshot_learning_state(const std::optional<std::string>& label = std::nullopt,
                                               bool include_legacy = true);

// Writes "{}" and a newline into the four learning files and empties the journal of every existing managed folder
// (the data folder created and handled first when it is missing). Never throws for the folders and files: each
// failure is recorded in `errors` and the other folders and files are still written.
LearningResetResult reset_learning_state_files(bool include_legacy = true);

}  // namespace morlisse
