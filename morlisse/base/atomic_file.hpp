// Whole-file reads and atomic replacement: the new content goes to a temporary file in the same folder, is flushed
// (and synced when asked), then renamed over the target, so a crash leaves either the old or the new file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "morlisse/base/utf8.hpp"

namespace morlisse {

struct AtomicWriteOptions {
    bool sync = false;            // fsync the temporary file (and the folder) before and after the rename
    bool create_parents = true;   // create missing parent folders
};

// Throws std::system_error (or std::filesystem::filesystem_error) on failure; the target is then untouched and
// no temporary file is left behind.
void write_file_atomic(const std::filesystem::path& path, std::string_view content,
                       const AtomicWriteOptions& options = {});

// Creates `folder` and any missing parents. The folder itself, when it is created here, gets `mode` (less the
// umask); parents created on the way get the default mode; folders that exist keep theirs.
// Throws std::filesystem::filesystem_error.
void create_folder(const std::filesystem::path& folder, mode_t mode);

// The file's bytes, or nothing when it cannot be read.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);
// The file's bytes; throws std::system_error (with the system's reason: missing, access denied, ...) when it cannot
// be read.
std::string read_file_contents(const std::filesystem::path& path);
// The file as UTF-8 text with the given rule for undecodable bytes, or nothing when it cannot be read.
std::optional<std::string> read_text_file(const std::filesystem::path& path, Utf8Errors errors);

// Appends to a file (created when missing); throws std::system_error on failure.
void append_file(const std::filesystem::path& path, std::string_view content, bool sync = false);

}  // namespace morlisse
