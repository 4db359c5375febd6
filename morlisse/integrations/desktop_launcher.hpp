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

// ---- Steps --------------------------------------------------------------------------------------------------------

// XDG_DATA_HOME (trimmed, "~" expanded) when not blank, else .local/share under HOME (the user's home when unset).
std::filesystem::path _xdg_data_home(const EnvironmentMap& env);
// The Exec value for the AppImage path, as it stands in the file: "%" doubled, then quoted as one argument (a
// backslash before each backslash, double quote, backquote and dollar sign, the whole between double quotes), then
// escaped as a key-file string (each backslash doubled), so that a desktop reads the path back exactly. Nothing for
// a path holding a control character, which no entry can carry.
std::optional<std::string> _desktop_exec_argument(std::string_view appimage);
// The entry's ten lines; nothing when either path holds a control character.
std::optional<std::string> _desktop_contents(const std::filesystem::path& appimage, const std::filesystem::path& icon);
// APPDIR's usr/share/icons/hicolor/256x256/apps/ostrane.png, ostrane.png, .DirIcon, then the source root's
// build_Appimage/ostrane_icon_256.png: the first that is a regular file.
std::optional<std::filesystem::path> _find_bundled_icon(const EnvironmentMap& env,
                                                        const std::optional<std::filesystem::path>& source_root);
// Writes `bytes` to `path` unless it already holds exactly them; true when it wrote. Throws std::system_error.
bool _replace_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);

}  // namespace morlisse
