/*
 * Checks the copying and the clearing of the learning files across up to four managed folders.
 * Snapshots are tested from label cleaning and naming up to the copied folders and their manifest,
 * and resets by the files they empty and the errors they report. Most tests take their paths from
 * unconfigured_folders, fill some of the folders, call one operation, then compare its result with
 * what is on disk. The order of the folders matters throughout, since it sets the numbers in the
 * snapshot and the order of the paths and errors.
 */
#include "morlisse/learning/learning_snapshots.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "morlisse/base/json_io.hpp"
#include "morlisse/learning/learned_corrections.hpp"
#include "morlisse/records/paths.hpp"
#include "support/data_dir_sandbox.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using test_support::DataDirSandbox;
using test_support::read_test_file;
using test_support::write_test_file;

// The sandbox without CAMBORIN_DATA_DIR: the data folder, the legacy folder and the two XDG folders are managed.
struct ManagedFolders {
    // Listed in the order in which the folders are numbered and visited: data is 01, legacy 02,
    // and the XDG pair 03 and 04.
    fs::path data, legacy, xdg_ostrane, xdg_camborin;
};

// Call this before anything that looks up the data folder, since it changes the environment of the
// sandbox. It only works out paths and creates no folder, so a test decides which ones exist.
ManagedFolders unconfigured_folders(DataDirSandbox& sandbox) {
    sandbox.set_env("CAMBORIN_DATA_DIR", std::nullopt);
    const fs::path share = sandbox.home() / ".local" / "share";
    return {share / "ostrane", share / "camborin", sandbox.root() / "xdg" / "ostrane",
            sandbox.root() / "xdg" / "camborin"};
}

TEST(LearningSnapshots, CleansLabels) {
    // Each run of characters outside ASCII letters, digits, dots, underscores and hyphens becomes
    // one hyphen, and hyphens at both ends are then cut. So "été 2024" turns into "-t-2024" and
    // then "t-2024". A label with nothing usable ends up empty.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"avant reset!", "avant-reset"},
        {"before-help-reset", "before-help-reset"},
        {"--a..b__c--", "a..b__c"},
        {"été 2024", "t-2024"},
        {"a / b", "a-b"},
        {"!!!", ""},
        {"", ""},
    };
    for (const auto& [label, cleaned] : cases) EXPECT_EQ(clean_snapshot_label(label), cleaned) << label;
}

TEST(LearningSnapshots, NamesAndTimesAreLocalAndZeroPadded) {
    const std::int64_t at = 1709000645123;  // 2024-02-27 02:24:05.123 UTC
    {
        // The sandbox lives in an inner block so that it is gone before the last tzset, which then
        // reads the zone that applies outside the test.
        DataDirSandbox sandbox;
        sandbox.set_env("TZ", "UTC");
        ::tzset();
        EXPECT_EQ(local_iso_datetime(at), "2024-02-27T02:24:05");
        EXPECT_EQ(learning_snapshot_name(at), "20240227-022405");
        EXPECT_EQ(learning_snapshot_name(at, "avant reset!"), "20240227-022405-avant-reset");
        // A label that cleans to nothing leaves no trailing hyphen.
        EXPECT_EQ(learning_snapshot_name(at, "***"), "20240227-022405");
        sandbox.set_env("TZ", "Europe/Paris");
        ::tzset();
        // Paris is one hour ahead of UTC in February, so 02:24:05 becomes 03:24:05.
        EXPECT_EQ(local_iso_datetime(at), "2024-02-27T03:24:05");
    }
    ::tzset();
}

TEST(LearningSnapshots, CopiesEachFolderWithFilesNumberedByPositionAndWritesTheManifest) {
    DataDirSandbox sandbox;
    const ManagedFolders folders = unconfigured_folders(sandbox);
    write_test_file(folders.data / "learned_corrections.json", "{\n  \"a\": 1\n}");
    write_test_file(folders.data / "quoted_entities.json", "{\n  \"Zoé\": {\n    \"count\": 2.0\n  }\n}");
    fs::create_directories(folders.legacy);  // exists, but without learning files: its number 02 is skipped
    write_test_file(folders.xdg_ostrane / "learned_span_rewrites.json", "{}");
    write_test_file(folders.xdg_ostrane / "learned_completions.json", "{\"x\": {}}");
    // Ten days back, so that a copy stamped with the present time could not pass for one that kept
    // the time of its source.
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(240);
    fs::last_write_time(folders.data / "quoted_entities.json", old_time);

    const LearningSnapshotResult result = snapshot_learning_state("avant reset!");

    const fs::path snapshot_dir(result.snapshot_dir);
    EXPECT_EQ(snapshot_dir.parent_path(), fs::canonical(folders.data) / "snapshots");
    EXPECT_TRUE(std::regex_match(snapshot_dir.filename().string(), std::regex(R"(\d{8}-\d{6}-avant-reset)")));
    // Only folders that gave at least one file are counted: the empty legacy folder is left out,
    // and two files from each of the other two make four.
    EXPECT_EQ(result.source_count, 2);
    EXPECT_EQ(result.copied_file_count, 4);
    ASSERT_EQ(result.sources.size(), 2u);
    EXPECT_EQ(result.sources[0].snapshot_subdir, "01-ostrane");
    EXPECT_EQ(result.sources[0].files, (std::vector<std::string>{"learned_corrections.json", "quoted_entities.json"}));
    // The number is the position among the managed folders, not among those copied, so it goes
    // from 01 to 03. It also keeps apart folders that share the name ostrane.
    EXPECT_EQ(result.sources[1].snapshot_subdir, "03-ostrane");
    EXPECT_EQ(result.sources[1].source_dir, fs::canonical(folders.xdg_ostrane).string());
    // Files in the order of LEARNING_DATA_FILES, whatever order they were made in.
    EXPECT_EQ(result.sources[1].files,
              (std::vector<std::string>{"learned_completions.json", "learned_span_rewrites.json"}));

    EXPECT_EQ(read_test_file(snapshot_dir / "01-ostrane" / "quoted_entities.json"),
              read_test_file(folders.data / "quoted_entities.json"));
    EXPECT_EQ(fs::last_write_time(snapshot_dir / "01-ostrane" / "quoted_entities.json"), old_time);
    EXPECT_EQ(read_test_file(snapshot_dir / "03-ostrane" / "learned_completions.json"), "{\"x\": {}}");
    EXPECT_FALSE(fs::exists(snapshot_dir / "02-camborin"));

    const std::string manifest_text = read_test_file(snapshot_dir / "manifest.json");
    // The test must stop here on an empty text, since back() on an empty string is undefined.
    ASSERT_FALSE(manifest_text.empty());
    EXPECT_EQ(manifest_text.back(), '}');  // no newline at the end
    const Json manifest = parse_json(manifest_text);
    // Parsing and writing again must give the same bytes, which ties the manifest to the layout
    // and key order of dump_json_indented.
    EXPECT_EQ(manifest_text, dump_json_indented(manifest));
    std::vector<std::string> members;
    for (const auto& item : manifest.items()) members.push_back(item.key());
    EXPECT_EQ(members, (std::vector<std::string>{"created_at", "snapshot_dir", "sources"}));
    EXPECT_TRUE(std::regex_match(manifest["created_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})")));
    EXPECT_EQ(manifest["snapshot_dir"], result.snapshot_dir);
    EXPECT_EQ(manifest["sources"], to_json(result)["sources"]);
    // The expected keys are not in alphabetical order, so this also checks that Json keeps them in
    // the order of insertion. The path goes through the JSON writer so that it is escaped in the
    // same way on both sides.
    EXPECT_EQ(dump_json_compact(manifest["sources"][0]),
              "{\"source_dir\":" + dump_json_compact(Json(fs::canonical(folders.data).string())) +
                  ",\"snapshot_subdir\":\"01-ostrane\",\"files\":[\"learned_corrections.json\","
                  "\"quoted_entities.json\"]}");
}

TEST(LearningSnapshots, FoldsAPendingJournalIntoTheCopy) {
    DataDirSandbox sandbox;
    const fs::path data = user_data_dir();
    {
        // The block closes the store before the snapshot is taken. The observation is then still
        // waiting in the journal, as the size check below confirms.
        LearnedCorrectionStore store(data / "learned_corrections.json");
        store.observe("pourqoi", "pourquoi", 1.0, 1700000000000);
    }
    ASSERT_GT(fs::file_size(data / "learned_corrections.journal.jsonl"), 0u);

    const LearningSnapshotResult result = snapshot_learning_state();

    // Taking a snapshot also changes the source folder: the journal is folded into the JSON file
    // and emptied, so the copy holds the entry without needing a journal of its own.
    EXPECT_EQ(fs::file_size(data / "learned_corrections.journal.jsonl"), 0u);
    // The sandbox's own data folder is in use here, and the subfolder is named after its last path
    // component, hence 01-data.
    const Json copy = parse_json(read_test_file(fs::path(result.snapshot_dir) / "01-data" / "learned_corrections.json"));
    EXPECT_NE(json_find(copy, "pourqoi"), nullptr);
    EXPECT_TRUE(std::regex_match(fs::path(result.snapshot_dir).filename().string(), std::regex(R"(\d{8}-\d{6})")));
}

TEST(LearningSnapshots, ListsTheLearningFilePathsFolderByFolder) {
    DataDirSandbox sandbox;
    const ManagedFolders folders = unconfigured_folders(sandbox);
    write_test_file(folders.legacy / "quoted_entities.json", "{}");
    write_test_file(folders.xdg_camborin / "learned_completions.json", "{}");

    const std::vector<fs::path> all = learning_data_paths();
    // Four folders with four file names each, listed whether or not the files exist. Index 15 is
    // therefore the last file of the last folder.
    ASSERT_EQ(all.size(), 16u);
    EXPECT_EQ(all[0], fs::canonical(folders.data) / "learned_corrections.json");
    EXPECT_EQ(all[15], fs::weakly_canonical(folders.xdg_camborin) / "learned_span_rewrites.json");

    // With both flags true, only the two files that exist are listed, still in folder order.
    EXPECT_EQ(learning_data_paths(true, true),
              (std::vector<fs::path>{fs::canonical(folders.legacy) / "quoted_entities.json",
                                     fs::canonical(folders.xdg_camborin) / "learned_completions.json"}));
    // With both flags false, the list shrinks to the four names of a single folder, present or
    // not.
    EXPECT_EQ(learning_data_paths(false, false).size(), 4u);
}

TEST(LearningReset, ClearsEveryFileOfEveryExistingManagedFolder) {
    DataDirSandbox sandbox;
    const ManagedFolders folders = unconfigured_folders(sandbox);
    write_test_file(folders.data / "learned_corrections.json", "{\"a\": {}}");
    // A pending journal has to be emptied along with the JSON file, or its entries could be folded
    // back in after the reset.
    write_test_file(folders.data / "learned_corrections.journal.jsonl", "{\"v\":1}\n");
    write_test_file(folders.legacy / "learned_completions.json", "{\"b\": {}}");

    const LearningResetResult result = reset_learning_state_files();

    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.errors.empty());
    EXPECT_EQ(result.directories,
              (std::vector<std::string>{fs::canonical(folders.data).string(), fs::canonical(folders.legacy).string()}));
    // Five files in each of the two folders: the four JSON files and the journal. Files that did
    // not exist before are counted too, because the reset creates them.
    EXPECT_EQ(result.cleared_file_count, 10);
    EXPECT_EQ(result.cleared_files.size(), 10u);
    for (const fs::path& folder : {folders.data, folders.legacy}) {
        for (std::string_view name : LEARNING_DATA_FILES) EXPECT_EQ(read_test_file(folder / name), "{}\n");
        // The legacy folder had no journal, yet it has an empty one afterwards.
        EXPECT_TRUE(fs::exists(folder / "learned_corrections.journal.jsonl"));
        EXPECT_EQ(fs::file_size(folder / "learned_corrections.journal.jsonl"), 0u);
    }
    EXPECT_FALSE(fs::exists(folders.xdg_ostrane));  // only existing folders are cleared

    const Json map = to_json(result);
    std::vector<std::string> members;
    for (const auto& item : map.items()) members.push_back(item.key());
    EXPECT_EQ(members,
              (std::vector<std::string>{"ok", "directories", "cleared_file_count", "cleared_files", "errors"}));
}

TEST(LearningReset, RecordsEachFailureUnderItsPathAndStillClearsTheRest) {
    DataDirSandbox sandbox;
    const ManagedFolders folders = unconfigured_folders(sandbox);
    // The data folder cannot be made (a file holds its name); one learning file of the legacy folder cannot be
    // replaced (a folder holds its name).
    write_test_file(folders.data, "not a folder");
    // Writing a file below this path turns learned_completions.json itself into a folder that is
    // not empty.
    write_test_file(folders.legacy / "learned_completions.json" / "inside", "x");
    write_test_file(folders.xdg_ostrane / "quoted_entities.json", "{\"Zoé\": 3}");

    const LearningResetResult result = reset_learning_state_files();

    EXPECT_FALSE(result.ok);
    ASSERT_EQ(result.errors.size(), 2u);
    // The path is reported as it was built, not in canonical form, unlike the path of the legacy
    // file below.
    EXPECT_EQ(result.errors[0].path, folders.data.string());
    EXPECT_FALSE(result.errors[0].error.empty());
    EXPECT_EQ(result.errors[1].path, (fs::canonical(folders.legacy) / "learned_completions.json").string());
    EXPECT_EQ(result.errors[1].error, std::make_error_code(std::errc::is_a_directory).message());
    // The data folder is listed although it could not be made, next to the legacy folder and the
    // XDG one. The other XDG folder does not exist and is left out.
    EXPECT_EQ(result.directories.size(), 3u);
    EXPECT_EQ(result.cleared_file_count, 9);  // 4 of the legacy folder, 5 of the XDG one
    EXPECT_EQ(read_test_file(folders.legacy / "learned_corrections.json"), "{}\n");
    EXPECT_EQ(read_test_file(folders.xdg_ostrane / "quoted_entities.json"), "{}\n");
    // The file that stands in the way of the data folder keeps its content.
    EXPECT_EQ(read_test_file(folders.data), "not a folder");
    EXPECT_EQ(to_json(result)["errors"][1]["path"], result.errors[1].path);
}

TEST(LearningReset, CreatesAMissingDataFolderFirst) {
    DataDirSandbox sandbox;
    const ManagedFolders folders = unconfigured_folders(sandbox);
    write_test_file(folders.legacy / "learned_corrections.json", "{\"a\": {}}");

    const LearningResetResult result = reset_learning_state_files();

    EXPECT_TRUE(result.ok);
    // The data folder is the only one created when missing. It comes first, before the legacy
    // folder, and the two absent XDG folders are not listed.
    ASSERT_EQ(result.directories.size(), 2u);
    EXPECT_EQ(result.directories[0], fs::canonical(folders.data).string());
    EXPECT_EQ(read_test_file(folders.data / "learned_span_rewrites.json"), "{}\n");
}

}  // namespace
}  // namespace morlisse
