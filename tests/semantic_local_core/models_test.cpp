/*
 * Checks the totals and the progress ratio that FountainPlan derives from its own fields.
 */
#include "morlisse/semantic_local_core/models.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace morlisse {
namespace {

TEST(FountainPlanTest, DerivedValues) {
    struct Case {
        std::int64_t discovered;
        std::int64_t indexed;
        std::int64_t blocked;
        double ratio;
    };
    // Indexed and blocked bytes both count as done: (600 + 200) / 1000 gives 0.8, and (900 + 300)
    // / 1000 is held at 1.0. With zero or fewer bytes discovered the ratio is 0.0, whatever was
    // indexed.
    const std::vector<Case> cases = {
        {0, 0, 0, 0.0}, {-5, 10, 0, 0.0}, {1000, 600, 200, 0.8}, {1000, 900, 300, 1.0}, {1000, 0, 0, 0.0},
    };
    for (const Case& c : cases) {
        const FountainPlan plan{.discovered_files = 1,
                                .discovered_bytes = c.discovered,
                                .indexed_bytes = c.indexed,
                                .blocked_bytes = c.blocked};
        EXPECT_DOUBLE_EQ(plan.indexed_ratio(), c.ratio) << c.discovered << " " << c.indexed << " " << c.blocked;
    }

    FountainPlan plan;
    plan.pending_upserts = {FileSource{.size = 10}, FileSource{.size = 32}};
    plan.pending_deletes = {IndexedFileRecord{.size = 1000}};
    EXPECT_EQ(plan.pending_total(), 3);
    EXPECT_EQ(plan.pending_bytes(), 42);  // pending deletes do not count
}

}  // namespace
}  // namespace morlisse
