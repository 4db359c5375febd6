/*
 * Works from the path alone plus one directory check; a filesystem error gives an absent root, not
 * an exception.
 */
#include "morlisse/records/installation.hpp"

#include <system_error>

namespace morlisse {

namespace fs = std::filesystem;

std::optional<fs::path> installation_root_for(const fs::path& executable) {
    const fs::path root = executable.parent_path().parent_path();
    std::error_code ec;
    // A bare "ostrane-type" leaves root empty; unchecked, share/ostrane would be looked up in the
    // current directory.
    if (root.empty() || !fs::is_directory(root / INSTALLED_SHARE_RELATIVE_PATH, ec)) return std::nullopt;
    return root;
}

std::optional<fs::path> running_installation_root() {
    std::error_code ec;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return installation_root_for(executable);
}

}  // namespace morlisse
