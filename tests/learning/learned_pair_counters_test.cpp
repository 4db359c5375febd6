/*
 * Checks the arithmetic that observations and feedback apply to a LearnedCandidate, and where
 * counter_rank puts a NaN. One pair is moved directly by add_observation and another through
 * LearnedCorrectionStore, and the two must be equal before feedback is added to the first.
 */
#include "morlisse/learning/learned_pair_counters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "morlisse/learning/learned_corrections.hpp"

namespace morlisse {
namespace {

// The corrections store and the span-rewrite store move a pair's counters by the one rule.
TEST(LearnedPairCounters, ObservationAndFeedback) {
    LearnedCandidate pair;
    add_observation(pair, 0.5);
    add_observation(pair, 0.0, {.decision_delta = -1.0, .auto_accept_delta = 1.0});
    EXPECT_EQ(pair.count, 2.0);
    EXPECT_EQ(pair.accept_count, 0.5);
    EXPECT_EQ(pair.score, 0.5);
    EXPECT_EQ(pair.decision_count, 1.0);
    EXPECT_EQ(pair.decision_accept_count, 1.0);
    EXPECT_EQ(pair.auto_accept_count, 1.0);

    LearnedCandidate through_store;
    // The nullopt leaves the decision accept to be derived from the weight: 0.5 gives 1 and 0.0
    // gives 0.
    LearnedCorrectionStore::apply_observation_counters(through_store, 0.5, 1.0, std::nullopt, 0.0, 0.0);
    LearnedCorrectionStore::apply_observation_counters(through_store, 0.0, -1.0, std::nullopt, 0.0, 1.0);
    EXPECT_EQ(through_store, pair);

    pair.last_seen_ms = 500;
    add_feedback(pair, {.decision_delta = 1.0, .decision_accept_delta = -2.0, .auto_reject_delta = 1.0}, 200);
    EXPECT_EQ(pair.decision_count, 2.0);
    EXPECT_EQ(pair.decision_accept_count, 1.0);  // a negative delta adds nothing
    EXPECT_EQ(pair.auto_reject_count, 1.0);
    EXPECT_EQ(pair.last_seen_ms, 500);           // an earlier answer keeps the latest time
    // Empty feedback still counts as a rejection, because its default delta takes
    // auto_reject_count from 1 to 2.
    add_feedback(pair, {}, 900);
    EXPECT_EQ(pair.last_seen_ms, 900);
    EXPECT_EQ(pair.auto_reject_count, 2.0);
}

TEST(LearnedPairCounters, NaNRanksLast) {
    EXPECT_EQ(counter_rank(2.5), 2.5);
    // NaN compares false with every number, so unranked it would break the ordering of candidates.
    EXPECT_LT(counter_rank(std::numeric_limits<double>::quiet_NaN()), counter_rank(-1e300));
}

}  // namespace
}  // namespace morlisse
