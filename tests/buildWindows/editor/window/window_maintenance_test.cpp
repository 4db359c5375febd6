// The Qdrant panel and the learning maintenance in the window: the status poll filling the pill and the diagnostic
// panel (diagnosis shown as plain text), "Dépannage", the server retry, the runtime pill with a healthy learning,
// the detox from the help with the clean-up window shown over the editor, then hidden, and a server that answers
// (a stand-in): connected, then the learned corrections uploaded once enough observations wait. Screenshots of the
// panel and of the clean-up window are kept.
#include <gtest/gtest.h>

#include <chrono>

#include "buildWindows/editor/core/engine_boot.hpp"
#include "buildWindows/editor/window/panel_test_support.hpp"
#include "morlisse/base/clock.hpp"
#include "morlisse/vector_hints/qdrant_names.hpp"
#include "support/lexicon_fixture.hpp"
#include "support/qdrant_standin.hpp"

namespace ostrane {
namespace {

using namespace std::chrono_literals;
using morlisse::Json;
using test_support::pump_for;
using test_support::pump_until;
using test_support::status_shows;

bool has_class(Gtk::Widget& widget, const char* name) { return widget.get_style_context()->has_class(name); }

TEST(WindowMaintenanceTest, UnusableServerOpensTheDiagnosticPanelAndRetryStartsItAgain) {
    CamborinWindow& window = test_support::ready_window();
    auto server = std::make_shared<test_support::StandInQdrantServer>(
        Json{{"executable_found", false}, {"executable_path", ""}, {"config_path", "/d/qdrant/config.yaml"},
             {"storage_path", "/d/qdrant/storage"}, {"error", "<b>introuvable</b> & co"}});
    CamborinWindowProbe::use_qdrant_server(window, server);
    // The test engine's vector client is switched off: the server counts as unusable.
    EXPECT_TRUE(CamborinWindowProbe::maintenance(window).refresh_qdrant_status());
    ASSERT_TRUE(pump_until([&] { return window.setup_error_label->get_text() == "<b>introuvable</b> & co"; }));
    EXPECT_TRUE(window.setup_revealer->get_reveal_child());
    EXPECT_EQ(window.qdrant_pill->get_text(), "qdrant: indisponible");
    EXPECT_TRUE(has_class(*window.qdrant_pill, "warn"));
    EXPECT_EQ(window.setup_text_label->get_text(),
              "Qdrant local est introuvable. Emplacements cherchés : la variable OSTRANE_QDRANT_EXECUTABLE, le bundle "
              "(bin/qdrant/qdrant), puis qdrant dans le PATH.");
    EXPECT_TRUE(window.setup_error_label->get_visible());
    EXPECT_EQ(window.setup_error_label->get_text(), "<b>introuvable</b> & co");
    EXPECT_FALSE(window.setup_error_label->get_use_markup());
    const std::string help = window.setup_help_label->get_text();
    EXPECT_NE(help.find("Binaire : introuvable\nConfiguration : /d/qdrant/config.yaml\n"), std::string::npos);
    EXPECT_NE(help.find("\n\nDiagnostic : <b>introuvable</b> & co"), std::string::npos);

    // "Dépannage" opens and closes the help part.
    EXPECT_FALSE(window.setup_help_revealer->get_reveal_child());
    window.setup_help_button->clicked();
    EXPECT_TRUE(window.setup_help_revealer->get_reveal_child());
    test_support::present_and_save_screenshot(window, "ostrane_qdrant_panel.png");
    window.setup_help_button->clicked();
    EXPECT_FALSE(window.setup_help_revealer->get_reveal_child());

    // The retry holds its button until the server was started again, then polls at once.
    window.setup_retry_button->clicked();
    EXPECT_FALSE(window.setup_retry_button->get_sensitive());
    EXPECT_EQ(window.qdrant_pill->get_text(), "qdrant: démarrage…");
    ASSERT_TRUE(pump_until([&] { return window.setup_retry_button->get_sensitive(); }));
    EXPECT_EQ(server->starts.load(), 1);
    EXPECT_TRUE(status_shows(window, "qdrant_windows_retest"));
    ASSERT_TRUE(pump_until([&] { return window.qdrant_pill->get_text() == "qdrant: indisponible"; }));
    EXPECT_TRUE(window.setup_revealer->get_reveal_child());
}

TEST(WindowMaintenanceTest, DeepCleanFromTheHelpShowsTheCleanUpWindowThenGivesTheTextBack) {
    CamborinWindow& window = test_support::ready_window();
    LearningMaintenance& maintenance = CamborinWindowProbe::maintenance(window);
    ASSERT_TRUE(pump_until([&] { return !maintenance.toxic_worker_inflight() && !maintenance.toxic_check_pending(); },
                           5s));
    ASSERT_EQ(maintenance.toxic_pairs(), 0);
    // A healthy learning: the pill says so and starts nothing.
    window.runtime_pill->clicked();
    EXPECT_TRUE(status_shows(window, "apprentissage_sain"));
    EXPECT_FALSE(maintenance.detox_inflight());

    window.help_deep_audit_button->clicked();
    EXPECT_TRUE(maintenance.detox_inflight());
    EXPECT_FALSE(window.help_deep_audit_button->get_sensitive());
    EXPECT_TRUE(status_shows(window, "desintoxication_en_cours"));
    Gtk::Window* cleanup = CamborinWindowProbe::cleanup_window(window);
    ASSERT_NE(cleanup, nullptr);
    EXPECT_TRUE(cleanup->get_visible());
    EXPECT_TRUE(cleanup->get_modal());
    EXPECT_FALSE(cleanup->get_deletable());
    EXPECT_EQ(cleanup->get_title(), "Fermeture Ostrane");
    EXPECT_TRUE(window.get_visible());  // the editor stays behind it
    EXPECT_EQ(CamborinWindowProbe::cleanup_title(window)->get_text(), "Désintoxication du moteur…");
    EXPECT_TRUE(CamborinWindowProbe::cleanup_pulse_source(window).pending());

    ASSERT_TRUE(pump_until([&] { return !maintenance.detox_inflight(); }, 10s));
    EXPECT_EQ(CamborinWindowProbe::cleanup_detail(window)->get_text(), "Aucune paire toxique restante. Rien à retirer.");
    EXPECT_EQ(CamborinWindowProbe::cleanup_lines(window)->get_text(), "");
    EXPECT_DOUBLE_EQ(CamborinWindowProbe::cleanup_progress(window)->get_fraction(), 1.0);
    EXPECT_FALSE(CamborinWindowProbe::cleanup_spinner(window)->property_active().get_value());
    EXPECT_FALSE(CamborinWindowProbe::cleanup_pulse_source(window).pending());
    EXPECT_FALSE(CamborinWindowProbe::cleanup_info_source(window).pending());
    EXPECT_TRUE(window.help_deep_audit_button->get_sensitive());
    EXPECT_TRUE(status_shows(window, "desintoxication_ok"));
    test_support::present_and_save_screenshot(*cleanup, "ostrane_cleanup_window.png");

    // Hidden 900 ms after the result, the text view takes the focus again.
    ASSERT_TRUE(pump_until([&] { return !cleanup->get_visible(); }, 3s));
    pump_for(50ms);
    EXPECT_TRUE(window.text_view->has_focus());
}

TEST(WindowMaintenanceTest, AnAvailableServerReceivesTheLearnedCorrectionsOnceEnoughArePending) {
    morlisse::test_support::QdrantStandIn server;
    server.create_collection(std::string(morlisse::VALID_LEXICON_COLLECTION), 256);
    server.create_collection(std::string(morlisse::PROBABLE_ERRORS_COLLECTION), 256);
    const EngineBuilder previous = use_engine_builder([&server](const morlisse::EngineConfig& config) {
        morlisse::QdrantSettings hints;
        hints.base_urls = {server.url()};
        hints.timeout_s = 2.0;
        return std::make_shared<morlisse::RealTimeEngine>(morlisse::RealTimeEngineOptions{
            .config = config,
            .lexicon = morlisse::LexiconStore::build(config, morlisse::test_support::fixture_word_list()),
            .qdrant = std::make_shared<morlisse::QdrantRuntime>(hints)});
    });
    test_support::OwnWindow window;
    use_engine_builder(previous);
    LearningMaintenance& maintenance = CamborinWindowProbe::maintenance(*window);

    // Connected, nothing pending yet.
    ASSERT_TRUE(pump_until([&] { return window->qdrant_pill->get_text() == "qdrant: connecté (256d)"; }, 10s))
        << window->qdrant_pill->get_text();
    EXPECT_FALSE(window->setup_revealer->get_reveal_child());
    EXPECT_FALSE(has_class(*window->qdrant_pill, "warn"));
    EXPECT_EQ(server.count(morlisse::test_support::ROUTE_UPSERT), 0U);

    // Twelve observations are due at the first stage (the run's data folder may hold more): the next poll uploads
    // the whole store.
    const double total = window->engine->use([](morlisse::RealTimeEngine& e) {
        for (int n = 0; n < 12; ++n) e.learned->observe("pourqoi", "pourquoi", 1.0, morlisse::now_ms());
        return e.learned->total_observations();
    });
    EXPECT_TRUE(maintenance.refresh_qdrant_status());
    ASSERT_TRUE(pump_until(
        [&] { return maintenance.learned_synced_observations() == static_cast<std::int64_t>(total); }, 10s))
        << window->qdrant_pill->get_text() << " | " << window->status_label->get_text();
    EXPECT_EQ(window->qdrant_pill->get_text(), "qdrant: sync ok");
    EXPECT_TRUE(status_shows(*window, "qdrant_sync_ok"));
    EXPECT_GE(server.point_count(std::string(morlisse::LEARNED_CORRECTIONS_COLLECTION)), 1U);
}

}  // namespace
}  // namespace ostrane
