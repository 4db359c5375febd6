// The geometry of the window's pictures, away from the toolkit: the box that trims a picture's transparent border,
// the sizes the logo and the header picture are scaled to, and the frames of the header's learning pulse.
//
//   PixelView view{width, height, rowstride, 4, 8, true, pixels, byte_length};
//   if (auto box = transparent_trim_box(view)) { /* crop to *box */ }   // else use the picture whole
//   ScaledSize size = entete_target_size(2000, 200, 34, 520);          // {520, 52}
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ostrane {

// A picture's pixels as the toolkit keeps them: rows of `rowstride` bytes, the last row possibly shorter (only its
// pixels are guaranteed to be there).
struct PixelView {
    int width = 0;
    int height = 0;
    int rowstride = 0;
    int n_channels = 0;
    int bits_per_sample = 0;
    bool has_alpha = false;
    const std::uint8_t* pixels = nullptr;
    std::size_t byte_length = 0;  // bytes available from `pixels`
};

struct PixelBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelBox&) const = default;
};

// The box of the pixels whose alpha exceeds `threshold`, widened by `padding` on every side and clamped to the
// picture. Nothing (use the picture whole) without an alpha channel, for an empty picture, with fewer than 4
// channels, with other than 8 bits per sample, with pixel data shorter than its rows, when no pixel is visible, or
// when the box covers the whole picture.
std::optional<PixelBox> transparent_trim_box(const PixelView& view, int threshold = 10, int padding = 6);

struct ScaledSize {
    int width = 1;
    int height = 1;
    bool operator==(const ScaledSize&) const = default;
};

// The logo's size: its longer side becomes `pixel_size` (sizes rounded half to even, at least 1).
ScaledSize logo_target_size(int width, int height, int pixel_size);
// The header picture's size: `height_px` high, unless it would then be wider than `max_width_px`, in which case it
// is `max_width_px` wide and proportionally lower.
ScaledSize entete_target_size(int width, int height, int height_px, int max_width_px);

// The header pulse that follows a learned gesture: these heights, one every ENTETE_PULSE_TICK_MS, then back to the
// resting height.
inline constexpr std::array<int, 4> ENTETE_PULSE_FRAMES{40, 34, 38, 34};
inline constexpr int ENTETE_PULSE_TICK_MS = 85;
inline constexpr int ENTETE_REST_HEIGHT = 34;
inline constexpr int ENTETE_MAX_WIDTH = 520;

}  // namespace ostrane
