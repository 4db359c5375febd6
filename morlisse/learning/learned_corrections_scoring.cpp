// LearnedCorrectionStore: learning (observations, rejection feedback, deltas, unlearning, clearing) and the
// queries that scoring reads (best record, learned score, confirmations, decision metrics, family support).
#include <algorithm>
#include <cmath>
#include <functional>
#include <system_error>
#include <tuple>

#include "morlisse/learning/detail/learned_corrections_detail.hpp"
#include "morlisse/learning/learned_corrections.hpp"
#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"

namespace morlisse {

using namespace learned_detail;

namespace {

// Seven days in milliseconds: the time constant of a pair's recency.
constexpr double RECENCY_TIME_CONSTANT_MS = 604800000.0;

// Both sides of a pair after learned_key(). A side can come out empty, and then there is nothing
// to look up or store, so callers test valid() first.
struct PairKeys {
    std::string typed;
    std::string corrected;
    bool valid() const { return !typed.empty() && !corrected.empty(); }
};

PairKeys keys_of(std::string_view typed, std::string_view corrected) {
    return PairKeys{learned_key(typed), learned_key(corrected)};
}

using WeightedKey = std::tuple<double, double, double>;

// The tuple compares score first, then accept_count, then count. Closeness scales all three, so a
// nearer neighbour can beat one with a higher raw score: score 4 at closeness 0.90 gives 3.6 and
// beats score 4.1 at 0.86, which gives about 3.53.
WeightedKey weighted_key(const LearnedCandidate& item, double closeness) {
    return {item.score * closeness, item.accept_count * closeness, item.count * closeness};
}

}  // namespace

// ---- Counters and scores of one record --------------------------------------------------------------------------

void LearnedCorrectionStore::apply_observation_counters(LearnedCandidate& item, double weight, double decision_delta,
                                                        std::optional<double> decision_accept_delta,
                                                        double manual_accept_delta, double auto_accept_delta,
                                                        double auto_reject_delta) {
    add_observation(item, weight,
                    {.decision_delta = decision_delta,
                     .decision_accept_delta = decision_accept_delta,
                     .manual_accept_delta = manual_accept_delta,
                     .auto_accept_delta = auto_accept_delta,
                     .auto_reject_delta = auto_reject_delta});
}

double LearnedCorrectionStore::item_correction_score(const LearnedCandidate& item, std::int64_t now_ms) {
    // The floor of 1 avoids division by zero and keeps fractional counts modest: count 0.5 with
    // accept_count 0.5 gives a rate of 0.5, not 1.
    const double accept_rate = clamp(item.accept_count / std::max(1.0, item.count), 0.0, 1.0);
    const double count_score = clamp(item.count / 5.0, 0.0, 1.0);
    // A record stamped later than now_ms gets age 0. A negative age would push the exponential
    // above 1 and inflate the score.
    const double age = static_cast<double>(std::max<std::int64_t>(0, now_ms - item.last_seen_ms));
    const double recency = std::exp(-age / RECENCY_TIME_CONSTANT_MS);
    return clamp(0.45 * accept_rate + 0.35 * count_score + 0.2 * recency, 0.0, 1.0);
}

// Time plays no part here, unlike in item_correction_score(). Count 5 with accept_count 5 already
// reaches 1.0, so the bonuses matter for weaker records or to offset rejections.
double LearnedCorrectionStore::item_family_support_score(const LearnedCandidate& item) {
    const double accept_rate = clamp(item.accept_count / std::max(1.0, item.count), 0.0, 1.0);
    const double count_score = clamp(item.count / 5.0, 0.0, 1.0);
    const double manual_bonus = 0.08 * clamp(item.manual_accept_count / 4.0, 0.0, 1.0);
    const double auto_bonus = 0.04 * clamp(item.auto_accept_count / 6.0, 0.0, 1.0);
    // Rejections divide the score instead of being subtracted, so it shrinks without reaching zero
    // through them alone. One rejection multiplies by 1 / 1.7, about 0.59, and two by 1 / 2.4,
    // about 0.42.
    const double rejection_factor = 1.0 / (1.0 + 0.7 * std::max(0.0, item.auto_reject_count));
    return clamp((0.72 * accept_rate + 0.28 * count_score + manual_bonus + auto_bonus) * rejection_factor, 0.0, 1.0);
}

// Rates a pair by its recorded decisions when it has some, and by its plain observation counts
// otherwise. Negative counters are read as zero.
double LearnedCorrectionStore::phase5_pair_trust_score(const LearnedCandidate& item) {
    const double decisions = std::max(0.0, item.decision_count);
    const double decision_accepts = std::max(0.0, item.decision_accept_count);
    const double manual_accepts = std::max(0.0, item.manual_accept_count);
    const double auto_accepts = std::max(0.0, item.auto_accept_count);
    const double auto_rejects = std::max(0.0, item.auto_reject_count);
    // Without decisions there is no progress rate to use, so the counts stand in. Count 2 with
    // accept_count 2 gives 0.72 + 0.28 * 0.5 = 0.86.
    if (decisions <= 0.0) {
        const double accept_rate = clamp(item.accept_count / std::max(1.0, item.count), 0.0, 1.0);
        return clamp(0.72 * accept_rate + 0.28 * clamp(item.count / 4.0, 0.0, 1.0), 0.0, 1.0);
    }
    // Example: 4 decisions, 3 accepted, with 1 manual accept, 2 automatic accepts and 1 automatic
    // rejection give 0.555 + 0.06 + 0.04 - 0.075 = 0.58. The final clamp matters because the
    // penalty can exceed the other terms.
    const double progress_rate = clamp(decision_accepts / std::max(1.0, decisions), 0.0, 1.0);
    const double manual_bonus = 0.18 * clamp(manual_accepts / 3.0, 0.0, 1.0);
    const double auto_bonus = 0.08 * clamp(auto_accepts / 4.0, 0.0, 1.0);
    const double rejection_penalty = 0.3 * clamp(auto_rejects / std::max(1.0, decisions), 0.0, 1.0);
    return clamp(0.74 * progress_rate + manual_bonus + auto_bonus - rejection_penalty, 0.0, 1.0);
}

// ---- Learning -----------------------------------------------------------------------------------------------------

std::optional<LearnedObservationDelta> LearnedCorrectionStore::observe_delta(std::string_view typed_seq,
                                                                            std::string_view corrected_seq,
                                                                            double weight, std::int64_t ts_ms,
                                                                            const LearnedObserveOptions& options) {
    PairKeys keys = keys_of(typed_seq, corrected_seq);
    // A correction that differs only in accents, case or the form of the apostrophe is never learned.
    if (!keys.valid() || keys.typed == keys.corrected) return std::nullopt;
    // The keys locate the record; the surfaces are the spellings it keeps in typed_seq and
    // corrected_seq. Both are worked out before the lock is taken, to keep the locked section
    // short.
    std::string typed_surface = learned_surface(typed_seq);
    std::string corrected_surface = learned_surface(corrected_seq);

    // Held to the end of the method, so that reading the old record, counting the observation,
    // journalling and storing form one step for other threads that take the same lock.
    std::lock_guard lock(lock_);
    LearnedObservationDelta delta;
    // A working copy. For a pair not yet stored, delta.before stays empty, which apply_delta()
    // takes to mean that undoing must delete the pair.
    LearnedCandidate item;
    if (const LearnedCandidate* stored = find_pair(keys.typed, keys.corrected)) {
        delta.before = *stored;
        item = *stored;
        item.typed_seq = stored_surface(prefer_surface(typed_surface, item.typed_seq), keys.typed);
        item.corrected_seq = prefer_surface(corrected_surface, item.corrected_seq);
    } else {
        item.typed_seq = stored_surface(typed_surface, keys.typed);
        item.corrected_seq = std::move(corrected_surface);
    }
    apply_observation_counters(item, weight, options.decision_delta, options.decision_accept_delta,
                               options.manual_accept_delta, options.auto_accept_delta);
    item.last_seen_ms = ts_ms;
    // The journal line first: an observation whose line could not be written leaves the store as it was.
    journal_upsert(keys.typed, keys.corrected, item);
    // Creates the bucket when this is the first correction for the typed key. The item is copied
    // here because the next line moves it into the delta.
    contents_.data[keys.typed].insert_or_assign(keys.corrected, item);
    delta.after = std::move(item);
    // The index entry comes after the record, because queries go from the index to data and expect
    // to find the record there.
    index_upsert(keys.typed, keys.corrected);
    // The keys are moved out last, since the journal, the map and the index all needed them above.
    delta.typed_key = std::move(keys.typed);
    delta.corrected_key = std::move(keys.corrected);
    return delta;
}

// Gives the keys under which a pair would be stored, without checking them: either can be empty,
// and the caller has to test for that. It reads no stored content and takes no lock.
TokenPair LearnedCorrectionStore::pair_keys(std::string_view typed, std::string_view corrected) {
    PairKeys keys = keys_of(typed, corrected);
    return {std::move(keys.typed), std::move(keys.corrected)};
}

// For callers with no need to undo. An exception from a failed journal write still reaches them,
// as nothing is caught here.
void LearnedCorrectionStore::observe(std::string_view typed_seq, std::string_view corrected_seq, double weight,
                                     std::int64_t ts_ms, const LearnedObserveOptions& options) {
    (void)observe_delta(typed_seq, corrected_seq, weight, ts_ms, options);
}

// Feedback adjusts a pair that is already learned and does not create one: an unknown typed key,
// an unknown correction or an empty key returns nullopt with the store unchanged.
std::optional<LearnedObservationDelta> LearnedCorrectionStore::observe_feedback_delta(
    std::string_view typed_seq, std::string_view corrected_seq, std::int64_t ts_ms,
    const LearnedFeedbackOptions& options) {
    PairKeys keys = keys_of(typed_seq, corrected_seq);
    if (!keys.valid()) return std::nullopt;
    std::lock_guard lock(lock_);
    auto bucket = contents_.data.find(keys.typed);
    if (bucket == contents_.data.end()) return std::nullopt;
    auto found = bucket.value().find(keys.corrected);
    if (found == bucket.value().end()) return std::nullopt;
    LearnedObservationDelta delta;
    delta.before = found->second;
    // The feedback goes into a copy, so the stored record changes only once journal_upsert() has
    // returned. If that throws, memory still holds the old counters.
    LearnedCandidate item = found->second;
    add_feedback(item, options, ts_ms);
    journal_upsert(keys.typed, keys.corrected, item);
    found.value() = item;
    delta.after = std::move(item);
    index_upsert(keys.typed, keys.corrected);
    delta.typed_key = std::move(keys.typed);
    delta.corrected_key = std::move(keys.corrected);
    return delta;
}

// Replays a delta (use_after) or undoes it. An empty target means the pair did not exist on that
// side, so it is deleted: undoing a first observation removes the pair, and undoing an unlearning
// puts it back. The whole record is replaced, so counters changed since the delta was taken are
// overwritten. Without save, only memory changes and no journal line is written.
void LearnedCorrectionStore::apply_delta(const std::optional<LearnedObservationDelta>& delta, bool use_after,
                                         bool save) {
    if (!delta || delta->typed_key.empty() || delta->corrected_key.empty()) return;
    const std::optional<LearnedCandidate>& target = use_after ? delta->after : delta->before;
    std::lock_guard lock(lock_);
    // The journal line first, as for an observation.
    if (!target) {
        if (save) journal_delete(delta->typed_key, delta->corrected_key);
        remove_pair(delta->typed_key, delta->corrected_key);
        index_delete(delta->typed_key, delta->corrected_key);
        return;
    }
    if (save) journal_upsert(delta->typed_key, delta->corrected_key, *target);
    contents_.data[delta->typed_key].insert_or_assign(delta->corrected_key, *target);
    index_upsert(delta->typed_key, delta->corrected_key);
}

// Returns a delta with before filled and after left empty, so apply_delta() can restore the pair
// or delete it again. An invalid or unknown pair gives nullopt.
std::optional<LearnedObservationDelta> LearnedCorrectionStore::unlearn_pair_delta(std::string_view typed_token,
                                                                                 std::string_view corrected_token) {
    PairKeys keys = keys_of(typed_token, corrected_token);
    if (!keys.valid()) return std::nullopt;
    std::lock_guard lock(lock_);
    const LearnedCandidate* item = find_pair(keys.typed, keys.corrected);
    if (item == nullptr) return std::nullopt;
    LearnedObservationDelta delta;
    // Copied while the pointer is still good: remove_pair() below takes away the record it points
    // to.
    delta.before = *item;
    // The journal line first: an unlearning that could not be written leaves the pair learned, in memory and
    // after a restart alike.
    journal_delete(keys.typed, keys.corrected);
    remove_pair(keys.typed, keys.corrected);
    index_delete(keys.typed, keys.corrected);
    delta.typed_key = std::move(keys.typed);
    delta.corrected_key = std::move(keys.corrected);
    return delta;
}

// False covers an empty key, a pair that was not learned and a failed journal write; a caller that
// must tell them apart needs unlearn_pair_delta(). Exceptions other than std::system_error pass
// through.
bool LearnedCorrectionStore::unlearn_pair(std::string_view typed_token, std::string_view corrected_token) {
    try {
        return unlearn_pair_delta(typed_token, corrected_token).has_value();
    } catch (const std::system_error&) {
        // The journal line could not be written: the pair stays learned.
        return false;
    }
}

// Empties memory first, then saves the empty state, and puts the old content back if saving
// throws.
void LearnedCorrectionStore::clear() {
    Contents previous;
    {
        // This lock ends before save() runs, so other threads can learn in the meantime. That is
        // why the failure path merges instead of simply restoring.
        std::lock_guard lock(lock_);
        previous = std::move(contents_);
        // A moved-from object has no guaranteed content, so a fresh one is assigned to make the
        // store definitely empty.
        contents_ = Contents{};
        ++changes_;
    }
    try {
        save();
    } catch (...) {
        // The snapshot still holds the learning: so does memory. Changes made since by other threads (journalled
        // over the old content) are kept over it.
        std::lock_guard lock(lock_);
        // The newer records are laid over the old ones, so a pair learned again since the clearing
        // keeps its new record as a whole; the counters are not added together.
        for (const auto& [typed_key, bucket] : contents_.data) {
            for (const auto& [corrected_key, item] : bucket) {
                previous.data[typed_key].insert_or_assign(corrected_key, item);
            }
        }
        contents_ = std::move(previous);
        // The merge wrote into data directly, without index_upsert(), so the corrected index has
        // to be rebuilt from the merged records.
        rebuild_corrected_index();
        throw;
    }
}

// ---- Neighbours ---------------------------------------------------------------------------------------------------

std::vector<LearnedCorrectionStore::NearbyMatch> LearnedCorrectionStore::nearby_matches(
    const std::string& typed_key, const std::string* corrected_key) const {
    // The caller must hold lock_ and keep it while using the result, because the matches point
    // into contents_ instead of owning their records. With a corrected key the search covers the
    // typed keys sharing that correction; with a null one it covers keys with the same two-letter
    // start and a similar length.
    std::vector<NearbyMatch> matches;
    const std::u32string typed = utf8_decode(typed_key);
    const std::size_t length = typed.size();
    // Lengths are in code points, not bytes, so an accented letter counts once. In very short
    // words a single edit changes too much to suggest the same word, and the lower bound also
    // ensures the two-letter prefix exists.
    if (length < 4 || length > 10) return matches;
    const std::u32string_view prefix = std::u32string_view(typed).substr(0, 2);

    // Candidate typed key with the records it lends, each with its corrected key.
    struct Lender {
        const std::string* typed_key;
        const LearnedCandidate* item;
        std::string corrected_key;
    };
    std::vector<Lender> lenders;
    if (corrected_key != nullptr) {
        // The index is read straight after this, so it must be brought up to date first.
        ensure_corrected_index();
        const auto family = contents_.corrected_index.find(*corrected_key);
        if (family == contents_.corrected_index.end()) return matches;
        for (const auto& entry : family->second) {
            if (const LearnedCandidate* item = find_pair(entry.first, *corrected_key)) {
                lenders.push_back({&entry.first, item, *corrected_key});
            }
        }
    } else {
        // One edit changes the length by at most one, so these three lengths cover every possible
        // neighbour. For a word of 4 the lookup at 3 can still find keys, but the size test below
        // drops them.
        for (const std::size_t other_length : {length - 1, length, length + 1}) {
            const auto near = contents_.nearby_index.find(nearby_key(prefix, other_length));
            if (near == contents_.nearby_index.end()) continue;
            for (const auto& entry : near->second) {
                const auto bucket = contents_.data.find(entry.first);
                if (bucket == contents_.data.end()) continue;
                for (const auto& record : bucket->second) {
                    // The corrected key is left empty and worked out later, so learned_key() does
                    // not run for records whose typed key fails the tests.
                    lenders.push_back({&entry.first, &record.second, std::string()});
                }
            }
        }
    }

    // Records of one typed key sit next to each other in lenders, so its tests run once and
    // typed_close and similarity are reused for the rest. Reordering lenders would cost repeated
    // work.
    const std::string* last_typed = nullptr;
    double similarity = 0.0;
    bool typed_close = false;
    for (Lender& lender : lenders) {
        if (lender.typed_key != last_typed) {
            last_typed = lender.typed_key;
            // Reset before the tests, so that any continue below leaves the key rejected for its
            // remaining records too.
            typed_close = false;
            if (*lender.typed_key == typed_key) continue;
            const std::u32string other = utf8_decode(*lender.typed_key);
            if (other.size() < 4) continue;
            const std::size_t gap = other.size() > length ? other.size() - length : length - other.size();
            if (gap > 1) continue;
            if (std::u32string_view(other).substr(0, 2) != prefix) continue;
            if (simple_levenshtein(typed, other) != 1) continue;
            similarity = similarity_ratio(typed, other);
            if (similarity < 0.72) continue;
            // A different last letter is weaker evidence of the same word, so it needs a
            // similarity of 0.84 instead of 0.72.
            if (other.back() != typed.back() && similarity < 0.84) continue;
            typed_close = true;
        }
        if (!typed_close) continue;
        const LearnedCandidate& item = *lender.item;
        std::string corrected =
            corrected_key != nullptr ? std::move(lender.corrected_key) : learned_key(item.corrected_seq);
        const std::u32string corrected_cps = utf8_decode(corrected);
        // An empty correction counts as wholly unlike the typed word. As similarity is at least
        // 0.72 by now, such a record is dropped below unless it has a manual accept.
        const double correction_similarity = corrected.empty() ? 0.0 : similarity_ratio(typed, corrected_cps);
        // Short words lose more similarity per edit, so the limit is lower when both have at most
        // 6 letters. With similarity 0.80 and correction similarity 0.60, a short pair is kept
        // (0.60 is above 0.58), while a longer one is dropped unless confirmed by hand.
        const double minimum =
            (!corrected.empty() && std::max(length, corrected_cps.size()) <= 6) ? 0.58 : 0.72;
        const bool trusted_manual = item.manual_accept_count > 0.0;
        // A neighbour much closer to the typed word than its own correction is lends nothing, unless the user
        // confirmed it by hand.
        if (similarity - correction_similarity > 0.12 && correction_similarity < minimum && !trusted_manual) continue;
        // With similarity at least 0.72, closeness starts at 0.836 and is capped at 0.92, so a
        // borrowed record weighs less than an exact one.
        matches.push_back({clamp(0.62 + 0.3 * similarity, 0.0, 0.92), lender.typed_key, &item, std::move(corrected)});
    }
    return matches;
}

// Takes keys that are already normalised, as learned_key() is not applied here. A missing
// corrected_key searches by prefix and length; an empty string is still a key and searches for
// that correction.
std::vector<LearnedNeighbour> LearnedCorrectionStore::nearby_items(std::string_view typed_key,
                                                                   std::optional<std::string_view> corrected_key) const {
    const std::string typed(typed_key);
    const std::string corrected(corrected_key.value_or(std::string_view()));
    std::lock_guard lock(lock_);
    std::vector<LearnedNeighbour> out;
    for (NearbyMatch& match : nearby_matches(typed, corrected_key ? &corrected : nullptr)) {
        // Key and record are copied while the lock is held, so the result stays usable after it is
        // released.
        out.push_back({match.closeness, *match.typed_key, std::move(match.corrected_key), *match.item});
    }
    return out;
}

// ---- Queries ------------------------------------------------------------------------------------------------------

std::optional<LearnedCandidate> LearnedCorrectionStore::best_for(std::string_view typed) const {
    // Records for the exact typed key take precedence: neighbours are consulted only when there
    // are none, however strong a neighbour might be.
    const std::string typed_key = learned_key(typed);
    if (typed_key.empty()) return std::nullopt;
    std::lock_guard lock(lock_);
    const auto bucket = contents_.data.find(typed_key);
    if (bucket != contents_.data.end() && !bucket->second.empty()) {
        const LearnedCandidate* best = nullptr;
        for (const auto& entry : bucket->second) {
            const LearnedCandidate& item = entry.second;
            // Score decides, then accept_count, then count. The strict comparison keeps the first
            // record met on a full tie.
            if (best == nullptr || std::tie(item.score, item.accept_count, item.count) >
                                       std::tie(best->score, best->accept_count, best->count)) {
                best = &item;
            }
        }
        return *best;
    }
    const auto matches = nearby_matches(typed_key, nullptr);
    if (matches.empty()) return std::nullopt;
    const NearbyMatch* best = nullptr;
    for (const NearbyMatch& match : matches) {
        if (best == nullptr || weighted_key(*match.item, match.closeness) > weighted_key(*best->item, best->closeness)) {
            best = &match;
        }
    }
    // This is the neighbour's own record, unscaled: its typed_seq and counters belong to the
    // neighbouring word, not to the one asked about.
    return *best->item;
}

// An exact pair is scored directly. Otherwise the best neighbour with the same correction lends
// its score, reduced by closeness: 0.70 at closeness 0.90 gives 0.63. With neither, the score is
// 0.
double LearnedCorrectionStore::correction_score(std::string_view typed, std::string_view candidate,
                                                std::int64_t now_ms) const {
    const PairKeys keys = keys_of(typed, candidate);
    if (!keys.valid()) return 0.0;
    std::lock_guard lock(lock_);
    if (const LearnedCandidate* item = find_pair(keys.typed, keys.corrected)) {
        return item_correction_score(*item, now_ms);
    }
    const auto matches = nearby_matches(keys.typed, &keys.corrected);
    if (matches.empty()) return 0.0;
    const NearbyMatch* best = nullptr;
    for (const NearbyMatch& match : matches) {
        // The lender is picked by its weighted counters, not by its final score, so recency
        // affects the value returned but not which neighbour supplies it.
        if (best == nullptr || weighted_key(*match.item, match.closeness) > weighted_key(*best->item, best->closeness)) {
            best = &match;
        }
    }
    return clamp(item_correction_score(*best->item, now_ms) * best->closeness, 0.0, 1.0);
}

// Returns the record's count, not its accept_count, and takes nothing from neighbours. An unknown
// pair gives 0.
double LearnedCorrectionStore::exact_confirmation_count(std::string_view typed, std::string_view candidate) const {
    const PairKeys keys = keys_of(typed, candidate);
    if (!keys.valid()) return 0.0;
    std::lock_guard lock(lock_);
    const LearnedCandidate* item = find_pair(keys.typed, keys.corrected);
    return item != nullptr ? item->count : 0.0;
}

PairDecisionMetrics LearnedCorrectionStore::pair_decision_metrics(std::string_view typed,
                                                                  std::string_view candidate) const {
    // Returned with its defaults when a key is empty or the pair is unknown.
    PairDecisionMetrics metrics;
    const PairKeys keys = keys_of(typed, candidate);
    if (!keys.valid()) return metrics;
    std::lock_guard lock(lock_);
    const LearnedCandidate* item = find_pair(keys.typed, keys.corrected);
    if (item == nullptr) return metrics;
    metrics.decision_count = std::max(0.0, item->decision_count);
    metrics.decision_accept_count = std::max(0.0, item->decision_accept_count);
    metrics.manual_accept_count = std::max(0.0, item->manual_accept_count);
    metrics.auto_accept_count = std::max(0.0, item->auto_accept_count);
    metrics.auto_reject_count = std::max(0.0, item->auto_reject_count);
    // Tells a pair without decisions from one whose decisions were all refused, since both have a
    // progress_accept_rate of 0. The trust score can still be above 0 when this is 0, because it
    // then falls back on the counts.
    metrics.available = metrics.decision_count > 0.0 ? 1.0 : 0.0;
    metrics.progress_accept_rate =
        metrics.decision_count > 0.0
            ? clamp(metrics.decision_accept_count / std::max(1.0, metrics.decision_count), 0.0, 1.0)
            : 0.0;
    metrics.trust_score = phase5_pair_trust_score(*item);
    return metrics;
}

// Counts the distinct typed keys that lead to this correction with enough observations and an
// accepted decision. If all have one, counts of 3, 1 and 2 with min_count 2 give a support of 2.
std::int64_t LearnedCorrectionStore::corrected_target_variant_support(std::string_view candidate,
                                                                      double min_count) const {
    const std::string corrected_key = learned_key(candidate);
    if (corrected_key.empty()) return 0;
    // A min_count below 1, zero and negatives included, acts as 1.
    const double threshold = std::max(1.0, min_count);
    std::lock_guard lock(lock_);
    ensure_corrected_index();
    const auto family = contents_.corrected_index.find(corrected_key);
    if (family == contents_.corrected_index.end()) return 0;
    std::int64_t support = 0;
    for (const auto& entry : family->second) {
        const LearnedCandidate* item = find_pair(entry.first, corrected_key);
        if (item != nullptr && item->count >= threshold && item_has_accepted_decision(*item)) ++support;
    }
    return support;
}

// Measures how well the other typed forms of the same correction back up this pair. Each accepted
// form is scored by item_family_support_score() and its closeness to the queried word, and the
// best three scores are combined.
CorrectedTargetFamilyMetrics LearnedCorrectionStore::corrected_target_family_metrics(std::string_view typed,
                                                                                    std::string_view candidate,
                                                                                    std::int64_t now_ms) const {
    (void)now_ms;  // the family's support does not fade with time
    CorrectedTargetFamilyMetrics metrics;
    const PairKeys keys = keys_of(typed, candidate);
    if (!keys.valid()) return metrics;
    std::lock_guard lock(lock_);
    ensure_corrected_index();
    const auto family = contents_.corrected_index.find(keys.corrected);
    if (family == contents_.corrected_index.end() || family->second.empty()) return metrics;

    const std::u32string queried = utf8_decode(keys.typed);
    std::vector<double> scores;
    for (const auto& entry : family->second) {
        const LearnedCandidate* item = find_pair(entry.first, keys.corrected);
        if (item == nullptr) continue;
        if (item->count < 1.0 || !item_has_accepted_decision(*item)) continue;
        // Counted before the closeness tests, so variant_support includes forms too far from the
        // queried word to add a score; close_support does not.
        metrics.variant_support += 1.0;
        // The queried pair itself enters at full strength: closeness 1, an unscaled score, and one
        // close_support even if its score is under the 0.24 asked of the others.
        if (entry.first == keys.typed) {
            metrics.exact_count = std::max(metrics.exact_count, item->count);
            scores.push_back(item_family_support_score(*item));
            metrics.best_closeness = 1.0;
            metrics.close_support += 1.0;
            continue;
        }
        const std::u32string other = utf8_decode(entry.first);
        // Below four letters a typed form can support the query only by being identical, which was
        // handled above.
        if (queried.size() < 4 || other.size() < 4) continue;
        // The longer word sets the limits: more edits and a lower similarity are tolerated as
        // length grows. Words of 5 and 6 letters fall under the 6 to 10 band, with at most 2 edits
        // and similarity 0.66.
        const std::size_t longer = std::max(queried.size(), other.size());
        std::int64_t max_distance = 4;
        double min_similarity = 0.52;
        if (longer <= 5) {
            max_distance = 1;
            min_similarity = 0.78;
        } else if (longer <= 10) {
            max_distance = 2;
            min_similarity = 0.66;
        } else if (longer <= 16) {
            max_distance = 3;
            min_similarity = 0.58;
        }
        // Signed, because unsigned sizes would wrap when the other word is longer. The length gap
        // is a lower bound on the edit distance, so this rejects hopeless forms before the
        // costlier Levenshtein run.
        const std::int64_t gap = static_cast<std::int64_t>(queried.size()) - static_cast<std::int64_t>(other.size());
        if (std::abs(gap) > max_distance) continue;
        if (queried.front() != other.front()) continue;
        const bool last_differs = queried.back() != other.back();
        const bool prefix_differs = queried.substr(0, 2) != other.substr(0, 2);
        // The first letters already match here, so a differing prefix means a differing second
        // letter. In words of 7 letters or more, that together with a different ending rules the
        // form out.
        if (longer >= 7 && prefix_differs && last_differs) continue;
        const std::int64_t distance = simple_levenshtein(queried, other);
        if (distance > max_distance) continue;
        const double similarity = similarity_ratio(queried, other);
        if (similarity < min_similarity) continue;
        // A different ending raises the bar by 0.08: for words of 6 to 10 letters, from 0.66 to
        // 0.74.
        if (last_differs && similarity < min_similarity + 0.08) continue;
        // The first edit costs nothing beyond the lower similarity, and each further one takes
        // 0.06. Similarity 0.80 at distance 2 gives 0.44 + 0.272 - 0.06 = 0.652.
        const double closeness =
            clamp(0.44 + 0.34 * similarity - 0.06 * static_cast<double>(std::max<std::int64_t>(0, distance - 1)),
                  0.0, 0.94);
        const double score = clamp(item_family_support_score(*item) * closeness, 0.0, 1.0);
        metrics.best_closeness = std::max(metrics.best_closeness, closeness);
        // A weak form does not count as close support, but its score is still kept for the
        // combination below.
        if (score >= 0.24) metrics.close_support += 1.0;
        scores.push_back(score);
    }
    // Descending order is needed because the weights below go by rank.
    std::stable_sort(scores.begin(), scores.end(), std::greater<double>());
    if (!scores.empty()) {
        // The strongest form dominates and the next two add a little: 0.6, 0.5 and 0.4 give 0.6 +
        // 0.12 + 0.04 = 0.76. Further forms do not change the score, so a large family of weak
        // forms cannot build up a high one.
        double score = scores[0];
        if (scores.size() > 1) score = score + 0.24 * scores[1];
        if (scores.size() > 2) score = score + 0.1 * scores[2];
        metrics.score = clamp(score, 0.0, 1.0);
    }
    return metrics;
}

}  // namespace morlisse
