#include "morlisse/base/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

namespace morlisse {

namespace {

std::system_error errno_error(const std::string& what, const std::filesystem::path& path) {
    return std::system_error(errno, std::generic_category(), what + " " + path.string());
}

void write_all(int fd, std::string_view content, const std::filesystem::path& path) {
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw errno_error("cannot write", path);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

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
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) throw errno_error("cannot create", temp_);
}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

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
        discard();
        throw;
    }
}

void AtomicFileWriter::commit() {
    if (fd_ < 0) throw std::system_error(EBADF, std::generic_category(), "cannot close " + temp_.string());
    try {
        if (options_.mode && ::fchmod(fd_, *options_.mode) != 0) throw errno_error("cannot set the mode of", temp_);
        if (options_.sync && ::fsync(fd_) != 0) throw errno_error("cannot sync", temp_);
    } catch (...) {
        discard();
        throw;
    }
    const int fd = std::exchange(fd_, -1);
    try {
        if (::close(fd) != 0) throw errno_error("cannot close", temp_);
        if (options_.check) options_.check(temp_);
        if (::rename(temp_.c_str(), path_.c_str()) != 0) throw errno_error("cannot replace", path_);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(temp_, ignored);
        throw;
    }
    if (options_.sync) sync_folder(path_.parent_path());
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
    if (!parent.empty() && parent != folder) std::filesystem::create_directories(parent);
    if (::mkdir(folder.c_str(), mode) == 0) return;
    const int error = errno;
    std::error_code ignored;
    if (error == EEXIST && std::filesystem::is_directory(folder, ignored)) return;
    throw std::filesystem::filesystem_error("cannot create folder", folder, std::error_code(error, std::generic_category()));
}

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(buffer).str();
}

std::string read_file_contents(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw errno_error("cannot open", path);
    std::string content;
    try {
        struct stat status {};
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
    if (::close(fd) != 0) throw errno_error("cannot close", path);
}

}  // namespace morlisse
