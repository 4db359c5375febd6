/*
 * Loads and saves one JSON learning file for a store, and moves content it cannot use aside before
 * a save takes its place. load() goes through read(), which opens, parses and checks the file,
 * then gives the document to the store's take callback or calls empty. The identity captured at
 * read time (device, inode, modification time, size) ties a later rename to the file that was
 * examined. When that rename fails, the identity stays in unmoved_damaged_ and write() tries the
 * move again first. Both load() and write() update the remembered modification time that
 * changed_on_disk() compares, and record troubles in a list guarded by a mutex.
 */
#include "morlisse/learning/learning_file.hpp"

#include <cerrno>
#include <cmath>
#include <limits>
#include <charconv>
#include <chrono>
#include <ctime>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "morlisse/base/atomic_file.hpp"
#include "morlisse/base/failure_text.hpp"

namespace fs = std::filesystem;

namespace morlisse {

namespace {

// Nanoseconds since the epoch in one integer: 5 s and 20 ns give 5000000020. Signed 64 bits hold
// such values until the year 2262.
std::int64_t mtime_of(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + static_cast<std::int64_t>(st.st_mtim.tv_nsec);
}

// Time alone could miss a replacement made within the clock's granularity; a file renamed into
// place also differs by its inode, and one rewritten in place often by its size.
LearningFileIdentity identity_of(const struct stat& st) {
    return LearningFileIdentity{static_cast<std::uintmax_t>(st.st_dev), static_cast<std::uintmax_t>(st.st_ino),
                                mtime_of(st), static_cast<std::int64_t>(st.st_size)};
}

std::int64_t wall_clock_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string integer_text(std::int64_t value) {
    // The longest value, the 64-bit minimum, takes 20 characters with its sign, so to_chars cannot
    // run out of room and its error code needs no test.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

std::string errno_text(int err) { return french_reason(std::error_code(err, std::generic_category())); }

// Owns the descriptor for the rest of read(), which has many returns. Copying is deleted because
// two owners would close the same number twice.
class FdCloser {
public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser() { ::close(fd_); }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

private:
    int fd_;
};

// Reads to the end of the file; false with errno set on a read error.
bool read_all(int fd, std::string& out) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0) {
            // A signal arrived before any byte was transferred; the read is simply repeated.
            if (errno == EINTR) continue;
            return false;
        }
        out.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

std::string_view learning_file_state_name(LearningFileState state) {
    switch (state) {
        case LearningFileState::loaded: return "loaded";
        case LearningFileState::missing: return "missing";
        case LearningFileState::unreadable: return "unreadable";
        case LearningFileState::damaged: return "damaged";
        case LearningFileState::failed: return "failed";
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets the
    // compiler warn when a new state is not named here.
    return "failed";
}

std::string learning_file_problem_text(const LearningFileProblem& problem) {
    const std::string detail = problem.detail.empty() ? std::string() : " (" + problem.detail + ")";
    switch (problem.kind) {
        case LearningFileProblem::Kind::set_aside:
            return problem.file.string() + ": inutilisable, mis de côté sous " + problem.copy.string() + detail;
        case LearningFileProblem::Kind::left_in_place:
            return problem.file.string() + ": inutilisable" + detail + "; laissé tel quel, rien n'est écrit par-dessus";
        case LearningFileProblem::Kind::write_failed:
            return problem.file.string() + ": enregistrement impossible" + detail +
                   "; ce qui est appris n'y est pas sauvé";
    }
    return problem.file.string();
}

void LearningFileProblems::add(LearningFileProblem problem) {
    // One order of discovery for every store of the process, so that a caller merging the stores' lists sees them
    // in the order they came.
    static std::atomic<std::uint64_t> next_id{1};
    std::lock_guard lock(mutex_);
    // The same file with the same copy counts as known whatever its kind or detail, so a save that
    // keeps failing is listed once instead of growing the list.
    for (const LearningFileProblem& known : problems_) {
        if (known.file == problem.file && known.copy == problem.copy) return;
    }
    // Taken after the duplicate test and under the lock, so a duplicate uses up no id and ids rise
    // along the list.
    problem.id = next_id.fetch_add(1, std::memory_order_relaxed);
    problems_.push_back(std::move(problem));
    count_.store(problems_.size(), std::memory_order_release);
}

void LearningFileProblems::add_load(const fs::path& file, const LearningFileLoad& report) {
    if (report.state == LearningFileState::loaded || report.state == LearningFileState::missing) return;
    LearningFileProblem problem;
    problem.file = file;
    problem.detail = report.problem;
    // An empty path means the file was not moved: the rename failed, the file had changed
    // meanwhile, or no move was tried, as for a folder.
    if (report.set_aside_path.empty()) {
        problem.kind = LearningFileProblem::Kind::left_in_place;
    } else {
        problem.copy = report.set_aside_path;
    }
    add(std::move(problem));
}

void LearningFileProblems::add_write_failure(const fs::path& file, const std::exception& error) {
    // The reason alone for a system error: its message names the temporary file, the problem names the file.
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    const std::string detail = system != nullptr ? french_reason(system->code()) : failure_text(error);
    add(LearningFileProblem{.kind = LearningFileProblem::Kind::write_failed, .file = file, .detail = detail});
}

// Returns a copy made under the lock, so the caller can walk it while other threads add.
std::vector<LearningFileProblem> LearningFileProblems::list() const {
    std::lock_guard lock(mutex_);
    return problems_;
}

// 0 stands for a file that cannot be examined. stat follows symbolic links, so a link reports the
// time of its target.
std::int64_t file_mtime_ns(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return mtime_of(st);
}

std::string damaged_file_suffix(std::int64_t at_ms) {
    std::int64_t seconds = at_ms / 1000;
    // Rounds down for times before 1970, where division rounds toward zero: -1 ms gives 0 with
    // remainder -1, then second -1.
    if (at_ms % 1000 < 0) --seconds;
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm local{};
    ::localtime_r(&when, &local);
    char stamp[32];
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &local);
    return ".damaged-" + std::string(stamp, length);
}

// Renames within the same folder, so no data is copied. The stamp has a resolution of one second;
// further files in that second get "-2", "-3" and so on. A failed rename throws filesystem_error
// and leaves the file where it was.
fs::path set_aside_damaged_file(const fs::path& path, std::int64_t at_ms) {
    const std::string base = path.string() + damaged_file_suffix(at_ms);
    for (std::int64_t n = 1;; ++n) {
        fs::path candidate = n == 1 ? fs::path(base) : fs::path(base + "-" + integer_text(n));
        std::error_code ec;
        // The link itself is examined, not its target, so a dangling link also counts as taken.
        // Without this test the rename would silently replace an earlier copy.
        if (fs::exists(fs::symlink_status(candidate, ec))) continue;
        fs::rename(path, candidate);
        return candidate;
    }
}

// A missing key, a value of another type and an empty string all give nullopt, so callers have one
// case to handle.
std::optional<std::string> learning_record_text(const Json& record, std::string_view key) {
    const Json* value = json_find(record, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    const std::string& text = value->get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    return text;
}

double learning_record_real(const Json& record, std::string_view key) {
    const Json* value = json_find(record, key);
    if (value == nullptr || !value->is_number()) return 0.0;
    const double number = value->get<double>();
    return std::isfinite(number) ? number : 0.0;
}

std::int64_t learning_record_ms(const Json& record, std::string_view key) {
    const Json* value = json_find(record, key);
    if (value == nullptr || !value->is_number()) return 0;
    // Must come before the integer test, which is true for unsigned values too; a number above the
    // signed maximum would otherwise wrap to a negative time.
    if (value->is_number_unsigned()) {
        const std::uint64_t number = value->get<std::uint64_t>();
        return number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(number);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    // Drops the fraction toward zero: 12.9 gives 12 and -12.9 gives -12. NaN and infinities pass
    // through trunc and are caught by the next test.
    const double number = std::trunc(value->get<double>());
    if (!std::isfinite(number)) return 0;
    // 2^63 is exact as a double; anything at or past it (either sign) is clamped before the conversion.
    if (number >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    // Strictly less, because -2^63 itself fits in the result type.
    if (number < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(number);
}

LearningFile::LearningFile(fs::path path) : path_(std::move(path)) {
    // Temporary copies of the file left by writers that crashed between their write and their rename.
    const fs::path file = target();
    remove_dead_temporaries(file.parent_path(), file.filename().string());
}

// Follows a symbolic link so that renames and writes act on the real file and the link survives.
// It is resolved at each call, so a link pointed elsewhere is honoured. When resolution fails, as
// for a dangling link, path_ itself is used.
fs::path LearningFile::target() const {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path_, ec))) {
        fs::path resolved = fs::canonical(path_, ec);
        if (!ec) return resolved;
    }
    return path_;
}

// Tests for a difference, not for a later time, so an older file put back is noticed, as is one
// that vanished after a load.
bool LearningFile::changed_on_disk() const { return file_mtime_ns(path_) != mtime_ns_; }

// Moves the file only if it still has the identity that was read, and sets report.mtime_ns in each
// of its three outcomes. A failed move is reported in the text, not thrown.
void LearningFile::set_aside(LearningFileLoad& report, const fs::path& file, const LearningFileIdentity& read_identity) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !(identity_of(st) == read_identity)) {
        // Another writer replaced or is rewriting the file: what was read is gone, and the file now there is not
        // ours to move. A remembered time of 0 makes the next reload look at it.
        report.problem += "; le fichier a changé pendant sa lecture";
        report.mtime_ns = 0;
        return;
    }
    try {
        report.set_aside_path = set_aside_damaged_file(file, wall_clock_ms());
        // The path is now vacant and file_mtime_ns() gives 0 for it, so no change is seen until a
        // new file appears.
        report.mtime_ns = 0;
    } catch (const fs::filesystem_error& error) {
        report.problem += "; impossible de le mettre de côté (" + french_reason(error.code()) + ")";
        // Remembering its time keeps every reload from reading it again; the next write retries the move.
        report.mtime_ns = read_identity.mtime_ns;
        unmoved_damaged_ = read_identity;
    }
}

LearningFileRead LearningFile::read(const LearningDocumentCheck& check) {
    LearningFileRead result;
    LearningFileLoad& report = result.report;
    const fs::path file = target();
    // Cleared first so that a failed read cannot leave the identity of an earlier one for load()
    // to use.
    last_read_.reset();

    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist there
        // either.
        if (err == ENOENT || err == ENOTDIR) {
            report.state = LearningFileState::missing;
            return result;
        }
        report.state = LearningFileState::unreadable;
        report.problem = "ouverture impossible: " + errno_text(err);
        struct stat st {};
        // A file that refuses to open can often still be examined and renamed: renaming needs
        // rights on the folder, not on the file's content.
        if (::stat(file.c_str(), &st) == 0) {
            if (S_ISREG(st.st_mode)) {
                set_aside(report, file, identity_of(st));
            } else {
                report.mtime_ns = mtime_of(st);
            }
        }
        return result;
    }
    FdCloser closer(fd);

    struct stat st {};
    // Queries the open descriptor, so the identity belongs to the bytes about to be read even if
    // the path is replaced meanwhile. Taking it before the read lets a later comparison reveal a
    // change made during it.
    if (::fstat(fd, &st) != 0) {
        report.state = LearningFileState::unreadable;
        report.problem = "état du fichier illisible: " + errno_text(errno);
        return result;
    }
    const LearningFileIdentity identity = identity_of(st);
    if (!S_ISREG(st.st_mode)) {
        // A folder or a device in the file's place is left alone; writes there fail on their own.
        report.state = LearningFileState::unreadable;
        report.problem = "ce n'est pas un fichier ordinaire";
        report.mtime_ns = identity.mtime_ns;
        return result;
    }

    std::string bytes;
    // The size is only a hint for the allocation; read_all() goes on to the real end of the file.
    if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    if (!read_all(fd, bytes)) {
        report.state = LearningFileState::unreadable;
        report.problem = "lecture impossible: " + errno_text(errno);
        set_aside(report, file, identity);
        return result;
    }

    try {
        result.document = parse_json(bytes);
    } catch (const JsonParseError& error) {
        report.state = LearningFileState::damaged;
        report.problem = failure_text(error);  // names the byte
    } catch (const std::exception& error) {
        report.state = LearningFileState::damaged;
        report.problem = "JSON invalide: " + failure_text(error);
    }
    // The check may be an empty function, which accepts whatever parsed. Otherwise it returns the
    // reason for refusal, or an empty string to accept.
    if (report.state != LearningFileState::damaged && check) {
        std::string problem = check(result.document);
        if (!problem.empty()) {
            report.state = LearningFileState::damaged;
            report.problem = std::move(problem);
        }
    }
    if (report.state == LearningFileState::damaged) {
        // Drops a document that parsed but was refused, so the caller gets content only in the
        // loaded state.
        result.document = Json();
        set_aside(report, file, identity);
        return result;
    }
    report.state = LearningFileState::loaded;
    report.mtime_ns = identity.mtime_ns;
    last_read_ = identity;
    return result;
}

// take must leave the store as it was if it throws. keep_on_failure then preserves what the store
// already holds; a missing file is no failure and calls empty regardless.
LearningFileLoad LearningFile::load(const LearningDocumentCheck& check, const std::function<void(const Json&)>& take,
                                    const std::function<void()>& empty, bool keep_on_failure) {
    LearningFileRead read = this->read(check);
    LearningFileLoad& report = read.report;
    switch (report.state) {
        case LearningFileState::missing:
            empty();
            break;
        case LearningFileState::loaded:
            try {
                take(read.document);
            } catch (const std::exception& error) {
                // Nothing was swapped in. The file is kept out of the way of the next write, as a damaged one.
                report.state = LearningFileState::failed;
                report.problem = "contenu inutilisable: " + failure_text(error);
                // Uses the identity from before the parse, so a file replaced while take ran is
                // not moved.
                if (last_read_) set_aside(report, target(), *last_read_);
                if (!keep_on_failure) empty();
            }
            break;
        case LearningFileState::unreadable:
        case LearningFileState::damaged:
        case LearningFileState::failed:
            if (!keep_on_failure) empty();
            break;
    }
    mtime_ns_ = report.mtime_ns;
    // Recorded under path_, the name the store was given, even when a link led to another file.
    problems_.add_load(path_, report);
    return report;
}

void LearningFile::write(const Json& document) {
    const fs::path file = target();
    try {
        if (unmoved_damaged_) {
            struct stat st {};
            // If the identity differs, another writer has replaced the damaged file and there is
            // nothing left to keep, so the mark is just cleared. If the move throws, the mark
            // stays, the save is abandoned and the next write tries again.
            if (::stat(file.c_str(), &st) == 0 && identity_of(st) == *unmoved_damaged_) {
                const fs::path copy = set_aside_damaged_file(file, wall_clock_ms());  // throws: nothing written
                problems_.add(LearningFileProblem{.file = path_, .copy = copy, .detail = "mis de côté avant une écriture"});
            }
            unmoved_damaged_.reset();
        }
        write_file_atomic(file, dump_json_indented(document));
    } catch (const std::exception& error) {
        problems_.add_write_failure(path_, error);
        // The failure is both listed and passed on, so the caller knows its data is not on disk.
        // The remembered time keeps its old value.
        throw;
    }
    // Remembers the time of our own write, so changed_on_disk() does not take it for someone
    // else's change.
    mtime_ns_ = file_mtime_ns(file);
}

}  // namespace morlisse
