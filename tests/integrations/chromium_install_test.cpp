/*
 * Installs a native messaging host and its browser manifests into a home folder inside a sandbox,
 * then checks the result. The fixture writes a tiny shell script as the program to install and
 * works out where the host and the manifests should land. The tests compare contents, modes and
 * exact messages, first on a good installation, then on refused input, on installations damaged in
 * one way at a time or more, and on a write that fails halfway.
 */
#include "morlisse/integrations/chromium_install.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/data_dir_sandbox.hpp"
#include "support/scoped_env.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using test_support::read_test_file;
using test_support::write_test_file;

// Uses lstat, so a link is described itself and not what it points to. The mask drops the file
// type and keeps the permission, set-id and sticky bits, which lets the result be compared with
// values such as 0700.
mode_t mode_of(const fs::path& path) {
    // Zeroed, so a path that does not exist gives mode 0.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Every file under a folder with its bytes and mode: what an installation leaves.
std::map<std::string, std::pair<std::string, mode_t>> files_under(const fs::path& root) {
    std::map<std::string, std::pair<std::string, mode_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        // Folders are listed too, with empty contents, so a changed folder mode also shows up in a
        // comparison.
        files[relative] = {entry.is_regular_file() ? read_test_file(entry.path()) : "", mode_of(entry.path())};
    }
    return files;
}

class ChromiumInstallTest : public ::testing::Test {
protected:
    ChromiumInstallTest() {
        source_ = sandbox_.root() / "build" / "ostrane-native-host";
        write_test_file(source_, "#!/bin/sh\nexit 0\n");
        // The installer refuses a source that is not executable, so the script needs this before
        // any test can install it.
        fs::permissions(source_, fs::perms::owner_all);
        home_ = sandbox_.root() / "maison";
        // The home starts empty, and the test of refused input relies on that to show that nothing
        // was copied.
        fs::create_directories(home_);
    }
    // Without a list of browsers, the installer and the check both cover chromium, google-chrome
    // and firefox, in that order.
    NativeHostInstallOptions at_home(std::optional<std::vector<std::string>> browsers = std::nullopt) const {
        return NativeHostInstallOptions{.home = home_, .browsers = std::move(browsers)};
    }
    // Firefox has its own folder; for the others the browser's name is also its folder under
    // .config, as in .config/chromium/NativeMessagingHosts.
    fs::path manifest(const std::string& browser) const {
        return browser == "firefox"
                   ? home_ / ".mozilla/native-messaging-hosts/com.ostrane.projection.json"
                   : home_ / ".config" / browser / "NativeMessagingHosts/com.ostrane.projection.json";
    }
    fs::path host() const { return home_ / ".local/lib/ostrane/ostrane-native-host"; }

    test_support::DataDirSandbox sandbox_;
    fs::path source_;
    fs::path home_;
};

TEST_F(ChromiumInstallTest, InstallsTheHostAndOneManifestPerBrowserThenChecksClean) {
    // Fixed so that the default folder mode is known whatever the caller's setting: 0777 without
    // 022 gives 0755. It is put back right after the installation, before any check can end the
    // test.
    const mode_t previous = ::umask(022);
    const ChromiumInstallReport report = install_native_host(source_, at_home());
    ::umask(previous);
    EXPECT_EQ(report.host_path, host());
    EXPECT_EQ(report.manifest_paths,
              (std::vector<fs::path>{manifest("chromium"), manifest("google-chrome"), manifest("firefox")}));
    EXPECT_EQ(read_test_file(host()), "#!/bin/sh\nexit 0\n");
    // Private to the owner even though the umask would allow 0755.
    EXPECT_EQ(mode_of(host()), 0700u);
    EXPECT_EQ(mode_of(host().parent_path()), 0700u);
    EXPECT_EQ(mode_of(home_ / ".local/lib"), 0755u);  // a parent made on the way keeps the default mode
    EXPECT_EQ(mode_of(manifest("firefox")), 0600u);
    EXPECT_EQ(mode_of(manifest("chromium").parent_path()), 0700u);
    // Compared byte for byte, so the order of members, the indentation and the final line feed
    // count. Firefox names the extension by its identifier under allowed_extensions.
    EXPECT_EQ(read_test_file(manifest("firefox")),
              "{\n"
              "  \"name\": \"com.ostrane.projection\",\n"
              "  \"description\": \"Pont local entre Firefox et Ostrane\",\n"
              "  \"path\": \"" + host().string() + "\",\n"
              "  \"type\": \"stdio\",\n"
              "  \"allowed_extensions\": [\n"
              "    \"projection@ostrane.app\"\n"
              "  ]\n"
              "}\n");
    // Chromium browsers use allowed_origins instead, with the extension written as an origin that
    // ends in a slash.
    EXPECT_EQ(read_test_file(manifest("google-chrome")),
              "{\n"
              "  \"name\": \"com.ostrane.projection\",\n"
              "  \"description\": \"Pont local entre Chromium et Ostrane\",\n"
              "  \"path\": \"" + host().string() + "\",\n"
              "  \"type\": \"stdio\",\n"
              "  \"allowed_origins\": [\n"
              "    \"chrome-extension://kdnbhgacplefmaojdibnkhcgepalofmj/\"\n"
              "  ]\n"
              "}\n");

    const ChromiumInstallStatus status = check_native_host_installation(at_home());
    EXPECT_TRUE(status.installed);
    EXPECT_TRUE(status.host_ok);
    EXPECT_EQ(status.problems, std::vector<std::string>{});
    EXPECT_EQ(status.manifest_paths, report.manifest_paths);

    // Installing again leaves the very same files and modes, and no temporary file anywhere.
    const auto first = files_under(home_);
    install_native_host(source_, at_home());
    // A temporary file left behind by the second run would appear here as an extra key.
    EXPECT_EQ(files_under(home_), first);
}

TEST_F(ChromiumInstallTest, RefusesABadSourceOrBrowserBeforeCopyingAnything) {
    struct Case {
        std::function<void()> prepare;
        std::vector<std::string> browsers;
        std::string message;
    };
    const fs::path missing = sandbox_.root() / "build" / "absent";
    const Case cases[] = {
        {[&] { fs::permissions(source_, fs::perms::owner_read | fs::perms::owner_write); }, {"firefox"},
         "native host non exécutable: " + source_.string()},
        {[&] { fs::permissions(source_, fs::perms::owner_all); }, {"firefox", "opera", "edge"},
         "navigateur non supporté: opera"},
    };
    for (const Case& c : cases) {
        // The cases share one source file: the first takes away its execute permission and the
        // second gives it back, since otherwise the second would stop at the first one's error.
        c.prepare();
        try {
            install_native_host(source_, at_home(c.browsers));
            ADD_FAILURE() << "installed despite " << c.message;
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), c.message);
        }
        // In the second case firefox is valid and comes before opera, so an empty home shows that
        // the whole list is checked before anything is written.
        EXPECT_TRUE(fs::is_empty(home_)) << c.message;
    }
    try {
        install_native_host(missing, at_home());
        ADD_FAILURE() << "installed a missing program";
    } catch (const NativeHostSourceError& error) {
        // A missing source has its own exception type with an error code, unlike a source that is
        // present but not executable.
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(std::string(error.what()), "native host introuvable: " + missing.string());
    }
    // The check also throws for an unknown browser; it does not list it as a problem of the
    // installation.
    EXPECT_THROW(check_native_host_installation(at_home(std::vector<std::string>{"chromium", "safari"})),
                 std::invalid_argument);
}

TEST_F(ChromiumInstallTest, TheCheckNamesEachProblemOfAnInstallation) {
    // Lies outside the home folder, so clearing the home between cases does not remove it.
    const fs::path linked = sandbox_.root() / "lien-vers-host";
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::vector<std::string> problems;
    };
    // Reads a valid manifest, changes it and writes it back, so the members left alone stay
    // correct and only the intended damage can be reported.
    auto rewrite = [&](const std::string& browser, const std::function<void(Json&)>& change) {
        Json value = parse_json(read_test_file(manifest(browser)));
        change(value);
        write_test_file(manifest(browser), dump_json_indented(value));
    };
    const Case cases[] = {
        {"Firefox alone installed", [&] { fs::remove(manifest("chromium")); fs::remove(manifest("google-chrome")); },
         {"manifest chromium absent ou invalide", "manifest google-chrome absent ou invalide"}},
        {"host gone", [&] { fs::remove(host()); }, {"native host absent ou non exécutable"}},
        {"host not executable", [&] { fs::permissions(host(), fs::perms::owner_read); },
         {"native host absent ou non exécutable"}},
        {"the same program through a link",
         [&] {
             // The link leads to the installed program, yet the check reports it: the manifest
             // must hold the host's own path, not merely one that reaches it.
             fs::create_symlink(host(), linked);
             rewrite("chromium", [&](Json& m) { m["path"] = linked.string(); });
         },
         {"chemin du host incorrect pour chromium"}},
        {"name and type both wrong, said once",
         [&] { rewrite("google-chrome", [](Json& m) { m["name"] = "autre"; m["type"] = "socket"; }); },
         {"manifest google-chrome incompatible"}},
        {"an extra Firefox member in a Chromium manifest passes",
         [&] { rewrite("chromium", [](Json& m) { m["allowed_extensions"] = Json::array({"x@y"}); }); }, {}},
        {"another Firefox extension",
         [&] { rewrite("firefox", [](Json& m) { m["allowed_extensions"] = Json::array({"x@y"}); }); },
         {"identifiant d'extension incorrect pour firefox"}},
        {"a second origin",
         [&] {
             // The right origin is still in the list; one more beside it is enough to fail, so
             // finding the expected entry does not suffice.
             rewrite("chromium", [](Json& m) { m["allowed_origins"].push_back("chrome-extension://autre/"); });
         },
         {"origine d'extension incorrecte pour chromium"}},
        {"not JSON", [&] { write_test_file(manifest("firefox"), "{"); }, {"manifest firefox absent ou invalide"}},
        {"not an object", [&] { write_test_file(manifest("chromium"), "[]\n"); }, {"manifest chromium non objet"}},
        {"host gone and a manifest broken: the host first",
         [&] { write_test_file(manifest("firefox"), "\xff"); fs::remove(host()); },
         {"native host absent ou non exécutable", "manifest firefox absent ou invalide"}},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh installation, so damage does not carry over. Removing a
        // link that is not there is no error.
        fs::remove_all(home_);
        fs::remove(linked);
        fs::create_directories(home_);
        install_native_host(source_, at_home());
        c.damage();
        const ChromiumInstallStatus status = check_native_host_installation(at_home());
        EXPECT_EQ(status.problems, c.problems) << c.name;
        // An installation counts as good exactly when no problem is listed; the case with an extra
        // member expects an empty list.
        EXPECT_EQ(status.installed, c.problems.empty()) << c.name;
    }
}

TEST_F(ChromiumInstallTest, HomeWithATildeAndAFailedWriteThatLeavesNoTemporaryFile) {
    test_support::ScopedEnv env;
    // Must be set before installing, because the home given below is only a tilde.
    env.set("HOME", home_.string());
    const ChromiumInstallReport report =
        install_native_host(source_, {.home = fs::path("~"), .browsers = std::vector<std::string>{"firefox"}});
    // The expected path is built from the real folder, so equality shows that the tilde was
    // expanded.
    EXPECT_EQ(report.host_path, host());

    // A folder where the Chromium manifest should go: the write fails, what was done stays, nothing is left over.
    fs::create_directories(manifest("chromium"));
    // No list is given, so chromium comes first, and a file cannot take the place of a folder. The
    // host was already in place by then.
    EXPECT_THROW(install_native_host(source_, at_home()), std::system_error);
    EXPECT_TRUE(fs::is_regular_file(host()));
    // Lists what lies beside the blocked manifest; a temporary file would be a second entry.
    std::vector<fs::path> left(fs::directory_iterator(manifest("chromium").parent_path()), fs::directory_iterator());
    EXPECT_EQ(left, std::vector<fs::path>{manifest("chromium")});
}

}  // namespace
}  // namespace morlisse
