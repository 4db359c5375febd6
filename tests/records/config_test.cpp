/*
 * Checks how EngineConfig::make turns optional settings into a configuration and how as_dict
 * reports the result. Settings left out get fixed defaults, while a store path left out is
 * computed inside the data folder, which make creates on the way and which can therefore make it
 * throw. all_paths_in fills in the four store paths, so a test can keep make away from the data
 * folder and change just the setting it studies. The sandbox supplies the folders and environment
 * variables that the path rules depend on.
 */
#include "morlisse/records/config.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "morlisse/morlisse.hpp"
#include "support/data_dir_sandbox.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using test_support::DataDirSandbox;
using test_support::write_test_file;

// Gives each store its own file name, so a mix-up between two paths shows as a wrong name. The
// folder is only joined into strings here, so it need not exist.
EngineConfigOptions all_paths_in(const fs::path& folder) {
    EngineConfigOptions options;
    options.learned_store_path = (folder / "a.json").string();
    options.completion_store_path = (folder / "b.json").string();
    options.entity_store_path = (folder / "c.json").string();
    options.span_rewrite_store_path = (folder / "d.json").string();
    return options;
}

// "integer", "real", "flag" or "text": how a value is written in JSON.
std::string kind_of(const Json& value) {
    if (value.is_boolean()) return "flag";
    // The float test has to be separate from the integer one because Json compares numbers by
    // value across types: 1200 and 1200.0 are equal, and only the kind tells them apart.
    if (value.is_number_float()) return "real";
    if (value.is_number_integer()) return "integer";
    if (value.is_string()) return "text";
    return "other";
}

TEST(EngineConfigTest, AsDictListsTheTwentyOneFieldsInOrderWithTheirTypes) {
    DataDirSandbox sandbox;
    const EngineConfig config = EngineConfig::make(all_paths_in(sandbox.root()));
    const Json dict = config.as_dict();

    const std::vector<std::string> expected_keys = {
        "vocab_n", "frequency_wordlist", "use_system_lexicon", "symspell_max_edit_distance",
        "symspell_dict_edit_distance", "symspell_prefix_len", "max_candidates", "max_prefix_len",
        "min_chars_for_suggestion", "min_chars_for_inline_apply", "inline_apply_threshold", "commit_apply_threshold",
        "suggest_threshold", "gray_zone", "fast_backspace_window_ms", "accept_learn_window_ms", "enable_grammar",
        "learned_store_path", "completion_store_path", "entity_store_path", "span_rewrite_store_path"};
    std::vector<std::string> keys;
    // The expected order is not alphabetical, so this holds only while Json keeps members in
    // insertion order and as_dict inserts them in this sequence.
    for (const auto& member : dict.items()) keys.push_back(member.key());
    EXPECT_EQ(keys, expected_keys);

    // Defaults, with integers as JSON integers, reals as reals and flags as booleans.
    const Json expected = Json::parse(R"({
        "vocab_n": 120000, "frequency_wordlist": "best", "use_system_lexicon": false,
        "symspell_max_edit_distance": 2, "symspell_dict_edit_distance": 3, "symspell_prefix_len": 7,
        "max_candidates": 16, "max_prefix_len": 12, "min_chars_for_suggestion": 3, "min_chars_for_inline_apply": 4,
        "inline_apply_threshold": 0.72, "commit_apply_threshold": 0.42, "suggest_threshold": 0.22,
        "gray_zone": 0.1, "fast_backspace_window_ms": 1200, "accept_learn_window_ms": 1800,
        "enable_grammar": true})");
    // Covers the 17 fields with fixed defaults. Lookup is by key, so the order of this literal
    // does not matter.
    for (const auto& member : expected.items()) {
        SCOPED_TRACE(member.key());
        EXPECT_EQ(dict.at(member.key()), member.value());
        EXPECT_EQ(kind_of(dict.at(member.key())), kind_of(member.value()));
    }
    // The paths depend on the sandbox folder and cannot stand in the literal above.
    EXPECT_EQ(dict.at("learned_store_path"), (sandbox.root() / "a.json").string());
    EXPECT_EQ(dict.at("span_rewrite_store_path"), (sandbox.root() / "d.json").string());
}

TEST(EngineConfigTest, NamedFieldsOverrideTheirDefaultsOnly) {
    DataDirSandbox sandbox;
    EngineConfigOptions options = all_paths_in(sandbox.root());
    options.vocab_n = 310000;
    options.frequency_wordlist = "large";
    options.use_system_lexicon = true;
    options.enable_grammar = false;
    // The default is 0.1, so a zero must count as a given value. Treating 0.0, or the false just
    // above, as "not set" would bring the default back.
    options.gray_zone = 0.0;
    const EngineConfig config = EngineConfig::make(options);
    EXPECT_EQ(config.vocab_n, 310000);
    EXPECT_EQ(config.frequency_wordlist, "large");
    EXPECT_TRUE(config.use_system_lexicon);
    EXPECT_FALSE(config.enable_grammar);
    EXPECT_EQ(config.gray_zone, 0.0);
    // Fields that were not named keep their defaults even though others were changed.
    EXPECT_EQ(config.max_candidates, 16);
    EXPECT_EQ(config.inline_apply_threshold, 0.72);
}

TEST(EngineConfigTest, DefaultPathsAreAbsoluteInTheDataFolderWhichThenExists) {
    struct Case {
        std::string name;
        bool configured;  // CAMBORIN_DATA_DIR set, else the folder under the home folder
    };
    for (const Case& test_case : {Case{"CAMBORIN_DATA_DIR", true}, Case{"home folder", false}}) {
        SCOPED_TRACE(test_case.name);
        DataDirSandbox sandbox;
        // Neither "nested" nor "data" exists yet, so the configured case also needs missing parent
        // folders to be created.
        const fs::path data_dir = test_case.configured ? sandbox.root() / "nested" / "data"
                                                       : sandbox.home() / ".local" / "share" / "ostrane";
        // A fresh sandbox already points the variable at its own data folder, so the home case has
        // to unset it explicitly.
        sandbox.set_env("CAMBORIN_DATA_DIR",
                        test_case.configured ? std::optional<std::string>(data_dir.string()) : std::nullopt);
        // Without this precondition, the later check could pass on a folder that make did not
        // create.
        ASSERT_FALSE(fs::exists(data_dir));

        const EngineConfig config = EngineConfig::make();

        EXPECT_TRUE(fs::is_directory(data_dir));
        const std::vector<std::pair<std::string, std::string>> paths = {
            {config.learned_store_path, "learned_corrections.json"},
            {config.completion_store_path, "learned_completions.json"},
            {config.entity_store_path, "quoted_entities.json"},
            {config.span_rewrite_store_path, "learned_span_rewrites.json"}};
        for (const auto& [path, name] : paths) {
            EXPECT_TRUE(fs::path(path).is_absolute()) << path;
            // Compared as whole paths, so a store placed in a subfolder or under another store's
            // name fails.
            EXPECT_EQ(fs::path(path), data_dir / name);
        }
        EXPECT_EQ(config.as_dict().size(), 21U);
    }
}

TEST(EngineConfigTest, AllFourPathsGivenLeaveTheFileSystemUntouched) {
    DataDirSandbox sandbox;
    // A data folder that cannot even be created: computing any default path would fail.
    write_test_file(sandbox.root() / "blocker", "x");
    // "blocker" is a regular file, so no folder can be created beneath it.
    sandbox.set_env("CAMBORIN_DATA_DIR", (sandbox.root() / "blocker" / "data").string());
    const fs::path stores = sandbox.root() / "stores";

    // Succeeds only if make skips the default computation entirely when nothing is missing.
    // Computing the defaults first and then overriding them would throw here.
    const EngineConfig config = EngineConfig::make(all_paths_in(stores));
    EXPECT_EQ(config.learned_store_path, (stores / "a.json").string());
    EXPECT_FALSE(fs::exists(stores));

    // With the variable unset, the home folder's data folder stays absent too.
    sandbox.set_env("CAMBORIN_DATA_DIR", std::nullopt);
    // The result is dropped on purpose: what counts is that the call leaves no folder behind.
    EngineConfig::make(all_paths_in(stores));
    EXPECT_FALSE(fs::exists(sandbox.home() / ".local"));
}

TEST(EngineConfigTest, AnUncreatableDataFolderFailsTheConstruction) {
    DataDirSandbox sandbox;
    write_test_file(sandbox.root() / "blocker", "x");
    sandbox.set_env("CAMBORIN_DATA_DIR", (sandbox.root() / "blocker" / "data").string());
    EngineConfigOptions options = all_paths_in(sandbox.root());
    // One missing path out of four is enough to need the data folder, and the error from creating
    // it must reach the caller.
    options.span_rewrite_store_path.reset();
    EXPECT_THROW(EngineConfig::make(options), fs::filesystem_error);
}

TEST(EngineConfigTest, ACandidateCapBelowOneIsRefusedWithItsValue) {
    // No sandbox is needed, because with all four paths given make creates nothing in this folder.
    const fs::path folder = fs::temp_directory_path() / "never-created-by-this-test";
    for (const std::int64_t cap : {0, -1, -16}) {
        EngineConfigOptions options = all_paths_in(folder);
        options.max_candidates = cap;
        try {
            EngineConfig::make(options);
            // Records the failure without leaving the loop, so the remaining caps are still tried.
            ADD_FAILURE() << "accepted max_candidates " << cap;
        } catch (const std::invalid_argument& error) {
            // The refused value ends the message, so a cap of -16 gives "max_candidates must be at
            // least 1: -16".
            EXPECT_EQ(std::string(error.what()), "max_candidates must be at least 1: " + std::to_string(cap));
        }
    }
    EngineConfigOptions one = all_paths_in(folder);
    // The smallest accepted cap, right beside the refused 0.
    one.max_candidates = 1;
    EXPECT_EQ(EngineConfig::make(one).max_candidates, 1);
}

}  // namespace
}  // namespace morlisse
