/*
 * Adds one event at a time to a pair's running totals, in place; feedback leaves count,
 * accept_count and score alone. Neither adder locks or saves, so a store does both around the
 * call.
 */
#include "morlisse/learning/learned_pair_counters.hpp"

#include <algorithm>

namespace morlisse {

double observation_progress_accept_delta(double weight) { return weight > 0.0 ? 1.0 : 0.0; }

void add_observation(LearnedPairCounters& counters, double weight, const ObservationCounterOptions& options) {
    const double decision_accept_delta =
        options.decision_accept_delta ? *options.decision_accept_delta : observation_progress_accept_delta(weight);
    counters.count += 1.0;
    // The weight goes in unclamped, unlike the deltas below.
    counters.accept_count += weight;
    counters.score += weight;
    // With 0.0 as first argument, std::max also turns a NaN delta into 0.
    counters.decision_count += std::max(0.0, options.decision_delta);
    counters.decision_accept_count += std::max(0.0, decision_accept_delta);
    counters.manual_accept_count += std::max(0.0, options.manual_accept_delta);
    counters.auto_accept_count += std::max(0.0, options.auto_accept_delta);
    counters.auto_reject_count += std::max(0.0, options.auto_reject_delta);
}

void add_feedback(LearnedPairCounters& counters, const FeedbackCounterDeltas& deltas, std::int64_t ts_ms) {
    counters.decision_count += std::max(0.0, deltas.decision_delta);
    counters.decision_accept_count += std::max(0.0, deltas.decision_accept_delta);
    counters.auto_reject_count += std::max(0.0, deltas.auto_reject_delta);
    // Feedback arriving out of order cannot move the time back.
    counters.last_seen_ms = std::max(counters.last_seen_ms, ts_ms);
}

}  // namespace morlisse
