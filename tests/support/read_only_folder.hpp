// Makes a folder and the files in it unwritable while the object lives, as a read-only data folder is: the write
// permission bits go, and when the process has rights that ignore them (tests run as root in containers), the
// folder and its files also get the immutable attribute. Everything is given back at the end, so the folder can
// be removed.
//
//   ReadOnlyFolder read_only(folder);
//   if (!read_only.active()) GTEST_SKIP() << read_only.why_inactive();
//   EXPECT_THROW(store.observe(...), std::system_error);
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace morlisse::test_support {

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::filesystem::path folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // True when a file can no longer be created in the folder nor appended to.
    bool active() const { return active_; }
    const std::string& why_inactive() const { return why_inactive_; }

private:
    std::filesystem::path folder_;
    std::vector<std::filesystem::path> immutable_;  // what got the immutable attribute, to take it off again
    std::vector<std::pair<std::filesystem::path, std::filesystem::perms>> permissions_;
    bool active_ = false;
    std::string why_inactive_;
};

}  // namespace morlisse::test_support
