// The engine's start-up as the window shows it: rotating messages while it loads (keys swallowed, erase inert),
// the editor enabled once it is ready, the reason when it could not load, a window closed during the load that
// never receives its engine, and a program that quits at once when its window is closed during the load.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "buildWindows/editor/core/composition_render.hpp"
#include "buildWindows/editor/core/daemon_thread.hpp"
#include "buildWindows/editor/window/window_fixture.hpp"
#include "support/data_dir_sandbox.hpp"

namespace ostrane {
namespace {

using test_support::HeldEngineBuilder;
using test_support::pump_for;
using test_support::pump_until;

std::unique_ptr<CamborinWindow> shown_window() {
    auto window = std::make_unique<CamborinWindow>(Glib::RefPtr<Gtk::Application>(test_support::test_application()));
    window->show_all();
    pump_until([&] { return window->get_mapped(); });
    return window;
}

TEST(WindowBootTest, WhileLoadingMessagesRotateAndNothingCanBeTyped) {
    HeldEngineBuilder held;
    const gint64 created_us = g_get_monotonic_time();
    auto window = shown_window();
    pump_until([&] { return held.started() == 1; });
    const auto message = [](std::size_t n) { return std::string(STARTUP_ENGINE_MESSAGES[n % 4]); };
    EXPECT_EQ(window->runtime_pill->get_label(), "moteur: chargement\u2026");
    EXPECT_EQ(window->buffer->get_text(), startup_buffer_text(message(0)));
    EXPECT_EQ(window->status_label->get_text(), message(0));
    EXPECT_TRUE(window->learning_stage_panel->get_visible());

    // One repeating timer of 1150 ms; each step shows the next message in the three places, the fourth the first.
    MainLoopSource& timer = CamborinWindowProbe::startup_info_source(*window);
    ASSERT_TRUE(timer.pending());
    GSource* source = g_main_context_find_source_by_id(nullptr, timer.id());
    ASSERT_NE(source, nullptr);
    // Started while the window was built, due 1150 ms later.
    const gint64 due_us = g_source_get_ready_time(source);
    EXPECT_GE(due_us, created_us + 1150 * 1000);
    EXPECT_LE(due_us, g_get_monotonic_time() + 1150 * 1000);
    for (std::size_t step = 1; step <= 4; ++step) {
        CamborinWindowProbe::advance_startup_message(*window);
        EXPECT_EQ(window->buffer->get_text(), startup_buffer_text(message(step)));
        EXPECT_EQ(window->learning_stage_detail->get_text(), message(step));
        EXPECT_EQ(window->status_label->get_text(), message(step));
    }
    EXPECT_EQ(CamborinWindowProbe::startup_info_index(*window), 0);

    // Every key is swallowed, F1 included; the erase button does nothing.
    for (const guint keyval : {GDK_KEY_a, GDK_KEY_F1, GDK_KEY_BackSpace, GDK_KEY_Left}) {
        GdkEventKey event = test_support::key_event(*window, keyval);
        EXPECT_TRUE(window->on_key_press(&event));
    }
    window->on_erase_zone_clicked();
    EXPECT_EQ(window->buffer->get_text(), startup_buffer_text(message(0)));
    EXPECT_EQ(window->status_label->get_text(), message(0));
    EXPECT_TRUE(window->undo_history.undo_stack.empty());

    held.release();
    ASSERT_TRUE(pump_until([&] { return window->engine != nullptr; }));
    EXPECT_TRUE(window->state && window->config);
    EXPECT_EQ(window->state->session_id, "gtk-main");
    EXPECT_FALSE(timer.pending());
    EXPECT_TRUE(window->text_view->get_sensitive());
    EXPECT_TRUE(window->copy_button->get_sensitive());
    EXPECT_TRUE(window->erase_zone_button->get_sensitive());
    EXPECT_EQ(window->buffer->get_text(), "");
    EXPECT_EQ(window->runtime_pill->get_label(), "moteur: pr\u00eat");
    EXPECT_EQ(window->status_label->get_text(), "Moteur charg\u00e9. Mode composition.");
    EXPECT_TRUE(window->text_view->is_focus());
    EXPECT_TRUE(CamborinWindowProbe::qdrant_status_poll_source(*window).pending());
    test_support::test_application()->remove_window(*window);
}

TEST(WindowBootTest, AnEngineThatCannotLoadIsShownWithItsReason) {
    HeldEngineBuilder held;
    auto window = shown_window();
    held.release("liste de mots introuvable");
    ASSERT_TRUE(pump_until([&] { return window->runtime_pill->get_label() == "moteur: erreur"; }));
    EXPECT_TRUE(window->runtime_pill->get_style_context()->has_class("warn"));
    EXPECT_EQ(window->status_label->get_text(), "\u00c9chec d\u2019initialisation: liste de mots introuvable");
    EXPECT_EQ(window->buffer->get_text(), "\u00c9chec d\u2019initialisation du moteur.\n\nliste de mots introuvable");
    EXPECT_FALSE(window->text_view->get_sensitive());
    EXPECT_FALSE(window->engine);
    EXPECT_FALSE(CamborinWindowProbe::startup_info_source(*window).pending());
    test_support::test_application()->remove_window(*window);
}

// A learning file set aside at the start takes the greeting's place; a learning write that fails is said at the key
// that met it, once.
TEST(WindowBootTest, LearningFilesSetAsideOrNotWrittenAreSaidOnTheStatusLine) {
    const std::filesystem::path data = test_support::sandbox_root() / "damaged-learning";
    std::filesystem::create_directories(data);
    morlisse::test_support::write_test_file(data / "learned_completions.json", "{\"bonj\": tronqu");
    // The quoted entities cannot be written: their folder is a file.
    morlisse::test_support::write_test_file(data / "blocker", "");
    const EngineBuilder previous = use_engine_builder(test_support::fixture_engine_builder([&](auto& config) {
        config.learned_store_path = (data / "learned_corrections.json").string();
        config.completion_store_path = (data / "learned_completions.json").string();
        config.span_rewrite_store_path = (data / "learned_span_rewrites.json").string();
        config.entity_store_path = (data / "blocker" / "quoted_entities.json").string();
    }));
    auto window = shown_window();
    int usual_width = 0;
    int usual_height = 0;
    window->get_size(usual_width, usual_height);
    ASSERT_TRUE(pump_until([&] { return window->engine != nullptr; }, std::chrono::seconds(20)));
    const std::string boot = window->status_label->get_text();
    const std::string set_aside =
        "composition | keep | fichier_apprentissage_mis_de_cote:learned_completions.json>learned_completions.json.damaged-";
    EXPECT_EQ(boot.rfind(set_aside, 0), 0u) << boot;
    const std::string copy = boot.substr(boot.find('>') + 1);
    EXPECT_EQ(morlisse::test_support::read_test_file(data / copy), "{\"bonj\": tronqu");
    test_support::present_and_save_screenshot(*window, "learning_file_set_aside.png");
    // The long reason fits the footer: the window keeps its width and the footer's buttons stay inside it.
    int width = 0;
    int height = 0;
    window->get_size(width, height);
    EXPECT_EQ(width, usual_width);
    EXPECT_EQ(height, usual_height);
    EXPECT_LE(window->status_label->get_layout()->get_line_count(), 3);
    int stop_x = 0;
    int stop_y = 0;
    ASSERT_TRUE(window->suggestion_stop_button->translate_coordinates(*window, 0, 0, stop_x, stop_y));
    EXPECT_LE(stop_x + window->suggestion_stop_button->get_allocated_width(), window->get_allocated_width());

    std::vector<std::string> statuses;
    for (const char c : std::string("{{Zorglub}} est")) {
        test_support::type_text(*window, std::string(1, c));
        statuses.push_back(window->status_label->get_text());
    }
    EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(),
                            [](const std::string& status) {
                                return status.find("| apprentissage_non_enregistre:quoted_entities.json") !=
                                       std::string::npos;
                            }),
              1);
    EXPECT_EQ(statuses.back().find("apprentissage"), std::string::npos) << statuses.back();
    test_support::test_application()->remove_window(*window);
    use_engine_builder(previous);
}

TEST(WindowBootTest, AWindowClosedWhileLoadingNeverReceivesItsEngine) {
    HeldEngineBuilder held;
    {
        auto window = shown_window();
        pump_until([&] { return held.started() == 1; });
        window->close();
        test_support::test_application()->remove_window(*window);
    }
    held.release();
    ASSERT_TRUE(wait_for_daemon_threads(std::chrono::seconds(20)));
    // The engine was built and handed to the main loop; the delivery finds the window gone and lets it go.
    EXPECT_TRUE(pump_until([&] { return held.last_built.expired(); }));
}

TEST(WindowBootTest, QuittingWhileTheEngineLoadsEndsTheProgramAtOnce) {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const auto started = std::chrono::steady_clock::now();
    // The child's engine never finishes loading; its window is closed as soon as it shows.
    const int status = std::system(
        ("OSTRANE_WINDOW_TEST_CHILD=quit-during-load timeout 60 '" + self.string() + "' >/dev/null 2>&1").c_str());
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "124 means the program waited for the engine";
    EXPECT_LT(seconds, 30.0);
}

}  // namespace
}  // namespace ostrane
