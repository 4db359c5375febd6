// Whole-file reads and atomic replacement: the new content goes to a temporary file in the same folder, is flushed
// (and synced when asked), then renamed over the target, so a crash leaves either the old or the new file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "morlisse/base/utf8.hpp"

namespace morlisse {

struct AtomicWriteOptions {
    bool sync = false;            // fsync the temporary file (and the folder) before and after the rename
    bool create_parents = true;   // create missing parent folders
    // The file's mode, set exactly (the umask does not apply); otherwise 0644 less the umask.
    std::optional<mode_t> mode = std::nullopt;
    // Runs on the complete temporary file before it replaces the target; what it throws fails the write.
    std::function<void(const std::filesystem::path& temporary)> check = nullptr;
};

// The temporary file is created exclusively in the target's folder (never through a link), named "." followed by
// the target's name and ".tmp-". Throws std::system_error (or std::filesystem::filesystem_error, or what `check`
// throws) on failure; the target is then untouched and no temporary file is left behind.
void write_file_atomic(const std::filesystem::path& path, std::string_view content,
                       const AtomicWriteOptions& options = {});

// Creates `folder` and any missing parents. The folder itself, when it is created here, gets `mode` (less the
// umask); parents created on the way get the default mode; folders that exist keep theirs.
// Throws std::filesystem::filesystem_error.
void create_folder(const std::filesystem::path& folder, mode_t mode);

// The same replacement for content written in pieces, never held whole (an export file of hundreds of megabytes):
//
//   AtomicFileWriter out(path);        // the temporary file is created here
//   out.write(line); ...
//   out.commit();                      // flushed (synced when asked) and renamed over the target
//
// Each step throws like write_file_atomic. Dropped without a commit, or after a failure, it removes its temporary
// file and leaves the target untouched.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::filesystem::path path, const AtomicWriteOptions& options = {});
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void write(std::string_view piece);
    void commit();

private:
    void discard() noexcept;

    std::filesystem::path path_;
    std::filesystem::path temp_;
    AtomicWriteOptions options_;
    int fd_ = -1;
};

// The file's bytes, or nothing when it cannot be read.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);
// The file's bytes; throws std::system_error (with the system's reason: missing, access denied, ...) when it cannot
// be read.
std::string read_file_contents(const std::filesystem::path& path);
// The file as UTF-8 text with the given rule for undecodable bytes, or nothing when it cannot be read.
std::optional<std::string> read_text_file(const std::filesystem::path& path, Utf8Errors errors);

// Appends to a file (created when missing); throws std::system_error on failure.
void append_file(const std::filesystem::path& path, std::string_view content, bool sync = false);

// Puts a file's content on the disk; throws std::system_error on failure.
void sync_file(const std::filesystem::path& path);
// Puts a folder's entries (a rename done in it) on the disk; throws std::system_error on failure.
void sync_folder(const std::filesystem::path& folder);

// Removes, from `folder`, the temporary files of the atomic writes above ("." NAME ".tmp-" PID "-" N) whose NAME
// starts with `name_prefix` and whose writing process is no longer running: a crash between the creation of the
// temporary file and its rename leaves it behind. Temporaries of running processes (this one included) stay.
// Best effort: returns how many were removed, and never throws.
std::size_t remove_dead_temporaries(const std::filesystem::path& folder, std::string_view name_prefix);

}  // namespace morlisse
