// The native host's registration with the browsers of this Linux user, for the editor's integration row: the check
// of the installed manifests and host, and the installation of the host program that came with the editor.
//
//   auto registration = std::make_shared<LinuxNativeHostRegistration>(bundled_native_host_path(exe));
//   morlisse::ChromiumInstallStatus status = registration->check();
//   registration->install();   // throws with a French message on failure
#pragma once

#include <filesystem>
#include <optional>

#include "buildWindows/editor/core/projection_panel.hpp"
#include "morlisse/integrations/chromium_install.hpp"

namespace ostrane {

inline constexpr const char* NATIVE_HOST_PROGRAM_NAME = "ostrane-native-host";

// The host program that comes with the editor whose executable is `editor_executable`: beside it (an installed
// program), else in the build tree's native_host folder next to the editor's folder. The first candidate when
// neither exists, so that the installation names what it missed.
std::filesystem::path bundled_native_host_path(const std::filesystem::path& editor_executable);

class LinuxNativeHostRegistration final : public NativeHostRegistration {
public:
    explicit LinuxNativeHostRegistration(std::filesystem::path host_program,
                                         morlisse::NativeHostInstallOptions options = {})
        : host_program_(std::move(host_program)), options_(std::move(options)) {}

    morlisse::ChromiumInstallStatus check() override;
    void install() override;

private:
    std::filesystem::path host_program_;
    morlisse::NativeHostInstallOptions options_;
};

}  // namespace ostrane
