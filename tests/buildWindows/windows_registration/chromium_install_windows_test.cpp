/*
 * Exercises the registration of one native host program with Chromium and Firefox, against a
 * temporary folder and an in-memory registry. The fixture lays out a bundle with a program in it.
 * Tests then install from it, damage the result on purpose and ask the check what it finds. An
 * install finds the program, writes the two JSON manifests, then points one registry value per
 * browser at its manifest; the check follows the same chain from registry to manifest to program.
 * The last tests cover the pieces underneath: finding the program and the resource folder,
 * comparing Windows paths and choosing where manifests go.
 */
#include "buildWindows/windows_registration/chromium_install_windows.hpp"
#include "buildWindows/windows_registration/detail/chromium_install_windows_steps.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/data_dir_sandbox.hpp"
#include "support/scoped_env.hpp"

namespace ostrane::windows {
namespace {

namespace fs = std::filesystem;
using morlisse::test_support::read_test_file;
using morlisse::test_support::write_test_file;

// GoogleTest builds a new fixture for each test, so the folders and the registry of one test do
// not reach the next. Cases looping inside a single test do share them and must clean up for
// themselves.
class WindowsRegistrationTest : public ::testing::Test {
protected:
    // Only the program is created. The data folder is left absent, which lets a test tell whether
    // an install wrote anything by looking for that folder. The program merely has to exist, so
    // two bytes are enough.
    WindowsRegistrationTest() {
        data_ = sandbox_.root() / "Ostrane";
        bundle_ = sandbox_.root() / "bundle";
        program_ = bundle_ / "bin" / "ostrane-native-host.exe";
        write_test_file(program_, "MZ");
    }
    // The environment is passed empty, so the program is looked for in the bundle and not through
    // a variable. A null registry stands for a system without one.
    WindowsInstallOptions options(RegistryApi* registry) const {
        return WindowsInstallOptions{.env = EnvironmentMap{}, .data_dir = data_, .bundle = bundle_, .registry = registry};
    }
    // Both browsers use the same file name, so the Firefox manifest sits one folder deeper to keep
    // it from overwriting the Chromium one.
    fs::path chromium_manifest() const { return data_ / "native-messaging" / "com.ostrane.projection.json"; }
    fs::path firefox_manifest() const { return data_ / "native-messaging" / "firefox" / "com.ostrane.projection.json"; }

    // Declared before the paths and the registry, so it is built first and destroyed last.
    morlisse::test_support::DataDirSandbox sandbox_;
    fs::path data_;
    fs::path bundle_;
    fs::path program_;
    InMemoryRegistry registry_;
};

TEST_F(WindowsRegistrationTest, InstallWritesBothManifestsThenBothKeysAndTheCheckFindsNothing) {
    const ChromiumWindowsInstallReport report = install_native_host(options(&registry_));
    EXPECT_EQ(report.executable_path, program_);
    EXPECT_EQ(report.manifest_path, chromium_manifest());
    EXPECT_EQ(report.firefox_manifest_path, firefox_manifest());
    EXPECT_EQ(report.registry_subkey, "Software\\Chromium\\NativeMessagingHosts\\com.ostrane.projection");
    EXPECT_EQ(report.firefox_registry_subkey, "Software\\Mozilla\\NativeMessagingHosts\\com.ostrane.projection");
    // Compared as whole text, so the order of members, the two-space indent and the final line
    // feed are all fixed by this test, not just the JSON content.
    EXPECT_EQ(read_test_file(chromium_manifest()),
              "{\n"
              "  \"name\": \"com.ostrane.projection\",\n"
              "  \"description\": \"Ostrane local projection bridge\",\n"
              "  \"path\": \"" + program_.string() + "\",\n"
              "  \"type\": \"stdio\",\n"
              "  \"allowed_origins\": [\n"
              "    \"chrome-extension://kdnbhgacplefmaojdibnkhcgepalofmj/\"\n"
              "  ]\n"
              "}\n");
    // The key's default value holds the full path of the manifest as a plain string. Both the data
    // and the type are compared.
    EXPECT_EQ(registry_.query_default_value(RegistryHive::current_user, CHROMIUM_REGISTRY_SUBKEY),
              (RegistryValue{chromium_manifest().string(), RegistryValueType::sz}));
    EXPECT_EQ(registry_.query_default_value(RegistryHive::current_user, FIREFOX_REGISTRY_SUBKEY),
              (RegistryValue{firefox_manifest().string(), RegistryValueType::sz}));

    // The check is given the same options as the install, because it works out the expected paths
    // from them before comparing.
    const ChromiumWindowsInstallStatus status = check_native_host_installation(options(&registry_));
    EXPECT_EQ(status.problems, std::vector<std::string>{});
    EXPECT_TRUE(status.installed && status.registry_ok && status.manifest_ok && status.executable_ok);
    EXPECT_TRUE(status.chromium_installed && status.firefox_installed);
    EXPECT_EQ(status.executable_path, program_);

    // Again: the same two files and the same two values.
    const std::string chromium = read_test_file(chromium_manifest());
    const std::string firefox = read_test_file(firefox_manifest());
    // The second install runs over existing files and keys. It must neither fail nor change a
    // byte, so that registering again is harmless.
    install_native_host(options(&registry_));
    EXPECT_EQ(read_test_file(chromium_manifest()), chromium);
    EXPECT_EQ(read_test_file(firefox_manifest()), firefox);
    EXPECT_EQ(check_native_host_installation(options(&registry_)).problems, std::vector<std::string>{});
}

// Starts each case from a good install, does one kind of damage, and compares the complete list of
// problems. An extra, missing or reordered message fails the case.
TEST_F(WindowsRegistrationTest, TheCheckNamesEachProblemInItsOrder) {
    const fs::path other_program = sandbox_.root() / "autre" / "ostrane-native-host.exe";
    // Edits an installed manifest in place: parse, change, write back. The manifest must already
    // exist, and members that the change does not touch keep their values.
    auto rewrite = [](const fs::path& manifest, const std::function<void(Json&)>& change) {
        Json value = morlisse::parse_json(read_test_file(manifest));
        change(value);
        write_test_file(manifest, morlisse::dump_json_indented(value));
    };
    // The two flags default to true, so a case that leaves them out expects both browsers to be
    // still registered.
    struct Case {
        const char* name;
        std::function<void(InMemoryRegistry&)> damage;
        std::vector<std::string> problems;
        bool chromium_installed = true;
        bool firefox_installed = true;
    };
    const Case cases[] = {
        {"a Chromium manifest that also names a Firefox extension",
         [&](InMemoryRegistry&) {
             // The valid allowed_origins member stays in place. The mere presence of the other
             // browser's member is what makes the manifest ambiguous, and only Chromium loses its
             // installed flag.
             rewrite(chromium_manifest(), [](Json& m) { m["allowed_extensions"] = Json::array({"x@y"}); });
         },
         {"identité navigateur ambiguë dans le manifest Chromium"}, false, true},
        {"a relative Firefox path names no program",
         [&](InMemoryRegistry&) {
             // The relative path yields one problem only: it is not also reported as a missing
             // program, nor as differing from the Chromium one.
             rewrite(firefox_manifest(), [](Json& m) { m["path"] = "bin\\ostrane-native-host.exe"; });
         },
         {"chemin du native host Firefox non absolu"}, true, false},
        {"two different existing programs",
         [&](InMemoryRegistry&) {
             // The second program has to exist, otherwise the check would report it as missing.
             // Here each browser is fine taken alone, so both flags stay true, yet the overall
             // status is not installed because the two disagree.
             write_test_file(other_program, "MZ");
             rewrite(firefox_manifest(), [&](Json& m) { m["path"] = other_program.string(); });
         },
         {"Chromium et Firefox ne partagent pas le même exécutable"}, true, true},
        {"a registry value naming the manifest in other letter case is right",
         [&](InMemoryRegistry& registry) {
             std::string shouted = chromium_manifest().string();
             // The cast to unsigned char is needed because toupper is undefined for negative
             // values, which a plain char may hold for bytes outside ASCII.
             for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             registry.set_default_value(RegistryHive::current_user, CHROMIUM_REGISTRY_SUBKEY,
                                         {shouted, RegistryValueType::sz});
         },
         {}},
        {"an expandable string is not a plain one",
         [&](InMemoryRegistry& registry) {
             // The data is exactly what the install writes and only the type differs, so a
             // comparison of the text alone would miss this case.
             registry.set_default_value(RegistryHive::current_user, CHROMIUM_REGISTRY_SUBKEY,
                                         {chromium_manifest().string(), RegistryValueType::expand_sz});
         },
         {"valeur registre Chromium incorrecte"}, false, true},
        {"an unreadable key", [&](InMemoryRegistry& registry) { registry.deny(FIREFOX_REGISTRY_SUBKEY); },
         {"clé registre Firefox absente ou illisible"}, true, false},
        {"a missing manifest", [&](InMemoryRegistry&) { fs::remove(chromium_manifest()); },
         {"manifest Native Messaging Chromium absent ou invalide"}, false, true},
        {"not an object", [&](InMemoryRegistry&) { write_test_file(firefox_manifest(), "\"texte\""); },
         {"manifest Native Messaging Firefox non objet"}, true, false},
        {"every member wrong",
         [&](InMemoryRegistry&) {
             // Four faults in one manifest show that the check does not stop at the first: name,
             // type, origin and path are reported in that order. The path of three spaces counts
             // as absent.
             rewrite(chromium_manifest(), [](Json& m) {
                 m["name"] = "autre";
                 m["type"] = "socket";
                 m["allowed_origins"] = Json::array({"chrome-extension://autre/"});
                 m["path"] = "   ";
             });
             // The right identifier as a bare string is refused; the member has to be an array.
             // The Firefox problem comes after the Chromium ones.
             rewrite(firefox_manifest(), [](Json& m) { m["allowed_extensions"] = "projection@ostrane.app"; });
         },
         {"nom du native host Chromium incorrect", "type du native host Chromium incorrect",
          "origine Chromium incorrecte", "chemin du native host Chromium absent", "extension Firefox incorrecte"},
         false, false},
        {"the program is gone", [&](InMemoryRegistry&) { fs::remove(program_); },
         {"exécutable du native host Chromium absent", "exécutable du native host Firefox absent"}, false, false},
    };
    // The registry is new for each case, while the files are shared by the whole test and have to
    // be reset by hand.
    for (const Case& c : cases) {
        InMemoryRegistry registry;
        // Removes both manifests, so that the edits of the previous case cannot survive into this
        // one.
        fs::remove_all(data_);
        fs::remove_all(other_program.parent_path());
        // Put back before the install, which needs it. A case that deletes the program can
        // therefore stand anywhere in the table.
        write_test_file(program_, "MZ");
        install_native_host(options(&registry));
        c.damage(registry);
        const ChromiumWindowsInstallStatus status = check_native_host_installation(options(&registry));
        EXPECT_EQ(status.problems, c.problems) << c.name;
        EXPECT_EQ(status.chromium_installed, c.chromium_installed) << c.name;
        EXPECT_EQ(status.firefox_installed, c.firefox_installed) << c.name;
        // The overall flag is true exactly when the list of problems is empty, whatever the two
        // browser flags say.
        EXPECT_EQ(status.installed, c.problems.empty()) << c.name;
    }
}

// The two functions treat a null registry differently: the install throws, while the check records
// a problem and still examines the manifests.
TEST_F(WindowsRegistrationTest, WithoutARegistryTheInstallRefusesAndTheCheckGoesOn) {
    try {
        install_native_host(options(nullptr));
        // Reached only if the install returns normally. Without this line a missing exception
        // would let the test pass.
        ADD_FAILURE() << "installed without a registry";
    } catch (const ChromiumWindowsInstallError& error) {
        EXPECT_STREQ(error.what(), "registre Windows indisponible");
    }
    // The refusal comes before any file is written: not even the data folder has been created.
    EXPECT_FALSE(fs::exists(data_));
    install_native_host(options(&registry_));
    const ChromiumWindowsInstallStatus status = check_native_host_installation(options(nullptr));
    // The missing registry is reported once, not once per browser, and nothing else is added since
    // the manifests on disk are good.
    EXPECT_EQ(status.problems, std::vector<std::string>{"registre Windows indisponible"});
    EXPECT_TRUE(status.manifest_ok);
    EXPECT_FALSE(status.registry_ok);
    EXPECT_FALSE(status.installed);
}

// Pins down what a partial install leaves behind. The Chromium key is written before the Firefox
// one, so refusing the second shows that the first is not rolled back.
TEST_F(WindowsRegistrationTest, AFailedKeyWriteKeepsWhatWasWrittenBefore) {
    registry_.deny(FIREFOX_REGISTRY_SUBKEY);
    try {
        install_native_host(options(&registry_));
        ADD_FAILURE() << "installed despite a refused key";
    } catch (const ChromiumWindowsInstallError& error) {
        // Only the beginning is compared, because the message goes on with the detail of the
        // failure.
        EXPECT_TRUE(std::string(error.what()).starts_with("Écriture du registre Native Messaging impossible: "))
            << error.what();
    }
    EXPECT_EQ(registry_.query_default_value(RegistryHive::current_user, CHROMIUM_REGISTRY_SUBKEY).data,
              chromium_manifest().string());
    // Both manifests are written before either key, so the Firefox one exists even though its key
    // was refused.
    EXPECT_TRUE(fs::exists(firefox_manifest()));
}

TEST_F(WindowsRegistrationTest, TheHostProgramIsFoundFromTheVariableOrTheResourceFolder) {
    const fs::path named = sandbox_.root() / "ailleurs" / "host.exe";
    write_test_file(named, "MZ");
    struct Case {
        // Absent means the variable is not set at all, which is a different case from a value made
        // of blanks.
        std::optional<std::string> variable;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {std::nullopt, program_},
        {"   ", program_},
        {(sandbox_.root() / "absent.exe").string(), program_},  // a missing file falls back
        {"  " + named.string() + "  ", named},                  // an existing one wins
    };
    // The bundle's program exists throughout the loop, so there is always something to fall back
    // on. Blanks around a value are trimmed before the file is looked for.
    for (const Case& c : cases) {
        EnvironmentMap env;
        if (c.variable) env[std::string(ENV_NATIVE_HOST_EXECUTABLE)] = *c.variable;
        EXPECT_EQ(resolve_native_host_executable(env, bundle_), c.expected) << c.variable.value_or("(unset)");
    }
    fs::remove(program_);
    // With the variable unset and the bundle's program gone, finding nothing is an empty result
    // here; the install below turns it into an exception.
    EXPECT_EQ(resolve_native_host_executable(EnvironmentMap{}, bundle_), std::nullopt);
    try {
        install_native_host(options(&registry_));
        ADD_FAILURE() << "installed without a program";
    } catch (const ChromiumWindowsInstallError& error) {
        EXPECT_STREQ(error.what(), "Native host Windows introuvable");
    }
    // A manifest must name its program by an absolute path, so both builders reject a relative
    // one, with or without a folder in it.
    EXPECT_THROW(native_host_manifest("bin/host.exe"), ChromiumWindowsInstallError);
    EXPECT_THROW(firefox_native_host_manifest("host.exe"), ChromiumWindowsInstallError);
}

TEST_F(WindowsRegistrationTest, TheResourceFolderIsTheInstallationsOrTheDevelopmentTrees) {
    const fs::path prefix = sandbox_.root() / "usr" / "lib" / "ostrane";
    fs::create_directories(prefix / "share" / "ostrane");
    const ResourceLayout installed{prefix, "/src"};
    // The result is the installation prefix itself, not its share folder.
    EXPECT_EQ(bundle_root(installed), prefix);
    // Without a prefix the folder is derived from the source tree. Nothing in this test creates
    // it, so the path is built without asking that it exist.
    EXPECT_EQ(bundle_root(ResourceLayout{std::nullopt, "/src"}), fs::path("/src/buildWindows/WindowsBundle"));
    // An installation that is not (or no longer) there cannot be registered.
    for (const fs::path& gone : {sandbox_.root() / "absent", program_}) {
        try {
            bundle_root(ResourceLayout{gone, "/src"});
            ADD_FAILURE() << gone;
        } catch (const ChromiumWindowsInstallError& error) {
            EXPECT_STREQ(error.what(), "bundle ONEDIR persistant introuvable pour le Native Messaging host");
        }
    }
}

TEST(WindowsPaths, EqualAsWindowsComparesThem) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // The rows cover letter case, accented letters included, both kinds of slash, doubled and
    // trailing separators, and dot segments. In the second row the single dot is dropped and the
    // double dot cancels b, which leaves C:\a\c. A different drive or a longer file name still
    // makes two paths differ.
    const Case cases[] = {
        {"C:\\Users\\Léa\\x.json", "c:/users/LÉA/X.JSON", true},
        {"C:\\a\\.\\b\\..\\c", "C:\\a\\c", true},
        {"C:\\a\\\\c\\", "C:\\a\\c", true},
        {"\\\\serveur\\partage\\f", "//SERVEUR/partage/F", true},
        {"C:\\a\\c", "D:\\a\\c", false},
        {"C:\\a\\c", "C:\\a\\c.json", false},
        {"/home/u/f.json", "/HOME/U/F.JSON", true},
    };
    for (const Case& c : cases) EXPECT_EQ(windows_paths_equal(c.a, c.b), c.equal) << c.a << " | " << c.b;

    // The first argument is raw JSON taken from a manifest, so a blank string or a value that is
    // not a string must give false instead of an error.
    EXPECT_FALSE(_same_path(Json("   "), "/x"));
    EXPECT_FALSE(_same_path(Json(3), "/x"));
    EXPECT_TRUE(_same_path(Json("/tmp/../tmp/X"), "/tmp/x"));
}

TEST(WindowsManifestPaths, FollowTheDataFolderOrTheGivenOne) {
    morlisse::test_support::ScopedEnv env;
    // The tilde is expanded from HOME in the process environment, not from the map passed to the
    // function, which is empty in the second call.
    env.set("HOME", "/home/moi");
    EXPECT_EQ(default_manifest_path(EnvironmentMap{{"LOCALAPPDATA", "C:/AppData"}}),
              fs::path("C:/AppData/Ostrane/native-messaging/com.ostrane.projection.json"));
    // A folder given explicitly replaces the whole data folder: no Ostrane segment is added below
    // it.
    EXPECT_EQ(default_firefox_manifest_path(EnvironmentMap{}, fs::path("~/donnees")),
              fs::path("/home/moi/donnees/native-messaging/firefox/com.ostrane.projection.json"));
}

}  // namespace
}  // namespace ostrane::windows
