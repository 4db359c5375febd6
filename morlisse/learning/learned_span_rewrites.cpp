/*
 * Keeps the learned span rewrites in a two-level map, source key to target key to rewrite, and
 * mirrors that map in one JSON file. Loading checks the document, normalizes its keys again and
 * swaps in the finished map; each change updates a rewrite in memory and then writes the whole
 * file. Public methods normalize their texts into keys, take the lock where they touch the map,
 * and leave the work to the helpers ending in _locked, which expect the lock to be held. The
 * scoring functions at the end work on a single rewrite and need no lock.
 */
#include "morlisse/learning/learned_span_rewrites.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

#include "morlisse/learning/detail/learned_record_fields.hpp"
#include "morlisse/learning/detail/span_rewrite_scores.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse {

namespace {

// The member older files wrap the whole map under.
constexpr std::string_view LEGACY_WRAPPER_KEY = "learned_span_corrections";
// A recency time constant of ten days, in milliseconds.
constexpr double RECENCY_TIME_CONSTANT_MS = 864000000.0;

// With 0.0 as the first argument std::max also returns it for NaN, since the comparison 0.0 < NaN
// is false. A value passed through here is therefore neither negative nor NaN.
double at_least_zero(double value) { return std::max(0.0, value); }

// The map of rewrites inside a parsed file: the wrapped one of older files, else the top level.
const Json* span_map_of(const Json& document) {
    if (!document.is_object()) return nullptr;
    const Json* wrapped = json_find(document, LEGACY_WRAPPER_KEY);
    // A wrapper of the wrong type makes the document unusable; it does not fall back to the top
    // level, where the wrapper's name would be taken for a source.
    const Json& map = wrapped != nullptr ? *wrapped : document;
    return map.is_object() ? &map : nullptr;
}

// Returns an empty string for a usable document, else the reason. It has to refuse every document
// for which span_map_of gives nullptr, because the load callback dereferences that pointer without
// testing it.
std::string span_document_check(const Json& document) {
    if (!document.is_object()) return "la racine n'est pas un objet";
    if (span_map_of(document) == nullptr) return "le membre learned_span_corrections n'est pas un objet";
    return {};
}

// Rebuilds one rewrite from its record. The corrected text was already chosen by read_rewrites,
// which derives the target key from the same text, so key and surface agree.
LearnedSpanCandidate read_rewrite(const std::string& outer_key, const std::string& inner_key, const Json& record,
                                  const std::string& corrected_text) {
    LearnedSpanCandidate item;
    const std::optional<std::string> record_source = learning_record_text(record, "source_seq");
    item.source_seq = normalized_span_surface(record_source ? *record_source : outer_key);
    // A recorded source that normalizes to nothing is replaced by the outer key, for which
    // read_rewrites has already found a non-empty source key.
    if (item.source_seq.empty()) item.source_seq = normalized_span_surface(outer_key);
    item.corrected_seq = normalized_span_surface(corrected_text);
    learned_detail::for_each_counter(item, [&](std::size_t, const learned_detail::CounterField& field, auto& member) {
        // The member's type picks the reader: doubles are counters, the other type is a time in
        // milliseconds. The reference must be stripped first, since decltype(member) is a
        // reference type and would never equal double.
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(member)>, double>) {
            member = learning_record_real(record, field.name);
        } else {
            member = learning_record_ms(record, field.name);
        }
    });
    // Only a missing kind is inferred from the two keys. One that is present but gives no text
    // becomes SPAN_KIND_SHORT_LOCUTION.
    if (json_find(record, "kind") != nullptr) {
        const std::optional<std::string> kind = learning_record_text(record, "kind");
        item.kind = kind ? *kind : std::string(SPAN_KIND_SHORT_LOCUTION);
    } else {
        item.kind = infer_short_span_kind(outer_key, inner_key);
    }
    return item;
}

// Keys are computed with the same normalizers that the lookups use, so a rewrite stays reachable
// whatever spelling the file has for it.
SpanRewriteMap read_rewrites(const Json& map) {
    SpanRewriteMap rewrites;
    for (const auto& [outer_key, inner] : map.items()) {
        // The metadata member is not a source, and a source whose value is not an object holds no
        // records.
        if (outer_key == LEARNED_STORE_META_KEY || !inner.is_object()) continue;
        const std::string source_key = normalized_span_source_key(outer_key);
        if (source_key.empty()) continue;
        SpanRewriteBucket bucket;
        for (const auto& [inner_key, record] : inner.items()) {
            // A record that is not an object carries no counters: nothing to keep.
            if (!record.is_object()) continue;
            const std::optional<std::string> record_corrected = learning_record_text(record, "corrected_seq");
            const std::string& corrected_text = record_corrected ? *record_corrected : inner_key;
            const std::string target_key = normalized_span_target_key(corrected_text);
            if (target_key.empty()) continue;
            // Records whose targets normalize to the same key are not added up: the later one in
            // the file replaces the earlier, counters included.
            bucket.insert_or_assign(target_key, read_rewrite(outer_key, inner_key, record, corrected_text));
        }
        // Only sources with at least one rewrite are kept. A later outer key with the same source
        // key replaces the whole earlier bucket.
        if (!bucket.empty()) rewrites.insert_or_assign(source_key, std::move(bucket));
    }
    return rewrites;
}

Json span_record(const LearnedSpanCandidate& item) {
    Json record = Json::object();
    json_append_member(record, "source_seq", item.source_seq);
    json_append_member(record, "corrected_seq", item.corrected_seq);
    // The same field table drives read_rewrite, so a counter added to the table is both written
    // and read back under one name.
    learned_detail::for_each_counter(item, [&](std::size_t, const learned_detail::CounterField& field, const auto& value) {
        json_append_member(record, std::string(field.name), value);
    });
    json_append_member(record, "kind", item.kind);
    return record;
}

Json rewrites_document(const SpanRewriteMap& rewrites) {
    // Two source keys can name the same surface only in a file edited by hand; their members are merged rather than
    // one written over the other.
    OrderedMap<std::string, Json> members;
    for (const auto& [source_key, bucket] : rewrites) {
        if (bucket.empty()) continue;
        // The file shows the readable source of the bucket's first rewrite instead of the
        // normalized key; read_rewrites derives the key from it again at the next load.
        const std::string& first_source = bucket.begin()->second.source_seq;
        Json& inner = members[first_source.empty() ? source_key : first_source];
        // A surface met for the first time starts as null and becomes an object here. For one met
        // before, the object is kept, so the second bucket adds its members to it.
        if (inner.is_null()) inner = Json::object();
        for (const auto& entry : bucket) inner[entry.second.corrected_seq] = span_record(entry.second);
    }
    Json document = Json::object();
    // Explicit iterators are used because it.value() gives the mutable access that moving the Json
    // out requires.
    for (auto it = members.begin(); it != members.end(); ++it) {
        json_append_member(document, it->first, std::move(it.value()));
    }
    return document;
}

// The first counter that differs decides: score 3 beats score 2 whatever the accepts, and at equal
// scores accept_count 2.5 beats 2. Full equality gives false, which lets best_for_locked keep the
// earlier entry. Through counter_rank two NaN values compare as equal, so the next counter
// decides.
bool ranks_above(const LearnedSpanCandidate& a, const LearnedSpanCandidate& b) {
    const double left[] = {a.score, a.accept_count, a.decision_accept_count, a.count};
    const double right[] = {b.score, b.accept_count, b.decision_accept_count, b.count};
    for (int i = 0; i < 4; ++i) {
        if (counter_rank(left[i]) != counter_rank(right[i])) return counter_rank(left[i]) > counter_rank(right[i]);
    }
    return false;
}

}  // namespace

LearnedSpanRewriteStore::LearnedSpanRewriteStore(std::string path) : path_(std::move(path)), file_(path_) {
    std::lock_guard lock(mutex_);
    load_locked();
    // Set only after the first load: a failure during construction empties the map, while a later
    // one keeps what was learned.
    built_ = true;
}

LearningFileLoad LearnedSpanRewriteStore::load_locked() {
    // A file that turns out unusable once the store runs leaves the store as it was: its next save puts the
    // learning back into a fresh file, the unusable one lying aside.
    last_load_ = file_.load(
        span_document_check,
        [this](const Json& document) {
            // The new map is complete before the old one is replaced, so an exception while
            // reading leaves rewrites_ untouched.
            SpanRewriteMap fresh = read_rewrites(*span_map_of(document));
            rewrites_ = std::move(fresh);
        },
        [this] { rewrites_.clear(); }, /*keep_on_failure=*/built_);
    return last_load_;
}

void LearnedSpanRewriteStore::save_locked() { file_.write(rewrites_document(rewrites_)); }

// std::mutex is not recursive, so a method that holds the lock must call load_locked or
// save_locked; calling load or save from there would deadlock.
LearningFileLoad LearnedSpanRewriteStore::load() {
    std::lock_guard lock(mutex_);
    return load_locked();
}

void LearnedSpanRewriteStore::save() {
    std::lock_guard lock(mutex_);
    save_locked();
}

bool LearnedSpanRewriteStore::maybe_reload() {
    std::lock_guard lock(mutex_);
    if (!file_.changed_on_disk()) return false;
    load_locked();
    // True means that the file had changed, even when the new content proved unusable; last_load()
    // tells how the load went.
    return true;
}

void LearnedSpanRewriteStore::clear() {
    std::lock_guard lock(mutex_);
    // Memory is emptied before the write, so the rewrites are gone from the store even if the save
    // throws.
    rewrites_.clear();
    save_locked();
}

// The returned reference points into rewrites_: use it only while the lock is held and before
// anything else is inserted or removed.
LearnedSpanCandidate& LearnedSpanRewriteStore::find_or_create_locked(const std::string& source_key,
                                                                     const std::string& target_key,
                                                                     std::string_view source_seq,
                                                                     std::string_view corrected_seq,
                                                                     const std::optional<std::string>& kind) {
    // The index operator creates a missing bucket, which suits the two callers that always fill
    // it. Lookups that may fail use find instead.
    SpanRewriteBucket& bucket = rewrites_[source_key];
    auto found = bucket.find(target_key);
    if (found == bucket.end()) {
        LearnedSpanCandidate fresh;
        fresh.source_seq = normalized_span_surface(source_seq);
        fresh.corrected_seq = normalized_span_surface(corrected_seq);
        fresh.kind = kind && !kind->empty() ? *kind : infer_short_span_kind(source_seq, corrected_seq);
        found = bucket.insert({target_key, std::move(fresh)}).first;
    }
    return found.value();
}

void LearnedSpanRewriteStore::observe(std::string_view source_seq, std::string_view corrected_seq, double weight,
                                      std::int64_t ts_ms, const SpanObserveOptions& options) {
    const std::string source_key = normalized_span_source_key(source_seq);
    const std::string target_key = normalized_span_target_key(corrected_seq);
    if (source_key.empty() || target_key.empty() || source_key == target_key) return;
    const std::string source_surface = normalized_span_surface(source_seq);
    const std::string corrected_surface = normalized_span_surface(corrected_seq);

    std::lock_guard lock(mutex_);
    LearnedSpanCandidate& item = find_or_create_locked(source_key, target_key, source_seq, corrected_seq, options.kind);
    // On an existing rewrite the newest spelling replaces the stored one while the map keys stay
    // the same. import_candidate leaves a stored spelling alone.
    if (!source_surface.empty()) item.source_seq = source_surface;
    if (!corrected_surface.empty()) item.corrected_seq = corrected_surface;
    // A given kind overrides the stored one, a stored kind survives an observation without one,
    // and inference only fills an empty kind.
    if (options.kind && !options.kind->empty()) {
        item.kind = *options.kind;
    } else if (item.kind.empty()) {
        item.kind = infer_short_span_kind(source_seq, corrected_seq);
    }
    _apply_observation_counters(item, weight,
                                {.decision_delta = options.decision_delta,
                                 .decision_accept_delta = options.decision_accept_delta,
                                 .manual_accept_delta = options.manual_accept_delta,
                                 .auto_accept_delta = options.auto_accept_delta,
                                 .auto_reject_delta = 0.0});
    // The given time is taken as it is, whereas imports and feedback keep the later of the two
    // times.
    item.last_seen_ms = ts_ms;
    save_locked();
}

void LearnedSpanRewriteStore::import_candidate(std::string_view source_seq, std::string_view corrected_seq,
                                               double count, double accept_count, double score,
                                               std::int64_t last_seen_ms, const SpanImportOptions& options) {
    const std::string source_key = normalized_span_source_key(source_seq);
    const std::string target_key = normalized_span_target_key(corrected_seq);
    if (source_key.empty() || target_key.empty() || source_key == target_key) return;

    std::lock_guard lock(mutex_);
    LearnedSpanCandidate& item = find_or_create_locked(source_key, target_key, source_seq, corrected_seq, options.kind);
    // Imports add to what is already there, so they are not idempotent: importing a count of 3
    // twice gives 6. A negative or NaN argument adds nothing.
    item.count += at_least_zero(count);
    item.accept_count += at_least_zero(accept_count);
    item.score += at_least_zero(score);
    item.decision_count += at_least_zero(options.decision_count);
    item.decision_accept_count += at_least_zero(options.decision_accept_count);
    item.manual_accept_count += at_least_zero(options.manual_accept_count);
    item.auto_accept_count += at_least_zero(options.auto_accept_count);
    item.auto_reject_count += at_least_zero(options.auto_reject_count);
    item.last_seen_ms = std::max(item.last_seen_ms, last_seen_ms);
    save_locked();
}

bool LearnedSpanRewriteStore::observe_feedback(std::string_view source_seq, std::string_view corrected_seq,
                                               std::int64_t ts_ms, const SpanFeedbackOptions& options) {
    const std::string source_key = normalized_span_source_key(source_seq);
    const std::string target_key = normalized_span_target_key(corrected_seq);
    if (source_key.empty() || target_key.empty()) return false;

    std::lock_guard lock(mutex_);
    // find is used on both levels so that feedback on an unknown pair leaves no empty bucket or
    // blank rewrite behind.
    auto bucket = rewrites_.find(source_key);
    if (bucket == rewrites_.end()) return false;
    auto found = bucket.value().find(target_key);
    if (found == bucket.value().end()) return false;
    // With the default options only the decision side moves, so the ranking stays put while trust
    // drops. After one default observation of weight 1 trust is 0.74; one rejection makes it 0.74
    // * 0.5 - 0.3 * 0.5 = 0.22.
    add_feedback(found.value(), options, ts_ms);
    save_locked();
    return true;
}

std::optional<LearnedSpanCandidate> LearnedSpanRewriteStore::best_for_locked(const std::string& source_key) const {
    const auto bucket = rewrites_.find(source_key);
    // The test for an empty bucket guarantees that the loop below sets best before it is
    // dereferenced.
    if (bucket == rewrites_.end() || bucket->second.empty()) return std::nullopt;
    const LearnedSpanCandidate* best = nullptr;
    for (const auto& entry : bucket->second) {
        if (best == nullptr || ranks_above(entry.second, *best)) best = &entry.second;
    }
    return *best;
}

std::optional<LearnedSpanCandidate> LearnedSpanRewriteStore::best_for(std::string_view source_seq) const {
    const std::string source_key = normalized_span_source_key(source_seq);
    if (source_key.empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    return best_for_locked(source_key);
}

double LearnedSpanRewriteStore::rewrite_score(std::string_view source_seq, std::int64_t now_ms) const {
    // best_for takes the lock itself and hands back a copy, so the scoring runs unlocked and this
    // method must not lock first.
    const std::optional<LearnedSpanCandidate> best = best_for(source_seq);
    return best ? _item_strength_score(*best, now_ms) : 0.0;
}

Json LearnedSpanRewriteStore::pair_decision_metrics(std::string_view source_seq,
                                                    std::string_view corrected_seq) const {
    const std::string source_key = normalized_span_source_key(source_seq);
    const std::string target_key = normalized_span_target_key(corrected_seq);
    std::optional<LearnedSpanCandidate> item;
    if (!source_key.empty() && !target_key.empty()) {
        // The lock covers only the copy of the rewrite; the metrics are then built from that copy.
        std::lock_guard lock(mutex_);
        const auto bucket = rewrites_.find(source_key);
        if (bucket != rewrites_.end()) {
            const auto found = bucket->second.find(target_key);
            if (found != bucket->second.end()) item = found->second;
        }
    }

    Json metrics = Json::object();
    // An unknown pair still yields every member, with zeros and an empty kind, so callers can read
    // any of them without a presence test.
    if (!item) {
        for (const char* key : {"available", "decision_count", "decision_accept_count", "manual_accept_count",
                                "auto_accept_count", "auto_reject_count", "progress_accept_rate", "trust_score"}) {
            json_append_member(metrics, key, 0.0);
        }
        json_append_member(metrics, "kind", "");
        return metrics;
    }
    const double decisions = at_least_zero(item->decision_count);
    const double decision_accepts = at_least_zero(item->decision_accept_count);
    // This follows the count, not the existence of the rewrite: one imported with count 0 exists
    // but reports 0.0.
    json_append_member(metrics, "available", item->count > 0.0 ? 1.0 : 0.0);
    json_append_member(metrics, "decision_count", decisions);
    json_append_member(metrics, "decision_accept_count", decision_accepts);
    json_append_member(metrics, "manual_accept_count", at_least_zero(item->manual_accept_count));
    json_append_member(metrics, "auto_accept_count", at_least_zero(item->auto_accept_count));
    json_append_member(metrics, "auto_reject_count", at_least_zero(item->auto_reject_count));
    // The divisor is at least 1, so half a decision, accepted, gives 0.5 and not a full rate. The
    // clamp caps the case where more accepts than decisions were recorded.
    json_append_member(metrics, "progress_accept_rate",
                       decisions > 0.0 ? clamp(decision_accepts / std::max(1.0, decisions), 0.0, 1.0) : 0.0);
    json_append_member(metrics, "trust_score", _item_trust_score(*item));
    json_append_member(metrics, "kind", item->kind);
    return metrics;
}

SpanRewriteMap LearnedSpanRewriteStore::entries() const {
    std::lock_guard lock(mutex_);
    return rewrites_;
}

LearningFileLoad LearnedSpanRewriteStore::last_load() const {
    std::lock_guard lock(mutex_);
    return last_load_;
}

std::vector<LearningFileProblem> LearnedSpanRewriteStore::file_problems() const { return file_.problems().list(); }

std::size_t LearnedSpanRewriteStore::file_problem_count() const { return file_.problems().count(); }

std::int64_t LearnedSpanRewriteStore::mtime_ns() const {
    std::lock_guard lock(mutex_);
    return file_.remembered_mtime_ns();
}

double _observation_progress_accept_delta(double weight) { return observation_progress_accept_delta(weight); }

void _apply_observation_counters(LearnedSpanCandidate& item, double weight, const ObservationCounterOptions& options) {
    add_observation(item, weight, options);
}

// Half acceptance, then volume (full at 4 observations), then freshness. For count 2, accept_count
// 1 and an age of ten days: 0.5 * 0.5 + 0.3 * 0.5 + 0.2 * 0.37, about 0.47.
double _item_strength_score(const LearnedSpanCandidate& item, std::int64_t now_ms) {
    const double accept_rate = clamp(item.accept_count / std::max(1.0, item.count), 0.0, 1.0);
    const double count_score = clamp(item.count / 4.0, 0.0, 1.0);
    // A time in the future counts as now; a gap past the 64-bit range as forever ago.
    double age = 0.0;
    if (now_ms > item.last_seen_ms) {
        std::int64_t gap = 0;
        // Plain signed subtraction would be undefined on overflow; the builtin reports it instead,
        // and an infinite age then makes the recency exactly 0.
        age = __builtin_sub_overflow(now_ms, item.last_seen_ms, &gap) ? std::numeric_limits<double>::infinity()
                                                                       : static_cast<double>(gap);
    }
    const double recency = std::exp(-age / RECENCY_TIME_CONSTANT_MS);
    return clamp(0.5 * accept_rate + 0.3 * count_score + 0.2 * recency, 0.0, 1.0);
}

// Trust ignores time, unlike strength. Its positive weights 0.74, 0.18 and 0.08 add up to 1, so
// full trust takes a perfect acceptance rate, three manual accepts, four automatic ones and no
// rejection.
double _item_trust_score(const LearnedSpanCandidate& item) {
    const double count = at_least_zero(item.count);
    const double accepts = at_least_zero(item.accept_count);
    const double decisions = at_least_zero(item.decision_count);
    // Without any recorded decision the plain counters stand in: count 2 with accept_count 1 gives
    // 0.72 * 0.5 + 0.28 * 0.5 = 0.5.
    if (decisions <= 0.0) {
        const double weighted_rate = clamp(accepts / std::max(1.0, count), 0.0, 1.0);
        return clamp(0.72 * weighted_rate + 0.28 * clamp(count / 4.0, 0.0, 1.0), 0.0, 1.0);
    }
    const double progress = clamp(at_least_zero(item.decision_accept_count) / std::max(1.0, decisions), 0.0, 1.0);
    const double manual_bonus = 0.18 * clamp(at_least_zero(item.manual_accept_count) / 3.0, 0.0, 1.0);
    const double auto_bonus = 0.08 * clamp(at_least_zero(item.auto_accept_count) / 4.0, 0.0, 1.0);
    // A rejection weighs twice, through this penalty and by having raised the decision count that
    // divides progress. With 4 decisions, 3 accepted, 3 manual accepts and 1 rejection: 0.555 +
    // 0.18 - 0.075 = 0.66.
    const double rejection_penalty = 0.3 * clamp(at_least_zero(item.auto_reject_count) / std::max(1.0, decisions), 0.0, 1.0);
    return clamp(0.74 * progress + manual_bonus + auto_bonus - rejection_penalty, 0.0, 1.0);
}

}  // namespace morlisse
