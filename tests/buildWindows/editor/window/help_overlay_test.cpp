// The window's help overlay over the editor: attached when shown, taken off 250 ms after it hides, kept when shown
// again in between.
#include <gtest/gtest.h>

#include "buildWindows/editor/gtk/help_overlay.hpp"
#include "buildWindows/editor/window/window_fixture.hpp"

namespace ostrane {
namespace {

using test_support::pump_for;
using test_support::pump_until;
using test_support::shared_window;

TEST(HelpOverlayTest, ShowsOverTheEditorAndDetachesAfterHiding) {
    CamborinWindow& window = shared_window();
    HelpOverlay& help = CamborinWindowProbe::help_overlay(window);
    ASSERT_FALSE(help.visible());
    ASSERT_FALSE(help.attached());

    help.toggle();
    EXPECT_TRUE(help.visible());
    EXPECT_TRUE(help.attached());
    EXPECT_TRUE(window.help_overlay_pass->get_visible());
    pump_for(std::chrono::milliseconds(300));

    // Hidden, then shown again within 250 ms: it stays attached and visible.
    help.toggle(false);
    EXPECT_FALSE(help.visible());
    pump_for(std::chrono::milliseconds(100));
    help.toggle(true);
    pump_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(help.visible());
    EXPECT_TRUE(help.attached());

    help.toggle();
    EXPECT_TRUE(help.attached());  // the fade runs first
    EXPECT_TRUE(pump_until([&] { return !help.attached(); }, std::chrono::seconds(2)));
    EXPECT_FALSE(window.help_overlay_pass->get_visible());
    EXPECT_FALSE(help.visible());
}

}  // namespace
}  // namespace ostrane
