/*
 * Gives the learning stores their file work in three forms behind the LearnedFileOps interface:
 * directly on disk, as an in-memory layer over the disk, and wholly in memory. The disk form holds
 * no state and turns failed system calls into exceptions. The layered form looks in its map of
 * changes first and falls through to the disk form for paths it has not touched. The wholly
 * in-memory form keeps bytes and a counter as modification time. Both forms with state guard it
 * with one non-recursive mutex, so a method holding the lock must not call another that takes it.
 */
#include "morlisse/learning/learned_file_ops.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>

#include <unistd.h>

#include "morlisse/base/atomic_file.hpp"

namespace morlisse {

namespace {

namespace fs = std::filesystem;

// Takes the error by value, so building the message cannot disturb it. An error of 0 becomes EIO,
// since a stdio call may fail without setting errno and an exception saying "success" would
// mislead.
[[noreturn]] void throw_errno(int error, const fs::path& path, const char* what) {
    throw std::system_error(error ? error : EIO, std::generic_category(),
                            std::string(what) + " '" + path.string() + "'");
}

// The null check matters because fclose on a null pointer is undefined, and a shared_ptr, unlike a
// unique_ptr, runs its deleter even for null.
struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file) std::fclose(file);
    }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

FileHandle open_file(const fs::path& path, const char* mode) {
    // Cleared first so that a value left by an earlier call is not reported as the reason for this
    // failure.
    errno = 0;
    FileHandle file(std::fopen(path.c_str(), mode));
    if (!file) throw_errno(errno, path, "cannot open");
    return file;
}

class RealLearnedFileOps final : public LearnedFileOps {
public:
    void create_directories(const fs::path& folder) override {
        // A bare file name has an empty parent path: there is nothing to create, and passing it on
        // could fail.
        if (folder.empty()) return;
        fs::create_directories(folder);
    }

    void write(const fs::path& path, std::string_view content) override {
        AtomicWriteOptions options;
        // Durability is left to later calls of sync and sync_folder, and folders to
        // create_directories, which therefore has to come before the first write into a new
        // folder.
        options.sync = false;
        options.create_parents = false;
        write_file_atomic(path, content, options);
    }

    void append(const fs::path& path, std::string_view content) override {
        append_file(path, content, false);
    }

    void rename(const fs::path& from, const fs::path& to) override { fs::rename(from, to); }

    void truncate(const fs::path& path, std::uintmax_t size) override {
        if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0) throw_errno(errno, path, "cannot truncate");
    }

    void sync(const fs::path& path) override { sync_file(path); }

    // The namespace qualifier is needed: an unqualified call would find this member and recurse
    // without end. The same holds for remove_dead_temporaries below.
    void sync_folder(const fs::path& folder) override { morlisse::sync_folder(folder); }

    void remove_dead_temporaries(const fs::path& folder, std::string_view name_prefix) override {
        morlisse::remove_dead_temporaries(folder, name_prefix);
    }

    std::string read(const fs::path& path) override {
        FileHandle file = open_file(path, "rb");
        std::string bytes;
        // One allocation of the right size: a snapshot is megabytes, and each regrowth is a fresh copy.
        std::error_code size_error;
        const std::uintmax_t expected = fs::file_size(path, size_error);
        // The size is only a hint for the allocation. When it cannot be had, the loop still reads
        // the whole file and the string grows as needed.
        if (!size_error) bytes.reserve(static_cast<std::size_t>(expected) + 1);
        char buffer[1 << 16];
        for (;;) {
            const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
            bytes.append(buffer, got);
            // A short read means end of file or an error, and only ferror tells them apart. A
            // 70000-byte file gives 65536 bytes, then 4464, and stops there; one of exactly 65536
            // bytes needs a second read that returns 0.
            if (got < sizeof buffer) {
                if (std::ferror(file.get())) throw_errno(errno, path, "cannot read");
                break;
            }
        }
        return bytes;
    }

    bool holds(const fs::path& path, std::string_view content) override {
        FileHandle file = open_file(path, "rb");
        char buffer[1 << 16];
        std::size_t offset = 0;
        for (;;) {
            const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
            // Since offset never passes content.size(), the subtraction cannot wrap. Checking the
            // length first keeps memcmp inside content when the file is longer, and the first
            // difference ends the reading early.
            if (got > content.size() - offset || std::memcmp(buffer, content.data() + offset, got) != 0) return false;
            offset += got;
            if (got < sizeof buffer) {
                if (std::ferror(file.get())) throw_errno(errno, path, "cannot read");
                break;
            }
        }
        // Catches a file that is a proper prefix of content: with 10 bytes expected and 6 in the
        // file, each piece matched but offset stops at 6.
        return offset == content.size();
    }

    LearnedFileStatus status(const fs::path& path) override {
        LearnedFileStatus result;
        std::error_code error;
        const fs::file_status st = fs::status(path, error);
        if (error) {
            // A missing name, or a path that runs through something other than a folder, counts as
            // absent and gives the default result. Other errors, such as denied permission, throw,
            // so they are not mistaken for a missing file.
            if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) return result;
            throw fs::filesystem_error("cannot examine", path, error);
        }
        if (!fs::exists(st)) return result;
        result.exists = true;
        // Folders and other special files keep size 0. A file that vanishes after the check above
        // makes this call or the next one throw.
        if (fs::is_regular_file(st)) result.size = fs::file_size(path);
        const auto stamp = fs::last_write_time(path);
        // Counted from the file clock's own epoch, which the standard leaves to the
        // implementation, so use it to compare stamps rather than as Unix time.
        result.mtime_ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(stamp.time_since_epoch()).count();
        return result;
    }

    std::optional<char> last_byte(const fs::path& path) override {
        errno = 0;
        FileHandle file(std::fopen(path.c_str(), "rb"));
        if (!file) {
            if (errno == ENOENT) return std::nullopt;
            throw_errno(errno, path, "cannot open");
        }
        // Seeks straight to the final byte, so the cost does not grow with the file.
        if (std::fseek(file.get(), -1, SEEK_END) != 0) {
            // An empty file cannot seek before its start.
            if (std::fseek(file.get(), 0, SEEK_END) == 0 && std::ftell(file.get()) == 0) return std::nullopt;
            throw_errno(errno, path, "cannot read");
        }
        const int byte = std::fgetc(file.get());
        // End of file without an error is possible when the file shrinks between the seek and the
        // read; it then counts as having no last byte. The result stays an int until this test, so
        // that byte 0xFF (255) is not taken for EOF.
        if (byte == EOF) {
            if (std::ferror(file.get())) throw_errno(errno, path, "cannot read");
            return std::nullopt;
        }
        return static_cast<char>(byte);
    }

    std::shared_ptr<void> keep_content(const fs::path& path) override {
        // The "e" asks for close-on-exec, so a child program does not inherit the handle and hold
        // the content longer. Any failure to open gives null, not only a missing file.
        std::FILE* file = std::fopen(path.c_str(), "rbe");
        if (file == nullptr) return nullptr;
        return std::shared_ptr<std::FILE>(file, FileCloser{});
    }
};

// Changes in memory over the real files: a path it wrote holds its bytes, a path it renamed away or never had
// reads as missing, any other path reads from disk.
class ReadOnlyLearnedFileOps final : public LearnedFileOps {
public:
    // Nothing is needed: changes are keyed by path in a map, so a write succeeds whether or not
    // its folder exists.
    void create_directories(const fs::path&) override {}
    void write(const fs::path& path, std::string_view content) override { put(path, std::string(content)); }
    void append(const fs::path& path, std::string_view content) override {
        // The first append to a file copies its disk content into memory, and later ones build on
        // that copy. A path that was renamed away starts again from empty.
        std::string bytes = status(path).exists ? read(path) : std::string();
        bytes.append(content);
        put(path, std::move(bytes));
    }
    void rename(const fs::path& from, const fs::path& to) override {
        // Reading first means a missing source throws before the target is touched. The lock comes
        // after put, which takes the same mutex itself.
        std::string bytes = read(from);
        put(to, std::move(bytes));
        std::lock_guard lock(mutex_);
        changed_[from] = std::nullopt;
    }
    void truncate(const fs::path& path, std::uintmax_t size) override {
        std::string bytes = read(path);
        // Only ever shortens: "abcdef" cut to 4 becomes "abcd", while a size of 9 leaves it as it
        // is.
        if (bytes.size() > size) bytes.resize(static_cast<std::size_t>(size));
        put(path, std::move(bytes));
    }
    void sync(const fs::path&) override {}
    void sync_folder(const fs::path&) override {}
    void remove_dead_temporaries(const fs::path&, std::string_view) override {}

    std::string read(const fs::path& path) override {
        if (const auto change = changed(path)) {
            // The outer optional says whether this layer changed the path, the inner one whether
            // it still has bytes. A path renamed away throws here even though its file is still on
            // disk.
            if (!*change) {
                throw std::system_error(ENOENT, std::generic_category(), "cannot open '" + path.string() + "'");
            }
            return **change;
        }
        return disk_.read(path);
    }
    bool holds(const fs::path& path, std::string_view content) override { return read(path) == content; }
    LearnedFileStatus status(const fs::path& path) override {
        if (const auto change = changed(path)) {
            if (!*change) return {};
            std::lock_guard lock(mutex_);
            // The lookup cannot fail: put is the one place that stores bytes, it stamps the path
            // under the same lock, and stamps are not erased.
            return {true, (*change)->size(), stamps_.at(path)};
        }
        return disk_.status(path);
    }
    std::optional<char> last_byte(const fs::path& path) override {
        if (const auto change = changed(path)) {
            if (!*change || (*change)->empty()) return std::nullopt;
            return (*change)->back();
        }
        return disk_.last_byte(path);
    }

private:
    // Absent: the path is as on disk. Present and empty: the path is gone.
    std::optional<std::optional<std::string>> changed(const fs::path& path) {
        std::lock_guard lock(mutex_);
        const auto found = changed_.find(path);
        if (found == changed_.end()) return std::nullopt;
        return found->second;
    }
    void put(const fs::path& path, std::string bytes) {
        std::lock_guard lock(mutex_);
        changed_[path] = std::move(bytes);
        // Times that move forward with every change, as a modification time would.
        stamps_[path] = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count() + ++writes_;
    }

    RealLearnedFileOps disk_;
    std::mutex mutex_;
    // Paths compare by their elements, without resolving them: "a/./b" and "a/b" are separate
    // entries, so a file must be named the same way throughout.
    std::map<fs::path, std::optional<std::string>> changed_;
    std::map<fs::path, std::int64_t> stamps_;
    // Added to the clock reading so that two changes at the same instant T still differ, as T+1
    // and T+2.
    std::int64_t writes_ = 0;
};

}  // namespace

std::shared_ptr<LearnedFileOps> real_learned_file_ops() {
    // One instance serves all callers, which works because it has no fields.
    static const std::shared_ptr<LearnedFileOps> ops = std::make_shared<RealLearnedFileOps>();
    return ops;
}

std::shared_ptr<LearnedFileOps> read_only_learned_file_ops() { return std::make_shared<ReadOnlyLearnedFileOps>(); }

namespace {

// Uses the same exception type and error condition as opening a missing file on disk, so callers
// can handle both alike.
[[noreturn]] void throw_missing(const std::filesystem::path& path) {
    throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                            "no such file '" + path.string() + "'");
}

}  // namespace

void MemoryLearnedFileOps::put(const std::filesystem::path& path, std::string content) {
    const std::lock_guard lock(mutex_);
    // The counter is raised before use, so the first change is stamped 1 and 0 remains the mark of
    // a missing file.
    files_[path] = {std::move(content), ++clock_};
}

std::optional<std::string> MemoryLearnedFileOps::get(const std::filesystem::path& path) const {
    const std::lock_guard lock(mutex_);
    auto found = files_.find(path);
    if (found == files_.end()) return std::nullopt;
    return found->second.bytes;
}

void MemoryLearnedFileOps::create_directories(const std::filesystem::path&) {}

void MemoryLearnedFileOps::write(const std::filesystem::path& path, std::string_view content) {
    put(path, std::string(content));
}

void MemoryLearnedFileOps::append(const std::filesystem::path& path, std::string_view content) {
    const std::lock_guard lock(mutex_);
    // Creates an empty entry when the file is missing. Changing it in place under one lock keeps
    // two concurrent appends from losing each other's bytes.
    Entry& entry = files_[path];
    entry.bytes.append(content);
    entry.mtime = ++clock_;
}

void MemoryLearnedFileOps::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    const std::lock_guard lock(mutex_);
    auto found = files_.find(from);
    if (found == files_.end()) throw_missing(from);
    // Taken out before the target is assigned, so renaming a file to itself keeps it. The entry
    // carries its old mtime along, as clock_ is not advanced.
    Entry moved = std::move(found->second);
    files_.erase(found);
    files_[to] = std::move(moved);
}

void MemoryLearnedFileOps::truncate(const std::filesystem::path& path, std::uintmax_t size) {
    const std::lock_guard lock(mutex_);
    auto found = files_.find(path);
    if (found == files_.end()) throw_missing(path);
    if (found->second.bytes.size() > size) found->second.bytes.resize(static_cast<std::size_t>(size));
    // The stamp advances even when the file was already short enough and its bytes stay the same.
    found->second.mtime = ++clock_;
}

void MemoryLearnedFileOps::sync(const std::filesystem::path&) {}

void MemoryLearnedFileOps::sync_folder(const std::filesystem::path&) {}

void MemoryLearnedFileOps::remove_dead_temporaries(const std::filesystem::path&, std::string_view) {}

std::string MemoryLearnedFileOps::read(const std::filesystem::path& path) {
    // The explicit move avoids a second copy: get already returned its own copy, and a value
    // inside an optional is not moved out implicitly.
    if (auto bytes = get(path)) return std::move(*bytes);
    throw_missing(path);
}

bool MemoryLearnedFileOps::holds(const std::filesystem::path& path, std::string_view content) {
    return read(path) == content;
}

LearnedFileStatus MemoryLearnedFileOps::status(const std::filesystem::path& path) {
    const std::lock_guard lock(mutex_);
    auto found = files_.find(path);
    if (found == files_.end()) return {};
    return {true, found->second.bytes.size(), found->second.mtime};
}

std::optional<char> MemoryLearnedFileOps::last_byte(const std::filesystem::path& path) {
    const std::lock_guard lock(mutex_);
    auto found = files_.find(path);
    if (found == files_.end() || found->second.bytes.empty()) return std::nullopt;
    return found->second.bytes.back();
}

}  // namespace morlisse
