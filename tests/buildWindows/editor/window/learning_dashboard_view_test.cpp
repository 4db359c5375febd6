// The learning dashboard drawn on the window's runtime row: tiles, detail, pills and their classes, the boot
// animation and the blinking on the main loop, and the removed-words panel (a view of the tests' own, drawing on
// the window's widgets once the window's dashboard is at rest); then the live window's own dashboard: the tiles
// filling while the engine loads and climbing to its stage once it is ready, the stage text with the Qdrant
// backlog, the runtime pill with the learning files and toxic pairs, and a screenshot of the whole row.
#include <gtest/gtest.h>

#include "buildWindows/editor/gtk/learning_dashboard_view.hpp"
#include "buildWindows/editor/window/widget_state.hpp"
#include "buildWindows/editor/window/window_fixture.hpp"

namespace ostrane {
namespace {

using test_support::pump_for;
using test_support::pump_until;
using test_support::ready_window;
using Probe = CamborinWindowProbe;

// The shared window, its engine loaded and its own dashboard at rest.
CamborinWindow& resting_window() {
    CamborinWindow& window = test_support::ready_window();
    LearningDashboardView& own = CamborinWindowProbe::dashboard(window);
    // The window's own view draws on the same widgets from the main loop. A climb, boot or blink
    // still running would overwrite what a test's view has just drawn.
    pump_until([&] { return !own.tiles().climbing() && !own.tiles().booting() && !own.pulse().running(); });
    return window;
}

// The members are filled by position, so this order must follow DashboardWidgets.
DashboardWidgets widgets_of(CamborinWindow& w) {
    return {w.runtime_pill, w.qdrant_pill, w.learning_stage_panel, w.learning_stage_row, w.learning_stage_tiles,
            w.learning_stage_detail, w.help_maintenance_status};
}

// Every widget these tests draw on.
std::vector<Gtk::Widget*> drawn_widgets(CamborinWindow& w) {
    std::vector<Gtk::Widget*> widgets = {w.runtime_pill,          w.qdrant_pill,           w.learning_stage_panel,
                                         w.learning_stage_row,    w.learning_stage_detail, w.help_maintenance_status,
                                         w.removed_revealer,      w.removed_title_label,   w.removed_count_label,
                                         w.removed_toggle_button, w.removed_clear_button,  w.removed_content_revealer,
                                         w.removed_footer_button};
    widgets.insert(widgets.end(), w.learning_stage_tiles.begin(), w.learning_stage_tiles.end());
    return widgets;
}

// Gives one letter per tile: A for active, D for done, a dot for neither. Active wins if a tile
// has both classes. "DDA.." is thus the look of rank 2: two stages done and the third active.
std::string tile_classes(CamborinWindow& w) {
    std::string out;
    for (Gtk::EventBox* tile : w.learning_stage_tiles) {
        const auto style = tile->get_style_context();
        out += style->has_class("active") ? 'A' : style->has_class("done") ? 'D' : '.';
    }
    return out;
}

morlisse::LearningStage stage(const std::string& id, int rank, double observations, std::int64_t pairs,
                              double accept = 0.0) {
    morlisse::LearningStage s;
    s.stage_id = id;
    s.rank = rank;
    // Ranks count from 0 and labels from 1, so rank 0 reads "phase 1 · apprentissage" and rank 3
    // reads "phase 4".
    s.label = "phase " + std::to_string(rank + 1) + (rank == 0 ? " · apprentissage" : "");
    s.observations = observations;
    s.pairs = pairs;
    s.accept_rate = accept;
    return s;
}

TEST(LearningDashboardViewTest, RefreshDrawsTheStageAndAsksForASync) {
    CamborinWindow& window = resting_window();
    // Declared before the view, the keeper is destroyed after it, once the view can no longer
    // draw.
    test_support::WidgetStateKeeper keep(drawn_widgets(window));
    std::int64_t toxic = 0;
    // The two callbacks tell the view whether the engine is ready and how many toxic pairs there
    // are. The second reads a local by reference, so it follows later changes.
    LearningDashboardView dashboard(widgets_of(window), [] { return true; }, [&] { return toxic; });

    int sync_requests = 0;
    bool syncing = false;
    DashboardRefresh in;
    // Three observations and one pair, with nothing synchronised yet, give 3/8 and 1/5 in the text
    // below and a Qdrant backlog of 3 out of 12.
    in.stage = stage("cold_start", 0, 3, 1);
    in.pill.storage_text = "Apprentissage : 1 paire(s) · JSON 0.0 Kio";
    in.sync_running = [&] { return syncing; };
    in.maybe_schedule_sync = [&] { ++sync_requests; };
    dashboard.refresh(in);
    EXPECT_EQ(window.learning_stage_detail->get_text(),
              "phase 1 · apprentissage · 3/8 obs · 1/5 paires · qdrant 3/12");
    EXPECT_EQ(sync_requests, 1);
    EXPECT_EQ(window.runtime_pill->get_label(), "moteur: prêt");
    EXPECT_EQ(window.help_maintenance_status->get_text(), in.pill.storage_text);
    EXPECT_FALSE(window.learning_stage_detail->get_has_tooltip());

    // A push started by the trigger shows in the same refresh; nothing synchronised in mature: threshold 4.
    in.stage = stage("mature", 3, 10, 4, 0.5);
    // The trigger itself turns syncing on. The text can show "sync qdrant… 10" only if refresh
    // calls the trigger before it asks sync_running.
    in.maybe_schedule_sync = [&] { syncing = true; };
    dashboard.refresh(in);
    EXPECT_EQ(window.learning_stage_detail->get_text(),
              "phase 4 · obs 10/70 · paires 4/35 · correctifs confirmés 0/6 · accept 50/80% · sync qdrant… 10");
    // At rank 3 the pill changes from the plain ready label to the engine's name, and the detail
    // gains a tooltip it did not have at rank 0.
    EXPECT_EQ(window.runtime_pill->get_label(), "moteur: Ostrane");
    EXPECT_TRUE(window.learning_stage_detail->get_has_tooltip());

    // Expert: the tile row hides and both pills carry "phase5"; back to a lower stage undoes both.
    syncing = false;
    // With 400 synchronised against 300 observed there is no backlog, so the detail says that
    // Qdrant is up to date.
    in.synced_observations = 400;
    in.stage = stage("expert", 4, 300, 80, 0.9);
    dashboard.refresh(in);
    EXPECT_FALSE(window.learning_stage_row->get_visible());
    EXPECT_TRUE(window.runtime_pill->get_style_context()->has_class("phase5"));
    EXPECT_TRUE(window.qdrant_pill->get_style_context()->has_class("phase5"));
    EXPECT_NE(window.learning_stage_detail->get_text().find(" · qdrant à jour"), std::string::npos);
    in.stage = stage("guided", 1, 12, 3);
    in.synced_observations = 0;
    dashboard.refresh(in);
    // The same view is refreshed downwards here: the row and the class have to be put back, not
    // just left unset.
    EXPECT_TRUE(window.learning_stage_row->get_visible());
    EXPECT_FALSE(window.qdrant_pill->get_style_context()->has_class("phase5"));
}

TEST(LearningDashboardViewTest, TilesClimbBootAndToxicPillBlinks) {
    CamborinWindow& window = resting_window();
    test_support::WidgetStateKeeper keep(drawn_widgets(window));
    std::int64_t toxic = 0;
    bool ready = false;
    LearningDashboardView dashboard(widgets_of(window), [&] { return ready; }, [&] { return toxic; });
    dashboard.start_boot();
    EXPECT_EQ(window.learning_stage_detail->get_text(), "lecture apprentissage…");
    // The boot look moves on with the main loop, so the test polls for one of its steps instead of
    // counting milliseconds.
    EXPECT_TRUE(pump_until([&] { return tile_classes(window) == "DDA.."; }, std::chrono::seconds(3)));
    ready = true;
    dashboard.stop_boot();
    EXPECT_FALSE(dashboard.tiles().booting());

    dashboard.tiles().animate_to(2);  // the intro climbs from no tile
    // Checked before the main loop runs again: animate_to clears the tiles at once, and the steps
    // up to rank 2 come later.
    EXPECT_EQ(tile_classes(window), ".....");
    EXPECT_TRUE(pump_until([&] { return tile_classes(window) == "DDA.."; }, std::chrono::seconds(3)));
    EXPECT_FALSE(dashboard.tiles().climbing());

    toxic = 3;
    RuntimePillInputs pill;
    // The count reaches the view by two ways, these inputs and the callback given at construction,
    // so the test keeps both in step.
    pill.toxic_pairs = toxic;
    dashboard.refresh_runtime_pill(pill);
    EXPECT_EQ(window.runtime_pill->get_label(), "☠ moteur: prêt");
    EXPECT_TRUE(window.runtime_pill->get_style_context()->has_class("warn"));
    // "warn" is there as soon as the pill is refreshed, while "warn-pulse" comes and goes with the
    // timer; the test waits for a moment when it is on.
    EXPECT_TRUE(pump_until([&] { return window.runtime_pill->get_style_context()->has_class("warn-pulse"); },
                           std::chrono::seconds(3)));
    // The count falls to 0: the next refresh stops the blinking at once.
    toxic = 0;
    pill.toxic_pairs = 0;
    dashboard.refresh_runtime_pill(pill);
    EXPECT_FALSE(window.runtime_pill->get_style_context()->has_class("warn-pulse"));
    EXPECT_FALSE(window.runtime_pill->get_style_context()->has_class("warn"));
    EXPECT_FALSE(dashboard.pulse().running());
}

TEST(RemovedWordsPanelTest, ChipsLabelsAndClicks) {
    CamborinWindow& window = resting_window();
    test_support::WidgetStateKeeper keep(drawn_widgets(window));
    const RemovedWordsWidgets widgets{window.removed_revealer,       window.removed_title_label,
                                      window.removed_count_label,    window.removed_toggle_button,
                                      window.removed_clear_button,   window.removed_content_revealer,
                                      window.removed_flow,           window.removed_footer_button};
    std::vector<std::string> clicked;
    // A word that was removed twice stays twice: the panel makes one chip per entry, and a click
    // takes out a single "chat", leaving two chips.
    std::vector<std::string> words = {"chat", "le", "chat"};
    // The erase needs the clicked word to be in the list still, which holds because the chips were
    // made from it. The chips built by the handler get an empty callback, so clicking one of those
    // would do nothing.
    auto on_chip = [&](const std::string& word) {
        clicked.push_back(word);
        // The handler rebuilds the chips while the clicked one is still emitting.
        words.erase(std::find(words.begin(), words.end(), word));
        show_removed_words(widgets, words, true, [](const std::string&) {});
    };
    EXPECT_TRUE(show_removed_words(widgets, words, true, on_chip));
    EXPECT_EQ(window.removed_flow->get_children().size(), 3u);
    EXPECT_EQ(window.removed_footer_button->get_label(), "Retirés 3");
    EXPECT_TRUE(window.removed_footer_button->get_style_context()->has_class("active"));
    // The button names what a click would do: "Enrouler" while the panel is open, "Dérouler" once
    // it is closed.
    EXPECT_EQ(window.removed_toggle_button->get_label(), "Enrouler");
    EXPECT_TRUE(window.removed_revealer->get_reveal_child());
    EXPECT_TRUE(window.removed_clear_button->get_sensitive());

    // Gtk::FlowBox wraps each child in a FlowBoxChild, so the button is one level further down.
    auto* first = dynamic_cast<Gtk::FlowBoxChild*>(window.removed_flow->get_children().front());
    ASSERT_NE(first, nullptr);
    auto* chip = dynamic_cast<Gtk::Button*>(first->get_child());
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(chip->get_style_context()->has_class("camborin-removed-token"));
    // The handler replaces the chips during this call, so neither first nor chip may be used after
    // it.
    chip->clicked();
    EXPECT_EQ(clicked, std::vector<std::string>{"chat"});
    EXPECT_EQ(window.removed_flow->get_children().size(), 2u);

    // An empty list wins over the request to be open, and the return value tells the caller that
    // the panel is closed.
    EXPECT_FALSE(show_removed_words(widgets, {}, true, on_chip));  // empty: closed
    EXPECT_EQ(window.removed_footer_button->get_label(), "Retirés");
    EXPECT_FALSE(window.removed_revealer->get_reveal_child());
    EXPECT_FALSE(window.removed_clear_button->get_sensitive());
    EXPECT_EQ(window.removed_toggle_button->get_label(), "Dérouler");
}

// ---- The live window's own dashboard ----------------------------------------------------------------------

TEST(WindowDashboardTest, TilesFillWhileTheEngineLoadsThenClimbFromNoneToTheStage) {
    // Made before the window, so that the engine's build is held from the start and the loading
    // look lasts as long as the test needs it.
    test_support::HeldEngineBuilder held;
    auto window =
        std::make_unique<CamborinWindow>(Glib::RefPtr<Gtk::Application>(test_support::test_application()));
    window->show_all();
    // The boot look is examined only once a build has started.
    pump_until([&] { return held.started() == 1; });
    LearningDashboardView& dashboard = Probe::dashboard(*window);
    EXPECT_TRUE(dashboard.tiles().booting());
    EXPECT_TRUE(pump_until([&] { return tile_classes(*window) == "DA..."; }, std::chrono::seconds(3)));

    held.release();
    // A real engine is loaded after the release, hence the much longer limit than for the
    // animations.
    ASSERT_TRUE(pump_until([&] { return window->engine != nullptr; }, std::chrono::seconds(20)));
    EXPECT_FALSE(dashboard.tiles().booting());
    // The first refresh after the boot starts from no tile lit, then lights the stage's tile.
    EXPECT_EQ(tile_classes(*window), ".....");
    EXPECT_TRUE(dashboard.tiles().climbing());
    // The new engine is at rank 0, so the climb ends with the first tile active and none done.
    EXPECT_TRUE(pump_until([&] { return tile_classes(*window) == "A...."; }, std::chrono::seconds(3)));
    EXPECT_EQ(window->runtime_pill->get_label(), "moteur: pr\u00eat");
    // The application lets go of the window while it is still alive; the unique_ptr destroys it at
    // the end of the test.
    test_support::test_application()->remove_window(*window);
}

TEST(WindowDashboardTest, StageTextPillAndLearningFilesFromTheEngine) {
    CamborinWindow& window = ready_window();
    std::vector<Gtk::Widget*> drawn = {window.runtime_pill, window.qdrant_pill, window.learning_stage_detail,
                                       window.help_maintenance_status};
    test_support::WidgetStateKeeper keep(drawn);

    // The stage comes straight from the engine, before the refresh, to be compared with what the
    // view draws. The window is shared and its counts may have moved, so only the label and the
    // Qdrant part are looked for, not exact numbers.
    const morlisse::LearningStage stage =
        window.engine->use([](morlisse::RealTimeEngine& core) { return core.learning_stage(); });
    Probe::refresh_learning_progress(window);
    const std::string detail = window.learning_stage_detail->get_text();
    EXPECT_TRUE(detail.starts_with(stage.label + " \u00b7 ")) << detail;
    EXPECT_NE(detail.find(" \u00b7 qdrant"), std::string::npos) << detail;

    // The pill: ready, the learning files in its tooltip and in the help's maintenance card.
    ASSERT_LT(stage.rank, 3);
    // The plain ready label holds below rank 3 only, which is why the rank is asserted first.
    EXPECT_EQ(window.runtime_pill->get_label(), "moteur: pr\u00eat");
    EXPECT_FALSE(Probe::dashboard(window).pulse().running());
    // Read back from the maintenance card, because the tooltip must end with this very text after
    // an empty line.
    const std::string files = window.help_maintenance_status->get_text();
    EXPECT_TRUE(files.starts_with("Apprentissage : ")) << files;
    EXPECT_NE(files.find("\nJournal : "), std::string::npos) << files;
    EXPECT_NE(files.find(" \u00b7 Dernier audit : "), std::string::npos) << files;
    // raw() gives the underlying std::string, which has the starts_with and ends_with that
    // Glib::ustring lacks.
    EXPECT_TRUE(window.runtime_pill->get_tooltip_text().raw().starts_with("Moteur Ostrane pr\u00eat."));
    EXPECT_TRUE(window.runtime_pill->get_tooltip_text().raw().ends_with("\n\n" + files));
}

TEST(WindowDashboardTest, ScreenshotOfTheDashboardWithRemovedWords) {
    CamborinWindow& window = ready_window();
    std::vector<Gtk::Widget*> drawn = {window.runtime_pill, window.qdrant_pill, window.learning_stage_detail,
                                       window.help_maintenance_status};
    test_support::WidgetStateKeeper keep(drawn);
    test_support::type_text(window, "les enfants aiment le theatre ");
    // Between the first text and the second, "petit" and "noir" disappear; these are the removed
    // words for the picture.
    Probe::record_removed_tokens(window, "un petit chat noir", "un chat");
    window.removed_footer_button->clicked();
    Probe::refresh_learning_progress(window);
    // The picture should show the tiles at their final stage, not halfway up the climb.
    pump_until([&] { return !Probe::dashboard(window).tiles().climbing(); }, std::chrono::seconds(3));
    window.present();
    // The extra half second lets GTK draw the presented window and finish its transitions before
    // the picture is taken.
    pump_for(std::chrono::milliseconds(500));
    const Glib::RefPtr<Gdk::Pixbuf> shot = test_support::save_screenshot(window, "ostrane_dashboard.png");
    // Only the width is checked; the look of the row is left to whoever opens the image.
    EXPECT_GT(shot->get_width(), 600);
    // The keeper above does not cover the removed-words panel, so the test clears it itself before
    // the shared window goes on to another test.
    window.removed_clear_button->clicked();
}

}  // namespace
}  // namespace ostrane
