// The learning dashboard of the live window: the tiles filling while the engine loads and climbing to its stage
// once it is ready, the stage text with the Qdrant backlog, the runtime pill with the learning files and toxic
// pairs, and a screenshot of the whole row.
#include <gtest/gtest.h>

#include "buildWindows/editor/window/widget_state.hpp"
#include "buildWindows/editor/window/window_fixture.hpp"
#include "morlisse/base/clock.hpp"

namespace ostrane {
namespace {

using Probe = CamborinWindowProbe;
using test_support::pump_for;
using test_support::pump_until;
using test_support::ready_window;

// Encodes the row as one character per tile, in the order of the vector, so a whole row compares
// in one string: "DA..." is a first tile done, a second active and three with neither class.
// "active" is tested first, so a tile carrying both classes reads as A. The string is as long as
// the row, so adding or removing a tile breaks these comparisons.
std::string tile_classes(CamborinWindow& w) {
    std::string out;
    for (Gtk::EventBox* tile : w.learning_stage_tiles) {
        const auto style = tile->get_style_context();
        out += style->has_class("active") ? 'A' : style->has_class("done") ? 'D' : '.';
    }
    return out;
}

bool has_class(Gtk::Widget* widget, const char* name) { return widget->get_style_context()->has_class(name); }

TEST(WindowDashboardTest, TilesFillWhileTheEngineLoadsThenClimbFromNoneToTheStage) {
    // Keeps the engine from being ready until release() below, which leaves time to look at the
    // loading state. Declared before the window, so it is destroyed after it.
    test_support::HeldEngineBuilder held;
    auto window =
        std::make_unique<CamborinWindow>(Glib::RefPtr<Gtk::Application>(test_support::test_application()));
    window->show_all();
    pump_until([&] { return held.started() == 1; });
    LearningDashboardView& dashboard = Probe::dashboard(*window);
    EXPECT_TRUE(dashboard.tiles().booting());
    EXPECT_TRUE(pump_until([&] { return tile_classes(*window) == "DA..."; }, std::chrono::seconds(3)));

    held.release();
    ASSERT_TRUE(pump_until([&] { return window->engine != nullptr; }, std::chrono::seconds(20)));
    // Nothing may run the main loop between the wait above and the next three checks: the climb
    // advances there, and one more turn could already light the first tile.
    EXPECT_FALSE(dashboard.tiles().booting());
    // The first refresh after the boot starts from no tile lit, then lights the stage's tile.
    EXPECT_EQ(tile_classes(*window), ".....");
    EXPECT_TRUE(dashboard.tiles().climbing());
    EXPECT_TRUE(pump_until([&] { return tile_classes(*window) == "A...."; }, std::chrono::seconds(3)));
    EXPECT_EQ(window->runtime_pill->get_label(), "moteur: pr\u00eat");
    // Taken out of the application before the unique_ptr destroys the window at the end of the
    // scope.
    test_support::test_application()->remove_window(*window);
}

TEST(WindowDashboardTest, StageTextPillAndLearningFilesFromTheEngine) {
    CamborinWindow& window = ready_window();
    std::vector<Gtk::Widget*> drawn = {window.runtime_pill, window.qdrant_pill, window.learning_stage_detail,
                                       window.help_maintenance_status};
    test_support::WidgetStateKeeper keep(drawn);
    struct PutBack {
        CamborinWindow& w;
        // Runs on every way out, including the early return of a failed ASSERT. The refresh comes
        // last so that the widgets are redrawn from the values just reset, and put_back, declared
        // after keep, is destroyed before it.
        ~PutBack() {
            Probe::runtime_toxic_pairs(w) = 0;
            Probe::runtime_toxic_examples(w).clear();
            Probe::runtime_toxic_pairs_check_ts_ms(w) = 0;
            w.learned_synced_observations = 0;
            w.learned_sync_inflight = false;
            Probe::refresh_learning_progress(w);
        }
    } put_back{window};

    // The stage is read from the engine itself, so the label expected below follows whatever stage
    // it has reached.
    const morlisse::LearningStage stage =
        window.engine->use([](morlisse::RealTimeEngine& core) { return core.learning_stage(); });
    // A synced count high enough to leave no backlog. The same count gives "0" once a
    // synchronisation is running, not a negative number.
    window.learned_synced_observations = 1'000'000;
    Probe::refresh_learning_progress(window);
    std::string detail = window.learning_stage_detail->get_text();
    EXPECT_TRUE(detail.starts_with(stage.label + " \u00b7 ")) << detail;
    EXPECT_TRUE(detail.ends_with(" \u00b7 qdrant \u00e0 jour")) << detail;
    // A synchronisation running shows the backlog, whatever it is.
    window.learned_sync_inflight = true;
    Probe::refresh_learning_progress(window);
    detail = window.learning_stage_detail->get_text();
    EXPECT_TRUE(detail.ends_with(" \u00b7 sync qdrant\u2026 0")) << detail;

    // The pill: ready, the learning files in its tooltip and in the help's maintenance card.
    ASSERT_LT(stage.rank, 3);
    EXPECT_EQ(window.runtime_pill->get_label(), "moteur: pr\u00eat");
    const std::string files = window.help_maintenance_status->get_text();
    EXPECT_TRUE(files.starts_with("Apprentissage : ")) << files;
    EXPECT_TRUE(files.ends_with(" \u00b7 Dernier audit : pas encore termin\u00e9")) << files;
    EXPECT_TRUE(window.runtime_pill->get_tooltip_text().raw().starts_with("Moteur Ostrane pr\u00eat."));
    // The tooltip repeats the maintenance card's text exactly, after a blank line, so the two must
    // be built from the same string.
    EXPECT_TRUE(window.runtime_pill->get_tooltip_text().raw().ends_with("\n\n" + files));

    // Toxic pairs found by the last check, 5 s ago: the warning, its examples, and the blinking.
    Probe::runtime_toxic_pairs(window) = 2;
    // One example for a count of 2: the tooltip's number comes from the counter, not from the
    // length of this list. The fields print in order, as "chta -> chat (variante)".
    Probe::runtime_toxic_examples(window) = {{"chta", "chat", "variante"}};
    // The age is worked out at the refresh, so that must follow closely: 5,000 ms reads as "il y a
    // 5 s", and a long delay would show more.
    Probe::runtime_toxic_pairs_check_ts_ms(window) = morlisse::now_ms() - 5'000;
    Probe::refresh_learning_progress(window);
    EXPECT_EQ(window.runtime_pill->get_label(), "\u2620 moteur: pr\u00eat");
    EXPECT_TRUE(has_class(window.runtime_pill, "warn"));
    const std::string tooltip = window.runtime_pill->get_tooltip_text();
    EXPECT_TRUE(tooltip.starts_with("2 paire(s) toxique(s) potentielle(s) d\u00e9tect\u00e9e(s).")) << tooltip;
    EXPECT_NE(tooltip.find("\u2022 chta -> chat (variante)"), std::string::npos) << tooltip;
    EXPECT_NE(window.help_maintenance_status->get_text().find("Dernier audit : il y a 5 s"), std::string::npos);
    // "warn" is there as soon as the refresh returns, but the pulse class comes from the main
    // loop, so it has to be waited for.
    EXPECT_TRUE(pump_until([&] { return has_class(window.runtime_pill, "warn-pulse"); }, std::chrono::seconds(3)));

    // None left after the next check: the refresh stops the blinking at once.
    Probe::runtime_toxic_pairs(window) = 0;
    // Only the count went back to zero; the example and the check time are still set, so the count
    // alone decides the warning.
    Probe::refresh_learning_progress(window);
    EXPECT_FALSE(has_class(window.runtime_pill, "warn"));
    EXPECT_FALSE(has_class(window.runtime_pill, "warn-pulse"));
    EXPECT_FALSE(Probe::dashboard(window).pulse().running());
}

TEST(WindowDashboardTest, ScreenshotOfTheDashboardWithToxicPairsAndRemovedWords) {
    CamborinWindow& window = ready_window();
    std::vector<Gtk::Widget*> drawn = {window.runtime_pill, window.qdrant_pill, window.learning_stage_detail,
                                       window.help_maintenance_status};
    test_support::WidgetStateKeeper keep(drawn);
    test_support::type_text(window, "les enfants aiment le theatre ");
    Probe::record_removed_tokens(window, "un petit chat noir", "un chat");
    window.removed_footer_button->clicked();
    Probe::runtime_toxic_pairs(window) = 3;
    Probe::refresh_learning_progress(window);
    // Lets the tiles reach their final state before the picture. The result is not checked: after
    // 3 s the test goes on with the row as it is.
    pump_until([&] { return !Probe::dashboard(window).tiles().climbing(); }, std::chrono::seconds(3));
    window.present();
    // The picture is read from the window's own surface, so the main loop needs time to map and
    // draw it first.
    pump_for(std::chrono::milliseconds(500));
    const Glib::RefPtr<Gdk::Window> surface = window.get_window();
    const Glib::RefPtr<Gdk::Pixbuf> shot =
        Gdk::Pixbuf::create(surface, 0, 0, surface->get_width(), surface->get_height());
    // Saving does not create missing folders; this call does, and accepts one that already exists.
    std::filesystem::create_directories(OSTRANE_WINDOW_ARTIFACT_DIR);
    shot->save(std::string(OSTRANE_WINDOW_ARTIFACT_DIR) + "/ostrane_dashboard.png", "png");
    EXPECT_GT(shot->get_width(), 600);

    // Put back by hand, without a guard object: a failed EXPECT above does not return, so these
    // lines are still reached.
    Probe::runtime_toxic_pairs(window) = 0;
    Probe::refresh_learning_progress(window);
    window.removed_clear_button->clicked();
}

}  // namespace
}  // namespace ostrane
