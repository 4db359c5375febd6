// The learning archive from the help, on the test run's data folder and the window's own engine: export to a
// completed name, reset after a snapshot (the engine forgets), a refused import, an archive that is not one, and
// the import of the export (the engine learns it back). Then the real dialogs: the warning cancels by default and
// shows its texts as plain text, the chooser proposes a dated name and asks before replacing a file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "buildWindows/editor/core/shared_engine.hpp"
#include "buildWindows/editor/gtk/window_panel_views.hpp"
#include "buildWindows/editor/window/panel_test_support.hpp"
#include "morlisse/base/clock.hpp"
#include "morlisse/records/paths.hpp"
#include "support/data_dir_sandbox.hpp"

namespace ostrane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::status_shows;

double learned_total(CamborinWindow& window) {
    return window.engine->use([](morlisse::RealTimeEngine& e) { return e.learned->total_observations(); });
}

TEST(WindowArchiveTest, ExportResetAndImportGoThroughTheEngineAndTheDataFolder) {
    CamborinWindow& window = test_support::ready_window();
    auto owned = std::make_unique<test_support::ScriptedArchiveDialogs>();
    test_support::ScriptedArchiveDialogs& dialogs = *owned;
    CamborinWindowProbe::use_archive_dialogs(window, std::move(owned));
    window.engine->use([](morlisse::RealTimeEngine& e) {
        e.learned->observe("pourqoi", "pourquoi", 3.0, morlisse::now_ms());
    });
    ASSERT_GT(learned_total(window), 0.0);
    const fs::path folder = test_support::sandbox_root() / "archives";
    fs::create_directories(folder);

    dialogs.paths = {(folder / "sauvegarde").string()};
    window.help_export_button->clicked();
    EXPECT_TRUE(status_shows(window, "apprentissage_exporte:sauvegarde.zip")) << window.status_label->get_text();
    const fs::path archive = folder / "sauvegarde.zip";
    ASSERT_TRUE(fs::exists(archive));
    EXPECT_EQ(morlisse::test_support::read_test_file(archive).substr(0, 2), "PK");

    const fs::path snapshots = morlisse::user_data_dir() / "snapshots";
    dialogs.asked.clear();
    window.help_reset_button->clicked();
    EXPECT_EQ(dialogs.asked, std::vector<std::string>{"confirm:Réinitialiser l'entraînement Ostrane"});
    EXPECT_NE(dialogs.confirm_body.find(snapshots.string()), std::string::npos);
    EXPECT_TRUE(status_shows(window, "apprentissage_reinitialise")) << window.status_label->get_text();
    EXPECT_EQ(learned_total(window), 0.0);
    ASSERT_TRUE(fs::is_directory(snapshots));
    bool found = false;
    for (const auto& entry : fs::directory_iterator(snapshots)) {
        found = found || entry.path().filename().string().ends_with("before-help-reset");
    }
    EXPECT_TRUE(found);

    // A refused confirmation changes nothing; an archive that is not one is reported.
    dialogs.confirmed = false;
    dialogs.paths = {archive.string()};
    window.help_import_button->clicked();
    EXPECT_TRUE(status_shows(window, "apprentissage_reinitialise"));
    EXPECT_EQ(learned_total(window), 0.0);
    dialogs.confirmed = true;
    const fs::path not_zip = folder / "notes.zip";
    morlisse::test_support::write_test_file(not_zip, "pas une archive");
    dialogs.paths = {not_zip.string()};
    window.help_import_button->clicked();
    EXPECT_NE(window.status_label->get_text().find(" | keep | import_apprentissage_erreur:"), std::string::npos);
    EXPECT_EQ(learned_total(window), 0.0);

    // The export comes back: the engine reads the files again.
    dialogs.paths = {archive.string()};
    window.help_import_button->clicked();
    EXPECT_NE(window.status_label->get_text().find(" | keep | apprentissage_importe:"), std::string::npos)
        << window.status_label->get_text();
    EXPECT_GT(learned_total(window), 0.0);
}

// Answers the first dialog that appears on top of `parent` with `response`, after letting `inspect` look at it.
void answer_next_dialog(Gtk::Window& parent, int response, std::function<void(Gtk::Dialog&)> inspect) {
    Glib::signal_timeout().connect(
        [&parent, response, inspect] {
            for (Gtk::Window* top : Gtk::Window::list_toplevels()) {
                auto* dialog = dynamic_cast<Gtk::Dialog*>(top);
                if (dialog == nullptr || !dialog->get_visible() || dialog->get_transient_for() != &parent) continue;
                inspect(*dialog);
                dialog->response(response);
                return false;
            }
            return true;
        },
        20);
}

TEST(WindowArchiveTest, TheRealDialogsCancelByDefaultAndProposeADatedName) {
    CamborinWindow& window = test_support::ready_window();
    GtkArchiveDialogs dialogs(window);

    int default_answer = 0;
    std::string secondary;
    answer_next_dialog(window, Gtk::RESPONSE_DELETE_EVENT, [&](Gtk::Dialog& dialog) {
        auto* message = dynamic_cast<Gtk::MessageDialog*>(&dialog);
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(message->get_modal());
        secondary = message->property_secondary_text().get_value();
        EXPECT_FALSE(message->property_secondary_use_markup().get_value());
        Gtk::Widget* focus_default = message->get_widget_for_response(Gtk::RESPONSE_CANCEL);
        ASSERT_NE(focus_default, nullptr);
        default_answer = focus_default->has_default() ? 1 : -1;
    });
    EXPECT_FALSE(dialogs.confirm("Importer <b>", "Corps <i>brut</i>", "Importer et écraser"));
    EXPECT_EQ(secondary, "Corps <i>brut</i>");
    EXPECT_EQ(default_answer, 1);

    answer_next_dialog(window, Gtk::RESPONSE_ACCEPT, [](Gtk::Dialog&) {});
    EXPECT_TRUE(dialogs.confirm("Réinitialiser", "Corps", "Réinitialiser maintenant"));

    std::string proposed;
    bool asks_before_replacing = false;
    std::string filter;
    answer_next_dialog(window, Gtk::RESPONSE_CANCEL, [&](Gtk::Dialog& dialog) {
        auto* chooser = dynamic_cast<Gtk::FileChooserDialog*>(&dialog);
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(chooser->get_title(), "Exporter l'entraînement Ostrane");
        proposed = chooser->get_current_name();
        asks_before_replacing = chooser->get_do_overwrite_confirmation();
        filter = chooser->get_filter() ? chooser->get_filter()->get_name() : "";
    });
    EXPECT_EQ(dialogs.choose_archive_path(true), std::nullopt);
    EXPECT_TRUE(proposed.starts_with("ostrane-learning-") && proposed.ends_with(".zip")) << proposed;
    EXPECT_EQ(proposed.size(), std::string("ostrane-learning-20250314-093005.zip").size());
    EXPECT_TRUE(asks_before_replacing);
    EXPECT_EQ(filter, "Archive ZIP");
}

}  // namespace
}  // namespace ostrane
