// The word completions the user accepted explicitly (a typed beginning such as "bonj" completed into "bonjour"),
// offered back for a typed prefix. Kept in `learned_completions.json` of the data folder and rewritten whole after
// every change; other instances on the same file pick a change up through `maybe_reload`.
//
//   LearnedCompletionStore store(default_completion_store_path());
//   store.observe("bonj", "bonjour", 1.0, now_ms());
//   store.candidates_for("Bonj")   // {"bonjour"}
//
// Thread-safe: one plain lock guards the map, the file and the remembered modification time; lookups return
// copies.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "morlisse/learning/learning_file.hpp"
#include "morlisse/records/models.hpp"
#include "morlisse/base/ordered_map.hpp"

namespace morlisse {

// Completed compact key -> completion, in order of first observation (or of the file).
using CompletionBucket = OrderedMap<std::string, LearnedCandidate>;
// Typed compact key -> its completions.
using CompletionMap = OrderedMap<std::string, CompletionBucket>;

class LearnedCompletionStore {
public:
    // Loads the file at once; a missing or unusable file gives an empty store (see last_load()).
    explicit LearnedCompletionStore(std::string path);

    LearnedCompletionStore(const LearnedCompletionStore&) = delete;
    LearnedCompletionStore& operator=(const LearnedCompletionStore&) = delete;

    const std::string& path() const noexcept { return path_; }

    // Replaces the completions by the file's content. A missing file empties the store; a file that cannot be
    // read or parsed is moved aside and leaves the store as it was (empty when it is being built).
    LearningFileLoad load();
    // Writes the file and remembers its modification time. Throws the I/O error.
    void save();
    // Loads again when the file's modification time differs from the remembered one; true when it did.
    bool maybe_reload();

    // One accepted completion. Nothing happens when either compact key is empty or both are equal. The file is
    // written after the change; a failed write throws, the change staying in memory.
    void observe(std::string_view typed_seq, std::string_view completed_seq, double weight, std::int64_t ts_ms);
    // Forgets every completion and writes "{}". Throws the I/O error.
    void clear();

    // Up to `limit` completed surfaces for the typed text, best first (score, accepts, count, last use; equal ones
    // in order of first observation), one per lower-case surface.
    std::vector<std::string> candidates_for(std::string_view typed_seq, std::int64_t limit = 4) const;

    // A copy of every completion.
    CompletionMap entries() const;
    // What the last load found (a damaged file moved aside is reported here).
    LearningFileLoad last_load() const;
    // Every damaged file set aside (or left in place) and every write that failed since the store was opened.
    std::vector<LearningFileProblem> file_problems() const;
    std::size_t file_problem_count() const;
    // The file's modification time (ns) as of the last load or save; 0 when it was missing or unusable.
    std::int64_t mtime_ns() const;

private:
    LearningFileLoad load_locked();
    void save_locked();

    const std::string path_;
    mutable std::mutex mutex_;
    LearningFile file_;
    CompletionMap completions_;
    LearningFileLoad last_load_;
    bool built_ = false;
};

}  // namespace morlisse
