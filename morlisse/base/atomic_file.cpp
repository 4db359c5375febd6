/*
 * Replaces whole files through a temporary file and reads, appends and syncs files on raw
 * descriptors. A writer creates its temporary file on construction, takes pieces, then commits in
 * a fixed order: mode, sync, close, check, rename, folder sync. Its descriptor doubles as its
 * state: once it is -1, further writes and commits throw. The name given to a temporary file
 * carries the writer's process id, which the cleanup at the end parses to find leftovers of dead
 * processes.
 */
#include "morlisse/base/atomic_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>
#include <algorithm>

namespace morlisse {

namespace {

// Reads errno, so call it straight after the failed system call, before a close or another call
// can overwrite the value.
std::system_error errno_error(const std::string& what, const std::filesystem::path& path) {
    return std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// write may take fewer bytes than asked, so the loop advances past what was taken until nothing is
// left. Empty content makes no system call.
void write_all(int fd, std::string_view content, const std::filesystem::path& path) {
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            // A signal arrived before any byte was written; the same bytes are tried again.
            if (errno == EINTR) continue;
            throw errno_error("cannot write", path);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

// Ignores failures because the rename has already happened: throwing would report a failed write
// although the target is replaced. sync_folder is the variant that throws.
void sync_folder_quietly(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// For "data/a.json" in process 1234 the first name is "data/.a.json.tmp-1234-0". The counter
// separates writers within a process, the pid those of different processes. The folder is the
// target's own because rename cannot cross file systems. temporary_writer parses this form, so
// change both together.
std::filesystem::path temporary_name(const std::filesystem::path& path) {
    static std::atomic<unsigned long> counter{0};
    std::string name = "." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                       std::to_string(counter.fetch_add(1));
    return path.parent_path() / name;
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::filesystem::path path, const AtomicWriteOptions& options)
    : path_(std::move(path)), options_(options) {
    const std::filesystem::path folder = path_.parent_path();
    if (options_.create_parents && !folder.empty()) std::filesystem::create_directories(folder);
    temp_ = temporary_name(path_);
    // O_EXCL makes an existing file of that name an error instead of overwriting it.
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) throw errno_error("cannot create", temp_);
}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

// Does nothing once the descriptor is -1, so the destructor may run it after a commit or an
// earlier failure.
void AtomicFileWriter::discard() noexcept {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    std::error_code ignored;
    std::filesystem::remove(temp_, ignored);
}

void AtomicFileWriter::write(std::string_view piece) {
    if (fd_ < 0) throw std::system_error(EBADF, std::generic_category(), "cannot write " + temp_.string());
    try {
        write_all(fd_, piece, temp_);
    } catch (...) {
        // After a partial write the content is incomplete; dropping it here makes a later commit
        // throw EBADF instead of renaming a truncated file over the target.
        discard();
        throw;
    }
}

void AtomicFileWriter::commit() {
    if (fd_ < 0) throw std::system_error(EBADF, std::generic_category(), "cannot close " + temp_.string());
    try {
        // Set before the rename, so the target does not appear under its final name with another
        // mode, and before the sync, which then covers it.
        if (options_.mode && ::fchmod(fd_, *options_.mode) != 0) throw errno_error("cannot set the mode of", temp_);
        if (options_.sync && ::fsync(fd_) != 0) throw errno_error("cannot sync", temp_);
    } catch (...) {
        discard();
        throw;
    }
    // The descriptor is given up before close, since it must not be closed again even when close
    // reports an error. discard would now return at once, so the handler below removes the file
    // itself.
    const int fd = std::exchange(fd_, -1);
    try {
        if (::close(fd) != 0) throw errno_error("cannot close", temp_);
        // Runs after the close and before the rename, the last point at which the old target can
        // still be kept.
        if (options_.check) options_.check(temp_);
        if (::rename(temp_.c_str(), path_.c_str()) != 0) throw errno_error("cannot replace", path_);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(temp_, ignored);
        throw;
    }
    if (options_.sync) sync_folder_quietly(path_.parent_path());
}

void write_file_atomic(const std::filesystem::path& path, std::string_view content,
                       const AtomicWriteOptions& options) {
    AtomicFileWriter writer(path, options);
    writer.write(content);
    writer.commit();
}

void create_folder(const std::filesystem::path& given, mode_t mode) {
    const std::filesystem::path folder = given.has_filename() ? given : given.parent_path();  // "a/b/" is "a/b"
    if (folder.empty()) return;
    const std::filesystem::path parent = folder.parent_path();
    // The root folder is its own parent, hence the comparison.
    if (!parent.empty() && parent != folder) std::filesystem::create_directories(parent);
    if (::mkdir(folder.c_str(), mode) == 0) return;
    // Saved because is_directory makes system calls that may change errno.
    const int error = errno;
    std::error_code ignored;
    // EEXIST also comes for a plain file. A folder created by another process in the meantime
    // counts as success.
    if (error == EEXIST && std::filesystem::is_directory(folder, ignored)) return;
    throw std::filesystem::filesystem_error("cannot create folder", folder, std::error_code(error, std::generic_category()));
}

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // Tests the input stream, not the buffer: inserting an empty file sets the buffer's failbit,
    // yet an empty file must give an empty string.
    if (in.bad()) return std::nullopt;
    return std::move(buffer).str();
}

std::string read_file_contents(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw errno_error("cannot open", path);
    std::string content;
    try {
        struct stat status {};
        // The size is only a hint for the reservation. The loop reads until end of file, so a file
        // that grows or reports size 0 is still read whole.
        if (::fstat(fd, &status) == 0 && status.st_size > 0) content.reserve(static_cast<std::size_t>(status.st_size));
        char block[65536];
        for (;;) {
            const ssize_t got = ::read(fd, block, sizeof block);
            if (got < 0) {
                if (errno == EINTR) continue;
                throw errno_error("cannot read", path);
            }
            if (got == 0) break;
            content.append(block, static_cast<std::size_t>(got));
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return content;
}

std::optional<std::string> read_text_file(const std::filesystem::path& path, Utf8Errors errors) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return std::nullopt;
    if (utf8_is_valid(*bytes)) return bytes;
    return utf8_sanitize(*bytes, errors);
}

// Not atomic: when a write fails midway, the bytes already appended stay in the file.
void append_file(const std::filesystem::path& path, std::string_view content, bool sync) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) throw errno_error("cannot open", path);
    try {
        write_all(fd, content, path);
        if (sync && ::fsync(fd) != 0) throw errno_error("cannot sync", path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // Outside the try block, so that a failing close is not followed by a second one.
    if (::close(fd) != 0) throw errno_error("cannot close", path);
}

namespace {

void sync_opened(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.empty() ? "." : path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) throw errno_error("cannot open", path);
    if (::fsync(fd) != 0) {
        // Built before close, which may overwrite errno.
        const std::system_error error = errno_error("cannot sync", path);
        ::close(fd);
        throw error;
    }
    ::close(fd);
}

// The process id of a temporary file's name "." NAME ".tmp-" PID "-" N whose NAME starts with `name_prefix`.
std::optional<pid_t> temporary_writer(std::string_view name, std::string_view name_prefix) {
    if (name.size() < 2 || name[0] != '.' || name.substr(1, name_prefix.size()) != name_prefix) return std::nullopt;
    // The last marker counts, because NAME may itself contain ".tmp-". With an empty prefix,
    // ".a.tmp-b.tmp-12-0" gives NAME "a.tmp-b" and pid 12.
    const std::size_t marker = name.rfind(".tmp-");
    if (marker == std::string_view::npos || marker < 1 + name_prefix.size()) return std::nullopt;
    const std::string_view rest = name.substr(marker + 5);
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return std::nullopt;
    auto all_digits = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!all_digits(rest.substr(0, dash)) || !all_digits(rest.substr(dash + 1))) return std::nullopt;
    pid_t pid = 0;
    const auto parsed = std::from_chars(rest.data(), rest.data() + dash, pid);
    // Digits too large for pid_t are rejected here, and so is 0, which kill would take as the
    // caller's whole process group.
    if (parsed.ec != std::errc() || pid <= 0) return std::nullopt;
    return pid;
}

bool process_running(pid_t pid) {
    if (pid == ::getpid()) return true;
    // Signal 0 only tests for existence. An error other than ESRCH, such as EPERM for another
    // user's process, counts as running, so in doubt the file stays.
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

}  // namespace

void sync_file(const std::filesystem::path& path) { sync_opened(path, O_RDONLY); }

void sync_folder(const std::filesystem::path& folder) { sync_opened(folder, O_RDONLY | O_DIRECTORY); }

std::size_t remove_dead_temporaries(const std::filesystem::path& folder, std::string_view name_prefix) {
    std::size_t removed = 0;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder.empty() ? std::filesystem::path(".") : folder, error);
    if (error) return 0;
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (error) break;
        const std::string name = entries->path().filename().string();
        const std::optional<pid_t> writer = temporary_writer(name, name_prefix);
        // A pid since reused by another process makes a leftover look alive; it then stays until a
        // later call.
        if (!writer || process_running(*writer)) continue;
        std::error_code ignored;
        if (!entries->is_regular_file(ignored) || ignored) continue;
        if (std::filesystem::remove(entries->path(), ignored)) ++removed;
    }
    return removed;
}

}  // namespace morlisse
