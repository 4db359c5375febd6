/*
 * Locates the host program that came with the editor by probing two places on disk, and passes the
 * check and the installation on to the morlisse functions with the options given at construction.
 */
#include "buildWindows/editor/core/native_host_registration.hpp"

#include <system_error>

namespace ostrane {

namespace fs = std::filesystem;

fs::path bundled_native_host_path(const fs::path& editor_executable) {
    const fs::path folder = editor_executable.parent_path();
    const fs::path beside = folder / NATIVE_HOST_PROGRAM_NAME;
    const fs::path build_tree = folder.parent_path() / "native_host" / NATIVE_HOST_PROGRAM_NAME;
    std::error_code error;
    // The error_code overload does not throw, so a path that cannot be examined counts as absent.
    if (fs::is_regular_file(beside, error)) return beside;
    if (fs::is_regular_file(build_tree, error)) return build_tree;
    return beside;
}

morlisse::ChromiumInstallStatus LinuxNativeHostRegistration::check() {
    return morlisse::check_native_host_installation(options_);
}

void LinuxNativeHostRegistration::install() { morlisse::install_native_host(host_program_, options_); }

}  // namespace ostrane
