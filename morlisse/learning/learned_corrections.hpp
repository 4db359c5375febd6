// What the engine has learned from its user: pairs of a typed word and its corrected word, each with counters,
// kept in a snapshot (`learned_corrections.json`) and an append-only journal (`learned_corrections.journal.jsonl`,
// one compact line per change). A load reads the snapshot and replays the journal over it; a checkpoint writes the
// snapshot and empties the journal.
//
//   LearnedCorrectionStore store(data_dir / "learned_corrections.json");
//   auto delta = store.observe_delta("pourqoi", "pourquoi", 1.0, now_ms());   // one journal line
//   store.best_for("pourqoii");                                             // neighbour of "pourqoi"
//   store.checkpoint();                                                     // snapshot written, journal emptied
//
// Thread safety: every operation takes the store's one re-entrant lock (`mutex()`), lookups and totals included, and
// every record handed out is a copy, so a reader never holds a record that a prune or a reload frees. A load builds
// the new content apart and swaps it in only once it is complete. Lock order: a caller's own lock (the engine's
// learning-log lock) may be held while calling the store; the store never calls out while holding its lock.
//
// The typing thread's every lookup takes the lock, so nothing holds it for work that grows with the store. A copy of
// the pairs (`snapshot_entries`, a checkpoint's) takes it a few hundred typed words at a time, lets a waiting thread
// in between two steps, and starts again when the pairs changed between two steps, so it still gives one state of
// the store. A checkpoint builds the snapshot text and writes and reads back the temporary file without the lock,
// and takes it again to rename that file and to keep, as the new journal, the lines appended meanwhile (each line
// holds a pair's whole record, so replaying them over the new snapshot gives the current state). A reload
// (`maybe_reload`) reads and parses the files, and computes the indexes and totals, without the lock, and swaps the
// result in under it together with the lines learned meanwhile; a snapshot that holds the very bytes this store last
// wrote or read (another store on the same files rewrote what this one holds) is not read again. One checkpoint runs
// at a time: its own turn (a mutex) is taken before the store's lock, never while a thread holds the store's lock; a
// thread that holds it (the guard calling `save()` under `mutex()`) only tries the turn, and when another checkpoint
// is between its steps, does all of its own under the lock, which makes the other one start again under the lock. A
// reload keeps the turn while it reads, so that no checkpoint of this store writes the files meanwhile.
//
// Keys are normalized_token forms, taken again until they no longer change (for ordinary words, once), and the
// snapshot names every record so that a reload files it under the same keys: a pair survives any number of
// checkpoints and reloads unchanged.
//
// These files are months of the user's typing. A snapshot that cannot be read, or that holds records of the wrong
// shape or two records of one pair, and a journal with damaged lines are set aside under
// "<name>.damaged-<YYYYMMDDTHHMMSS>" before anything is written over them; `last_load_result()` says what was set
// aside and why, and `file_problems()` keeps every file set aside and every write that failed, for the programs to
// show. Loading never fails on file content. A journal's last line is a torn append, and no damage, only when no
// line break follows it and it begins like an entry. Opening the store removes the temporary files that crashed
// writers left in its folder.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "morlisse/base/json_io.hpp"
#include "morlisse/learning/learned_file_ops.hpp"
#include "morlisse/learning/learned_pair_counters.hpp"
#include "morlisse/learning/learning_file.hpp"
#include "morlisse/records/models.hpp"
#include "morlisse/base/ordered_map.hpp"

namespace morlisse {

// corrected key -> record
using LearnedBucket = OrderedMap<std::string, LearnedCandidate>;
// typed key -> bucket
using LearnedPairs = OrderedMap<std::string, LearnedBucket>;

// A pair moved out of use, kept in the snapshot's "__meta__" section with the counters it had.
struct LearnedQuarantineRecord : LearnedPairCounters {
    std::string typed_seq;
    std::string corrected_seq;
    std::string typed_key;
    std::string corrected_key;
    std::string reason;
    std::string span_source;
    std::string span_target;
    std::string kind;
    std::int64_t migrated_at_ms = 0;

    bool operator==(const LearnedQuarantineRecord&) const = default;
};

// typed key -> (corrected key -> record), keys as held in the file.
using LearnedQuarantineMap = OrderedMap<std::string, OrderedMap<std::string, LearnedQuarantineRecord>>;

// Totals over all pairs, cached until the next change of the indexes.
struct LearningStats {
    std::int64_t pairs = 0;
    double observations = 0.0;
    double accepts = 0.0;
    double progress_decisions = 0.0;
    double progress_accepts = 0.0;
    std::int64_t confirmed_targets = 0;
};

// The totals and both acceptance rates read together under the store's lock, so that they describe one state of
// the store (the learning stage reads them at every key).
struct LearningTotals {
    LearningStats stats;
    double accept_rate = 0.0;           // global_accept_rate
    double progress_accept_rate = 0.0;  // global_progress_accept_rate
};

struct PendingJournalSummary {
    bool pending = false;
    std::int64_t size_bytes = 0;
    std::int64_t entry_count = 0;
    std::vector<TokenPair> pairs;  // distinct (typed key, corrected key), sorted
    std::string error;             // empty when none
};

struct LearnedStorageStats {
    std::int64_t pair_count = 0;
    std::int64_t bucket_count = 0;
    std::int64_t snapshot_bytes = 0;
    std::int64_t journal_bytes = 0;
    std::int64_t journal_entries = 0;
    std::int64_t journal_pairs = 0;
    bool json_synced = true;
    std::string journal_error;
};

// How a copy of the pairs held the store's lock: how many times, and for how long at most and in all.
// What a reload does when another thread is already reloading the store: a key goes on with the pairs as they are
// (skip); a worker that reports on the files waits for that reload and then sees them (wait).
enum class OtherReload { skip, wait };

struct LearnedCopyHolds {
    std::int64_t holds = 0;
    double longest_ms = 0.0;
    double total_ms = 0.0;
};

// Typed words copied per hold of the store's lock (a few hundredths of a millisecond of the typing thread's wait).
inline constexpr std::size_t LEARNED_COPY_STEP = 256;

// What a load found and did. The store keeps the last one (`last_load_result`).
struct LearnedStoreLoadResult {
    bool created = false;                  // neither file existed: both were created
    bool snapshot_damaged = false;         // the snapshot could not be read or parsed, or is not an object
    std::string snapshot_error;            // why, for the snapshot (also set when only records were skipped)
    std::int64_t skipped_records = 0;      // snapshot records of the wrong shape that were left out
    std::string snapshot_set_aside;        // where the damaged snapshot now is (or its copy); empty when none
    std::int64_t journal_bad_lines = 0;    // journal lines that could not be applied (skipped)
    std::string journal_error;             // the first one, e.g. "journal d'apprentissage invalide à la ligne 3"
    std::string journal_set_aside;         // where the damaged or unreplayed journal now is; empty when none
    bool journal_cut_line = false;         // the journal's last line was cut short and ignored
    std::int64_t applied_entries = 0;      // journal entries applied
    bool repaired = false;                 // a snapshot record needed a repair
    bool checkpointed = false;             // the load ended with a checkpoint
    std::string checkpoint_error;          // an I/O failure of that checkpoint (ignored)
    std::string checkpoint_blocked;        // set when damaged files could not be set aside: checkpoints refuse

    // Something was damaged and set aside (or could not be).
    bool damaged() const {
        return snapshot_damaged || skipped_records > 0 || journal_bad_lines > 0 || !checkpoint_blocked.empty();
    }
};

struct LearnedObserveOptions {
    double decision_delta = 1.0;
    std::optional<double> decision_accept_delta;  // absent: 1.0 when the weight is above 0, else 0.0
    double manual_accept_delta = 0.0;
    double auto_accept_delta = 0.0;
};

// The counters a rejection or a confirmation adds (the one rule of learned_pair_counters.hpp).
using LearnedFeedbackOptions = FeedbackCounterDeltas;

struct LearnedQuarantineOptions {
    std::string reason;
    std::string span_source;
    std::string span_target;
    std::string kind;  // empty: inferred from the span source and target
    std::int64_t migrated_at_ms = 0;
};

struct PairDecisionMetrics {
    double available = 0.0;
    double decision_count = 0.0;
    double decision_accept_count = 0.0;
    double manual_accept_count = 0.0;
    double auto_accept_count = 0.0;
    double auto_reject_count = 0.0;
    double progress_accept_rate = 0.0;
    double trust_score = 0.0;
};

struct CorrectedTargetFamilyMetrics {
    double score = 0.0;
    double variant_support = 0.0;
    double close_support = 0.0;
    double best_closeness = 0.0;
    double exact_count = 0.0;
};

// A stored record close to a queried typed word, with its closeness weight (0 .. 0.92). The record is a copy.
struct LearnedNeighbour {
    double closeness = 0.0;
    std::string typed_key;
    std::string corrected_key;
    LearnedCandidate record;
};

// The result maps with the system's member names.
Json to_json(const PendingJournalSummary& summary);
Json to_json(const LearnedStorageStats& stats);
Json to_json(const PairDecisionMetrics& metrics);
Json to_json(const CorrectedTargetFamilyMetrics& metrics);

// The store's re-entrant lock, which knows whether the calling thread holds it (a checkpoint must not wait for its
// turn while holding the store's lock) and whether another thread waits for it (a copy in steps lets that one in
// between two steps: the lock itself would give it back to the copy, which asks again at once).
class LearnedStoreMutex {
public:
    void lock() {
        if (!mutex_.try_lock()) {
            waiting_.fetch_add(1, std::memory_order_relaxed);
            mutex_.lock();
            waiting_.fetch_sub(1, std::memory_order_relaxed);
        }
        if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    bool try_lock() {
        if (!mutex_.try_lock()) return false;
        if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return true;
    }
    void unlock() {
        if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
    }
    bool held_by_this_thread() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
    // Lets the threads that wait for the lock take it first (for two milliseconds at most: one of them may wait for
    // a third that holds it long); called without holding it.
    void let_waiters_in() const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        while (waiting_.load(std::memory_order_relaxed) > 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
    }

private:
    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    std::atomic<int> waiting_{0};
    int depth_ = 0;  // changed only by the holder
};

class LearnedCorrectionStore {
public:
    // Opens the store and loads it at once (creating both files in a folder that has neither; when they cannot be
    // created, the store starts empty and says so in file_problems()).
    explicit LearnedCorrectionStore(std::filesystem::path path,
                                    std::shared_ptr<LearnedFileOps> file_ops = real_learned_file_ops());

    LearnedCorrectionStore(const LearnedCorrectionStore&) = delete;
    LearnedCorrectionStore& operator=(const LearnedCorrectionStore&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& journal_path() const { return journal_path_; }

    // ---- Files ------------------------------------------------------------------------------------------------

    // Replaces the whole content from the snapshot and the journal. File damage never makes it fail (see the top of
    // this file); an I/O failure reading the journal, or of the checkpoint that creates missing files, propagates
    // and leaves the store as it was.
    LearnedStoreLoadResult load();
    LearnedStoreLoadResult last_load_result() const;
    // The files set aside (or that could not be) and the writes that failed, since the store was opened.
    std::vector<LearningFileProblem> file_problems() const;
    std::size_t file_problem_count() const;
    // Writes the snapshot (temporary file, synced to disk, read back and parsed, then renamed and the folder
    // synced), then empties the journal of what the snapshot holds (lines appended while the file was written
    // stay): a power cut at any moment leaves the old snapshot with its journal, or the new snapshot. The file
    // work and the syncs run outside the lock. Journal appends are not synced: a power cut may cost the last
    // seconds of learning.
    void checkpoint();
    // Rebuilds both indexes, then checkpoints: the learning guard's way to publish its edits of `data()`.
    void save();
    // Journals the current state of each distinct pair (upsert when stored, delete otherwise).
    void persist_pairs(const std::vector<TokenPair>& pairs);
    // Loads again when the snapshot's modification time changed since the last load or checkpoint, reading the files
    // without the lock (see the top of this file). False when nothing was read again: the time is unchanged, the
    // snapshot holds the bytes this store last wrote or read, or another thread is reloading this store: with
    // `skip` its caller goes on with the pairs as they are until that reload swaps the new ones in, with `wait` it
    // waits for that reload.
    bool maybe_reload(OtherReload other = OtherReload::skip);
    bool has_pending_journal_entries();
    PendingJournalSummary pending_journal_summary();
    LearnedStorageStats storage_stats();

    // ---- Quarantine -------------------------------------------------------------------------------------------

    bool quarantine_pair(std::string_view typed_token, std::string_view corrected_token,
                         const LearnedQuarantineOptions& options = {});
    LearnedQuarantineMap quarantined_pairs_snapshot() const;

    // ---- Totals and copies --------------------------------------------------------------------------------------

    bool exact_pair_active(std::string_view typed_token, std::string_view corrected_token) const;
    std::int64_t repeated_exact_pair_count(double min_count = 2.0) const;
    std::int64_t total_pairs() const;
    // Moves with every change of the pairs or of the quarantine, a load included: an answer of the store read at
    // one count holds as long as the count stays.
    std::uint64_t change_count() const;
    double total_observations() const;
    double total_accepts() const;
    double total_progress_decisions() const;
    double total_progress_accepts() const;
    double global_accept_rate() const;
    double global_progress_accept_rate() const;
    std::int64_t confirmed_corrected_target_count(std::int64_t min_variants = 2, double min_count = 1.0) const;
    // All of the above (confirmed targets with the defaults) from the cached totals, as one consistent reading.
    LearningTotals learning_totals() const;
    // typed key -> (corrected key -> copy), in the store's order: one state of the store, copied in steps of
    // LEARNED_COPY_STEP typed words (all at once by a thread that holds the lock). `holds` says how the lock was
    // held.
    LearnedPairs snapshot_entries(LearnedCopyHolds* holds = nullptr) const;
    // The (typed key, bucket) entries in the store's order, copied.
    std::vector<std::pair<std::string, LearnedBucket>> iter_entries() const;

    // ---- Learning -----------------------------------------------------------------------------------------------
    // Each change writes its journal line before it changes memory: a call that throws (the I/O error of the
    // journal) leaves the store as it was, in memory and on disk.

    std::optional<LearnedObservationDelta> observe_delta(std::string_view typed_seq, std::string_view corrected_seq,
                                                         double weight, std::int64_t ts_ms,
                                                         const LearnedObserveOptions& options = {});
    void observe(std::string_view typed_seq, std::string_view corrected_seq, double weight, std::int64_t ts_ms,
                 const LearnedObserveOptions& options = {});
    std::optional<LearnedObservationDelta> observe_feedback_delta(std::string_view typed_seq,
                                                                  std::string_view corrected_seq, std::int64_t ts_ms,
                                                                  const LearnedFeedbackOptions& options = {});
    void apply_delta(const std::optional<LearnedObservationDelta>& delta, bool use_after, bool save = true);
    std::optional<LearnedObservationDelta> unlearn_pair_delta(std::string_view typed_token,
                                                              std::string_view corrected_token);
    bool unlearn_pair(std::string_view typed_token, std::string_view corrected_token);
    // Empties everything and writes the snapshot "{}"; when that write fails, the failure propagates and the
    // learning stays, in memory as on disk.
    void clear();

    // ---- Queries ------------------------------------------------------------------------------------------------

    std::optional<LearnedCandidate> best_for(std::string_view typed) const;
    double correction_score(std::string_view typed, std::string_view candidate, std::int64_t now_ms) const;
    double exact_confirmation_count(std::string_view typed, std::string_view candidate) const;
    PairDecisionMetrics pair_decision_metrics(std::string_view typed, std::string_view candidate) const;
    std::int64_t corrected_target_variant_support(std::string_view candidate, double min_count = 1.0) const;
    CorrectedTargetFamilyMetrics corrected_target_family_metrics(std::string_view typed, std::string_view candidate,
                                                                 std::int64_t now_ms) const;
    // Neighbours of a typed key: open mode without `corrected_key`, family mode with it.
    std::vector<LearnedNeighbour> nearby_items(std::string_view typed_key,
                                               std::optional<std::string_view> corrected_key = std::nullopt) const;

    // ---- Record helpers (they read only their arguments) ------------------------------------------------------

    static std::string prefer_surface(std::string_view surface, std::string_view fallback);
    // The (typed key, corrected key) under which the store files the pair, as its deltas name it.
    static TokenPair pair_keys(std::string_view typed, std::string_view corrected);
    static bool item_has_progress_stats(const LearnedCandidate& item);
    static bool item_has_accepted_decision(const LearnedCandidate& item);
    static void apply_observation_counters(LearnedCandidate& item, double weight, double decision_delta,
                                           std::optional<double> decision_accept_delta, double manual_accept_delta,
                                           double auto_accept_delta, double auto_reject_delta = 0.0);
    static double item_correction_score(const LearnedCandidate& item, std::int64_t now_ms);
    static double item_family_support_score(const LearnedCandidate& item);
    static double phase5_pair_trust_score(const LearnedCandidate& item);
    // The eleven-member record of a journal upsert, and back (throws std::invalid_argument on a counter that is
    // not a number).
    static Json item_payload(const LearnedCandidate& item);
    static LearnedCandidate item_from_payload(const Json& raw, std::string_view typed_key,
                                              std::string_view corrected_key);

    // ---- For the learning guard ---------------------------------------------------------------------------------
    // The guard takes `mutex()`, walks and edits `data()` in place (without the indexes or the journal), and then
    // calls `save()`. `data()` may only be touched while holding `mutex()`; handing it out counts as a change of
    // the pairs (a copy under way starts again).

    LearnedStoreMutex& mutex() const { return lock_; }
    LearnedPairs& data() {
        ++changes_;
        return contents_.data;
    }
    const LearnedPairs& data() const { return contents_.data; }

private:
    // typed key -> set of the typed keys (ordered, value unused)
    using KeySet = OrderedMap<std::string, char>;

    // The snapshot's bytes as this store last wrote or read them, told apart by their length and their hash.
    struct SnapshotIdentity {
        std::uint64_t size = 0;
        std::size_t hash = 0;
        bool operator==(const SnapshotIdentity&) const = default;
    };
    static SnapshotIdentity identity_of(std::string_view bytes);

    // Everything a load replaces at once.
    struct Contents {
        LearnedPairs data;
        OrderedMap<std::string, KeySet> corrected_index;              // corrected key -> typed keys
        std::unordered_map<std::string, KeySet> nearby_index;         // nearby_key(typed key) -> typed keys
        LearnedQuarantineMap quarantined_token_pairs;
        mutable std::optional<LearningStats> stats_cache;
    };

    // Locked internals.
    void index_upsert(const std::string& typed_key, const std::string& corrected_key);
    void index_delete(const std::string& typed_key, const std::string& corrected_key);
    static void rebuild_corrected_index(Contents& contents);
    void rebuild_corrected_index() {
        ++changes_;
        rebuild_corrected_index(contents_);
    }
    void ensure_corrected_index() const;
    const LearningStats& learning_stats() const;
    static LearningStats learning_stats_of(const Contents& contents);
    const LearnedCandidate* find_pair(const std::string& typed_key, const std::string& corrected_key) const;
    bool remove_pair(const std::string& typed_key, const std::string& corrected_key);
    // A neighbour found by nearby_matches; the pointers are valid while the lock is held.
    struct NearbyMatch {
        double closeness = 0.0;
        const std::string* typed_key = nullptr;
        const LearnedCandidate* item = nullptr;
        std::string corrected_key;
    };
    std::vector<NearbyMatch> nearby_matches(const std::string& typed_key, const std::string* corrected_key) const;

    void journal_upsert(const std::string& typed_key, const std::string& corrected_key,
                        const LearnedCandidate& item);
    void journal_delete(const std::string& typed_key, const std::string& corrected_key);
    void append_journal(const Json& entry);
    // The checkpoint's turn: waited for when this thread does not hold the store's lock, else only tried.
    std::unique_lock<std::mutex> checkpoint_turn();
    // The whole checkpoint under the store's lock (held by the caller); `own_turn` says whether the caller has the
    // checkpoint's turn, else the temporary file gets a name of its own.
    void checkpoint_locked(bool own_turn);
    void write_checked_snapshot(const std::filesystem::path& temporary, const std::string& text);
    void write_checked_snapshot_steps(const std::filesystem::path& temporary, const std::string& text);
    // Replaces the journal by its bytes after `kept_from` (the lines appended since the snapshot's text was built).
    void replace_journal_after(std::uintmax_t kept_from);
    void replace_journal_after_steps(std::uintmax_t kept_from);
    // Runs a step that writes `file`; its failure is kept in the file problems before it propagates.
    void writing(const std::filesystem::path& file, const std::function<void()>& step);
    // A damaged file set aside as `copy`, or left in place when `copy` is empty.
    void note_damage(const std::filesystem::path& file, const std::string& copy, const std::string& why);
    // A copy of the pairs in steps of LEARNED_COPY_STEP typed words (see snapshot_entries); `at_end` runs under
    // the lock, at the step that ends the copy, on the state copied.
    LearnedPairs copy_in_steps(LearnedCopyHolds* holds, const std::function<void()>& at_end) const;
    // The checkpoint's steps once the caller has the checkpoint's turn.
    void checkpoint_in_turn();
    // What the files held when read (defined with the load).
    struct FilesRead;
    // Reads and parses both files without touching the store. `held`: the snapshot this store holds, which is then
    // not parsed again when the file still holds it; `complete_lines`: only the journal's complete lines are
    // replayed (a line may be being appended, the reader not holding the lock).
    FilesRead read_files(const std::optional<SnapshotIdentity>& held, bool complete_lines);
    // Under the lock: how the files stand against what `read` read.
    enum class FilesSince { as_read, grown, changed };
    FilesSince files_since_locked(const FilesRead& read);
    // The journal lines appended since `read` read the journal, replayed over its pairs (its indexes and totals made
    // again): only complete lines with `complete`, which a reader that does not hold the lock must keep to. False
    // when the journal no longer starts with the lines replayed, or holds a damaged line.
    bool catch_up(FilesRead& read, bool complete);
    // Under the lock: what was read becomes the store's content (the previous content goes into `read`, to be freed
    // by the caller). With `fold_now` the checkpoint that the load calls for runs at once, under the lock; else the
    // result says whether it is due.
    bool adopt_locked(FilesRead& read, bool own_turn, bool fold_now);
    // The load's steps: the whole load; both files created when neither exists; an empty store, with both files
    // set aside, when the snapshot cannot be used.
    LearnedStoreLoadResult load_locked(bool own_turn);
    LearnedStoreLoadResult create_files_locked(bool own_turn);
    LearnedStoreLoadResult start_over_locked(const std::string& snapshot_error, const std::string* snapshot_bytes,
                                             const LearnedFileStatus& journal, bool own_turn);
    static std::string build_snapshot_text(const LearnedPairs& data, const LearnedQuarantineMap& quarantine);
    static std::string build_snapshot_json_text(const LearnedPairs& data, const LearnedQuarantineMap& quarantine);
    std::optional<std::string> set_aside(const std::filesystem::path& file, const std::string* bytes,
                                         bool move);
    std::int64_t snapshot_mtime_ns();

    std::filesystem::path path_;
    std::filesystem::path journal_path_;
    std::shared_ptr<LearnedFileOps> ops_;
    mutable LearnedStoreMutex lock_;
    std::mutex checkpoint_mutex_;  // taken before lock_, never while lock_ is held
    std::mutex reload_mutex_;      // one reload at a time; only tried, before the checkpoint's turn
    // Moved by every change of the files made under the lock alone (a load, a checkpoint done under the lock): a
    // checkpoint that wrote its file outside the lock starts again under the lock when it moved meanwhile.
    std::uint64_t files_epoch_ = 0;
    mutable Contents contents_;  // mutable: lookups may rebuild the family index under the lock
    // Moved by every change of the pairs or of the quarantine (lock held): a copy in steps starts again when it moved.
    std::uint64_t changes_ = 0;
    std::int64_t mtime_ns_ = 0;
    std::optional<SnapshotIdentity> snapshot_identity_;  // none when unknown
    LearnedStoreLoadResult last_load_;
    // Set when damaged files could not be set aside: a checkpoint would write over them, so it refuses.
    std::string checkpoint_blocked_;
    LearningFileProblems problems_;
};

}  // namespace morlisse
