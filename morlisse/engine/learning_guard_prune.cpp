// Scans and prunes of the stored learned pairs.
//
// The store's lock is shared with the typing thread, whose every keystroke reads learned pairs, while a scan or a
// prune runs candidate generation for thousands of pairs. So the pairs are copied in short holds of the lock (the
// store's copy in steps), analysed with it released, and the chosen changes applied under the lock in one short
// pass, typed word by typed word, each only when that typed word's corrections are still exactly what was analysed.
// A typed word changed in between keeps its new content and is left for the next prune; the report then lists only
// what was really done.
#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "morlisse/engine/learning_guard.hpp"
#include "morlisse/engine/detail/learning_guard_thresholds.hpp"
#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"

namespace morlisse {

namespace {

constexpr std::string_view SUPERSEDED = "superseded";

// ---- The weights of the full prune's choice ----------------------------------------------------------------------------
namespace prune_weights {

// A typed word of this many characters or more keeps one correction: the most trusted one.
constexpr std::size_t ONE_CORRECTION_MIN_TYPED_LENGTH = 4;

// A correction's trust: the share of its uses that the user accepted, the likeness of its key to the typed key, its
// word score and its count (full from TRUST_FULL_COUNT), weighted; ties go to its score, its accepted uses, its count,
// then the latest seen.
constexpr double TRUST_ACCEPT_RATE = 0.45;
constexpr double TRUST_CLOSENESS = 0.3;
constexpr double TRUST_FREQUENCY = 0.2;
constexpr double TRUST_COUNT = 0.05;
constexpr double TRUST_FULL_COUNT = 5.0;

}  // namespace prune_weights

bool below_limit(std::size_t rows, std::int64_t limit) { return static_cast<std::int64_t>(rows) < limit; }

// What the prune decided for one typed word, from its copied corrections.
struct BucketPlan {
    std::string typed;
    const LearnedBucket* original = nullptr;  // in the prune's own copy
    LearnedBucket kept;                       // what the typed word's corrections become (empty: the key goes)
    std::vector<PruneSurfaceUpdate> updates;
    std::vector<PruneRemoval> removals;  // toxic removals, then the superseded ones
    std::int64_t toxic = 0;
    std::int64_t superseded = 0;
    bool changed = false;
};

// Removes the typed keys left without corrections, keeping the order of the others. The former map is handed back
// so that the caller frees it after releasing the store's lock.
LearnedPairs erase_emptied_keys(LearnedPairs& data, const std::unordered_set<std::string>& emptied) {
    if (emptied.empty()) return {};
    LearnedPairs kept;
    kept.reserve(data.size() - std::min(data.size(), emptied.size()));
    for (auto it = data.begin(); it != data.end(); ++it) {
        if (it->second.empty() && emptied.contains(it->first)) continue;
        kept.emplace(it->first, std::move(it.value()));
    }
    std::swap(data, kept);
    return kept;
}

}  // namespace

Json to_json(const PruneReport& report) {
    Json out = Json::object();
    json_append_member(out, "changed", report.changed);
    if (report.checked_pairs) json_append_member(out, "checked_pairs", *report.checked_pairs);
    json_append_member(out, "removed_total", report.removed_total);
    Json removed = Json::array();
    for (const PruneRemoval& row : report.removed_details) {
        Json item = Json::object();
        json_append_member(item, "typed", row.typed);
        json_append_member(item, "corrected", row.corrected);
        json_append_member(item, "reason", row.reason);
        removed.push_back(std::move(item));
    }
    json_append_member(out, "removed_details", std::move(removed));
    Json updates = Json::array();
    for (const PruneSurfaceUpdate& row : report.surface_updates) {
        Json item = Json::object();
        json_append_member(item, "typed", row.typed);
        json_append_member(item, "from", row.from);
        json_append_member(item, "to", row.to);
        updates.push_back(std::move(item));
    }
    json_append_member(out, "surface_updates", std::move(updates));
    json_append_member(out, "dedup_removed", report.dedup_removed);
    if (!report.error.empty()) json_append_member(out, "error", report.error);
    return out;
}

// ---- Lock bookkeeping ----------------------------------------------------------------------------------------------

void LearningGuard::locked(const std::function<void()>& body, GuardLockTiming& timing) const {
    std::lock_guard lock(learned->mutex());
    const auto acquired = std::chrono::steady_clock::now();
    body();
    const double held =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - acquired).count();
    ++timing.sections;
    timing.total_ms += held;
    timing.longest_ms = std::max(timing.longest_ms, held);
}

LearnedPairs LearningGuard::copied_pairs(GuardLockTiming& timing) const {
    LearnedCopyHolds holds;
    LearnedPairs pairs = learned->snapshot_entries(&holds);
    timing.sections += holds.holds;
    timing.total_ms += holds.total_ms;
    timing.longest_ms = std::max(timing.longest_ms, holds.longest_ms);
    return pairs;
}

void LearningGuard::publish_timing(const GuardLockTiming& timing) const {
    std::lock_guard lock(timing_mutex_);
    last_timing_ = timing;
}

GuardLockTiming LearningGuard::last_lock_timing() const {
    std::lock_guard lock(timing_mutex_);
    return last_timing_;
}

// ---- Scans --------------------------------------------------------------------------------------------------------------

bool LearningGuard::needs_deep_prune() const {
    GuardLockTiming timing;
    LearnedPairs pairs;
    pairs = copied_pairs(timing);
    publish_timing(timing);
    TargetMemo memo;
    for (const auto& [typed, bucket] : pairs) {
        for (const auto& [corrected_key, item] : bucket) {
            const bool weak = item.count <= guard_thresholds::WEAK_PAIR_MAX_COUNT;
            if (weak && _looks_like_fragment_growth(typed, item.corrected_seq)) return true;
            if (weak && !lexicon->contains(item.corrected_seq)) return true;
            if (toxic_reason_with(typed, item.corrected_seq, {&item, false}, &memo)) return true;
        }
    }
    return false;
}

std::int64_t LearningGuard::toxic_pair_count() const {
    GuardLockTiming timing;
    LearnedPairs pairs;
    pairs = copied_pairs(timing);
    publish_timing(timing);
    TargetMemo memo;
    std::int64_t count = 0;
    for (const auto& [typed, bucket] : pairs) {
        for (const auto& [corrected_key, item] : bucket) {
            if (toxic_reason_with(typed, item.corrected_seq, {&item, false}, &memo)) ++count;
        }
    }
    return count;
}

std::vector<ToxicPair> LearningGuard::collect_toxic_pairs(std::int64_t limit) const {
    GuardLockTiming timing;
    LearnedPairs pairs;
    pairs = copied_pairs(timing);
    publish_timing(timing);
    TargetMemo memo;
    std::vector<ToxicPair> rows;
    if (limit <= 0) return rows;
    for (const auto& [typed, bucket] : pairs) {
        for (const auto& [corrected_key, item] : bucket) {
            if (auto reason = toxic_reason_with(typed, item.corrected_seq, {&item, false}, &memo)) {
                rows.push_back({typed, item.corrected_seq, std::string(toxic_reason_text(*reason))});
                if (static_cast<std::int64_t>(rows.size()) >= limit) return rows;
            }
        }
    }
    return rows;
}

// ---- Full prune ---------------------------------------------------------------------------------------------------------

namespace {

// What the full prune does with one typed word's corrections.
BucketPlan plan_bucket(const LearningGuard& guard, const std::string& typed, const LearnedBucket& bucket, bool deep,
                       LearningGuard::TargetMemo& memo) {
    const LexiconStore& lexicon = *guard.lexicon;
    BucketPlan plan;
    plan.typed = typed;
    plan.original = &bucket;
    for (const auto& [corrected_key, item] : bucket) {
        LearnedCandidate entry = item;
        if (deep) {
            // The best written form of the same correction replaces a stored surface (accents, apostrophe).
            if (std::optional<std::string> surface = guard.same_key_better_surface(entry.corrected_seq, &memo)) {
                plan.updates.push_back({typed, entry.corrected_seq, *surface});
                entry.corrected_seq = std::move(*surface);
                plan.changed = true;
            }
        }
        if (auto reason = guard.toxic_reason_with(typed, entry.corrected_seq, {&entry, deep}, &memo)) {
            plan.removals.push_back({typed, entry.corrected_seq, std::string(toxic_reason_text(*reason))});
            ++plan.toxic;
            plan.changed = true;
            continue;
        }
        plan.kept.insert_or_assign(corrected_key, std::move(entry));
    }

    // One correction per typed word of ONE_CORRECTION_MIN_TYPED_LENGTH characters or more: the most trusted one.
    using namespace prune_weights;
    if (plan.kept.size() > 1 && utf8_length(typed) >= ONE_CORRECTION_MIN_TYPED_LENGTH) {
        using Trust = std::tuple<double, double, double, double, std::int64_t>;
        auto trust = [&](const LearnedCandidate& entry) {
            const std::string surface = safe_token_clean(entry.corrected_seq);
            const std::string surface_key = normalized_token(surface);
            const double accept_rate = clamp(entry.accept_count / std::max(1.0, entry.count), 0.0, 1.0);
            const double closeness = surface_key.empty() ? 0.0 : similarity_ratio(typed, surface_key);
            const double frequency = surface.empty() ? 0.0 : lexicon.word_score(surface);
            const double count_score = clamp(entry.count / TRUST_FULL_COUNT, 0.0, 1.0);
            const double quality = TRUST_ACCEPT_RATE * accept_rate + TRUST_CLOSENESS * closeness +
                                   TRUST_FREQUENCY * frequency + TRUST_COUNT * count_score;
            return Trust{quality, entry.score, entry.accept_count, entry.count, entry.last_seen_ms};
        };
        auto best = plan.kept.begin();
        Trust best_trust = trust(best->second);
        for (auto it = std::next(plan.kept.begin()); it != plan.kept.end(); ++it) {
            Trust candidate = trust(it->second);
            if (candidate > best_trust) {
                best = it;
                best_trust = candidate;
            }
        }
        LearnedBucket kept;
        for (const auto& [corrected_key, entry] : plan.kept) {
            if (corrected_key == best->first) continue;
            plan.removals.push_back({typed, entry.corrected_seq, std::string(SUPERSEDED)});
            ++plan.superseded;
        }
        kept.insert_or_assign(best->first, best->second);
        plan.kept = std::move(kept);
        plan.changed = true;
    }
    if (plan.kept.empty()) plan.changed = true;
    return plan;
}

// Candidate generation dominates a prune's analysis and reads only the lexicon, which any number of threads may read:
// a large store is analysed by a few threads, the calling one included, each with its own memo of best targets.
constexpr std::size_t MAX_ANALYSIS_THREADS = 4;
constexpr std::size_t PARALLEL_MIN_ITEMS = 256;
constexpr std::size_t ANALYSIS_CHUNK = 32;

void run_analysis(std::size_t count, const std::function<void(std::size_t, LearningGuard::TargetMemo&)>& body) {
    const std::size_t cores = std::thread::hardware_concurrency();
    const std::size_t workers = count < PARALLEL_MIN_ITEMS ? 1 : std::clamp<std::size_t>(cores / 2, 1, MAX_ANALYSIS_THREADS);
    std::atomic<std::size_t> next{0};
    std::mutex failure_mutex;
    std::exception_ptr failure;
    auto work = [&] {
        LearningGuard::TargetMemo memo;
        try {
            for (;;) {
                const std::size_t begin = next.fetch_add(ANALYSIS_CHUNK);
                if (begin >= count) break;
                const std::size_t end = std::min(count, begin + ANALYSIS_CHUNK);
                for (std::size_t index = begin; index < end; ++index) body(index, memo);
            }
        } catch (...) {
            std::lock_guard lock(failure_mutex);
            if (!failure) failure = std::current_exception();
            next.store(count);
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < workers; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads: the work is shared among those that started
        }
    }
    work();
    for (std::thread& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

PruneReport LearningGuard::prune_invalid_pairs_report(const PruneOptions& options) const {
    GuardLockTiming timing;
    LearnedPairs pairs;
    pairs = copied_pairs(timing);

    // Analysis, with the lock released.
    std::vector<const std::pair<std::string, LearnedBucket>*> buckets;
    buckets.reserve(pairs.size());
    for (const auto& entry : pairs) buckets.push_back(&entry);
    std::vector<BucketPlan> all_plans(buckets.size());
    run_analysis(buckets.size(), [&](std::size_t index, TargetMemo& memo) {
        all_plans[index] = plan_bucket(*this, buckets[index]->first, buckets[index]->second, options.deep, memo);
    });
    std::vector<BucketPlan> plans;
    for (BucketPlan& plan : all_plans) {
        if (plan.changed) plans.push_back(std::move(plan));
    }

    // Apply what is still current, in one short hold of the lock.
    std::vector<const BucketPlan*> applied;
    LearnedPairs former;  // freed after the lock is released
    locked(
        [&] {
            LearnedPairs& data = learned->data();
            std::unordered_set<std::string> emptied;
            for (BucketPlan& plan : plans) {
                auto it = data.find(plan.typed);
                if (it == data.end() || it->second != *plan.original) continue;
                // The former corrections go to the plan, to be freed once the lock is released.
                std::swap(it.value(), plan.kept);
                if (it->second.empty()) emptied.insert(plan.typed);
                applied.push_back(&plan);
            }
            former = erase_emptied_keys(data, emptied);
        },
        timing);
    publish_timing(timing);

    PruneReport report;
    for (const BucketPlan* plan : applied) {
        report.changed = true;
        report.removed_total += plan->toxic + plan->superseded;
        report.dedup_removed += plan->superseded;
        for (const PruneSurfaceUpdate& row : plan->updates) {
            if (below_limit(report.surface_updates.size(), options.limit)) report.surface_updates.push_back(row);
        }
        for (const PruneRemoval& row : plan->removals) {
            if (below_limit(report.removed_details.size(), options.limit)) report.removed_details.push_back(row);
        }
    }
    if (report.changed) {
        try {
            learned->save();
        } catch (const std::exception& error) {
            // The pairs stay removed in memory; the files keep their previous content until the next checkpoint.
            report.error = error.what();
            if (report.error.empty()) report.error = "save failed";
        }
    }
    return report;
}

bool LearningGuard::prune_invalid_pairs(bool deep) const {
    return prune_invalid_pairs_report({deep, PRUNE_REPORT_ROWS}).changed;
}

// ---- Selected prune -------------------------------------------------------------------------------------------------------

PruneReport LearningGuard::prune_selected_pairs_report(const std::vector<TokenPair>& pairs,
                                                       const SelectedPruneOptions& options) const {
    GuardLockTiming timing;
    std::vector<TokenPair> keys;
    keys.reserve(pairs.size());
    for (const auto& [typed, corrected] : pairs) keys.emplace_back(normalized_token(typed), normalized_token(corrected));

    // The stored records of the given pairs, as they are now.
    std::map<TokenPair, LearnedCandidate> originals;
    locked(
        [&] {
            const LearnedPairs& data = std::as_const(*learned).data();
            for (const TokenPair& key : keys) {
                const auto bucket = data.find(key.first);
                if (bucket == data.end()) continue;
                const auto item = bucket->second.find(key.second);
                if (item != bucket->second.end()) originals.emplace(key, item->second);
            }
        },
        timing);

    // Each pair in the given order, over a working copy (a pair given twice sees its first visit's outcome).
    struct Event {
        TokenPair key;
        std::optional<PruneSurfaceUpdate> update;
        std::optional<PruneRemoval> removal;
    };
    std::map<TokenPair, std::optional<LearnedCandidate>> current(originals.begin(), originals.end());
    std::vector<Event> events;
    std::int64_t checked = 0;
    TargetMemo memo;
    for (const TokenPair& key : keys) {
        const auto slot = current.find(key);
        if (slot == current.end() || !slot->second) continue;
        ++checked;
        LearnedCandidate entry = *slot->second;
        Event event{key, std::nullopt, std::nullopt};
        if (options.deep) {
            if (std::optional<std::string> surface = same_key_better_surface(entry.corrected_seq, &memo)) {
                event.update = PruneSurfaceUpdate{key.first, entry.corrected_seq, *surface};
                entry.corrected_seq = std::move(*surface);
            }
        }
        if (auto reason = toxic_reason_with(key.first, entry.corrected_seq, {&entry, options.deep}, &memo)) {
            event.removal = PruneRemoval{key.first, entry.corrected_seq, std::string(toxic_reason_text(*reason))};
            slot->second.reset();
        } else {
            slot->second = std::move(entry);
        }
        if (event.update || event.removal) events.push_back(std::move(event));
    }

    std::set<TokenPair> conflicts;
    LearnedPairs former;  // freed after the lock is released
    locked(
        [&] {
            LearnedPairs& data = learned->data();
            std::unordered_set<std::string> emptied;
            for (const auto& [key, outcome] : current) {
                const LearnedCandidate& original = originals.at(key);
                if (outcome && *outcome == original) continue;
                auto bucket = data.find(key.first);
                if (bucket == data.end()) {
                    conflicts.insert(key);
                    continue;
                }
                auto item = bucket.value().find(key.second);
                if (item == bucket.value().end() || item->second != original) {
                    conflicts.insert(key);
                    continue;
                }
                if (outcome) {
                    item.value() = *outcome;
                } else {
                    bucket.value().erase(item);
                    if (bucket->second.empty()) emptied.insert(key.first);
                }
            }
            former = erase_emptied_keys(data, emptied);
        },
        timing);
    publish_timing(timing);

    PruneReport report;
    report.checked_pairs = checked;
    for (const Event& event : events) {
        if (conflicts.contains(event.key)) continue;
        report.changed = true;
        if (event.update && below_limit(report.surface_updates.size(), options.limit)) {
            report.surface_updates.push_back(*event.update);
        }
        if (event.removal) {
            ++report.removed_total;
            if (below_limit(report.removed_details.size(), options.limit)) {
                report.removed_details.push_back(*event.removal);
            }
        }
    }
    return report;
}

}  // namespace morlisse
