// A menu entry and an icon for the editor when it runs as an AppImage (a single-file application image the desktop
// knows nothing about): the desktop entry and a 256-pixel icon are written into the user's XDG data folder when
// their bytes differ, and the desktop database is refreshed when the entry changed. Outcomes are returned, never
// raised.
//
//   DesktopLauncherResult result = ensure_desktop_launcher();
//   // "skipped" outside an AppImage; "installed" or "current"; "error" with a detail
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "morlisse/records/paths.hpp"

namespace morlisse {

inline constexpr std::string_view DESKTOP_ID = "com.ostrane.app";
inline constexpr std::string_view ICON_FILENAME = "com.ostrane.app.png";

struct DesktopLauncherResult {
    std::string status;  // "skipped", "error", "installed" or "current"
    std::optional<std::filesystem::path> desktop_file = std::nullopt;
    std::optional<std::filesystem::path> icon_file = std::nullopt;
    std::string detail;  // why it was skipped or failed

    friend bool operator==(const DesktopLauncherResult&, const DesktopLauncherResult&) = default;
};

struct DesktopLauncherOptions {
    // The environment to read (default: the process's).
    std::optional<EnvironmentMap> env = std::nullopt;
    // A source tree whose build_Appimage/ostrane_icon_256.png serves when the image holds no icon.
    std::optional<std::filesystem::path> source_root = std::nullopt;
};

DesktopLauncherResult ensure_desktop_launcher(const DesktopLauncherOptions& options = {});

}  // namespace morlisse
