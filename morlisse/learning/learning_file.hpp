// One learning file of the data folder as its store sees it: read and parsed whole, written whole (indented JSON,
// no newline after the closing brace) by atomic replacement, and the modification time the store remembers so that
// it reloads only what another writer changed.
//
// These files are the user's learning: a file that cannot be read or parsed is never written over. It is moved
// aside first, as "<file>.damaged-<YYYYmmddTHHMMSS>" (local time; "-2", "-3", ... appended when the name is
// taken), and the move is reported in the load result. When the move fails, the next write retries it and fails
// rather than destroy the file.
//
//   LearningFile file(path);
//   LearningFileLoad report = file.load(
//       [](const Json& top) { return top.is_object() ? std::string() : std::string("the top level is not an object"); },
//       [&](const Json& top) { Map fresh = parse_entries(top); map = std::move(fresh); },   // swap at the end
//       [&] { map.clear(); },
//       /*keep_on_failure=*/built);
//   if (file.changed_on_disk()) ...;   // maybe_reload
//   file.write(document);               // remembers the new modification time
//
// A LearningFile is not thread-safe: its owner's lock guards it. What went wrong with it (a damaged file set aside,
// a write that failed) is also kept in its `problems()`, which any thread may read: the programs show those to the
// user, who should know that a copy of their learning lies aside, or that what they teach is not being saved.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morlisse/base/json_io.hpp"

namespace morlisse {

enum class LearningFileState {
    loaded,      // read and parsed, shape accepted
    missing,     // no file: an empty store
    unreadable,  // the file exists but could not be read (moved aside when it is a regular file)
    damaged,     // not JSON, not UTF-8, or a top level of the wrong shape (moved aside)
    failed,      // parsed, but its content could not be taken in (moved aside); the store kept what it held
};

// "loaded", "missing", "unreadable", "damaged", "failed".
std::string_view learning_file_state_name(LearningFileState state);

// What a load found; a store keeps the last one for its caller to show or log.
struct LearningFileLoad {
    LearningFileState state = LearningFileState::missing;
    // Modification time (ns since the epoch) of the content read; 0 when the file was missing or was moved aside.
    std::int64_t mtime_ns = 0;
    // Why the file could not be used; empty when it was loaded or missing.
    std::string problem;
    // Where an unusable file now lies; empty when none was moved.
    std::filesystem::path set_aside_path;
};

struct LearningFileRead {
    LearningFileLoad report;
    // The parsed top level; null unless report.state is loaded.
    Json document;
};

// Looks at a parsed top level: an empty text accepts it, any other text says why the file is unusable.
using LearningDocumentCheck = std::function<std::string(const Json&)>;

// The file's modification time in nanoseconds since the epoch; 0 when its status cannot be read (missing file).
std::int64_t file_mtime_ns(const std::filesystem::path& path);

// ".damaged-YYYYmmddTHHMMSS" for the given wall-clock time (milliseconds since the epoch), in local time.
std::string damaged_file_suffix(std::int64_t at_ms);

// Moves `path` to the first free name of "<path>.damaged-<stamp>", "<path>.damaged-<stamp>-2", ... and returns
// it. Throws std::filesystem::filesystem_error when the move fails.
std::filesystem::path set_aside_damaged_file(const std::filesystem::path& path, std::int64_t at_ms);

// A learning file the user must hear about.
struct LearningFileProblem {
    enum class Kind {
        set_aside,      // damaged or unreadable: its bytes now lie in `copy`, the store went on without them
        left_in_place,  // damaged or unreadable, and it could not be moved: it stays, and nothing is written over it
        write_failed,   // a write failed: what was learned since is not saved in this file
    };
    Kind kind = Kind::set_aside;
    std::filesystem::path file = {};
    std::filesystem::path copy = {};  // set_aside only
    std::string detail = {};          // what was wrong, or the error of the write
    // Order of discovery over the whole process: callers show each problem once, by its id.
    std::uint64_t id = 0;
};

// One line for a person, in French: "<file>: inutilisable, mis de côté sous <copy> (<detail>)", "<file>:
// inutilisable (<detail>); laissé tel quel, …", "<file>: enregistrement impossible (<reason>); ce qui est appris
// n'y est pas sauvé".
std::string learning_file_problem_text(const LearningFileProblem& problem);

// The problems of one store's files, in order. Thread-safe. A file is kept once per copy made of it: a write that
// fails again and again, or a file that stays damaged through reloads, is one problem.
class LearningFileProblems {
public:
    // Gives the problem its id; nothing when the same file and copy are already there.
    void add(LearningFileProblem problem);
    // The problem a load found, if any: a damaged or unreadable file, moved aside or left in place.
    void add_load(const std::filesystem::path& file, const LearningFileLoad& report);
    // A write that threw `error`.
    void add_write_failure(const std::filesystem::path& file, const std::exception& error);
    std::vector<LearningFileProblem> list() const;
    // How many were added; a cheap check before list().
    std::size_t count() const noexcept { return count_.load(std::memory_order_acquire); }

private:
    mutable std::mutex mutex_;
    std::vector<LearningFileProblem> problems_;
    std::atomic<std::size_t> count_{0};
};

// Who a file is on disk: a replaced file (atomic write) has another inode, a rewritten one another time or size.
struct LearningFileIdentity {
    std::uintmax_t device = 0;
    std::uintmax_t inode = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t size = 0;
    bool operator==(const LearningFileIdentity&) const = default;
};

// Fields of a stored record, read leniently: files written by hand or by older versions may hold anything.
// A text that is absent, null, empty or not a text reads as nothing.
std::optional<std::string> learning_record_text(const Json& record, std::string_view key);
// A number that is absent, null, not a number or not finite reads as 0.
double learning_record_real(const Json& record, std::string_view key);
// As learning_record_real, cut toward zero to a whole number (clamped to the 64-bit range).
std::int64_t learning_record_ms(const Json& record, std::string_view key);

class LearningFile {
public:
    // Removes the temporary files that crashed writers of this file left next to it (remove_dead_temporaries).
    explicit LearningFile(std::filesystem::path path);

    const std::filesystem::path& path() const noexcept { return path_; }

    // Reads and parses the file. Never throws for what the file holds or for I/O errors: an unusable file is
    // reported, and moved aside when it is a regular file that still is the one read. Does not change the
    // remembered modification time (the store remembers report.mtime_ns once it took the content in).
    LearningFileRead read(const LearningDocumentCheck& check = {});

    // A whole load with the stores' rules: a missing file calls `empty`; a loaded one is passed to `take`, which
    // builds fresh state and swaps it in at its end (so that when it throws nothing changed); an unusable file, or
    // one whose content `take` could not take in, is moved aside and calls `empty` unless `keep_on_failure` (the
    // owner then keeps what it held, and its next write puts that back). Remembers report.mtime_ns.
    LearningFileLoad load(const LearningDocumentCheck& check, const std::function<void(const Json&)>& take,
                          const std::function<void()>& empty, bool keep_on_failure);

    // Writes `document` indented, without a final newline, by atomic replacement (creating missing folders), then
    // remembers the new modification time. A damaged file that could not be moved aside at read time is moved
    // first; when it still cannot be, nothing is written. Throws the I/O error (std::system_error or
    // std::filesystem::filesystem_error).
    void write(const Json& document);

    // What the loads and writes of this file went through (thread-safe).
    const LearningFileProblems& problems() const noexcept { return problems_; }

    std::int64_t remembered_mtime_ns() const noexcept { return mtime_ns_; }
    void remember_mtime_ns(std::int64_t mtime_ns) noexcept { mtime_ns_ = mtime_ns; }
    // The file's modification time now differs from the remembered one.
    bool changed_on_disk() const;

private:
    // The path to read and replace: the target of a symbolic link, so that a linked file stays linked.
    std::filesystem::path target() const;
    void set_aside(LearningFileLoad& report, const std::filesystem::path& target, const LearningFileIdentity& read_identity);

    std::filesystem::path path_;
    std::int64_t mtime_ns_ = 0;
    // A damaged file that could not be moved aside when read: it must move before anything overwrites it.
    std::optional<LearningFileIdentity> unmoved_damaged_;
    // The file as last read whole, while its content is being taken in.
    std::optional<LearningFileIdentity> last_read_;
    LearningFileProblems problems_;
};

}  // namespace morlisse
