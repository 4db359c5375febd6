// Learned rewrites of short spans of two or three words ("l ami" -> "l'ami", "pa rce" -> "parce"), keyed by span
// keys, with the decision counters, a kind, and the strength and trust scores that decide whether a learned span is
// held, applied or suggested. Kept in `learned_span_rewrites.json` of the data folder and rewritten whole after
// every change; other instances on the same file pick a change up through `maybe_reload`.
//
//   LearnedSpanRewriteStore store(default_span_rewrite_store_path());
//   store.observe("l ami", "l'ami", 1.0, now_ms(), {.manual_accept_delta = 1.0});
//   store.best_for("L'Ami")->corrected_seq   // "l'ami"
//   store.pair_decision_metrics("l ami", "l'ami")["trust_score"]   // 0.8
//
// Thread-safe: one plain lock guards the map, the file and the remembered modification time; lookups return
// copies.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "morlisse/base/json_io.hpp"
#include "morlisse/learning/learned_pair_counters.hpp"
#include "morlisse/learning/learning_file.hpp"
#include "morlisse/records/models.hpp"
#include "morlisse/base/ordered_map.hpp"
#include "morlisse/learning/span_keys.hpp"

namespace morlisse {

// Span target key -> rewrite, in order of first observation (or of the file).
using SpanRewriteBucket = OrderedMap<std::string, LearnedSpanCandidate>;
// Span source key -> its rewrites.
using SpanRewriteMap = OrderedMap<std::string, SpanRewriteBucket>;

// The optional arguments of `observe`.
struct SpanObserveOptions {
    double decision_delta = 1.0;
    // Absent: 1 when the weight is above 0, else 0.
    std::optional<double> decision_accept_delta = std::nullopt;
    double manual_accept_delta = 0.0;
    double auto_accept_delta = 0.0;
    // Absent or empty: the rewrite's kind, else the inferred one.
    std::optional<std::string> kind = std::nullopt;
};

// The optional arguments of `import_candidate`: counters added to the rewrite's.
struct SpanImportOptions {
    double decision_count = 0.0;
    double decision_accept_count = 0.0;
    double manual_accept_count = 0.0;
    double auto_accept_count = 0.0;
    double auto_reject_count = 0.0;
    // Kind of a rewrite created by the import; absent or empty: inferred.
    std::optional<std::string> kind = std::nullopt;
};

// The optional arguments of `observe_feedback` (the one rule of learned_pair_counters.hpp).
using SpanFeedbackOptions = FeedbackCounterDeltas;

class LearnedSpanRewriteStore {
public:
    // Loads the file at once; a missing or unusable file gives an empty store (see last_load()).
    explicit LearnedSpanRewriteStore(std::string path);

    LearnedSpanRewriteStore(const LearnedSpanRewriteStore&) = delete;
    LearnedSpanRewriteStore& operator=(const LearnedSpanRewriteStore&) = delete;

    const std::string& path() const noexcept { return path_; }

    // Replaces the rewrites by the file's content (a plain map, or one wrapped under "learned_span_corrections").
    // A missing file empties the store; a file that cannot be read or parsed is moved aside and leaves the store
    // as it was (empty when it is being built).
    LearningFileLoad load();
    // Writes the file (always the plain map) and remembers its modification time. Throws the I/O error.
    void save();
    // Loads again when the file's modification time differs from the remembered one; true when it did.
    bool maybe_reload();
    // Forgets every rewrite and writes "{}". Throws the I/O error.
    void clear();

    // One observation of a rewrite. Nothing happens when either key is empty or both are equal. Each change writes
    // the file; a failed write throws, the change staying in memory.
    void observe(std::string_view source_seq, std::string_view corrected_seq, double weight, std::int64_t ts_ms,
                 const SpanObserveOptions& options = {});
    // Adds the given counters (each at least 0) to a rewrite, created when missing; the later time wins.
    void import_candidate(std::string_view source_seq, std::string_view corrected_seq, double count,
                          double accept_count, double score, std::int64_t last_seen_ms,
                          const SpanImportOptions& options = {});
    // A decision on an existing rewrite (by default a rejection); false, writing nothing, when it does not exist.
    bool observe_feedback(std::string_view source_seq, std::string_view corrected_seq, std::int64_t ts_ms,
                          const SpanFeedbackOptions& options = {});

    // The best rewrite of the source: greatest (score, accept_count, decision_accept_count, count), the first in
    // bucket order among equals.
    std::optional<LearnedSpanCandidate> best_for(std::string_view source_seq) const;
    // The strength of that best rewrite at `now_ms`; 0.0 when there is none.
    double rewrite_score(std::string_view source_seq, std::int64_t now_ms) const;
    // "available", "decision_count", "decision_accept_count", "manual_accept_count", "auto_accept_count",
    // "auto_reject_count", "progress_accept_rate", "trust_score" (reals) and "kind" (text), in this order.
    Json pair_decision_metrics(std::string_view source_seq, std::string_view corrected_seq) const;

    // A copy of every rewrite.
    SpanRewriteMap entries() const;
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
    // The rewrite for the two keys, created with the given kind (else the inferred one) when missing.
    LearnedSpanCandidate& find_or_create_locked(const std::string& source_key, const std::string& target_key,
                                                std::string_view source_seq, std::string_view corrected_seq,
                                                const std::optional<std::string>& kind);
    std::optional<LearnedSpanCandidate> best_for_locked(const std::string& source_key) const;

    const std::string path_;
    mutable std::mutex mutex_;
    LearningFile file_;
    SpanRewriteMap rewrites_;
    LearningFileLoad last_load_;
    bool built_ = false;
};

}  // namespace morlisse
