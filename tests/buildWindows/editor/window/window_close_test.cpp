// Closing the editor: at once when there is nothing to check (the projection bridge stopped first), or behind the
// clean-up window while the shutdown checkpoint runs, with closes refused meanwhile and the quit 500 ms after the
// result.
#include <gtest/gtest.h>

#include <chrono>

#include "buildWindows/editor/window/panel_test_support.hpp"
#include "support/scoped_env.hpp"

namespace ostrane {
namespace {

using namespace std::chrono_literals;
using test_support::pump_until;

struct QuitRecord {
    int quits = 0;
    bool bridge_open_at_quit = true;
    std::chrono::steady_clock::time_point at;
};

void record_quits(CamborinWindow& window, QuitRecord& record) {
    CamborinWindowProbe::set_quit_override(window, [&window, &record] {
        ++record.quits;
        record.bridge_open_at_quit = CamborinWindowProbe::projection_panel(window).transport() != nullptr;
        record.at = std::chrono::steady_clock::now();
    });
}

TEST(WindowCloseTest, NothingToCheckQuitsAtOnceWithTheBridgeStopped) {
    test_support::OwnWindow window;
    ASSERT_NE(CamborinWindowProbe::projection_panel(*window).transport(), nullptr);
    QuitRecord record;
    record_quits(*window, record);
    window->close();
    test_support::pump_pending();
    EXPECT_EQ(record.quits, 1);
    EXPECT_FALSE(record.bridge_open_at_quit);
    EXPECT_FALSE(window->get_visible());
    EXPECT_EQ(CamborinWindowProbe::cleanup_window(*window), nullptr);
}

TEST(WindowCloseTest, WithTheSwitchOffTheCheckpointRunsBehindTheCleanUpWindowThenQuits) {
    morlisse::test_support::ScopedEnv env;
    env.set("OSTRANE_SKIP_PRUNE_IF_JOURNAL_EMPTY", "0");
    test_support::OwnWindow window;
    QuitRecord record;
    record_quits(*window, record);
    ShutdownCleanup& shutdown = CamborinWindowProbe::shutdown_cleanup(*window);

    // The close request as the title bar's button sends it: stopped, the editor hides instead.
    EXPECT_TRUE(window->on_window_delete(nullptr));
    EXPECT_TRUE(shutdown.inflight());
    EXPECT_FALSE(window->get_visible());
    Gtk::Window* cleanup = CamborinWindowProbe::cleanup_window(*window);
    ASSERT_NE(cleanup, nullptr);
    EXPECT_TRUE(cleanup->get_visible());
    EXPECT_EQ(CamborinWindowProbe::cleanup_title(*window)->get_text(), "Fermeture de Ostrane…");
    // Another close request changes nothing.
    EXPECT_TRUE(window->on_window_delete(nullptr));
    EXPECT_EQ(record.quits, 0);

    ASSERT_TRUE(pump_until([&] { return !shutdown.inflight(); }, 10s));
    const auto finished = std::chrono::steady_clock::now();
    EXPECT_EQ(CamborinWindowProbe::cleanup_detail(*window)->get_text(),
              "JSON synchronisé · 0 paire(s) récente(s) vérifiée(s). Fermeture…");
    EXPECT_DOUBLE_EQ(CamborinWindowProbe::cleanup_progress(*window)->get_fraction(), 1.0);
    EXPECT_FALSE(CamborinWindowProbe::cleanup_spinner(*window)->property_active().get_value());
    EXPECT_EQ(record.quits, 0);
    ASSERT_TRUE(pump_until([&] { return record.quits == 1; }, 3s));
    EXPECT_GE(record.at - finished, 450ms);
    EXPECT_FALSE(record.bridge_open_at_quit);
    cleanup->hide();
}

}  // namespace
}  // namespace ostrane
