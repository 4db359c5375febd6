/*
 * Checks when the view must scroll to keep the cursor line visible, and to which alignment. No
 * value means the view stays put.
 */
#include "buildWindows/editor/core/cursor_scroll.hpp"

#include <gtest/gtest.h>

namespace ostrane {
namespace {

TEST(CursorScrollTest, KeepsTheCursorInsideTheComfortBand) {
    // A view of 400 pixels from 1000: the band runs from 1104 (26%) to 1348 (52 above the bottom), or to 1308
    // when aligned to the bottom.
    struct Case {
        const char* name;
        VisibleBand visible;
        CursorLine cursor;
        bool align_bottom;
        std::optional<double> expected;
    };
    // A line touching an edge is still inside. In the 80-pixel view the line crosses both edges,
    // and the upper one is tested first, giving 0.74. In the 40-pixel view the lower edge would
    // fall at -12 and is held at 0. A view of no height gives no target.
    const std::vector<Case> cases = {
        {"inside", {1000, 400}, {1200, 1220}, false, std::nullopt},
        {"above the band", {1000, 400}, {1100, 1120}, false, 0.74},
        {"upper edge", {1000, 400}, {1104, 1124}, false, std::nullopt},
        {"below the band", {1000, 400}, {1340, 1360}, false, 0.92},
        {"lower edge", {1000, 400}, {1328, 1348}, false, std::nullopt},
        {"below the bottom-aligned band", {1000, 400}, {1300, 1320}, true, 1.0},
        {"small view: 28-pixel upper margin", {0, 80}, {20, 40}, false, 0.74},
        {"tiny view: lower edge at the top", {0, 40}, {30, 45}, false, 0.92},
        {"not laid out", {0, 0}, {500, 520}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cursor_scroll_target(c.visible, c.cursor, c.align_bottom), c.expected);
    }
}

}  // namespace
}  // namespace ostrane
