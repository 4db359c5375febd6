/*
 * Computes crop boxes and scaled sizes from plain numbers and raw pixel bytes, keeping no state
 * between calls. The trim first refuses layouts it could not read within bounds, then scans the
 * alpha bytes for the visible extent and pads it. The two sizing functions share one rounding
 * helper.
 */
#include "buildWindows/editor/core/picture_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace ostrane {

std::optional<PixelBox> transparent_trim_box(const PixelView& view, int threshold, int padding) {
    if (!view.has_alpha || view.width <= 0 || view.height <= 0 || view.n_channels < 4) return std::nullopt;
    // Only 8 bits per sample put the alpha of pixel x at byte x * channels + 3.
    if (view.bits_per_sample != 8 || view.pixels == nullptr || view.rowstride <= 0) return std::nullopt;
    const std::size_t row_bytes = static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.n_channels);
    if (static_cast<std::size_t>(view.rowstride) < row_bytes) return std::nullopt;
    // The last row counts for its pixels alone: 3 pixels of 4 channels on 3 rows with a rowstride
    // of 16 need 2 * 16 + 12 = 44 bytes, not 48.
    const std::size_t needed = static_cast<std::size_t>(view.height - 1) * static_cast<std::size_t>(view.rowstride) +
                               row_bytes;
    if (view.byte_length < needed) return std::nullopt;

    int min_x = view.width;
    int min_y = view.height;
    int max_x = -1;
    int max_y = -1;
    for (int y = 0; y < view.height; ++y) {
        const std::uint8_t* row = view.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(view.rowstride);
        for (int x = 0; x < view.width; ++x) {
            if (row[static_cast<std::size_t>(x) * static_cast<std::size_t>(view.n_channels) + 3] > threshold) {
                min_x = std::min(min_x, x);
                max_x = std::max(max_x, x);
                min_y = std::min(min_y, y);
                max_y = std::max(max_y, y);
            }
        }
    }
    // max_x keeps its starting -1 when no alpha passed the threshold.
    if (max_x < 0) return std::nullopt;

    const int left = std::max(0, min_x - padding);
    const int top = std::max(0, min_y - padding);
    const int right = std::min(view.width - 1, max_x + padding);
    const int bottom = std::min(view.height - 1, max_y + padding);
    if (left == 0 && top == 0 && right == view.width - 1 && bottom == view.height - 1) return std::nullopt;
    // Both edges are inclusive, hence the + 1: columns 4 to 10 in a width of 20, padded by 6, give
    // left 0, right 16 and width 17.
    return PixelBox{left, top, right - left + 1, bottom - top + 1};
}

namespace {

// nearbyint follows the current rounding mode, by default half to even, so 2.5 becomes 2.
int scaled(int size, double factor) {
    return std::max(1, static_cast<int>(std::nearbyint(static_cast<double>(size) * factor)));
}

}  // namespace

ScaledSize logo_target_size(int width, int height, int pixel_size) {
    const double factor = static_cast<double>(pixel_size) / static_cast<double>(std::max({width, height, 1}));
    return {scaled(std::max(width, 1), factor), scaled(std::max(height, 1), factor)};
}

// The second factor starts again from the original size, so rounding is not applied twice. For
// 4000 x 200 with limits 34 and 520, the first pass gives 680 x 34, which is too wide, and the
// second gives 520 x 26.
ScaledSize entete_target_size(int width, int height, int height_px, int max_width_px) {
    double factor = static_cast<double>(height_px) / static_cast<double>(std::max(height, 1));
    ScaledSize size{scaled(width, factor), scaled(height, factor)};
    if (size.width > max_width_px) {
        factor = static_cast<double>(max_width_px) / static_cast<double>(std::max(width, 1));
        size = {scaled(width, factor), scaled(height, factor)};
    }
    return size;
}

}  // namespace ostrane
