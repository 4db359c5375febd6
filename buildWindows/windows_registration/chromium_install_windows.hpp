// Registers the native host with Chromium and Firefox for the current Windows user: a manifest for each in the data
// folder, and a key under HKEY_CURRENT_USER whose default value names it; the check lists every problem in French.
// The registry is reached through `RegistryApi` (windows_registry.hpp), so that all of it runs against another
// data folder, resource folder, environment or registry.
//
//   InMemoryRegistry registry;
//   install_native_host({.data_dir = folder, .bundle = resources, .registry = &registry});
//   ChromiumWindowsInstallStatus status = check_native_host_installation({.data_dir = folder, .registry = &registry});
//   // status.installed, or status.problems.front() for "Non installé · {detail}"
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "buildWindows/bundle/resource_layout.hpp"
#include "buildWindows/windows_registration/windows_registry.hpp"
#include "morlisse/base/json_io.hpp"
#include "morlisse/integrations/extension_identity.hpp"
#include "morlisse/records/paths.hpp"

namespace ostrane::windows {

using morlisse::EnvironmentMap;
using morlisse::Json;

using morlisse::ALLOWED_EXTENSION_ORIGIN;
using morlisse::NATIVE_HOST_NAME;
using morlisse::OSTRANE_EXTENSION_ID;
using morlisse::OSTRANE_FIREFOX_EXTENSION_ID;
inline constexpr std::string_view CHROMIUM_REGISTRY_SUBKEY =
    "Software\\Chromium\\NativeMessagingHosts\\com.ostrane.projection";
inline constexpr std::string_view FIREFOX_REGISTRY_SUBKEY =
    "Software\\Mozilla\\NativeMessagingHosts\\com.ostrane.projection";
inline constexpr std::string_view REGISTRY_SUBKEY = CHROMIUM_REGISTRY_SUBKEY;
inline constexpr std::string_view ENV_NATIVE_HOST_EXECUTABLE = "OSTRANE_NATIVE_HOST_EXECUTABLE";
inline const std::filesystem::path MANIFEST_RELATIVE_PATH =
    std::filesystem::path("native-messaging") / "com.ostrane.projection.json";
inline const std::filesystem::path FIREFOX_MANIFEST_RELATIVE_PATH =
    std::filesystem::path("native-messaging") / "firefox" / "com.ostrane.projection.json";

// Its message reaches the editor's status text after "Installation échouée : ".
class ChromiumWindowsInstallError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ChromiumWindowsInstallReport {
    std::filesystem::path executable_path;
    std::filesystem::path manifest_path;
    std::string registry_subkey;
    std::filesystem::path firefox_manifest_path;
    std::string firefox_registry_subkey;
};

struct ChromiumWindowsInstallStatus {
    bool installed = false;      // everything in place and no problem found
    bool registry_ok = false;    // both registry values right
    bool manifest_ok = false;    // both manifests right
    bool executable_ok = false;  // both manifests name the same existing program
    std::filesystem::path manifest_path;
    std::optional<std::filesystem::path> executable_path;  // named by the Chromium manifest, else by Firefox's
    std::vector<std::string> problems;                     // in the order found
    bool chromium_installed = false;
    bool firefox_installed = false;
    std::filesystem::path firefox_manifest_path;
};

struct WindowsInstallOptions {
    std::optional<EnvironmentMap> env = std::nullopt;               // default: the process environment
    std::optional<std::filesystem::path> data_dir = std::nullopt;   // replaces the data folder ("~" expanded)
    std::optional<std::filesystem::path> bundle = std::nullopt;     // replaces the resource folder
    RegistryApi* registry = nullptr;                                // default: system_registry()
};

// The data folder by the Windows rule (the one home of that rule, in the core library's paths).
using morlisse::default_windows_data_dir;
std::filesystem::path default_manifest_path(const std::optional<EnvironmentMap>& env = std::nullopt,
                                            const std::optional<std::filesystem::path>& data_dir = std::nullopt);
std::filesystem::path default_firefox_manifest_path(const std::optional<EnvironmentMap>& env = std::nullopt,
                                                    const std::optional<std::filesystem::path>& data_dir = std::nullopt);

// The editor's resource folder: the installation's resource root (which must exist: a registration must name a
// program that stays), else the development tree's WindowsBundle. Throws ChromiumWindowsInstallError "bundle ONEDIR
// persistant introuvable pour le Native Messaging host".
std::filesystem::path bundle_root(const ResourceLayout& layout = running_resource_layout());

// OSTRANE_NATIVE_HOST_EXECUTABLE (trimmed, "~" expanded) when set and not blank, then bin/ostrane-native-host.exe
// in the resource folder: the first that is an existing regular file, resolved. The resource folder is settled
// first, so a failing bundle_root fails the resolution whatever the variable names.
std::optional<std::filesystem::path> resolve_native_host_executable(
    const std::optional<EnvironmentMap>& env = std::nullopt,
    const std::optional<std::filesystem::path>& bundle = std::nullopt);

// Throw ChromiumWindowsInstallError "Le chemin du native host Windows doit être absolu" for a relative path.
Json native_host_manifest(const std::filesystem::path& host);
Json firefox_native_host_manifest(const std::filesystem::path& host);

// Writes both manifests, then both keys. Throws ChromiumWindowsInstallError ("Native host Windows introuvable",
// "Le chemin du native host Windows doit être absolu", "registre Windows indisponible", "bundle ONEDIR ...",
// "Écriture du registre Native Messaging impossible: {exc}") or the operating-system error of a manifest write.
ChromiumWindowsInstallReport install_native_host(const WindowsInstallOptions& options = {});
// Never throws for a missing or broken installation: every finding is a problem.
ChromiumWindowsInstallStatus check_native_host_installation(const WindowsInstallOptions& options = {});

// Whether two path texts name the same file as Windows compares paths: either separator, repeated separators,
// "." and ".." segments, and letter case do not matter.
bool windows_paths_equal(std::string_view a, std::string_view b);

}  // namespace ostrane::windows
