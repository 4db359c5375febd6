// Where the view scrolls to keep the cursor in a comfortable band: the cursor line must stay below an upper margin
// (28 pixels or 26% of the view, the larger) and above a lower one (52 pixels, or 92 when aligned to the bottom).
//
//   auto scroll = cursor_scroll_target({0, 400}, {390, 410}, false);   // scroll: cursor at 0.92 of the height
#pragma once

#include <optional>

namespace ostrane {

// Vertical extents in buffer coordinates.
struct VisibleBand {
    double top = 0.0;
    double height = 0.0;
};
struct CursorLine {
    double top = 0.0;
    double bottom = 0.0;
};

// Nothing when the view is not laid out (height 0 or less) or the line is inside the band; otherwise the vertical
// alignment the cursor is scrolled to (0.74 when it is above the band; below it, 1.0 with bottom alignment, else
// 0.92).
std::optional<double> cursor_scroll_target(const VisibleBand& visible, const CursorLine& cursor, bool align_bottom);

}  // namespace ostrane
