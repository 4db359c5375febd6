// The learning export archive: a ZIP of the four learning files of the data folder and a manifest, and its import,
// which replaces the learning of every managed folder by the archive's.
//
//   LearningExportResult out = export_learning_archive("~/ostrane-learning.zip");
//   LearningImportResult in = import_learning_archive("~/ostrane-learning.zip");
//   // every managed folder reset, then the archive's four files written into the data folder
//
// Archive layout (version 2): deflated entries at the top level, "learned_corrections.json",
// "learned_completions.json", "quoted_entities.json", "learned_span_rewrites.json", then "manifest.json". A file the
// data folder lacks is written as "{}" and a newline.
//
// The import checks everything before it changes anything: the archive opens, each entry is at most
// LEARNING_ARCHIVE_MAX_ENTRY_BYTES once inflated, is UTF-8 JSON, and has the shape its store loads (a learning file
// the store would throw away is refused rather than put in place of the user's learning). It reads only the fixed
// entry names above; any other entry is ignored and no entry name ever becomes a path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "morlisse/base/json_io.hpp"
#include "morlisse/learning/learning_snapshots.hpp"

namespace morlisse {

inline constexpr std::int64_t EXPORT_ARCHIVE_VERSION = 2;
// The most an archive entry may inflate to: far above any real learning file, low enough that a crafted archive
// cannot exhaust memory.
inline constexpr std::uint64_t LEARNING_ARCHIVE_MAX_ENTRY_BYTES = 64ull * 1024 * 1024;

// The archive cannot be used: not a ZIP file, damaged data, an entry that inflates beyond the limit, or a failure of
// the ZIP writer that is not a system error.
class LearningArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An I/O failure while the import wrote the restored files, after the reset: says which files were restored before
// it (they stay) and which one failed. what() names them too.
class LearningRestoreError : public std::system_error {
public:
    LearningRestoreError(std::error_code code, const std::string& message, std::vector<std::string> restored_files,
                         std::string failed_file)
        : std::system_error(code, message),
          restored_files_(std::move(restored_files)),
          failed_file_(std::move(failed_file)) {}
    const std::vector<std::string>& restored_files() const noexcept { return restored_files_; }
    const std::string& failed_file() const noexcept { return failed_file_; }

private:
    std::vector<std::string> restored_files_;
    std::string failed_file_;
};

struct LearningArchiveFile {
    std::string name;
    std::int64_t size = 0;  // bytes written for it
};

struct LearningExportResult {
    bool ok = true;
    std::string archive_path;
    std::string source_dir;
    std::int64_t file_count = 0;
    std::vector<LearningArchiveFile> files;
};

struct LearningImportResult {
    bool ok = true;
    std::string archive_path;
    std::string canonical_dir;  // the data folder
    std::int64_t restored_file_count = 0;
    std::vector<std::string> restored_files;
    LearningResetResult reset;
    Json manifest;  // the archive's manifest as read; null when it has none
};

Json to_json(const LearningArchiveFile& file);
Json to_json(const LearningExportResult& result);
Json to_json(const LearningImportResult& result);

// Writes the archive of the data folder's learning files to `destination` ("~" expanded, made absolute, missing
// parent folders created; an existing file is replaced). A non-empty learned-corrections journal is folded into its
// snapshot file first. I/O errors propagate (std::system_error); the ZIP writer's own errors as LearningArchiveError.
LearningExportResult export_learning_archive(const std::string& destination);

// Replaces the learning of every managed folder by the archive's ("~" expanded, made absolute). A missing or
// unreadable source is a std::system_error (std::filesystem::filesystem_error when missing); a file that is not a
// usable ZIP archive, or an entry over the size limit, a LearningArchiveError; a manifest or learning entry that is
// not UTF-8 JSON, or a learning entry of the wrong shape, a std::invalid_argument. In all these cases nothing was
// changed. A failure while writing the restored files, after the reset, is a LearningRestoreError.
LearningImportResult import_learning_archive(const std::string& source);

// Why a parsed learning file (named by its bare file name) would not be taken in by its store; empty when it would.
// The learned corrections are checked by loading them into a store kept in memory, so the rule is the store's own.
std::string learning_entry_shape_problem(std::string_view file_name, const Json& document);

}  // namespace morlisse
