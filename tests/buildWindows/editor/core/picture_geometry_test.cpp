/*
 * Pins down the arithmetic that crops transparent margins off a picture and fits logos and headers
 * into their space. Pictures are built in memory with chosen alpha values, then handed to the trim
 * function as a view that borrows their bytes, so a picture has to outlive its views. No box at
 * all means the picture is to be used whole.
 */
#include "buildWindows/editor/core/picture_geometry.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ostrane {
namespace {

// An RGBA picture, fully transparent, whose last row holds only its own pixels (no padding after it), as the
// toolkit may lay a picture out.
struct Picture {
    int width;
    int height;
    int rowstride;
    std::vector<std::uint8_t> bytes;

    Picture(int w, int h, int stride) : width(w), height(h), rowstride(stride) {
        // The last row counts w * 4 bytes instead of a full stride: 40 x 30 at stride 176 gives 29
        // * 176 + 160 = 5264 bytes, and the alpha of pixel (39, 29) is the last of them.
        bytes.assign(static_cast<std::size_t>((h - 1) * stride + w * 4), 0);
    }
    void set_alpha(int x, int y, std::uint8_t alpha) { bytes[static_cast<std::size_t>(y * rowstride + x * 4 + 3)] = alpha; }
    PixelView view() const { return {width, height, rowstride, 4, 8, true, bytes.data(), bytes.size()}; }
};

TEST(PictureGeometryTest, TrimBoxAroundVisiblePixels) {
    Picture picture(40, 30, 176);  // rows padded to 176 bytes, the last one not
    picture.set_alpha(20, 10, 11);
    picture.set_alpha(25, 12, 255);
    picture.set_alpha(5, 5, 10);  // alpha 10 is still transparent
    // Visible pixels span x 20 to 25 and y 10 to 12, a 6 x 3 box; 6 pixels of padding on all sides
    // make it 18 x 15 at (14, 4).
    EXPECT_EQ(transparent_trim_box(picture.view()), (PixelBox{14, 4, 18, 15}));
    // Padding clamped at the edges.
    picture.set_alpha(39, 29, 200);
    EXPECT_EQ(transparent_trim_box(picture.view()), (PixelBox{14, 4, 26, 26}));
    // The arguments are the alpha threshold, then the padding; with none, the bare 20 x 20 box
    // remains.
    EXPECT_EQ(transparent_trim_box(picture.view(), 10, 0), (PixelBox{20, 10, 20, 20}));
}

TEST(PictureGeometryTest, PicturesUsedWhole) {
    Picture faint(20, 20, 80);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) faint.set_alpha(x, y, 10);
    }
    EXPECT_EQ(transparent_trim_box(faint.view()), std::nullopt) << "no pixel above the threshold";

    Picture near_edges(20, 20, 80);
    near_edges.set_alpha(5, 5, 255);
    near_edges.set_alpha(14, 14, 255);
    // Padding the span 5 to 14 by 6 gives -1 to 20, past both edges of a 20-pixel side, so nothing
    // would be cut.
    EXPECT_EQ(transparent_trim_box(near_edges.view()), std::nullopt) << "the padded box covers it all";

    Picture visible(20, 20, 80);
    visible.set_alpha(10, 10, 255);
    struct Case {
        const char* name;
        PixelView view;
    };
    std::vector<Case> cases;
    PixelView v = visible.view();
    v.has_alpha = false;
    cases.push_back({"no alpha", v});
    v = visible.view();
    v.n_channels = 3;
    cases.push_back({"three channels", v});
    v = visible.view();
    v.bits_per_sample = 16;
    cases.push_back({"16 bits per sample", v});
    v = visible.view();
    v.width = 0;
    cases.push_back({"no width", v});
    v = visible.view();
    v.byte_length -= 1;
    cases.push_back({"pixels shorter than the rows", v});
    v = visible.view();
    v.rowstride = 40;
    cases.push_back({"row stride shorter than a row", v});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(transparent_trim_box(c.view), std::nullopt);
    }
    // The unaltered view does give a box, so the refusals above come from the one field changed in
    // each.
    EXPECT_TRUE(transparent_trim_box(visible.view()).has_value());
}

TEST(PictureGeometryTest, ScaledSizes) {
    struct Case {
        const char* name;
        ScaledSize actual;
        ScaledSize expected;
    };
    const std::vector<Case> cases = {
        {"logo square", logo_target_size(240, 240, 52), {52, 52}},
        {"logo wide", logo_target_size(400, 100, 52), {52, 13}},
        {"logo tall", logo_target_size(100, 400, 52), {13, 52}},
        {"logo at least one pixel", logo_target_size(100, 10, 5), {5, 1}},  // 0.5 rounds to 0
        {"logo 2.5 to 2", logo_target_size(100, 50, 5), {5, 2}},
        {"header at 34", entete_target_size(880, 160, 34, 520), {187, 34}},
        {"header too wide at 34", entete_target_size(2000, 100, 34, 520), {520, 26}},
        {"header too wide at 72", entete_target_size(2000, 100, 72, 520), {520, 26}},
        {"header at 72", entete_target_size(880, 160, 72, 520), {396, 72}},
        {"header pulse at 40", entete_target_size(880, 160, 40, 520), {220, 40}},
    };
    // A header takes the asked height unless its width passes the limit: 880 x 160 at 34 is 187
    // wide, but 2000 x 100 would be 680, so it is held to 520 and the height becomes 26.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

}  // namespace
}  // namespace ostrane
