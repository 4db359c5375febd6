// Registers the native host with the browsers of a Linux user: the built program is copied under the home folder
// and one native-messaging manifest is written for each of Chromium, Google Chrome and Firefox; the check lists in
// French what is missing or wrong.
//
//   ChromiumInstallReport report = install_native_host("build/buildWindows/native_host/ostrane-native-host");
//   ChromiumInstallStatus status = check_native_host_installation();
//   if (!status.installed) show(status.problems.front());
//
// Places under the home folder: .local/lib/ostrane/ostrane-native-host (0700, its folder 0700),
// .mozilla/native-messaging-hosts/, .config/chromium/NativeMessagingHosts/ and
// .config/google-chrome/NativeMessagingHosts/, each holding com.ostrane.projection.json (0600, its folder 0700).
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "morlisse/base/atomic_file.hpp"
#include "morlisse/base/json_io.hpp"
#include "morlisse/integrations/extension_identity.hpp"

namespace morlisse {

inline constexpr std::array<std::string_view, 3> SUPPORTED_BROWSERS{"firefox", "chromium", "google-chrome"};
inline constexpr std::array<std::string_view, 3> DEFAULT_INSTALL_BROWSERS{"chromium", "google-chrome", "firefox"};

// The built program is missing (std::errc::no_such_file_or_directory) or not executable by this user
// (std::errc::permission_denied); the message names its resolved path.
class NativeHostSourceError : public std::runtime_error {
public:
    NativeHostSourceError(std::errc code, const std::string& message) : std::runtime_error(message), code_(code) {}
    std::errc code() const noexcept { return code_; }

private:
    std::errc code_;
};

struct ChromiumInstallReport {
    std::filesystem::path host_path;
    std::vector<std::filesystem::path> manifest_paths;  // in the order of the browsers
};

struct ChromiumInstallStatus {
    bool installed = false;
    bool host_ok = false;
    std::vector<std::filesystem::path> manifest_paths;  // the manifests examined, in order
    std::vector<std::string> problems;                  // in the order found
};

struct NativeHostInstallOptions {
    // The home folder ("~" expanded); default: the user's.
    std::optional<std::filesystem::path> home = std::nullopt;
    // Among SUPPORTED_BROWSERS; default: DEFAULT_INSTALL_BROWSERS.
    std::optional<std::vector<std::string>> browsers = std::nullopt;
};

// Copies `source` to the home folder and writes each browser's manifest (each file replaced atomically). Throws
// NativeHostSourceError and std::invalid_argument ("navigateur non supporté: {browser}") before anything is
// written, then the operating-system error of any copy, write, mode change or move (what was done stays).
ChromiumInstallReport install_native_host(const std::filesystem::path& source,
                                          const NativeHostInstallOptions& options = {});
// Throws only std::invalid_argument for an unsupported browser; every finding is a problem.
ChromiumInstallStatus check_native_host_installation(const NativeHostInstallOptions& options = {});

// ---- Shared with the Windows registration ---------------------------------------------------------------------

// The manifest's members in their registered order: "name", "description", "path", "type", then
// "allowed_extensions" (Firefox) or "allowed_origins" (Chromium family), each a list of one identity.
Json native_host_manifest_for(std::string_view description, const std::filesystem::path& host, bool firefox);
// The file's text: JSON indented by two spaces, non-ASCII as is, and a line feed.
std::string manifest_text(const Json& manifest);
// Replaces `target` atomically with the manifest's text, after reading the temporary file back and parsing it.
void write_manifest_atomic(const std::filesystem::path& target, const Json& manifest, AtomicWriteOptions options);

}  // namespace morlisse
