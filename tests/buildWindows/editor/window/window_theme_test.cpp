// The window's appearance: the theme combo saves the choice and restyles the whole window at once; screenshots of
// the dark and light looks with the learning dashboard drawn.
#include <gtest/gtest.h>

#include "buildWindows/editor/core/theme_preferences.hpp"
#include "buildWindows/editor/gtk/learning_dashboard_view.hpp"
#include "buildWindows/editor/window/widget_state.hpp"
#include "buildWindows/editor/window/window_fixture.hpp"

namespace ostrane {
namespace {

using test_support::pump_for;
using test_support::shared_window;

// The colour of the window's background at a point of a widget (its top-left corner plus an offset).
guint32 pixel_at(const Glib::RefPtr<Gdk::Pixbuf>& shot, int x, int y) {
    const guint8* p = shot->get_pixels() + y * shot->get_rowstride() + x * shot->get_n_channels();
    return (guint32(p[0]) << 16) | (guint32(p[1]) << 8) | p[2];
}

int brightness(guint32 colour) { return int(colour >> 16) + int((colour >> 8) & 0xFF) + int(colour & 0xFF); }

// Figures that light the dashboard as a user in the fourth stage sees it.
void draw_dashboard(CamborinWindow& window, LearningDashboardView& dashboard) {
    morlisse::LearningStage stage;
    stage.stage_id = "mature";
    stage.label = "phase 4 · personnel";
    stage.rank = 3;
    stage.observations = 52;
    stage.pairs = 21;
    stage.accept_rate = 0.74;
    DashboardRefresh in;
    in.stage = stage;
    in.confirmed_targets = 4;
    in.entities = 2;
    in.synced_observations = 50;
    in.pill.storage_text = "Apprentissage : 21 paire(s) · JSON 3.2 Kio";
    dashboard.refresh(in);
    test_support::pump_until([&] { return dashboard.tiles().display_rank() == 3; }, std::chrono::seconds(3));
    window.removed_footer_button->set_label("Retirés 2");
}

TEST(WindowThemeTest, TheComboSavesTheChoiceAndRestylesTheWindow) {
    CamborinWindow& window = shared_window();
    ASSERT_EQ(window.help_theme_combo->get_active_id(), "dark");  // no preference file: dark
    std::vector<Gtk::Widget*> drawn = {window.runtime_pill,          window.qdrant_pill,
                                       window.learning_stage_panel,  window.learning_stage_row,
                                       window.learning_stage_detail, window.help_maintenance_status,
                                       window.removed_footer_button, window.suggestion_label,
                                       window.suggestion_overlay_revealer};
    drawn.insert(drawn.end(), window.learning_stage_tiles.begin(), window.learning_stage_tiles.end());
    test_support::WidgetStateKeeper keep(drawn);
    draw_dashboard(window, CamborinWindowProbe::dashboard(window));

    const auto dark = test_support::present_and_save_screenshot(window, "ostrane_theme_dark.png");
    window.help_theme_combo->set_active_id("light");
    EXPECT_EQ(load_theme_preference(), "light");
    // The suggestion bubble, whose candidate is white, shown over the editor.
    window.suggestion_label->set_markup(
        "Suggestion<span size=\"smaller\">:</span> <span foreground=\"#ffffff\" weight=\"bold\">bonjour</span>");
    window.suggestion_overlay_revealer->set_reveal_child(true);
    pump_for(std::chrono::milliseconds(800));  // its cross-fade
    const auto light = test_support::present_and_save_screenshot(window, "ostrane_theme_light.png");
    int bx = 0;
    int by = 0;
    window.suggestion_event_box->translate_coordinates(window, 0, 0, bx, by);
    const int bubble_height = window.suggestion_event_box->get_allocated_height();
    ASSERT_GT(bubble_height, 10);
    // The bubble's ground, left of its text: dark enough for white letters.
    EXPECT_LT(brightness(pixel_at(light, bx + 4, by + bubble_height / 2)), 300);
    window.suggestion_overlay_revealer->set_reveal_child(false);

    // The status line's row, away from any text: dark background, then light.
    int x = 0;
    int y = 0;
    window.status_label->translate_coordinates(window, 0, 0, x, y);
    const int px = std::max(2, x - 4);
    EXPECT_LT(brightness(pixel_at(dark, px, y + 2)), 200);
    EXPECT_GT(brightness(pixel_at(light, px, y + 2)), 600);

    window.help_theme_combo->set_active_id("dark");
    EXPECT_EQ(load_theme_preference(), "dark");
    pump_for(std::chrono::milliseconds(100));
}

}  // namespace
}  // namespace ostrane
