/*
 * Checks where the user's data folder lies, when it is created and how files from the legacy
 * folder are taken over into it. user_data_dir resolves and creates the folder and, when no folder
 * is configured, copies legacy learning files and snapshots once per name, keeping a marker file
 * as its memory. managed_data_dirs lists the folders in use, while default_data_dir_location and
 * default_windows_data_dir only compute a path. The process environment and the sandbox folders
 * are the shared state, so each test sets the variables before it calls anything.
 */
#include "morlisse/records/paths.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "morlisse/records/detail/paths_detail.hpp"
#include "support/data_dir_sandbox.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using test_support::DataDirSandbox;
using test_support::read_test_file;
using test_support::write_test_file;

// The sandbox with CAMBORIN_DATA_DIR unset: the data folder lives under the home folder, beside the legacy one.
class HomeDataFolderTest : public ::testing::Test {
protected:
    // A fresh sandbox names its own data folder, which would switch the legacy rules off.
    // XDG_DATA_HOME is cleared too, so that a value from the host cannot add folders to the
    // expected lists.
    void SetUp() override {
        sandbox_.set_env("CAMBORIN_DATA_DIR", std::nullopt);
        sandbox_.set_env("XDG_DATA_HOME", std::nullopt);
    }
    fs::path data_dir() const { return sandbox_.home() / ".local" / "share" / "ostrane"; }
    fs::path legacy_dir() const { return sandbox_.home() / ".local" / "share" / "camborin"; }

    DataDirSandbox sandbox_;
};

// Not valid JSON, so the tests that expect it to be copied also show that a take-over does not
// depend on parsing the legacy file.
const std::string LEGACY_COMPLETIONS = std::string(500, 'c');

// Thirty days back, so a copy stamped with the current time cannot match it by accident.
fs::file_time_type a_past_time() { return fs::file_time_type::clock::now() - std::chrono::hours(24 * 30); }

TEST(UserDataDirTest, ConfiguredFolderIsCreatedResolvedAndUsedAlone) {
    DataDirSandbox sandbox;
    const fs::path real = sandbox.root() / "real";
    fs::create_directories(real);
    // The link lets a case below tell a resolved path from one that is merely joined: "link/inner"
    // must come back as "real/inner".
    fs::create_directory_symlink(real, sandbox.root() / "link");

    struct Case {
        std::string value;
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {(sandbox.root() / "a" / "b").string(), sandbox.root() / "a" / "b"},
        {"  " + (sandbox.root() / "padded").string() + "\t", sandbox.root() / "padded"},
        {"~/custom", sandbox.home() / "custom"},
        {"~", sandbox.home()},
        {(sandbox.root() / "link" / "inner").string(), real / "inner"},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.value);
        // The variable changes between calls in one process, so user_data_dir must read it every
        // time and cannot cache its first answer.
        sandbox.set_env("CAMBORIN_DATA_DIR", test_case.value);
        EXPECT_EQ(user_data_dir(), test_case.expected);
        EXPECT_TRUE(fs::is_directory(test_case.expected));
        EXPECT_EQ(managed_data_dirs(), std::vector<fs::path>{test_case.expected});
    }
}

TEST(UserDataDirTest, ConfiguredFolderNeverReadsOrWritesTheLegacyFolder) {
    DataDirSandbox sandbox;
    const fs::path legacy = sandbox.home() / ".local" / "share" / "camborin";
    // Both kinds of legacy content, a learning file and a snapshot, are in place, so a take-over
    // would have something to copy.
    write_test_file(legacy / "learned_completions.json", LEGACY_COMPLETIONS);
    write_test_file(legacy / "snapshots" / "s1" / "manifest.json", "{}");
    const fs::path data = sandbox.root() / "data";

    EXPECT_EQ(user_data_dir(), data);
    EXPECT_EQ(default_completion_store_path(), (data / "learned_completions.json").string());
    // Asks for the legacy folder explicitly and still gets the data folder alone: a configured
    // folder overrides the request.
    EXPECT_EQ(managed_data_dirs(true, false), std::vector<fs::path>{data});
    // Also rules out a marker file, so with a configured folder the take-over is skipped and not
    // just found to have nothing to do.
    EXPECT_TRUE(fs::is_empty(data));
    EXPECT_EQ(read_test_file(legacy / "learned_completions.json"), LEGACY_COMPLETIONS);
}

TEST(UserDataDirTest, AFolderThatCannotBeCreatedRaisesTheFileSystemError) {
    DataDirSandbox sandbox;
    write_test_file(sandbox.root() / "file", "x");
    // First the folder's own name is occupied by a regular file, then one of its parents is. Both
    // must raise the error and not fall back to the home folder.
    sandbox.set_env("CAMBORIN_DATA_DIR", (sandbox.root() / "file").string());
    EXPECT_THROW(user_data_dir(), fs::filesystem_error);
    sandbox.set_env("CAMBORIN_DATA_DIR", (sandbox.root() / "file" / "below").string());
    EXPECT_THROW(user_data_dir(), fs::filesystem_error);
}

TEST_F(HomeDataFolderTest, BlankVariableMeansTheHomeDataFolder) {
    // Only spaces and a tab, so nothing is left after trimming and the value counts as unset.
    sandbox_.set_env("CAMBORIN_DATA_DIR", " \t ");
    EXPECT_EQ(user_data_dir(), data_dir());
    EXPECT_TRUE(fs::is_directory(data_dir()));
    EXPECT_EQ(default_learned_store_path(), (data_dir() / "learned_corrections.json").string());
    EXPECT_EQ(default_entity_store_path(), (data_dir() / "quoted_entities.json").string());
    EXPECT_EQ(default_span_rewrite_store_path(), (data_dir() / "learned_span_rewrites.json").string());
}

TEST_F(HomeDataFolderTest, ManagedFoldersFollowTheLegacyAndXdgRules) {
    const fs::path xdg = sandbox_.root() / "xdg";
    struct Case {
        std::string name;
        std::optional<std::string> xdg_data_home;
        bool include_legacy;
        std::vector<fs::path> expected;
    };
    // When XDG_DATA_HOME names ~/.local/share, its two folders are the home ones and must not be
    // listed twice. Any other value adds its own pair after the home pair, giving four entries,
    // but only if legacy folders are asked for.
    const std::vector<Case> cases = {
        {"no XDG", std::nullopt, true, {data_dir(), legacy_dir()}},
        {"blank XDG", "  ", true, {data_dir(), legacy_dir()}},
        {"XDG is ~/.local/share", (sandbox_.home() / ".local" / "share").string(), true, {data_dir(), legacy_dir()}},
        {"other XDG", xdg.string(), true, {data_dir(), legacy_dir(), xdg / "ostrane", xdg / "camborin"}},
        {"legacy not asked for", xdg.string(), false, {data_dir()}},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        sandbox_.set_env("XDG_DATA_HOME", test_case.xdg_data_home);
        // With the second argument false, folders are listed whether they exist or not. The data
        // folder is created by the call, while the legacy folder is named but never created.
        EXPECT_EQ(managed_data_dirs(test_case.include_legacy, false), test_case.expected);
        EXPECT_TRUE(fs::is_directory(data_dir()));
        EXPECT_FALSE(fs::exists(legacy_dir()));
    }
}

TEST_F(HomeDataFolderTest, ExistingOnlyKeepsExistingFoldersAndCreatesNothing) {
    const fs::path xdg = sandbox_.root() / "xdg";
    sandbox_.set_env("XDG_DATA_HOME", xdg.string());
    // The second argument now limits the list to existing folders, and the data folder must not be
    // created just to be listed.
    EXPECT_TRUE(managed_data_dirs(true, true).empty());
    EXPECT_FALSE(fs::exists(data_dir()));

    fs::create_directories(legacy_dir());
    fs::create_directories(xdg / "camborin");
    // Two of the four candidates exist. The missing ones drop out and the rest keep their order.
    EXPECT_EQ(managed_data_dirs(true, true), (std::vector<fs::path>{legacy_dir(), xdg / "camborin"}));
    // Without legacy folders the only candidate is the data folder, which still does not exist.
    EXPECT_TRUE(managed_data_dirs(false, true).empty());
    EXPECT_FALSE(fs::exists(data_dir()));
}

TEST_F(HomeDataFolderTest, LegacyFileIsTakenOverWithItsModificationTime) {
    struct Case {
        std::string name;
        std::optional<std::string> data_content;  // nothing: the data folder lacks the file
        bool copied;
    };
    // A missing file, an empty one and "{}" all count as no learning, so the legacy copy may
    // replace them. Any real entry protects the user's file.
    const std::vector<Case> cases = {
        {"missing", std::nullopt, true},
        {"empty", "", true},
        {"empty object", "{}", true},
        {"own learning", R"({"a": 1})", false},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        // Clearing the data folder also removes the marker of the previous case. With it in place,
        // the name would count as taken over and the next case would copy nothing.
        fs::remove_all(data_dir());
        fs::remove_all(legacy_dir());
        const fs::file_time_type legacy_time = a_past_time();
        write_test_file(legacy_dir() / "learned_completions.json", LEGACY_COMPLETIONS);
        fs::last_write_time(legacy_dir() / "learned_completions.json", legacy_time);
        if (test_case.data_content) write_test_file(data_dir() / "learned_completions.json", *test_case.data_content);

        EXPECT_EQ(user_data_dir(), data_dir());

        const fs::path copy = data_dir() / "learned_completions.json";
        // The optional is read only for the case that is not copied, and that case has content.
        EXPECT_EQ(read_test_file(copy), test_case.copied ? LEGACY_COMPLETIONS : *test_case.data_content);
        if (test_case.copied) {
            // The copy must carry the legacy file's time and not the moment of copying.
            EXPECT_EQ(fs::last_write_time(copy), legacy_time);
        }
        // The take-over copies and does not move: the legacy file stays as it was.
        EXPECT_EQ(read_test_file(legacy_dir() / "learned_completions.json"), LEGACY_COMPLETIONS);
    }
}

TEST_F(HomeDataFolderTest, OnlyLearningFilesAndSnapshotsAreTakenOver) {
    write_test_file(legacy_dir() / "learned_corrections.json", R"({"k": 1})");
    // A journal sits beside its store but is not itself a learning file, so it has to stay behind.
    write_test_file(legacy_dir() / "learned_corrections.journal.jsonl", "{\"op\":1}\n");
    write_test_file(legacy_dir() / "other.txt", "x");
    write_test_file(legacy_dir() / "snapshots" / "20240101-120000-x" / "01" / "quoted_entities.json", "{\"e\": 2}");
    // The same snapshot file exists on both sides, here with nothing but "{}", so the legacy
    // content is expected to win.
    write_test_file(data_dir() / "snapshots" / "20240101-120000-x" / "01" / "quoted_entities.json", "{}");
    // A snapshot that only the data folder has. It must survive, which means the snapshot folders
    // are merged and not replaced as a whole.
    write_test_file(data_dir() / "snapshots" / "mine" / "manifest.json", "{}");

    user_data_dir();

    EXPECT_EQ(read_test_file(data_dir() / "learned_corrections.json"), R"({"k": 1})");
    EXPECT_FALSE(fs::exists(data_dir() / "learned_corrections.journal.jsonl"));
    EXPECT_FALSE(fs::exists(data_dir() / "other.txt"));
    EXPECT_EQ(read_test_file(data_dir() / "snapshots" / "20240101-120000-x" / "01" / "quoted_entities.json"),
              "{\"e\": 2}");
    EXPECT_TRUE(fs::exists(data_dir() / "snapshots" / "mine" / "manifest.json"));
}

// Stores that were emptied after the take-over are written as "{}"; taking the legacy copy over again would bring
// back learning the user cleared, and deleted snapshots would come back too. Each name is taken over once.
TEST_F(HomeDataFolderTest, EachLegacyNameIsTakenOverAtMostOnce) {
    write_test_file(legacy_dir() / "learned_completions.json", LEGACY_COMPLETIONS);
    write_test_file(legacy_dir() / "quoted_entities.json", R"({"legacy": 1})");
    // The user's own entries block the copy on the first call, yet the name counts as dealt with
    // from then on. Otherwise the legacy entities would slip in once this file is cleared below.
    write_test_file(data_dir() / "quoted_entities.json", R"({"own": 1})");
    write_test_file(legacy_dir() / "snapshots" / "s1" / "manifest.json", "{}");

    user_data_dir();
    // Asserted and not just expected, because the rest of the test means nothing if the first
    // take-over did not happen.
    ASSERT_EQ(read_test_file(data_dir() / "learned_completions.json"), LEGACY_COMPLETIONS);
    ASSERT_TRUE(fs::exists(data_dir() / "snapshots" / "s1" / "manifest.json"));

    // The engine clears its learning and the user deletes the snapshots.
    write_test_file(data_dir() / "learned_completions.json", "{}");
    write_test_file(data_dir() / "quoted_entities.json", "{}");
    fs::remove_all(data_dir() / "snapshots");

    // The second round catches a call that behaves once but damages the marker for the next one.
    for (int call = 0; call < 2; ++call) {
        user_data_dir();
        EXPECT_EQ(read_test_file(data_dir() / "learned_completions.json"), "{}");
        EXPECT_EQ(read_test_file(data_dir() / "quoted_entities.json"), "{}");
        EXPECT_FALSE(fs::exists(data_dir() / "snapshots"));
    }

    // A legacy file that appears later is still taken over once.
    write_test_file(legacy_dir() / "learned_span_rewrites.json", R"({"span": 1})");
    // The memory is kept per name and not as one flag for the whole folder, so a name not seen
    // before still gets its turn.
    user_data_dir();
    EXPECT_EQ(read_test_file(data_dir() / "learned_span_rewrites.json"), R"({"span": 1})");
    // A name without a legacy file must not produce an empty store.
    EXPECT_FALSE(fs::exists(data_dir() / "learned_corrections.json"));
}

// The engine start-up worker and the main thread may resolve the data folder at the same time.
TEST_F(HomeDataFolderTest, ConcurrentCallsTakeEachFileOverOnce) {
    write_test_file(legacy_dir() / "learned_completions.json", LEGACY_COMPLETIONS);
    std::vector<std::thread> threads;
    // Four threads with 20 calls each make 80 competing calls on one folder. The first ones race
    // to create it, copy the file and write the marker.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int call = 0; call < 20; ++call) user_data_dir();
        });
    }
    // All threads must have ended before the folder is read, or the checks would race with the
    // writers.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(read_test_file(data_dir() / "learned_completions.json"), LEGACY_COMPLETIONS);
    const std::string marker = read_test_file(data_dir() / ".legacy_merged.json");
    // The first and last match lie at the same position, so the name is not recorded twice.
    EXPECT_EQ(marker.find("learned_completions.json"), marker.rfind("learned_completions.json"));
    std::vector<std::string> left_over;
    // Anything besides the store and the marker would be a temporary file that a losing thread
    // left behind.
    for (const auto& entry : fs::directory_iterator(data_dir())) {
        const std::string name = entry.path().filename().string();
        if (name != "learned_completions.json" && name != ".legacy_merged.json") left_over.push_back(name);
    }
    // front() runs only when the check fails, so it is never called on an empty vector.
    EXPECT_TRUE(left_over.empty()) << left_over.front();
}

TEST_F(HomeDataFolderTest, AnUnreadableMarkerTakesNothingOver) {
    write_test_file(legacy_dir() / "learned_completions.json", LEGACY_COMPLETIONS);
    // With a broken marker it is unknown which names were already taken over. Copying anyway could
    // bring back learning the user has cleared, so nothing is copied.
    write_test_file(data_dir() / ".legacy_merged.json", "not json");
    EXPECT_EQ(user_data_dir(), data_dir());
    EXPECT_FALSE(fs::exists(data_dir() / "learned_completions.json"));
    // The broken marker is also left as it is; replacing it with a fresh one would make a later
    // call start over.
    EXPECT_EQ(read_test_file(data_dir() / ".legacy_merged.json"), "not json");
}

TEST_F(HomeDataFolderTest, DataFolderThatIsTheLegacyFolderIsLeftAlone) {
    fs::create_directories(legacy_dir());
    write_test_file(legacy_dir() / "learned_completions.json", "{}");
    // Both folders share the same parent, which already exists because the legacy folder was
    // created first; the link could not be made without it.
    fs::create_directory_symlink(legacy_dir(), data_dir());
    // The link is resolved, so source and target turn out to be one folder. The store holds "{}",
    // which would normally invite a take-over, but there is nothing to take over from itself.
    EXPECT_EQ(user_data_dir(), legacy_dir());
    EXPECT_FALSE(fs::exists(legacy_dir() / ".legacy_merged.json"));
    // The shared folder appears once in the list, under its resolved path.
    EXPECT_EQ(managed_data_dirs(), std::vector<fs::path>{legacy_dir()});
}

TEST(ExistingDataScoreTest, WeighsEachLearningFileBySize) {
    DataDirSandbox sandbox;
    const fs::path folder = sandbox.root() / "scored";
    // A missing folder scores 0 and an existing empty one 1, so mere existence already ranks
    // higher.
    EXPECT_EQ(_existing_data_score(folder), 0);
    fs::create_directories(folder);
    EXPECT_EQ(_existing_data_score(folder), 1);

    write_test_file(folder / "learned_corrections.json", "{}");                   // 2 bytes: counts its size
    write_test_file(folder / "learned_completions.json", std::string(500, 'x'));  // 1000 + 500
    write_test_file(folder / "unrelated.json", std::string(5000, 'x'));           // not a learning file
    // 1 for the folder, 2 for the tiny file without any bonus, and 1000 + 500 for the larger one:
    // 1503. The 5000 unrelated bytes add nothing.
    EXPECT_EQ(_existing_data_score(folder), 1 + 2 + 1500);

    // A folder under a store's name must be skipped quietly, with no exception and no points.
    fs::create_directories(folder / "quoted_entities.json");  // not a file: its size cannot be read
    EXPECT_EQ(_existing_data_score(folder), 1 + 2 + 1500);

    write_test_file(folder / "learned_span_rewrites.json", std::string(1000001, 'x'));  // capped at 1000000
    // The new file adds the bonus of 1000 and the capped 1000000, not 1000001, for a total of
    // 1002503.
    EXPECT_EQ(_existing_data_score(folder), 1 + 2 + 1500 + 1000 + 1000000);
}

TEST(WindowsDataDirTest, FollowsTheWindowsRule) {
    DataDirSandbox sandbox;
    const fs::path home = sandbox.home();
    struct Case {
        std::string name;
        EnvironmentMap env;
        fs::path expected;
    };
    // The rows follow the order of precedence: CAMBORIN_DATA_DIR as given, then LOCALAPPDATA, then
    // USERPROFILE, then the home folder; only the last three get "Ostrane" appended. Blank values
    // count as missing at each step. On POSIX a backslash is an ordinary character, so expected
    // paths are joined with the same operator and not written out. The "~account" row needs a host
    // where root's home is /root.
    const std::vector<Case> cases = {
        {"data dir wins", {{"CAMBORIN_DATA_DIR", " D:\\Data "}, {"LOCALAPPDATA", "C:\\L"}}, fs::path("D:\\Data")},
        {"data dir with ~", {{"CAMBORIN_DATA_DIR", "~/ostrane-data"}}, home / "ostrane-data"},
        {"blank data dir, local app data", {{"CAMBORIN_DATA_DIR", "  "}, {"LOCALAPPDATA", "C:\\L"}},
         fs::path("C:\\L") / "Ostrane"},
        {"local app data with ~", {{"LOCALAPPDATA", "~/appdata"}}, home / "appdata" / "Ostrane"},
        {"user profile", {{"LOCALAPPDATA", ""}, {"USERPROFILE", "C:\\Users\\ana"}},
         fs::path("C:\\Users\\ana") / "AppData" / "Local" / "Ostrane"},
        {"blank local app data, no user profile", {{"LOCALAPPDATA", " "}}, home / "AppData" / "Local" / "Ostrane"},
        {"empty map", {}, home / "AppData" / "Local" / "Ostrane"},
        {"relative stays relative", {{"LOCALAPPDATA", "rel"}}, fs::path("rel") / "Ostrane"},
        {"~account", {{"LOCALAPPDATA", "~root/x"}}, fs::path("/root/x") / "Ostrane"},
        {"~ of no account stays", {{"LOCALAPPDATA", "~no_such_account_zq/x"}},
         fs::path("~no_such_account_zq/x") / "Ostrane"},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        EXPECT_EQ(default_windows_data_dir(test_case.env), test_case.expected);
    }
    // Working out the location must not create it, even after all the rows that point into the
    // home folder.
    EXPECT_FALSE(fs::exists(home / "AppData"));

    // Without a map, the process environment is read.
    sandbox.set_env("CAMBORIN_DATA_DIR", std::nullopt);
    // Here the variable is set in the process itself, which the rows above avoided by passing a
    // map.
    sandbox.set_env("LOCALAPPDATA", (sandbox.root() / "local").string());
    EXPECT_EQ(default_windows_data_dir(), sandbox.root() / "local" / "Ostrane");
    EXPECT_EQ(process_environment().at("HOME"), home.string());
}

TEST(DataDirLocationTest, FollowsTheDataFolderRuleWithoutTouchingIt) {
    DataDirSandbox sandbox;
    const fs::path home = sandbox.home();
    struct Case {
        std::string name;
        EnvironmentMap env;
        fs::path expected;
    };
    // Same trimming and ~ rules as for user_data_dir, but LOCALAPPDATA is ignored and a relative
    // value is returned as it stands.
    const std::vector<Case> cases = {
        {"named, trimmed", {{"CAMBORIN_DATA_DIR", " /srv/ostrane "}}, fs::path("/srv/ostrane")},
        {"named with ~", {{"CAMBORIN_DATA_DIR", "~/data"}}, home / "data"},
        {"blank", {{"CAMBORIN_DATA_DIR", " "}}, home / ".local" / "share" / "ostrane"},
        {"Windows variables do not count", {{"LOCALAPPDATA", "C:\\L"}}, home / ".local" / "share" / "ostrane"},
        {"relative stays relative", {{"CAMBORIN_DATA_DIR", "rel"}}, fs::path("rel")},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        EXPECT_EQ(default_data_dir_location(test_case.env), test_case.expected);
    }
    // Without a map the process environment applies, where the sandbox names its own data folder.
    EXPECT_EQ(default_data_dir_location(), sandbox.root() / "data");
    // This is the difference from user_data_dir, which would have created the folder by now.
    EXPECT_FALSE(fs::exists(sandbox.root() / "data"));
    EXPECT_FALSE(fs::exists(home / ".local"));
}

}  // namespace
}  // namespace morlisse
