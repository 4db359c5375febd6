// How an observation and a piece of feedback move the nine counters of a learned pair (LearnedPairCounters): the one
// rule that the corrections store and the span-rewrite store both apply to their records. A negative delta adds
// nothing.
//
//   LearnedCandidate item;
//   morlisse::add_observation(item, 0.5);   // count 1, accept_count 0.5, score 0.5, one accepted decision
//   morlisse::add_feedback(item, {.decision_delta = 1.0, .auto_reject_delta = 1.0}, now_ms);
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "morlisse/records/models.hpp"

namespace morlisse {

// What an observation adds beyond the count, the accepts and the score.
struct ObservationCounterOptions {
    double decision_delta = 1.0;
    // Absent: one accepted decision when the weight is above 0 (observation_progress_accept_delta).
    std::optional<double> decision_accept_delta = std::nullopt;
    double manual_accept_delta = 0.0;
    double auto_accept_delta = 0.0;
    double auto_reject_delta = 0.0;
};

// What the user's answer to a correction adds.
struct FeedbackCounterDeltas {
    double decision_delta = 1.0;
    double decision_accept_delta = 0.0;
    double auto_reject_delta = 1.0;
};

// A counter as the rankings of learned records compare it: NaN ranks below every number, so that one bad counter
// cannot break an ordering.
inline double counter_rank(double value) {
    return std::isnan(value) ? -std::numeric_limits<double>::infinity() : value;
}

// The accepted decisions an observation of this weight counts when the caller names none: 1 above 0, else 0.
double observation_progress_accept_delta(double weight);
// One more sighting of the pair with the given weight (1 accepted, 0 kept as typed); the time is the caller's.
void add_observation(LearnedPairCounters& counters, double weight, const ObservationCounterOptions& options = {});
// The user's answer to a correction of the pair; the pair was last seen no earlier than `ts_ms`.
void add_feedback(LearnedPairCounters& counters, const FeedbackCounterDeltas& deltas, std::int64_t ts_ms);

}  // namespace morlisse
