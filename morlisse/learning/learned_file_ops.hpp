// The file work of the learning stores, behind one small interface. Production uses `real_learned_file_ops()`;
// the reliability tests put a layer in front of it that fails or "crashes" at a chosen step, so every step of an
// append and of a checkpoint can be interrupted and the files reloaded afterwards.
//
// Writes and appends close their file before returning (the content is flushed to the system, not synced to disk:
// a checkpoint asks for the syncs it needs through `sync` and `sync_folder`); reads return the file's bytes as
// they are.
//
// Implementations are called from several threads at once (a checkpoint runs its file work outside the store's
// lock while another thread appends to the journal), so each must be safe to call concurrently.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace morlisse {

struct LearnedFileStatus {
    bool exists = false;
    std::uintmax_t size = 0;       // bytes; 0 when missing
    std::int64_t mtime_ns = 0;     // modification time in nanoseconds; 0 when missing or unreadable
};

class LearnedFileOps {
public:
    virtual ~LearnedFileOps() = default;

    // Creates the folder and its parents when missing; throws std::system_error or filesystem_error on failure.
    virtual void create_directories(const std::filesystem::path& folder) = 0;
    // Writes `content` as the whole file: the target holds either its old bytes or all the new ones.
    virtual void write(const std::filesystem::path& path, std::string_view content) = 0;
    // Opens the file for appending (created when missing), writes `content`, closes it.
    virtual void append(const std::filesystem::path& path, std::string_view content) = 0;
    // Replaces `to` by `from` in one step.
    virtual void rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Cuts the file back to `size` bytes (an append that failed half-way is undone this way).
    virtual void truncate(const std::filesystem::path& path, std::uintmax_t size) = 0;
    // Puts the file's content on the disk (it survives a power cut).
    virtual void sync(const std::filesystem::path& path) = 0;
    // Puts the folder's entries on the disk: a rename done in it survives a power cut.
    virtual void sync_folder(const std::filesystem::path& folder) = 0;
    // Removes the temporary files that writers which are no longer running left next to the files whose names
    // start with `name_prefix` in `folder` (see remove_dead_temporaries in atomic_file.hpp). Never throws.
    virtual void remove_dead_temporaries(const std::filesystem::path& folder, std::string_view name_prefix) = 0;

    // The whole file; throws std::system_error when it exists but cannot be read.
    virtual std::string read(const std::filesystem::path& path) = 0;
    // True when the file holds exactly `content`; read in small pieces, so a large file read back costs no copy
    // of it. Throws std::system_error when it cannot be read.
    virtual bool holds(const std::filesystem::path& path, std::string_view content) = 0;
    // Existence, size and modification time; throws std::system_error when the file cannot be examined.
    virtual LearnedFileStatus status(const std::filesystem::path& path) = 0;
    // The last byte of the file, nothing when it is missing or empty; throws when it cannot be read.
    virtual std::optional<char> last_byte(const std::filesystem::path& path) = 0;
    // Keeps the file's present content on the disk until the result goes (an open handle on it), so that replacing
    // the file frees nothing until then: freeing megabytes takes milliseconds, which the store spends outside its
    // lock. Nothing when the file is missing, or for a layer whose files are not on a disk.
    virtual std::shared_ptr<void> keep_content(const std::filesystem::path&) { return nullptr; }
};

// The real file system.
std::shared_ptr<LearnedFileOps> real_learned_file_ops();

// Reads the real files, but every write, append, rename and folder creation stays in memory (later reads see
// them): a store opened on it loads, repairs and checkpoints as it would and never changes a file on disk. For a
// second reader of files that a running store owns. Each call gives a fresh layer.
std::shared_ptr<LearnedFileOps> read_only_learned_file_ops();

// Files kept in memory only, with a modification time that moves by one at each change: the archive import loads
// an archive's snapshot into a store on these to learn whether the real store would take it in, without touching
// any folder; fuzz targets and tests use them the same way. A missing file reads as a std::system_error.
class MemoryLearnedFileOps final : public LearnedFileOps {
public:
    // Sets a file's bytes (a new modification time).
    void put(const std::filesystem::path& path, std::string content);
    // The file's bytes, nothing when it is missing.
    std::optional<std::string> get(const std::filesystem::path& path) const;

    void create_directories(const std::filesystem::path& folder) override;
    void write(const std::filesystem::path& path, std::string_view content) override;
    void append(const std::filesystem::path& path, std::string_view content) override;
    void rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void truncate(const std::filesystem::path& path, std::uintmax_t size) override;
    void sync(const std::filesystem::path& path) override;
    void sync_folder(const std::filesystem::path& folder) override;
    void remove_dead_temporaries(const std::filesystem::path& folder, std::string_view name_prefix) override;
    std::string read(const std::filesystem::path& path) override;
    bool holds(const std::filesystem::path& path, std::string_view content) override;
    LearnedFileStatus status(const std::filesystem::path& path) override;
    std::optional<char> last_byte(const std::filesystem::path& path) override;

private:
    struct Entry {
        std::string bytes;
        std::int64_t mtime = 0;
    };
    mutable std::mutex mutex_;
    std::map<std::filesystem::path, Entry> files_;
    std::int64_t clock_ = 0;
};

}  // namespace morlisse
