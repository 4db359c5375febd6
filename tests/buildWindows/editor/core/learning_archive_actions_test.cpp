#include "buildWindows/editor/core/learning_archive_actions.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "morlisse/learning/learned_corrections.hpp"
#include "morlisse/records/paths.hpp"
#include "support/data_dir_sandbox.hpp"
#include "support/scripted_archive_dialogs.hpp"

namespace ostrane {
namespace {

namespace fs = std::filesystem;
using morlisse::Json;
using morlisse::test_support::DataDirSandbox;
using morlisse::test_support::read_test_file;
using morlisse::test_support::write_test_file;

using ScriptedDialogs = test_support::ScriptedArchiveDialogs;

// Keeps the reasons in the order they were reported, so a test can check both the latest one and
// that nothing at all was said after a cancelled or refused action.
class RecordingView final : public ArchiveView {
public:
    std::vector<std::string> reasons;
    int reloads = 0;
    void report_status(const std::string& reason) override { reasons.push_back(reason); }
    void after_learning_reload() override { ++reloads; }
};

// Touches no file. Each call is logged as one word with its flag folded in, so comparing the whole
// list checks the order, the arguments and the absence of extra calls together:
// reset_learning(true) logs reset+qdrant.
class StandInEngine final : public ArchiveEngine {
public:
    std::vector<std::string> calls;
    // Public so that a test can add an error to an otherwise successful answer.
    Json reset_result = Json{{"local_learned_cleared", true}, {"paths_reset", Json{{"ok", true}}}};
    void checkpoint_learned() override { calls.push_back("checkpoint"); }
    Json reset_learning(bool reset_qdrant) override {
        calls.push_back(reset_qdrant ? "reset+qdrant" : "reset");
        return reset_result;
    }
    Json reload_learning_stores(bool sync_qdrant) override {
        calls.push_back(sync_qdrant ? "reload+sync" : "reload");
        return Json::object();
    }
};

// The order of the members matters: the sandbox must exist before user_data_dir is read, and the
// dialogs and the view before the actions that are given them. Destruction runs the other way
// round, so the sandbox goes last.
struct Rig {
    DataDirSandbox sandbox;
    fs::path data = morlisse::user_data_dir();
    ScriptedDialogs dialogs;
    RecordingView view;
    LearningArchiveActions actions{dialogs, view};

    // Puts one learned correction on disk, so that an export has something to save and a reset
    // something to clear.
    Rig() {
        morlisse::LearnedCorrectionStore store(data / "learned_corrections.json");
        store.observe("pourqoi", "pourquoi", 1.0, 1700000000000);
        store.checkpoint();
    }
    // Guards the empty case, since back() on an empty vector is undefined.
    std::string reason() const { return view.reasons.empty() ? std::string() : view.reasons.back(); }
};

TEST(LearningArchiveActionsTest, ArchivePathCompletion) {
    DataDirSandbox sandbox;
    // The expected paths start from the resolved home directory, so a symbolic link in the
    // sandbox's own path does not make the comparison fail.
    const fs::path home = fs::weakly_canonical(sandbox.home());
    struct Case {
        std::string chosen;
        bool save;
        fs::path expected;
    };
    // When saving, a missing extension is added, an existing zip is kept in whatever case it was
    // typed, and another one is replaced, the last one only: notes.v2.tar becomes notes.v2.zip.
    // When opening, the name stays as chosen, because the file has to exist already.
    const std::vector<Case> cases = {
        {"~/sauvegarde", true, home / "sauvegarde.zip"},
        {"~/sauvegarde.ZIP", true, home / "sauvegarde.ZIP"},
        {"~/notes.v2.tar", true, home / "notes.v2.zip"},
        {"~/a/../sauvegarde.zip", true, home / "sauvegarde.zip"},
        {"~/sauvegarde", false, home / "sauvegarde"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        EXPECT_EQ(complete_archive_path(c.chosen, c.save), c.expected);
    }
    // 2023-11-14 22:13:20 UTC (the tests run with TZ=UTC).
    EXPECT_EQ(default_archive_name(1700000000000), "ostrane-learning-20231114-221320.zip");
}

TEST(LearningArchiveActionsTest, ExportCompletesTheNameAndAsksBeforeReplacingAFileItDidNotName) {
    Rig rig;
    const fs::path target = rig.sandbox.home() / "sauvegarde.zip";
    // Each export takes the next entry from this list. The first, an empty optional, stands for a
    // chooser closed without a choice.
    rig.dialogs.paths = {std::nullopt, (rig.sandbox.home() / "sauvegarde").string()};
    rig.actions.export_learning();  // cancelled chooser
    EXPECT_TRUE(rig.view.reasons.empty());
    rig.actions.export_learning();
    EXPECT_EQ(rig.reason(), "apprentissage_exporte:sauvegarde.zip");
    // No question was due: the completed name did not exist yet.
    EXPECT_TRUE(rig.dialogs.asked.empty());
    ASSERT_TRUE(fs::exists(target));

    // The completed name now names an existing file: asked, and a refusal leaves it alone.
    write_test_file(target, "précieux");
    rig.dialogs.paths = {(rig.sandbox.home() / "sauvegarde").string()};
    rig.actions.export_learning();
    EXPECT_EQ(rig.dialogs.asked, std::vector<std::string>{"overwrite:sauvegarde.zip"});
    EXPECT_EQ(read_test_file(target), "précieux");
    // Still the single reason from the first export, so a refused overwrite is silent.
    EXPECT_EQ(rig.view.reasons.size(), 1u);
    rig.dialogs.overwrite = true;
    rig.dialogs.paths = {(rig.sandbox.home() / "sauvegarde").string()};
    rig.actions.export_learning();
    EXPECT_NE(read_test_file(target), "précieux");
    EXPECT_EQ(rig.reason(), "apprentissage_exporte:sauvegarde.zip");
    // The name as typed: the chooser asked already.
    rig.dialogs.asked.clear();
    rig.dialogs.paths = {target.string()};
    rig.actions.export_learning();
    EXPECT_TRUE(rig.dialogs.asked.empty());

    // With an engine its store is checkpointed first; an unwritable place is reported.
    auto engine = std::make_shared<StandInEngine>();
    rig.actions.set_engine(engine);
    // A plain file used as a parent folder makes the export fail whatever the user's permissions
    // are, because no directory can be created beneath it.
    write_test_file(rig.sandbox.root() / "plain-file", "x");
    rig.dialogs.paths = {(rig.sandbox.root() / "plain-file" / "sous" / "a.zip").string()};
    rig.actions.export_learning();
    // The call is logged although the export then fails, which shows that the checkpoint does not
    // wait for a successful write.
    EXPECT_EQ(engine->calls, std::vector<std::string>{"checkpoint"});
    // Said in French, with the path and the system's reason.
    const std::string plain = (rig.sandbox.root() / "plain-file").string();
    EXPECT_EQ(rig.reason(), "export_apprentissage_erreur:" + plain + "/sous: " + plain + " est un fichier, pas un dossier");
}

TEST(LearningArchiveActionsTest, ImportAsksFirstAndReportsWhatItRestored) {
    Rig rig;
    const fs::path archive = rig.sandbox.home() / "a.zip";
    rig.dialogs.paths = {archive.string()};
    rig.actions.export_learning();
    // The exported content is kept for comparison, then the live file is emptied so that a real
    // restore can be told apart from an import that did nothing.
    const std::string exported = read_test_file(rig.data / "learned_corrections.json");
    write_test_file(rig.data / "learned_corrections.json", "{}\n");
    auto engine = std::make_shared<StandInEngine>();
    rig.actions.set_engine(engine);

    // Confirmation refused: nothing changes.
    rig.dialogs.confirmed = false;
    rig.dialogs.paths = {archive.string()};
    rig.actions.import_learning();
    EXPECT_EQ(read_test_file(rig.data / "learned_corrections.json"), "{}\n");
    EXPECT_TRUE(engine->calls.empty());
    EXPECT_EQ(rig.dialogs.asked.back(), "confirm:Importer un entraînement Ostrane");

    rig.dialogs.confirmed = true;
    rig.dialogs.paths = {archive.string()};
    rig.actions.import_learning();
    EXPECT_EQ(rig.reason(), "apprentissage_importe:4");
    // Both sides are parsed before they are compared, so a difference in layout or key order does
    // not count as a failed restore.
    EXPECT_EQ(morlisse::parse_json(read_test_file(rig.data / "learned_corrections.json")), morlisse::parse_json(exported));
    // A single entry: the refused import before this one left nothing in the log.
    EXPECT_EQ(engine->calls, std::vector<std::string>{"reload+sync"});
    EXPECT_EQ(rig.view.reloads, 1);

    // Not a ZIP archive: an error, the files as they were.
    write_test_file(rig.sandbox.home() / "faux.zip", "pas une archive");
    rig.dialogs.paths = {(rig.sandbox.home() / "faux.zip").string()};
    rig.actions.import_learning();
    // Searching backwards from position 0 can only match at the very start, so this checks the
    // prefix before the exact message is compared.
    EXPECT_EQ(rig.reason().rfind("import_apprentissage_erreur:", 0), 0u) << rig.reason();
    EXPECT_EQ(rig.reason(), "import_apprentissage_erreur:ouverture de l'archive impossible: " +
                                (rig.sandbox.home() / "faux.zip").string() + ": ce n'est pas une archive ZIP");
    EXPECT_EQ(morlisse::parse_json(read_test_file(rig.data / "learned_corrections.json")), morlisse::parse_json(exported));
    EXPECT_EQ(rig.view.reloads, 1);
}

// Each block builds its own Rig, so the snapshots folder of one case cannot satisfy the checks of
// another.
TEST(LearningArchiveActionsTest, ResetTakesASnapshotFirst) {
    {
        SCOPED_TRACE("without an engine");
        Rig rig;
        rig.actions.reset_learning();
        EXPECT_EQ(rig.reason(), "apprentissage_reinitialise");
        // The confirmation text has to name the snapshots folder, so the user knows where the old
        // data goes before agreeing.
        EXPECT_NE(rig.dialogs.confirm_body.find((rig.data / "snapshots").string()), std::string::npos);
        EXPECT_EQ(read_test_file(rig.data / "learned_corrections.json"), "{}\n");
        ASSERT_TRUE(fs::is_directory(rig.data / "snapshots"));
        EXPECT_FALSE(fs::is_empty(rig.data / "snapshots"));
    }
    {
        SCOPED_TRACE("confirmation refused");
        Rig rig;
        const std::string before = read_test_file(rig.data / "learned_corrections.json");
        rig.dialogs.confirmed = false;
        rig.actions.reset_learning();
        EXPECT_TRUE(rig.view.reasons.empty());
        EXPECT_EQ(read_test_file(rig.data / "learned_corrections.json"), before);
        // The folder is not even created, so the question is asked before any snapshot is taken.
        EXPECT_FALSE(fs::exists(rig.data / "snapshots"));
    }
    {
        SCOPED_TRACE("with an engine");
        Rig rig;
        auto engine = std::make_shared<StandInEngine>();
        rig.actions.set_engine(engine);
        rig.actions.reset_learning();
        // The checkpoint has to come before the reset, or learning not yet written to disk could
        // be missing from the snapshot. The stores are reloaded last, this time without a sync.
        EXPECT_EQ(engine->calls, (std::vector<std::string>{"checkpoint", "reset+qdrant", "reload"}));
        EXPECT_EQ(rig.view.reloads, 1);
        EXPECT_EQ(rig.reason(), "apprentissage_reinitialise");
        EXPECT_FALSE(fs::is_empty(rig.data / "snapshots"));
        // A step that could not clear its file is reported, not taken for a reset.
        engine->reset_result["local_learned_error"] = "Permission denied";
        rig.actions.reset_learning();
        EXPECT_EQ(rig.reason(), "reset_apprentissage_erreur:Permission denied");
    }
}

}  // namespace
}  // namespace ostrane
