/*
 * Turns the running program's own location into the folders its files are read from: an
 * installation root when one is found, else the repository tree. The free functions ask one
 * process-wide layout, worked out from /proc/self/exe on first use and replaceable through
 * use_resource_layout. Replacement assigns in place, so a reference handed out earlier by
 * running_resource_layout shows the new values.
 */
#include "buildWindows/bundle/resource_layout.hpp"

#include <system_error>

#include "morlisse/records/installation.hpp"

namespace ostrane {

namespace fs = std::filesystem;

ResourceLayout ResourceLayout::current() {
    std::error_code ec;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    // An unreadable link counts as a development tree, so callers still get a layout instead of an
    // exception.
    if (ec) return {std::nullopt, fs::path(OSTRANE_SOURCE_DIR)};
    return for_executable(executable, fs::path(OSTRANE_SOURCE_DIR));
}

ResourceLayout ResourceLayout::for_executable(const fs::path& executable, const fs::path& repository_root) {
    return ResourceLayout{morlisse::installation_root_for(executable), repository_root};
}

fs::path ResourceLayout::resource_root() const {
    if (installation_root) return *installation_root;
    return repository_root / "buildWindows" / "WindowsBundle";
}

fs::path ResourceLayout::resource_path(std::initializer_list<std::string_view> parts) const {
    fs::path path = installation_root ? *installation_root : repository_root;
    // A part that starts with a slash would replace the path built so far, so parts must be
    // relative.
    for (std::string_view part : parts) path /= fs::path(part);
    return path;
}

fs::path ResourceLayout::application_icon_path() const {
    if (installation_root) return resource_path({"share", "ostrane", "ostrane.png"});
    return repository_root / "ostrane.png";
}

namespace {

ResourceLayout& running_layout() {
    static ResourceLayout layout = ResourceLayout::current();
    return layout;
}

}  // namespace

const ResourceLayout& running_resource_layout() { return running_layout(); }
void use_resource_layout(const ResourceLayout& layout) { running_layout() = layout; }

fs::path resource_root() { return running_layout().resource_root(); }
fs::path resource_path(std::initializer_list<std::string_view> parts) { return running_layout().resource_path(parts); }
fs::path application_icon_path() { return running_layout().application_icon_path(); }
fs::path bundle_root() { return running_layout().resource_root(); }

}  // namespace ostrane
