/*
 * Decides whether the cursor line has left the comfortable part of the view, and where to bring
 * it.
 */
#include "buildWindows/editor/core/cursor_scroll.hpp"

#include <algorithm>

namespace ostrane {

std::optional<double> cursor_scroll_target(const VisibleBand& visible, const CursorLine& cursor, bool align_bottom) {
    if (visible.height <= 0.0) return std::nullopt;
    // For a height of 400 the margin is 104; a height of 100 would give 26, so 28 applies.
    const double upper_margin = std::max(28.0, 0.26 * visible.height);
    const double lower_margin = align_bottom ? 92.0 : 52.0;
    const double upper_safe = visible.top + upper_margin;
    const double lower_safe = visible.top + std::max(0.0, visible.height - lower_margin);
    if (cursor.top < upper_safe) return 0.74;
    if (cursor.bottom > lower_safe) return align_bottom ? 1.0 : 0.92;
    return std::nullopt;
}

}  // namespace ostrane
