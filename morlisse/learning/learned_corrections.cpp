// LearnedCorrectionStore: state, indexes, totals, copies, quarantine and the record helpers. The files live in
// learned_corrections_persistence.cpp, the learning and scoring operations in learned_corrections_scoring.cpp.
#include "morlisse/learning/learned_corrections.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "morlisse/learning/detail/learned_corrections_detail.hpp"
#include "morlisse/learning/span_keys.hpp"
#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"

namespace morlisse {

namespace learned_detail {

namespace {

// One more pass of `step` leaves the text as it is: true at once for ASCII text that starts and ends with no blank
// and no double quote and holds no capital (every cleaning step then keeps it); else the step is tried.
template <class Step>
std::string fixed_point(std::string text, Step step) {
    // The shortcut errs towards one pass too many: a non-ASCII text such as "été" does not count
    // as settled even when it is finished, so it goes through `step` once more and the comparison
    // with the previous text ends the loop.
    auto settled_ascii = [](const std::string& t) {
        if (t.empty()) return true;
        auto edge = [](char c) { return c == '"' || c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f); };
        if (edge(t.front()) || edge(t.back())) return false;
        return std::all_of(t.begin(), t.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x80 && !(c >= 'A' && c <= 'Z');
        });
    };
    // Each pass removes or changes something, and texts are short: a handful of passes is the most there is.
    for (int pass = 0; pass < 8 && !settled_ascii(text); ++pass) {
        std::string again = step(text);
        if (again == text) break;
        text = std::move(again);
    }
    return text;
}

}  // namespace

// The first normalization runs unconditionally and the repeats follow from its result, so a key
// passed in again is expected to come back unchanged. Lookups and stored pairs must go through
// this same function, or a pair would be filed under one key and searched under another.
std::string learned_key(std::string_view text) {
    return fixed_point(normalized_token(text), [](const std::string& t) { return normalized_token(t); });
}

// Works as learned_key does but repeats token_surface, giving the written form of a word rather
// than the form it is filed under.
std::string learned_surface(std::string_view text) {
    return fixed_point(token_surface(text), [](const std::string& t) { return token_surface(t); });
}

// Chooses a written form that leads back to `key`, so that a record named by its surface is filed
// under the same key when it is read again. Three forms are tried in order: the preferred surface,
// the surface made from the key, and the key itself, which is returned without a further test.
std::string stored_surface(std::string_view surface, const std::string& key) {
    std::string out = LearnedCorrectionStore::prefer_surface(surface, key);
    if (learned_key(out) == key) return out;
    out = learned_surface(key);
    return learned_key(out) == key ? out : key;
}

// Builds the bucket name from the first two code points and a length, so "pourqoi" gives "po", the
// separator and "7". The length is a separate argument because a caller may ask for words with the
// same beginning but another length: "pourqoii" has 8 code points, and passing 7 reaches the
// bucket of "pourqoi". A text of one code point, or none, contributes what it has.
std::string nearby_key(std::u32string_view cps, std::size_t length) {
    std::string key = utf8_encode(cps.substr(0, std::min<std::size_t>(2, cps.size())));
    // The control character keeps the beginning and the length apart: without it, "a1" with length
    // 2 and "a" with length 12 would both give "a12".
    key.push_back('\x1f');
    key += std::to_string(length);
    return key;
}

// Decodes first so that the length counts code points and not bytes: "été" counts as 3 although it
// takes 5 bytes in UTF-8. This is the form under which the index files a typed key.
std::string nearby_key(std::string_view typed_key) {
    const std::u32string cps = utf8_decode(typed_key);
    return nearby_key(cps, cps.size());
}

}  // namespace learned_detail

using namespace learned_detail;

// ---- Result maps -----------------------------------------------------------------------------------------------

Json to_json(const PendingJournalSummary& summary) {
    // Each pair becomes a two-element array, typed key first; without pairs the member is still
    // present, as an empty array.
    Json pairs = Json::array();
    for (const auto& [typed, corrected] : summary.pairs) pairs.push_back(Json::array({typed, corrected}));
    Json out = Json::object();
    json_append_member(out, "pending", summary.pending);
    json_append_member(out, "size_bytes", summary.size_bytes);
    json_append_member(out, "entry_count", summary.entry_count);
    json_append_member(out, "pairs", std::move(pairs));
    json_append_member(out, "error", summary.error);
    return out;
}

Json to_json(const LearnedStorageStats& stats) {
    Json out = Json::object();
    json_append_member(out, "pair_count", stats.pair_count);
    json_append_member(out, "bucket_count", stats.bucket_count);
    json_append_member(out, "snapshot_bytes", stats.snapshot_bytes);
    json_append_member(out, "journal_bytes", stats.journal_bytes);
    json_append_member(out, "journal_entries", stats.journal_entries);
    json_append_member(out, "journal_pairs", stats.journal_pairs);
    json_append_member(out, "json_synced", stats.json_synced);
    json_append_member(out, "journal_error", stats.journal_error);
    return out;
}

Json to_json(const PairDecisionMetrics& metrics) {
    Json out = Json::object();
    json_append_member(out, "available", metrics.available);
    json_append_member(out, "decision_count", metrics.decision_count);
    json_append_member(out, "decision_accept_count", metrics.decision_accept_count);
    json_append_member(out, "manual_accept_count", metrics.manual_accept_count);
    json_append_member(out, "auto_accept_count", metrics.auto_accept_count);
    json_append_member(out, "auto_reject_count", metrics.auto_reject_count);
    json_append_member(out, "progress_accept_rate", metrics.progress_accept_rate);
    json_append_member(out, "trust_score", metrics.trust_score);
    return out;
}

Json to_json(const CorrectedTargetFamilyMetrics& metrics) {
    Json out = Json::object();
    json_append_member(out, "score", metrics.score);
    json_append_member(out, "variant_support", metrics.variant_support);
    json_append_member(out, "close_support", metrics.close_support);
    json_append_member(out, "best_closeness", metrics.best_closeness);
    json_append_member(out, "exact_count", metrics.exact_count);
    return out;
}

// ---- Construction ----------------------------------------------------------------------------------------------

LearnedCorrectionStore::LearnedCorrectionStore(std::filesystem::path path, std::shared_ptr<LearnedFileOps> file_ops)
    : path_(std::move(path)), ops_(file_ops ? std::move(file_ops) : real_learned_file_ops()) {
    // The journal's name comes from the snapshot's stem, so "learned_corrections.json" gets
    // "learned_corrections.journal.jsonl" beside it. Two stores in one folder therefore need
    // snapshots with different stems, or they would share a journal.
    journal_path_ = path_.parent_path() / (path_.stem().string() + ".journal.jsonl");
    // Temporary copies of the snapshot and the journal left by writers that crashed, each as large as the snapshot.
    ops_->remove_dead_temporaries(path_.parent_path(), path_.stem().string() + ".");
    // The leftovers are removed before the load because the load may itself write files, including
    // new temporary ones.
    try {
        load();
    } catch (const std::system_error&) {
        // A folder where neither file is and neither can be created (read-only, full) is no reason to stop the
        // program: the store starts empty, as a folder that holds the files but cannot be written goes on with
        // them; the failure is among its file problems, and every write after it fails the same way.
        const bool created_nothing = !ops_->status(path_).exists && !ops_->status(journal_path_).exists;
        // The exception goes on when either file exists, since starting empty would hide learning
        // that is on disk, and also when no problem was recorded, since the empty start would then
        // leave no trace of its cause.
        if (!created_nothing || problems_.count() == 0) throw;
    }
}

// ---- Record helpers ---------------------------------------------------------------------------------------------

std::string LearnedCorrectionStore::prefer_surface(std::string_view surface, std::string_view fallback) {
    // Both arguments are cleaned before they are compared, so capitals or surrounding blanks
    // cannot decide the choice. If only one is left non-empty it wins; if both are empty the
    // result is empty.
    std::string candidate = learned_surface(surface);
    std::string other = learned_surface(fallback);
    if (candidate.empty()) return other;
    if (other.empty()) return candidate;
    // Both surfaces are lower case with straight apostrophes (learned_surface), the form carries_accent reads.
    const bool candidate_accented = carries_accent(candidate);
    const bool other_accented = carries_accent(other);
    // Accents are weighed before length, so with "ecole" and "école" the second wins from either
    // position, and a shorter accented form beats a longer plain one.
    if (candidate_accented != other_accented) return candidate_accented ? candidate : other;
    // The length is counted in code points, so an accented letter does not weigh more than a plain
    // one. The comparison is strict: at equal length the first argument stays, which makes the
    // order of the arguments matter.
    if (utf8_length(other) > utf8_length(candidate)) return other;
    return candidate;
}

bool LearnedCorrectionStore::item_has_progress_stats(const LearnedCandidate& item) {
    return item.decision_count > 0.0;
}

// Once decisions have been counted, they alone answer and `accept_count` is ignored. A record with
// 3 decisions, none accepted, and an accept count of 2 gives false; the same record with 0
// decisions gives true.
bool LearnedCorrectionStore::item_has_accepted_decision(const LearnedCandidate& item) {
    if (item_has_progress_stats(item)) return item.decision_accept_count > 0.0;
    return item.accept_count > 0.0;
}

// ---- Indexes ------------------------------------------------------------------------------------------------------

void LearnedCorrectionStore::index_upsert(const std::string& typed_key, const std::string& corrected_key) {
    // The count moves even when both keys are already indexed, because the caller may have changed
    // the record's counters under the same keys. Copies in progress and the cached totals depend
    // on those counters too.
    ++changes_;
    contents_.corrected_index[corrected_key].insert_or_assign(typed_key, '\0');
    contents_.nearby_index[nearby_key(typed_key)].insert_or_assign(typed_key, '\0');
    contents_.stats_cache.reset();
}

// Call this after the pair has left `data`. The test below looks there to see whether the typed
// word still has other corrections; called earlier, it would find the old bucket and leave the
// word in the nearby index.
void LearnedCorrectionStore::index_delete(const std::string& typed_key, const std::string& corrected_key) {
    ++changes_;
    auto family = contents_.corrected_index.find(corrected_key);
    if (family != contents_.corrected_index.end()) {
        family.value().erase(typed_key);
        // An emptied set is dropped so that an empty family index means that no pair is indexed,
        // which is what ensure_corrected_index tests.
        if (family->second.empty()) contents_.corrected_index.erase(family);
    }
    // The nearby index holds typed words, not pairs. If "pourqoi" had two corrections and loses
    // one, it must stay findable as a neighbour; it leaves the index when its last correction
    // goes.
    if (contents_.data.find(typed_key) == contents_.data.end()) {
        const std::string key = nearby_key(typed_key);
        auto near = contents_.nearby_index.find(key);
        if (near != contents_.nearby_index.end()) {
            near->second.erase(typed_key);
            if (near->second.empty()) contents_.nearby_index.erase(near);
        }
    }
    contents_.stats_cache.reset();
}

// Works on the contents it is given, so a load can index new content before the store adopts it.
// It does not move the change count; the member overload without arguments does that for the
// store's own contents.
void LearnedCorrectionStore::rebuild_corrected_index(Contents& contents) {
    contents.corrected_index.clear();
    contents.nearby_index.clear();
    for (const auto& [typed_key, bucket] : contents.data) {
        for (const auto& entry : bucket) contents.corrected_index[entry.first].insert_or_assign(typed_key, '\0');
        // One entry per typed word is enough here, while the family index above needs one per
        // pair.
        contents.nearby_index[nearby_key(typed_key)].insert_or_assign(typed_key, '\0');
    }
    contents.stats_cache.reset();
}

void LearnedCorrectionStore::ensure_corrected_index() const {
    // The learning guard edits the pairs in place and publishes its edits through save(); until then an empty
    // family index over stored pairs is rebuilt on demand.
    if (contents_.corrected_index.empty() && !contents_.data.empty()) {
        // The static form is called on purpose: the pairs themselves have not changed, so the
        // change count stays and a copy in progress need not start again. An index that is not
        // empty but lags behind edits made in place is not detected here; save() rebuilds it.
        rebuild_corrected_index(contents_);
    }
}

// Expects keys already in learned_key form and must run with the lock held. The pointer leads into
// the stored bucket, so it is good only until that pair or its containers change; copy the record
// before removing the pair or letting the lock go.
const LearnedCandidate* LearnedCorrectionStore::find_pair(const std::string& typed_key,
                                                          const std::string& corrected_key) const {
    const auto bucket = contents_.data.find(typed_key);
    if (bucket == contents_.data.end()) return nullptr;
    const auto item = bucket->second.find(corrected_key);
    if (item == bucket->second.end()) return nullptr;
    return &item->second;
}

// Takes the pair out of `data` and nothing else: the indexes, the change count and the cached
// totals are still stale until the caller runs index_delete with the same keys.
bool LearnedCorrectionStore::remove_pair(const std::string& typed_key, const std::string& corrected_key) {
    auto bucket = contents_.data.find(typed_key);
    if (bucket == contents_.data.end()) return false;
    // The result is saved before the bucket may be erased, which would invalidate the iterator.
    // Empty buckets are not kept, as index_delete and the bucket totals take a present bucket to
    // mean that the word has a correction.
    const bool removed = bucket.value().erase(corrected_key) > 0;
    if (bucket->second.empty()) contents_.data.erase(bucket);
    return removed;
}

// ---- Totals -------------------------------------------------------------------------------------------------------

const LearningStats& LearnedCorrectionStore::learning_stats() const {
    // The first reading after a change walks every pair; later ones cost nothing until an index
    // update resets the cache. The reference points into that cache, so callers must finish with
    // it, or copy it, under the same hold of the lock.
    if (!contents_.stats_cache) contents_.stats_cache = learning_stats_of(contents_);
    return *contents_.stats_cache;
}

LearningStats LearnedCorrectionStore::learning_stats_of(const Contents& contents) {
    LearningStats stats;
    // Keys borrowed from the pairs, which stay put while the lock is held (or the contents are not yet shared).
    std::unordered_map<std::string_view, std::int64_t> confirmed_variants;
    // The family index has one entry per distinct corrected word, which makes its size a good
    // estimate of the room needed. It is a hint: the totals are right even if the index lags
    // behind.
    confirmed_variants.reserve(contents.corrected_index.size());
    for (const auto& [typed_key, bucket] : contents.data) {
        for (const auto& [corrected_key, item] : bucket) {
            ++stats.pairs;
            stats.observations += item.count;
            stats.accepts += item.accept_count;
            // A negative decision counter counts as zero, so one odd record cannot reduce what the
            // others add up to.
            stats.progress_decisions += std::max(0.0, item.decision_count);
            stats.progress_accepts += std::max(0.0, item.decision_accept_count);
            // A corrected key appears once in a bucket, so each step here stands for a different
            // typed word. If "pourqoi" and "pourqoui" both lead to "pourquoi", each seen once and
            // accepted, the word reaches 2 and counts as one confirmed target.
            if (item.count >= 1.0 && item_has_accepted_decision(item)) ++confirmed_variants[corrected_key];
        }
    }
    for (const auto& entry : confirmed_variants) {
        if (entry.second >= 2) ++stats.confirmed_targets;
    }
    return stats;
}

bool LearnedCorrectionStore::exact_pair_active(std::string_view typed_token, std::string_view corrected_token) const {
    // The keys are made before the lock is taken, which keeps the text work out of the time other
    // threads wait.
    const std::string typed_key = learned_key(typed_token);
    const std::string corrected_key = learned_key(corrected_token);
    if (typed_key.empty() || corrected_key.empty()) return false;
    std::lock_guard lock(lock_);
    return find_pair(typed_key, corrected_key) != nullptr;
}

std::int64_t LearnedCorrectionStore::repeated_exact_pair_count(double min_count) const {
    // A threshold below 1 is raised to 1, so asking for 0 still leaves out pairs seen less than
    // once. This total is not cached: the walk runs at each call, under the lock.
    const double threshold = std::max(1.0, min_count);
    std::lock_guard lock(lock_);
    std::int64_t total = 0;
    for (const auto& [typed_key, bucket] : contents_.data) {
        for (const auto& entry : bucket) {
            if (entry.second.count >= threshold) ++total;
        }
    }
    return total;
}

std::int64_t LearnedCorrectionStore::total_pairs() const {
    std::lock_guard lock(lock_);
    return learning_stats().pairs;
}

std::uint64_t LearnedCorrectionStore::change_count() const {
    std::lock_guard lock(lock_);
    return changes_;
}

double LearnedCorrectionStore::total_observations() const {
    std::lock_guard lock(lock_);
    return learning_stats().observations;
}

double LearnedCorrectionStore::total_accepts() const {
    std::lock_guard lock(lock_);
    return learning_stats().accepts;
}

double LearnedCorrectionStore::total_progress_decisions() const {
    std::lock_guard lock(lock_);
    return learning_stats().progress_decisions;
}

double LearnedCorrectionStore::total_progress_accepts() const {
    std::lock_guard lock(lock_);
    return learning_stats().progress_accepts;
}

namespace {

// Without observations the rate is 0 rather than a division by zero. The clamp keeps counters that
// disagree within range: 3 accepts out of 4 give 0.75, while 5 out of 4 give 1.
double accept_rate_of(const LearningStats& stats) {
    if (stats.observations <= 0.0) return 0.0;
    return clamp(stats.accepts / stats.observations, 0.0, 1.0);
}

// Follows the same rule on the decision counters. A rate of 0 can thus mean that nothing was
// decided as well as that nothing was accepted; the decision total tells the two apart.
double progress_accept_rate_of(const LearningStats& stats) {
    if (stats.progress_decisions <= 0.0) return 0.0;
    return clamp(stats.progress_accepts / stats.progress_decisions, 0.0, 1.0);
}

}  // namespace

double LearnedCorrectionStore::global_accept_rate() const {
    std::lock_guard lock(lock_);
    return accept_rate_of(learning_stats());
}

double LearnedCorrectionStore::global_progress_accept_rate() const {
    std::lock_guard lock(lock_);
    return progress_accept_rate_of(learning_stats());
}

LearningTotals LearnedCorrectionStore::learning_totals() const {
    std::lock_guard lock(lock_);
    // A reference into the cache, copied into the result before the guard lets the lock go; both
    // rates are computed from the same totals.
    const LearningStats& stats = learning_stats();
    return LearningTotals{stats, accept_rate_of(stats), progress_accept_rate_of(stats)};
}

std::int64_t LearnedCorrectionStore::confirmed_corrected_target_count(std::int64_t min_variants,
                                                                      double min_count) const {
    std::lock_guard lock(lock_);
    // The cached total was counted with exactly these two thresholds, so the usual call avoids the
    // walk. If the rule in learning_stats_of changes, this shortcut must change with it, or the
    // default call and the general path would disagree.
    if (min_variants == 2 && min_count == 1.0) return learning_stats().confirmed_targets;
    const std::int64_t required = std::max<std::int64_t>(1, min_variants);
    const double threshold = std::max(1.0, min_count);
    std::unordered_map<std::string, std::int64_t> variants;
    for (const auto& [typed_key, bucket] : contents_.data) {
        for (const auto& [corrected_key, item] : bucket) {
            if (item.count >= threshold && item_has_accepted_decision(item)) ++variants[corrected_key];
        }
    }
    std::int64_t total = 0;
    for (const auto& entry : variants) {
        if (entry.second >= required) ++total;
    }
    return total;
}

// ---- Copies ---------------------------------------------------------------------------------------------------------

LearnedCorrectionStore::SnapshotIdentity LearnedCorrectionStore::identity_of(std::string_view bytes) {
    // The standard hash is dependable only within one run of the program, so this identity serves
    // for comparisons in memory and is not fit to be stored in a file.
    return SnapshotIdentity{bytes.size(), std::hash<std::string_view>{}(bytes)};
}

LearnedPairs LearnedCorrectionStore::snapshot_entries(LearnedCopyHolds* holds) const {
    return copy_in_steps(holds, [] {});
}

// Copies by position and checks the change count at the start of each hold. With 600 typed words
// and steps of 256, the holds end at 256, 512 and 600. An empty store takes one copying hold,
// which still runs `at_end`.
LearnedPairs LearnedCorrectionStore::copy_in_steps(LearnedCopyHolds* holds, const std::function<void()>& at_end) const {
    using Clock = std::chrono::steady_clock;
    LearnedCopyHolds unused;
    LearnedCopyHolds& report = holds != nullptr ? *holds : unused;
    // Clears what the caller's structure held before. Attempts that were abandoned remain in the
    // report, since they too kept other threads waiting; the short hold that reads the size is not
    // counted.
    report = LearnedCopyHolds{};
    auto count_hold = [&report](Clock::time_point since) {
        const double held = std::chrono::duration<double, std::milli>(Clock::now() - since).count();
        ++report.holds;
        report.total_ms += held;
        report.longest_ms = std::max(report.longest_ms, held);
    };
    // Letting the lock go between two steps is not for a thread that holds it (the guard walking the pairs): it
    // copies at once. So does a copy that the pairs' changes already made start again twice.
    constexpr int STEPPED_ATTEMPTS = 3;
    // The lock is re-entrant, so a thread that already holds it would not really free it between
    // two steps. Stepping would then bring nothing, and waiting for others to enter would be
    // wasted time.
    const bool holder = lock_.held_by_this_thread();
    for (int attempt = 1;; ++attempt) {
        const bool at_once = holder || attempt >= STEPPED_ATTEMPTS;
        std::size_t size = 0;
        std::uint64_t seen = 0;
        {
            std::lock_guard lock(lock_);
            size = contents_.data.size();
            // Read in the same hold as the size, before anything is copied: a change made while
            // the room is being reserved is then noticed by the first copying step.
            seen = changes_;
        }
        // The room for the copy is taken without the lock: fresh memory costs page faults.
        LearnedPairs copy;
        copy.reserve(size);
        for (std::size_t next = 0;;) {
            {
                std::lock_guard lock(lock_);
                const auto since = Clock::now();
                // An unchanged count guarantees that positions still name the same entries. Even a
                // copy made at once can start again here, if a change slips in between the first
                // hold and this one.
                if (changes_ != seen) {
                    count_hold(since);
                    // Leaves the stepping loop, not the outer one. The guard goes out of scope
                    // first, so the partial copy is freed without the lock before the next attempt
                    // begins.
                    break;
                }
                const auto& entries = contents_.data.values_container();
                const std::size_t end = at_once ? entries.size() : std::min(entries.size(), next + LEARNED_COPY_STEP);
                // An index, not an iterator, is carried from one hold to the next, because a
                // change made in between could invalidate an iterator before the count is checked.
                for (; next < end; ++next) copy.emplace(entries[next].first, entries[next].second);
                if (next == entries.size()) {
                    // Runs in the same hold as the last step, so whatever it reads belongs to the
                    // state just copied. Its duration is included in the reported hold, so it
                    // should stay short.
                    at_end();
                    count_hold(since);
                    return copy;
                }
                count_hold(since);
            }
            // The typing thread, when it waits for the lock, goes first.
            if (!holder) lock_.let_waiters_in();
        }
    }
}

std::vector<std::pair<std::string, LearnedBucket>> LearnedCorrectionStore::iter_entries() const {
    // The whole copy is made in this one hold, unlike snapshot_entries, so other threads wait for
    // a time that grows with the store.
    std::lock_guard lock(lock_);
    std::vector<std::pair<std::string, LearnedBucket>> entries;
    entries.reserve(contents_.data.size());
    for (const auto& [typed_key, bucket] : contents_.data) entries.emplace_back(typed_key, bucket);
    return entries;
}

// ---- Quarantine -----------------------------------------------------------------------------------------------------

bool LearnedCorrectionStore::quarantine_pair(std::string_view typed_token, std::string_view corrected_token,
                                             const LearnedQuarantineOptions& options) {
    const std::string typed_key = learned_key(typed_token);
    const std::string corrected_key = learned_key(corrected_token);
    if (typed_key.empty() || corrected_key.empty()) return false;
    // These two outlive the locked block because the rollback needs them: the pair as it was, and
    // the quarantine record that this call may overwrite.
    LearnedCandidate pair;
    std::optional<LearnedQuarantineRecord> replaced;
    {
        std::lock_guard lock(lock_);
        const LearnedCandidate* item = find_pair(typed_key, corrected_key);
        if (item == nullptr) return false;
        LearnedQuarantineRecord record;
        record.typed_seq = item->typed_seq;
        record.corrected_seq = item->corrected_seq;
        record.typed_key = typed_key;
        record.corrected_key = corrected_key;
        record.reason = options.reason;
        record.span_source = normalized_span_surface(options.span_source);
        record.span_target = normalized_span_surface(options.span_target);
        // The kind is inferred from the spans as the caller gave them, not from the normalized
        // forms stored just above.
        record.kind =
            options.kind.empty() ? infer_short_span_kind(options.span_source, options.span_target) : options.kind;
        record.migrated_at_ms = options.migrated_at_ms;
        // Assigns the base part alone, which carries over the counters and leaves the names and
        // span fields set above as they are.
        static_cast<LearnedPairCounters&>(record) = *item;
        auto& quarantined = contents_.quarantined_token_pairs[typed_key];
        if (auto earlier = quarantined.find(corrected_key); earlier != quarantined.end()) {
            replaced = earlier->second;
        }
        quarantined.insert_or_assign(corrected_key, std::move(record));
        // `item` points into the bucket that the next line changes, so the record is copied first;
        // after the removal the pointer must not be used.
        pair = *item;
        remove_pair(typed_key, corrected_key);
        // Comes after remove_pair, so that the typed word leaves the nearby index if this was its
        // last correction.
        index_delete(typed_key, corrected_key);
    }
    // No journal line: the quarantine reaches the disk through this checkpoint, taken once the lock is let go so
    // that its file work runs outside it. When it fails, the pair is put back as the files still hold it.
    try {
        save();
    } catch (...) {
        // The lock was free during the checkpoint, so other threads may have changed both maps.
        // The rollback therefore looks everything up again instead of relying on earlier
        // references.
        std::lock_guard lock(lock_);
        auto quarantined = contents_.quarantined_token_pairs.find(typed_key);
        if (replaced) {
            // The pair was already in quarantine before this call, so the earlier record comes
            // back instead of the entry being erased.
            contents_.quarantined_token_pairs[typed_key].insert_or_assign(corrected_key, *replaced);
        } else if (quarantined != contents_.quarantined_token_pairs.end()) {
            quarantined.value().erase(corrected_key);
            if (quarantined->second.empty()) contents_.quarantined_token_pairs.erase(quarantined);
        }
        // If the same pair was learned again while the file was being written, the newer record
        // stays; otherwise the saved one returns, with its index entries.
        if (find_pair(typed_key, corrected_key) == nullptr) {
            contents_.data[typed_key].insert_or_assign(corrected_key, pair);
            index_upsert(typed_key, corrected_key);
        }
        // The caller receives the original failure, so false keeps its meaning: an empty key or a
        // pair that is not stored.
        throw;
    }
    return true;
}

LearnedQuarantineMap LearnedCorrectionStore::quarantined_pairs_snapshot() const {
    std::lock_guard lock(lock_);
    return contents_.quarantined_token_pairs;
}

}  // namespace morlisse
