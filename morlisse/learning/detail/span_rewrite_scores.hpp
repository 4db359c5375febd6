// The record helpers of the span-rewrite store: the counters an observation adds and the strength and trust of a
// rewrite. The store's own steps, not its interface; the tests that pin them include this header.
//
//   LearnedSpanCandidate item;
//   _apply_observation_counters(item, 0.5);    // count 1, accept_count 0.5, score 0.5, one accepted decision
//   _item_trust_score(item);                   // 0.0 .. 1.0
#pragma once

#include <cstdint>
#include <optional>

#include "morlisse/learning/learned_pair_counters.hpp"
#include "morlisse/records/models.hpp"

namespace morlisse {

// The counters rule itself is add_observation (learned_pair_counters.hpp); these are the store's names for it.
double _observation_progress_accept_delta(double weight);
void _apply_observation_counters(LearnedSpanCandidate& item, double weight,
                                 const ObservationCounterOptions& options = {});
// 0.5 accept rate + 0.3 count score + 0.2 recency (ten-day time constant), clamped to 0..1.
double _item_strength_score(const LearnedSpanCandidate& item, std::int64_t now_ms);
double _item_trust_score(const LearnedSpanCandidate& item);

}  // namespace morlisse
