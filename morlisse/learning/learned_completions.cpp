/*
 * Counts which completions were observed for a typed text and offers the best ones for it. Entries
 * are grouped by the compact key of the typed text, then by that of the completion, while the
 * readable spellings live inside each entry. observe() and clear() change the map and hand the
 * whole of it to the file before they return; a successful load replaces the map; candidates_for()
 * ranks a copy. mutex_ guards the map, and the methods ending in _locked expect the caller to hold
 * it.
 */
#include "morlisse/learning/learned_completions.hpp"

#include <algorithm>
#include <utility>

#include "morlisse/learning/learned_pair_counters.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse {

namespace {

// The spelling that entries store. They are matched by compact_token_key instead, so two texts
// with one key share an entry even when their surfaces differ.
std::string completion_surface(std::string_view text) { return to_lower(safe_token_clean(text)); }

// The completions of one typed key read from one member of the file; keyed by completed compact key.
CompletionBucket read_bucket(const std::string& typed_key, const std::string& outer_key, const Json& inner) {
    CompletionBucket bucket;
    for (const auto& [inner_key, record] : inner.items()) {
        // A record that is not an object carries no counters: nothing to keep.
        if (!record.is_object()) continue;
        // The record's own text goes before the member's name, which serves only when the text is
        // missing. The key is computed again from whichever is used.
        const std::optional<std::string> record_corrected = learning_record_text(record, "corrected_seq");
        const std::string& corrected_text = record_corrected ? *record_corrected : inner_key;
        const std::string completed_key = compact_token_key(corrected_text);
        // The same pairs are dropped here as in observe(): a completion without a key, or one that
        // equals the typed key and so completes nothing.
        if (completed_key.empty() || completed_key == typed_key) continue;

        LearnedCandidate item;
        const std::optional<std::string> record_typed = learning_record_text(record, "typed_seq");
        item.typed_seq = completion_surface(record_typed ? *record_typed : outer_key);
        // A second fallback, for a typed_seq that is there but leaves nothing once cleaned.
        if (item.typed_seq.empty()) item.typed_seq = completion_surface(outer_key);
        item.corrected_seq = completion_surface(corrected_text);
        item.count = learning_record_real(record, "count");
        item.accept_count = learning_record_real(record, "accept_count");
        item.score = learning_record_real(record, "score");
        item.last_seen_ms = learning_record_ms(record, "last_seen_ms");
        // When two members give the same completed key, the later one replaces the earlier; their
        // counters are not added up.
        bucket.insert_or_assign(completed_key, std::move(item));
    }
    return bucket;
}

CompletionMap read_completions(const Json& document) {
    CompletionMap completions;
    for (const auto& [outer_key, inner] : document.items()) {
        if (!inner.is_object()) continue;
        const std::string typed_key = compact_token_key(outer_key);
        if (typed_key.empty()) continue;
        CompletionBucket bucket = read_bucket(typed_key, outer_key, inner);
        // Of two outer names with the same compact key, the later one's bucket replaces the
        // earlier bucket whole. A bucket with no usable record replaces nothing.
        if (!bucket.empty()) completions.insert_or_assign(typed_key, std::move(bucket));
    }
    return completions;
}

// The member names must stay the ones read_bucket asks for, or the values would not be found on
// the next load.
Json completion_record(const LearnedCandidate& item) {
    Json record = Json::object();
    json_append_member(record, "typed_seq", item.typed_seq);
    json_append_member(record, "corrected_seq", item.corrected_seq);
    json_append_member(record, "count", item.count);
    json_append_member(record, "accept_count", item.accept_count);
    json_append_member(record, "score", item.score);
    json_append_member(record, "last_seen_ms", item.last_seen_ms);
    return record;
}

Json completions_document(const CompletionMap& completions) {
    // Two typed keys can name the same surface only in a file edited by hand; their members are merged rather than
    // one written over the other.
    OrderedMap<std::string, Json> members;
    for (const auto& [typed_key, bucket] : completions) {
        if (bucket.empty()) continue;
        // The first entry's typed spelling names the whole member; entries typed differently keep
        // their own spelling in their record.
        const std::string& first_typed = bucket.begin()->second.typed_seq;
        Json& inner = members[first_typed.empty() ? typed_key : first_typed];
        // A member just created by the lookup is still null; one met before already holds records
        // and must not be reset.
        if (inner.is_null()) inner = Json::object();
        for (const auto& entry : bucket) inner[entry.second.corrected_seq] = completion_record(entry.second);
    }
    Json document = Json::object();
    for (auto it = members.begin(); it != members.end(); ++it) {
        json_append_member(document, it->first, std::move(it.value()));
    }
    return document;
}

// Returns the reason for refusing the document, or an empty string when it can be read.
std::string top_level_check(const Json& document) {
    return document.is_object() ? std::string() : std::string("the top level is not an object");
}

// Greatest score, then accepts, then count (counter_rank: NaN last), then the latest seen.
bool ranks_above(const LearnedCandidate& a, const LearnedCandidate& b) {
    // Both sides go through counter_rank in each comparison, because raw NaN values would break
    // the strict ordering that the sort requires. Entries equal in everything give false both
    // ways.
    if (counter_rank(a.score) != counter_rank(b.score)) return counter_rank(a.score) > counter_rank(b.score);
    if (counter_rank(a.accept_count) != counter_rank(b.accept_count)) {
        return counter_rank(a.accept_count) > counter_rank(b.accept_count);
    }
    // Count decides where the sums agree: two observations of weight 0.5 and one of weight 1.0
    // both give score 1 and accepts 1, and the first ranks higher with count 2 against 1.
    if (counter_rank(a.count) != counter_rank(b.count)) return counter_rank(a.count) > counter_rank(b.count);
    return a.last_seen_ms > b.last_seen_ms;
}

}  // namespace

// file_ is built from path_ because `path` has been moved from by then, so path_ must be declared
// before file_. built_ is set only after the first load, which is how load_locked tells that load
// from later ones.
LearnedCompletionStore::LearnedCompletionStore(std::string path) : path_(std::move(path)), file_(path_) {
    std::lock_guard lock(mutex_);
    load_locked();
    built_ = true;
}

LearningFileLoad LearnedCompletionStore::load_locked() {
    // A file that turns out unusable once the store runs leaves the store as it was: its next save puts the
    // learning back into a fresh file, the unusable one lying aside.
    last_load_ = file_.load(
        top_level_check,
        [this](const Json& document) {
            // The document is read completely before the map is touched, so an exception while
            // reading leaves the old completions in place.
            CompletionMap fresh = read_completions(document);
            completions_ = std::move(fresh);
        },
        [this] { completions_.clear(); }, /*keep_on_failure=*/built_);
    return last_load_;
}

void LearnedCompletionStore::save_locked() { file_.write(completions_document(completions_)); }

LearningFileLoad LearnedCompletionStore::load() {
    std::lock_guard lock(mutex_);
    return load_locked();
}

void LearnedCompletionStore::save() {
    std::lock_guard lock(mutex_);
    save_locked();
}

// True means that the file had changed and a load was tried, not that it succeeded; last_load()
// tells the outcome.
bool LearnedCompletionStore::maybe_reload() {
    std::lock_guard lock(mutex_);
    if (!file_.changed_on_disk()) return false;
    load_locked();
    return true;
}

// Adds one observation and saves at once, so its cost includes writing the whole file with the
// mutex held. Keys and surfaces are worked out before the lock is taken. A pair with an empty key
// or two equal keys changes nothing and saves nothing.
void LearnedCompletionStore::observe(std::string_view typed_seq, std::string_view completed_seq, double weight,
                                     std::int64_t ts_ms) {
    const std::string typed_key = compact_token_key(typed_seq);
    const std::string completed_key = compact_token_key(completed_seq);
    if (typed_key.empty() || completed_key.empty() || typed_key == completed_key) return;
    const std::string typed_surface = completion_surface(typed_seq);
    const std::string completed_surface = completion_surface(completed_seq);

    std::lock_guard lock(mutex_);
    // The lookup creates a missing bucket, and the entry inserted just below keeps it from staying
    // empty.
    CompletionBucket& bucket = completions_[typed_key];
    auto found = bucket.find(completed_key);
    if (found == bucket.end()) {
        LearnedCandidate fresh;
        fresh.typed_seq = typed_surface;
        fresh.corrected_seq = completed_surface;
        found = bucket.insert({completed_key, std::move(fresh)}).first;
    }
    LearnedCandidate& item = found.value();
    // The latest spelling wins, unless cleaning left nothing of it; then the earlier one stays.
    if (!typed_surface.empty()) item.typed_seq = typed_surface;
    if (!completed_surface.empty()) item.corrected_seq = completed_surface;
    // Count goes up by one whatever the weight, while accepts and score grow by the weight: after
    // weights 1.0 and 0.5 they stand at 2, 1.5 and 1.5.
    item.count += 1.0;
    item.accept_count += weight;
    item.score += weight;
    item.last_seen_ms = ts_ms;
    save_locked();
}

// The empty map is saved as well, or the next load would bring the old completions back.
void LearnedCompletionStore::clear() {
    std::lock_guard lock(mutex_);
    completions_.clear();
    save_locked();
}

std::vector<std::string> LearnedCompletionStore::candidates_for(std::string_view typed_seq, std::int64_t limit) const {
    std::vector<std::string> surfaces;
    if (limit <= 0) return surfaces;
    const std::string typed_key = compact_token_key(typed_seq);
    if (typed_key.empty()) return surfaces;

    std::vector<LearnedCandidate> ranked;
    {
        // The lock covers only the copying of the bucket, so sorting and cleaning do not hold up
        // other threads.
        std::lock_guard lock(mutex_);
        const auto bucket = completions_.find(typed_key);
        if (bucket == completions_.end()) return surfaces;
        ranked.reserve(bucket->second.size());
        for (const auto& entry : bucket->second) ranked.push_back(entry.second);
    }
    // The sort is stable, so entries that tie in every criterion keep their order in the bucket.
    std::stable_sort(ranked.begin(), ranked.end(), ranks_above);

    std::vector<std::string> seen;
    for (const LearnedCandidate& item : ranked) {
        std::string surface = safe_token_clean(item.corrected_seq);
        std::string folded = normalize_apostrophes(to_lower(surface));
        // Surfaces that differ only in case or in the form of the apostrophe count as one, and the
        // best ranked spelling is kept. Skipped ones do not use up the limit: with limit 2 and the
        // first two of three folding alike, the first and third are returned.
        if (folded.empty() || std::find(seen.begin(), seen.end(), folded) != seen.end()) continue;
        seen.push_back(std::move(folded));
        surfaces.push_back(std::move(surface));
        if (static_cast<std::int64_t>(surfaces.size()) >= limit) break;
    }
    return surfaces;
}

// Hands out a copy, which the caller can walk without the lock and which later observations do not
// change.
CompletionMap LearnedCompletionStore::entries() const {
    std::lock_guard lock(mutex_);
    return completions_;
}

LearningFileLoad LearnedCompletionStore::last_load() const {
    std::lock_guard lock(mutex_);
    return last_load_;
}

std::vector<LearningFileProblem> LearnedCompletionStore::file_problems() const { return file_.problems().list(); }

std::size_t LearnedCompletionStore::file_problem_count() const { return file_.problems().count(); }

// Asks file_ for the time it remembers, under the mutex because loads and saves work on file_ too.
std::int64_t LearnedCompletionStore::mtime_ns() const {
    std::lock_guard lock(mutex_);
    return file_.remembered_mtime_ns();
}

}  // namespace morlisse
