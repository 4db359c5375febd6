/*
 * Runs ensure_desktop_launcher against a sandbox directory tree and checks the files left on disk,
 * the result returned and the number of database refreshes. The fixture lays out a fake image, its
 * icon and a recording refresh command, and run() hands the launcher an environment map that a
 * test may alter in its own copy. Entries are read back through GLib, either decoded down to the
 * image path or only as far as the Exec text, so both levels of quoting can be checked. The map
 * and the process environment are separate inputs: PATH is set only on the process.
 */
#include "morlisse/integrations/desktop_launcher.hpp"
#include "morlisse/integrations/detail/desktop_launcher_steps.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/data_dir_sandbox.hpp"
#include "support/scoped_env.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using test_support::read_test_file;
using test_support::write_test_file;

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. If
// stat fails, the zeroed struct gives 0, which cannot match an expected 0644.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// The Exec value as a desktop reads it: the key file's string, then one shell-quoted argument, then "%%" as "%".
std::string exec_path_as_read(const fs::path& desktop_file) {
    // One error slot serves three GLib calls, each of which needs it null on entry. The nested
    // conditions ensure this, since a call that fails stops the later ones from running.
    GError* error = nullptr;
    GKeyFile* file = g_key_file_new();
    // Stays in place when the file does not load, the key is missing, the quoting is broken or the
    // value splits into several arguments, so a comparison with a path fails with readable text.
    std::string result = "(unreadable)";
    if (g_key_file_load_from_file(file, desktop_file.c_str(), G_KEY_FILE_NONE, &error)) {
        gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", &error);
        gint argc = 0;
        gchar** argv = nullptr;
        if (exec && g_shell_parse_argv(exec, &argc, &argv, &error) && argc == 1) {
            result = argv[0];
            // The search resumes one character after the "%" just kept, so that it is not paired a
            // second time: "%%%%" becomes "%%%", then "%%".
            for (std::size_t at = result.find("%%"); at != std::string::npos; at = result.find("%%", at + 1)) {
                result.replace(at, 2, "%");
            }
        }
        // Both g_strfreev and g_free accept null, which covers the paths where nothing was parsed
        // or read.
        g_strfreev(argv);
        g_free(exec);
    }
    // Unlike the two calls above, g_error_free does not accept null.
    if (error) g_error_free(error);
    g_key_file_free(file);
    return result;
}

// Undoes only the key file's own escaping, so the shell quotes, the backslashes inside them and
// the doubled "%" remain visible. A file that does not load or has no Exec key gives an empty
// string.
std::string exec_value(const fs::path& desktop_file) {
    GKeyFile* file = g_key_file_new();
    std::string result;
    if (g_key_file_load_from_file(file, desktop_file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        if (gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr)) {
            result = exec;
            g_free(exec);
        }
    }
    g_key_file_free(file);
    return result;
}

// GoogleTest builds a new fixture object for each TEST_F, so the paths, the image and the refresh
// log are set up again for every test.
class DesktopLauncherTest : public ::testing::Test {
protected:
    DesktopLauncherTest() {
        appimage_ = sandbox_.root() / "Ostrane-x86_64.AppImage";
        write_test_file(appimage_, "ELF");
        appdir_ = sandbox_.root() / "appdir";
        write_test_file(appdir_ / "usr/share/icons/hicolor/256x256/apps/ostrane.png", "PNG-1");
        data_home_ = sandbox_.root() / "xdg";
        // A stand-in for update-desktop-database that records each call.
        const fs::path bin = sandbox_.root() / "bin";
        // Each call appends its arguments as one line, so counting lines counts calls. The log
        // path sits between single quotes in the script, which holds as long as the sandbox root
        // contains none.
        write_test_file(bin / "update-desktop-database",
                        "#!/bin/sh\necho \"$@\" >> '" + (sandbox_.root() / "refreshes").string() + "'\n");
        // Without the execute bit, a PATH lookup would pass over the script.
        fs::permissions(bin / "update-desktop-database", fs::perms::owner_all);
        path_.set("PATH", bin.string() + ":/usr/bin:/bin");
    }
    // Built anew on each call, so a test can change or erase entries without affecting the next
    // run.
    EnvironmentMap env() const {
        return {{"APPIMAGE", appimage_.string()}, {"APPDIR", appdir_.string()},
                {"XDG_DATA_HOME", data_home_.string()}, {"HOME", (sandbox_.root() / "home").string()}};
    }
    // With no source_root, the icon can only come from the folder named by APPDIR.
    DesktopLauncherResult run(EnvironmentMap variables, std::optional<fs::path> source_root = std::nullopt) const {
        return ensure_desktop_launcher({.env = std::move(variables), .source_root = std::move(source_root)});
    }
    std::vector<std::string> refreshes() const {
        std::string text = read_test_file(sandbox_.root() / "refreshes");
        std::vector<std::string> lines;
        // Only text ended by a line feed counts. For "a\nb\n" the pairs (start, end) are (0, 1)
        // and (2, 3), then the search from 4 finds nothing and the loop stops.
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }
    fs::path entry() const { return data_home_ / "applications/com.ostrane.app.desktop"; }
    fs::path icon() const { return data_home_ / "icons/hicolor/256x256/apps/com.ostrane.app.png"; }

    // Declared first, so it exists before the members whose paths derive from its root and is
    // destroyed after them.
    test_support::DataDirSandbox sandbox_;
    test_support::ScopedEnv path_;
    fs::path appimage_;
    fs::path appdir_;
    fs::path data_home_;
};

// An empty or blank APPIMAGE must count the same as a missing one.
TEST_F(DesktopLauncherTest, OutsideAnAppImageNothingIsReadOrWritten) {
    for (const char* value : {"", "  \t"}) {
        EnvironmentMap variables = env();
        variables["APPIMAGE"] = value;
        EXPECT_EQ(run(variables), (DesktopLauncherResult{"skipped", std::nullopt, std::nullopt,
                                                         "not_running_from_appimage"}));
        variables.erase("APPIMAGE");
        EXPECT_EQ(run(variables).detail, "not_running_from_appimage");
    }
    // Not even the data folder may be created on a skipped run.
    EXPECT_FALSE(fs::exists(data_home_));
}

TEST_F(DesktopLauncherTest, WritesEntryAndIconThenRefreshesOnlyWhenTheEntryChanges) {
    // A mask of 077 would reduce a file created with 0666 to 0600, so finding 0644 below shows
    // that the mode does not depend on the caller's mask. The mask belongs to the whole process,
    // hence the restore right after the run.
    const mode_t previous = ::umask(077);
    DesktopLauncherResult result = run(env());
    ::umask(previous);
    EXPECT_EQ(result, (DesktopLauncherResult{"installed", entry(), icon(), ""}));
    EXPECT_EQ(read_test_file(entry()),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Ostrane\n"
              "Comment=Fenêtre de frappe brute corrigée en temps réel\n"
              "Exec=\"" + appimage_.string() + "\"\n"
              "Icon=" + icon().string() + "\n"
              "Terminal=false\n"
              "Categories=Utility;\n"
              "StartupNotify=true\n"
              "StartupWMClass=Ostrane\n");
    EXPECT_EQ(read_test_file(icon()), "PNG-1");
    EXPECT_EQ(mode_of(entry()), 0644u);
    EXPECT_EQ(mode_of(icon()), 0644u);
    // The log holds one line, the applications folder, so there was one call with that folder as
    // its argument.
    EXPECT_EQ(refreshes(), std::vector<std::string>{(data_home_ / "applications").string()});

    // The same image and icon again: nothing written, no refresh.
    EXPECT_EQ(run(env()).status, "current");
    // The log is cumulative: an unchanged count means that no call was added.
    EXPECT_EQ(refreshes().size(), 1u);

    // Only the icon to install changes: installed, still no refresh.
    write_test_file(appdir_ / "usr/share/icons/hicolor/256x256/apps/ostrane.png", "PNG-2");
    EXPECT_EQ(run(env()).status, "installed");
    EXPECT_EQ(read_test_file(icon()), "PNG-2");
    // The icon's path is the same, so the entry's text did not change although the image data did.
    EXPECT_EQ(refreshes().size(), 1u);

    // The image moves: the Exec line changes and the database is refreshed.
    const fs::path moved = sandbox_.root() / "Applications" / "Ostrane.AppImage";
    fs::create_directories(moved.parent_path());
    fs::rename(appimage_, moved);
    // env() still names the old location through appimage_, so APPIMAGE has to be replaced by
    // hand.
    EnvironmentMap variables = env();
    variables["APPIMAGE"] = moved.string();
    EXPECT_EQ(run(variables).status, "installed");
    EXPECT_EQ(exec_path_as_read(entry()), moved.string());
    EXPECT_EQ(refreshes().size(), 2u);

    // A refresh that fails or is missing changes nothing in the outcome.
    path_.set("PATH", "/nonexistent");
    variables["APPIMAGE"] = appimage_.string() + ".absent";
    EXPECT_EQ(run(variables).detail, "appimage_not_found");
    // Moving the image back makes its path differ from the Exec line last written, which forces a
    // new entry. Otherwise the run would be "current" and would not exercise the refresh with an
    // unusable PATH.
    fs::rename(moved, appimage_);
    EXPECT_EQ(run(env()).status, "installed");
}

TEST_F(DesktopLauncherTest, TheIconComesFromTheImageOrTheSourceTree) {
    EnvironmentMap without_appdir = env();
    without_appdir.erase("APPDIR");
    // Both paths are empty here, whereas a failed write reports them: the icon is looked up before
    // anything is created.
    EXPECT_EQ(run(without_appdir), (DesktopLauncherResult{"error", std::nullopt, std::nullopt, "bundled_icon_not_found"}));
    EXPECT_FALSE(fs::exists(data_home_));

    const fs::path source_root = sandbox_.root() / "source";
    write_test_file(source_root / "build_Appimage/ostrane_icon_256.png", "PNG-source");
    EXPECT_EQ(run(without_appdir, source_root).status, "installed");
    EXPECT_EQ(read_test_file(icon()), "PNG-source");

    // Inside the image: the hicolor icon, else ostrane.png, else .DirIcon.
    fs::remove_all(appdir_);
    // The candidates are added from the lowest rank upwards, so each new file must take over from
    // the one before. The source tree's icon exists throughout and must lose to any icon in the
    // image.
    write_test_file(appdir_ / ".DirIcon", "PNG-diricon");
    EXPECT_EQ(_find_bundled_icon(env(), source_root), appdir_ / ".DirIcon");
    write_test_file(appdir_ / "ostrane.png", "PNG-root");
    EXPECT_EQ(_find_bundled_icon(env(), source_root), appdir_ / "ostrane.png");
    EnvironmentMap blank_appdir = env();
    // A blank APPDIR is treated as unset, not as a relative folder.
    blank_appdir["APPDIR"] = "  ";
    EXPECT_EQ(_find_bundled_icon(blank_appdir, source_root), source_root / "build_Appimage/ostrane_icon_256.png");
}

TEST_F(DesktopLauncherTest, AFailedWriteIsAnErrorWithBothPaths) {
    // A regular file where a directory is needed makes the write fail whatever the user's
    // permissions, root included.
    write_test_file(data_home_ / "applications", "a file where the entries' folder should be");
    const DesktopLauncherResult result = run(env());
    EXPECT_EQ(result.status, "error");
    EXPECT_EQ(result.desktop_file, entry());
    EXPECT_EQ(result.icon_file, icon());
    EXPECT_FALSE(result.detail.empty());
    EXPECT_EQ(read_test_file(icon()), "PNG-1");  // written before the entry failed, and it stays
    EXPECT_TRUE(refreshes().empty());
}

TEST_F(DesktopLauncherTest, EveryImagePathReadsBackFromTheEntry) {
    // After C++ unescaping, the backslash case holds one backslash and then two in a row, so a run
    // of them is covered as well.
    const std::vector<std::string> names = {
        "Ostrane.AppImage",     "mon dossier/Ostrane 1.0.AppImage", "100%/Ostrane%u.AppImage",
        "prix$HOME/x.AppImage", "anti\\slash\\\\double.AppImage",   "guillemets\"'`/x.AppImage",
        "été/Ostrane.AppImage", " espace en tête.AppImage",
    };
    for (const std::string& name : names) {
        const fs::path image = sandbox_.root() / "images" / name;
        write_test_file(image, "ELF");
        EnvironmentMap variables = env();
        variables["APPIMAGE"] = image.string();
        // Each name changes the Exec line, so "current" would be wrong here. The assertion also
        // stops the loop from reading back an entry left by the previous name.
        ASSERT_EQ(run(variables).status, "installed") << name;
        EXPECT_EQ(exec_path_as_read(entry()), image.string()) << name;
    }

    // A blank, a percent sign and a dollar sign: between double quotes, "%" doubled, "$" escaped, blank as is.
    const fs::path image = sandbox_.root() / "a b%c$d.AppImage";
    write_test_file(image, "ELF");
    EnvironmentMap variables = env();
    variables["APPIMAGE"] = image.string();
    ASSERT_EQ(run(variables).status, "installed");
    EXPECT_EQ(exec_value(entry()), "\"" + (sandbox_.root() / "a b%%c\\$d.AppImage").string() + "\"");
    // This is the text as stored in the file, with both levels applied. Shell quoting turns the
    // backslash into two and the key file doubles them to four; the quote becomes \" and then \\".
    EXPECT_EQ(_desktop_exec_argument("/x/a\\b\"c"), "\"/x/a\\\\\\\\b\\\\\"c\"");

    // A line feed or any other control character cannot be carried: an error, and the entry is left as it was.
    const std::string before = read_test_file(entry());
    for (const char* bad : {"ligne\nsuivante.AppImage", "tab\tulation.AppImage", "cloche\x7f.AppImage"}) {
        const fs::path odd = sandbox_.root() / "odd" / bad;
        write_test_file(odd, "ELF");
        variables["APPIMAGE"] = odd.string();
        const DesktopLauncherResult result = run(variables);
        EXPECT_EQ(result.status, "error") << bad;
        EXPECT_EQ(result.detail, "unsupported_path_characters") << bad;
        EXPECT_FALSE(_desktop_exec_argument(odd.string())) << bad;
    }
    // Compared with the entry of the last accepted path, so a partial or emptied file would show
    // up.
    EXPECT_EQ(read_test_file(entry()), before);
}

TEST_F(DesktopLauncherTest, TheWrittenEntryPassesTheDesktopValidator) {
    const fs::path image = sandbox_.root() / "mon dossier" / "Ostrane 100%.AppImage";
    write_test_file(image, "ELF");
    EnvironmentMap variables = env();
    variables["APPIMAGE"] = image.string();
    ASSERT_EQ(run(variables).status, "installed");
    // The single quotes protect blanks in the entry's path from the shell.
    const std::string command = "desktop-file-validate '" + entry().string() + "' > /dev/null 2>&1";
    // Checked after the install assertion, so that part is tested even where the validator is
    // absent. The lookup uses the PATH set by the fixture.
    if (std::system("command -v desktop-file-validate > /dev/null") != 0) GTEST_SKIP() << "desktop-file-utils missing";
    const int status = std::system(command.c_str());
    // system() returns a wait status, not an exit code, so a validator killed by a signal must not
    // pass as success.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_test_file(entry());
}

TEST(DesktopLauncherDataHome, FollowsXdgDataHomeThenHome) {
    test_support::ScopedEnv env;
    // The process HOME differs from the "/h" in the maps, so the expected path tells which source
    // was used. It serves for expanding "~" and as the last resort when the map has no HOME.
    env.set("HOME", "/home/moi");
    struct Case {
        EnvironmentMap variables;
        fs::path expected;
    };
    // Surrounding blanks are trimmed, and a value of blanks alone falls through to HOME. Only the
    // HOME routes add ".local/share".
    const Case cases[] = {
        {{{"XDG_DATA_HOME", "/data"}, {"HOME", "/h"}}, "/data"},
        {{{"XDG_DATA_HOME", "  /data  "}}, "/data"},
        {{{"XDG_DATA_HOME", "~/xdg"}}, "/home/moi/xdg"},
        {{{"XDG_DATA_HOME", "   "}, {"HOME", "/h"}}, "/h/.local/share"},
        {{{"HOME", "~/sous"}}, "/home/moi/sous/.local/share"},
        {{}, "/home/moi/.local/share"},
    };
    for (const Case& c : cases) EXPECT_EQ(_xdg_data_home(c.variables), c.expected) << c.expected;
}

}  // namespace
}  // namespace morlisse
