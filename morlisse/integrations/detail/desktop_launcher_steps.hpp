// The inner steps of the AppImage menu entry, for its source file and the tests that pin them one by one; not part
// of the public interface.
//
//   _desktop_exec_argument("/opt/My Apps/ostrane.AppImage");  // "\"/opt/My Apps/ostrane.AppImage\""
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "morlisse/records/paths.hpp"

namespace morlisse {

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
