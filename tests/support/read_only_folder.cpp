/*
 * Takes write access away from a folder and its regular files for the life of an object, then
 * returns it. The constructor lists the files, records and clears write bits, and probes by really
 * opening files. If writing still works it sets the immutable attribute and probes again. The
 * destructor undoes both steps from the two recorded lists.
 */
#include "support/read_only_folder.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fstream>
#include <system_error>

namespace morlisse::test_support {

namespace fs = std::filesystem;

namespace {

bool set_immutable(const fs::path& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // The flags just read are changed by one bit, so the file's other attributes are written
        // back as they were.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// Whether a new file can be made in the folder, or an existing file appended to.
bool still_writable(const fs::path& folder, const std::vector<fs::path>& files) {
    const fs::path probe = folder / ".write-probe";
    if (std::ofstream(probe, std::ios::binary)) {
        std::error_code ec;
        fs::remove(probe, ec);
        return true;
    }
    for (const fs::path& file : files) {
        // Opening in append mode writes nothing and, unlike a plain output open, does not truncate
        // the file.
        if (std::ofstream(file, std::ios::binary | std::ios::app)) return true;
    }
    return false;
}

}  // namespace

ReadOnlyFolder::ReadOnlyFolder(fs::path folder) : folder_(std::move(folder)) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::vector<fs::path> all = files;
    all.push_back(folder_);
    std::error_code ec;
    for (const fs::path& path : all) {
        // Read before the write bits go, since the destructor puts back exactly this value.
        const fs::perms before = fs::status(path, ec).permissions();
        permissions_.emplace_back(path, before);
        fs::permissions(path,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove, ec);
    }
    if (!still_writable(folder_, files)) {
        active_ = true;
        return;
    }
    for (const fs::path& path : all) {
        if (set_immutable(path, true)) immutable_.push_back(path);
    }
    active_ = !still_writable(folder_, files);
    if (!active_) why_inactive_ = "this file system lets the tests write into a read-only folder";
}

ReadOnlyFolder::~ReadOnlyFolder() {
    // The attribute has to go first: an immutable file refuses a change of permissions.
    for (const fs::path& path : immutable_) set_immutable(path, false);
    std::error_code ec;
    for (const auto& [path, perms] : permissions_) fs::permissions(path, perms, fs::perm_options::replace, ec);
}

}  // namespace morlisse::test_support
