/*
 * Checks the launcher's start-up steps one by one, then chained through launcher_main. The Windows
 * shell, the environment and the editor's entry point are handed in, so the tests can record
 * calls, choose failures and run on another platform. The data folder comes first: it is chosen,
 * created and exported, and the local server's files are then looked for beneath it. The editor
 * runs last with the launcher's own arguments, and its status becomes the launcher's. A
 * LauncherError on the way turns into one line on standard error and status 1.
 */
#include "buildWindows/launcher/camborin_launcher.hpp"

#include <gtest/gtest.h>

#include "buildWindows/qdrant_server/qdrant_windows_runtime.hpp"
#include "support/data_dir_sandbox.hpp"

namespace ostrane {
namespace {

namespace fs = std::filesystem;
using morlisse::EnvironmentMap;
using morlisse::test_support::DataDirSandbox;
using morlisse::test_support::write_test_file;

// Keeps the identifiers it is given and answers with a status the test picks: 0 for success, a
// negative value for failure.
struct RecordingShell : WindowsShell {
    long result = 0;
    std::vector<std::string> calls;
    long SetCurrentProcessExplicitAppUserModelID(std::string_view app_id) override {
        calls.emplace_back(app_id);
        return result;
    }
};

TEST(LauncherTest, TaskbarIdentityOnlyOnWindows) {
    RecordingShell shell;
    // The recorder is passed for the refused platforms too, so the empty list below shows that the
    // platform decided, not a lack of shell.
    EXPECT_FALSE(configure_windows_app_identity(std::nullopt, &shell));
    EXPECT_FALSE(configure_windows_app_identity("linux", &shell));
    EXPECT_FALSE(configure_windows_app_identity("darwin", &shell));
    EXPECT_TRUE(shell.calls.empty());

    EXPECT_TRUE(configure_windows_app_identity("win32", &shell));
    EXPECT_EQ(shell.calls, std::vector<std::string>{"fr.quenor.ostrane"});

    // 0x80070005 is 2147942405 unsigned; less 4294967296 it is -2147024891, the form the message
    // must print.
    shell.result = -2147024891L;  // E_ACCESSDENIED, written signed
    try {
        configure_windows_app_identity("win32", &shell);
        FAIL() << "expected LauncherError";
    } catch (const LauncherError& error) {
        EXPECT_STREQ(error.what(), "configuration AppUserModelID impossible: HRESULT -2147024891");
    }
    EXPECT_THROW(configure_windows_app_identity("win32", nullptr), LauncherError);
}

TEST(LauncherTest, DataFolderFromAnEnvironmentMap) {
    DataDirSandbox sandbox;
    const fs::path home = sandbox.home();
    struct Case {
        const char* name;
        EnvironmentMap env;
        fs::path expected;
        std::string variable_after;
    };
    const fs::path named = sandbox.root() / "named";
    // A variable that names a folder keeps its text as typed, blanks and ~ included, while the
    // returned path is trimmed and expanded. A blank value counts as unset and is overwritten by
    // the default.
    const std::vector<Case> cases = {
        {"named, blanks around", {{"CAMBORIN_DATA_DIR", "  " + named.string() + "\t"}}, named,
         "  " + named.string() + "\t"},
        {"named with ~", {{"CAMBORIN_DATA_DIR", "~/mine"}}, home / "mine", "~/mine"},
        {"unset: exported", {}, home / ".local" / "share" / "ostrane", (home / ".local/share/ostrane").string()},
        {"blank: exported", {{"CAMBORIN_DATA_DIR", "   "}}, home / ".local" / "share" / "ostrane",
         (home / ".local/share/ostrane").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because configure_data_dir writes into the map it is given.
        EnvironmentMap env = c.env;
        EXPECT_EQ(configure_data_dir(&env), c.expected);
        EXPECT_TRUE(fs::is_directory(c.expected));
        EXPECT_EQ(env.at("CAMBORIN_DATA_DIR"), c.variable_after);
    }

    // /dev/null is a device, not a folder, so nothing can be created beneath it, whatever the
    // user's rights.
    EnvironmentMap blocked{{"CAMBORIN_DATA_DIR", "/dev/null/ostrane"}};
    try {
        configure_data_dir(&blocked);
        FAIL() << "expected LauncherError";
    } catch (const LauncherError& error) {
        EXPECT_STREQ(error.what(), "création du répertoire de données impossible: /dev/null/ostrane");
    }
}

TEST(LauncherTest, DataFolderOfTheProcessIsExportedAfterTakingTheLegacyFolderOver) {
    DataDirSandbox sandbox;
    sandbox.set_env("CAMBORIN_DATA_DIR", std::nullopt);
    const fs::path legacy = sandbox.home() / ".local" / "share" / "camborin";
    write_test_file(legacy / "learned_corrections.json", R"({"teh": {"the": {"count": 3}}})");

    const fs::path data_dir = configure_data_dir();
    EXPECT_EQ(data_dir, sandbox.home() / ".local" / "share" / "ostrane");
    ASSERT_NE(std::getenv("CAMBORIN_DATA_DIR"), nullptr);
    EXPECT_EQ(fs::path(std::getenv("CAMBORIN_DATA_DIR")), data_dir);
    EXPECT_TRUE(fs::exists(data_dir / "learned_corrections.json"));
}

int editor_calls = 0;
// Status 7 needs the exact argument list, so getting 7 back proves both that the arguments arrived
// and that the status was passed on.
int recording_editor(int argc, char** argv) {
    ++editor_calls;
    return argc == 2 && std::string(argv[1]) == "--bigdico" ? 7 : 99;
}

TEST(LauncherTest, MainRunsItsStepsThenTheEditor) {
    DataDirSandbox sandbox;
    sandbox.set_env("OSTRANE_QDRANT_EXECUTABLE", std::nullopt);
    // With this empty search path and the variable above unset, a server installed on the test
    // machine is not picked up.
    sandbox.set_env("PATH", (sandbox.root() / "empty-bin").string());
    std::string program = "ostrane";
    std::string option = "--bigdico";
    char* argv[] = {program.data(), option.data(), nullptr};

    editor_calls = 0;
    EXPECT_EQ(launcher_main(2, argv, &recording_editor), 7);
    EXPECT_EQ(editor_calls, 1);
    EXPECT_TRUE(fs::is_directory(sandbox.root() / "data"));
    // The local server was looked for under the data folder; its absence does not stop the start.
    const auto last = last_bootstrap_diagnostic();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->config_path, (sandbox.root() / "data" / "qdrant" / "config.yaml").string());

    // A failing step: one line on standard error, status 1, no editor.
    sandbox.set_env("CAMBORIN_DATA_DIR", "/dev/null/ostrane");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_main(2, argv, &recording_editor), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ERROR: création du répertoire de données impossible: /dev/null/ostrane\n");
    EXPECT_EQ(editor_calls, 1);
}

}  // namespace
}  // namespace ostrane
