#include "morlisse/semantic_local_core/state_store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "support/data_dir_sandbox.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using test_support::DataDirSandbox;

TEST(IndexedStateStoreTest, ReadsTheFileAgainOnlyWhenItMayDifferFromTheRecords) {
    DataDirSandbox sandbox;
    const fs::path path = sandbox.root() / "state.json";
    auto config = std::make_shared<LocalSemanticConfig>(
        LocalSemanticConfig::make({.settings_path = "s", .state_path = path.string()}));
    IndexedStateStore mine(config);
    IndexedStateStore other(config);
    EXPECT_FALSE(mine.reload_if_changed());  // still no file

    const FileSource source{.path = "/docs/a.txt", .filename = "a.txt", .size = 5, .sha256 = "ab", .file_id = "a"};
    other.upsert_from_source(source, 2);
    other.save();
    EXPECT_FALSE(other.reload_if_changed());  // its own save is what it holds
    EXPECT_TRUE(mine.reload_if_changed());    // another one's save
    ASSERT_NE(mine.get("/docs/a.txt"), nullptr);
    EXPECT_FALSE(mine.reload_if_changed());

    // Records changed in memory and never saved give way to the file, as a load does.
    mine.remove("/docs/a.txt");
    EXPECT_TRUE(mine.reload_if_changed());
    ASSERT_NE(mine.get("/docs/a.txt"), nullptr);

    // Edited in place at the same size, then damaged (every look fails), then removed.
    std::string text = test_support::read_test_file(path);
    const std::size_t count = text.find("\"chunk_count\": 2");
    ASSERT_NE(count, std::string::npos);
    text[count + 15] = '7';
    test_support::write_test_file(path, text);
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(2));
    EXPECT_TRUE(mine.reload_if_changed());
    EXPECT_EQ(mine.get("/docs/a.txt")->chunk_count, 7);
    test_support::write_test_file(path, "{\"files\": ");
    EXPECT_THROW(mine.reload_if_changed(), JsonParseError);
    EXPECT_THROW(mine.reload_if_changed(), JsonParseError);
    fs::remove(path);
    EXPECT_TRUE(mine.reload_if_changed());
    EXPECT_TRUE(mine.all_records().empty());
}

}  // namespace
}  // namespace morlisse
