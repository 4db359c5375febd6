/*
 * Checks that a file replaced through the atomic writers holds either its old content or the
 * complete new one, and that no temporary file stays behind. Each test works in its own temporary
 * folder, and counting the folder's entries is what reveals leftovers. The last test covers plain
 * reading and appending.
 */
#include "morlisse/base/atomic_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace morlisse {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep parallel runs apart. The folder is only cleared here,
        // not created, so the first write of a test has to create it.
        folder_ = fs::temp_directory_path() /
                  ("ostrane-atomic-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

TEST_F(AtomicFileTest, ReplacesWholeFilesAndLeavesNoTemporaryFile) {
    const fs::path target = folder_ / "sub" / "store.json";
    write_file_atomic(target, "first");
    write_file_atomic(target, "second, longer content", {.sync = true});
    EXPECT_EQ(read_file_bytes(target), "second, longer content");
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator{}), 1);
}

TEST_F(AtomicFileTest, AFailedWriteLeavesTheTargetUntouched) {
    const fs::path target = folder_ / "store.json";
    write_file_atomic(target, "kept");
    // A folder in place of the target makes the rename fail.
    const fs::path blocked = folder_ / "blocked";
    // The inner folder keeps the target from being empty, so a rename cannot replace it.
    fs::create_directories(blocked / "inner");
    EXPECT_THROW(write_file_atomic(blocked, "x"), std::system_error);
    EXPECT_EQ(read_file_bytes(target), "kept");
    // The two entries are store.json and blocked; a third would be a leftover temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator{}), 2);
}

TEST_F(AtomicFileTest, StreamedContentAppearsOnlyAtTheCommit) {
    const fs::path target = folder_ / "export.jsonl";
    write_file_atomic(target, "old");
    {
        AtomicFileWriter writer(target);
        writer.write("line 1\n");
        writer.write("line 2\n");
        EXPECT_EQ(read_file_bytes(target), "old");
        writer.commit();
    }
    EXPECT_EQ(read_file_bytes(target), "line 1\nline 2\n");
    {
        // Leaving the scope without a commit must drop the written text and its temporary file.
        AtomicFileWriter abandoned(target);
        abandoned.write("never seen");
    }
    EXPECT_EQ(read_file_bytes(target), "line 1\nline 2\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator{}), 1);
}

TEST_F(AtomicFileTest, ReadsTextWithTheGivenErrorRule) {
    const fs::path target = folder_ / "text.txt";
    // The literal is split because a hex escape would otherwise take the "b" as a further digit.
    write_file_atomic(target, "a\xFF" "b");
    EXPECT_EQ(read_text_file(target, Utf8Errors::ignore), "ab");
    EXPECT_EQ(read_text_file(target, Utf8Errors::replace), "a\xEF\xBF\xBD" "b");
    EXPECT_FALSE(read_file_bytes(folder_ / "missing").has_value());
    append_file(target, "\nline");
    EXPECT_EQ(read_file_bytes(target), "a\xFF" "b\nline");
}

}  // namespace
}  // namespace morlisse
