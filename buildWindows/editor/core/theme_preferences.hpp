// The user's choice of appearance (dark, light, or the desktop's own preference), kept in
// <configuration home>/ostrane/preferences.json, and the stylesheets of the two concrete themes.
//
//   const std::string choice = load_theme_preference();          // "dark" when nothing valid is stored
//   save_theme_preference("system");                              // other members of the file are kept
//   const std::string css = load_theme_css(resolve_theme(choice, system_prefers_dark(appearance)));
//
// Functions that take `env` read that map instead of the process environment when it is given.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "morlisse/records/paths.hpp"

namespace ostrane {

inline constexpr std::string_view THEME_DARK = "dark";
inline constexpr std::string_view THEME_LIGHT = "light";
inline constexpr std::string_view THEME_SYSTEM = "system";
inline constexpr std::array<std::string_view, 3> THEME_CHOICES{THEME_DARK, THEME_LIGHT, THEME_SYSTEM};
inline constexpr std::string_view DEFAULT_THEME = THEME_DARK;

using OptionalEnv = std::optional<morlisse::EnvironmentMap>;

// XDG_CONFIG_HOME when it is not blank (a leading "~" expanded), else .config under HOME (else the account's home).
std::filesystem::path _config_home(const OptionalEnv& env = std::nullopt);
// <configuration home>/ostrane/preferences.json
std::filesystem::path preferences_path(const OptionalEnv& env = std::nullopt);

// A valid theme id; a missing, unreadable or damaged file, or an unknown id, gives "dark".
std::string load_theme_preference(const OptionalEnv& env = std::nullopt);
// Stores the choice (trimmed, lower-cased), keeping the file's other members in their order. The file is replaced
// in one step and readable by its owner only. Throws std::invalid_argument "unknown Ostrane theme: {theme}" for an id
// outside THEME_CHOICES; file-system errors go through.
void save_theme_preference(std::string_view theme, const OptionalEnv& env = std::nullopt);

// "dark" or "light": "system" follows the desktop, an unknown id counts as "dark".
std::string resolve_theme(std::string_view theme, bool system_prefers_dark);

// morlisse/themes/<theme>.css under the program's resource root.
std::filesystem::path theme_css_path(std::string_view theme);
// The stylesheet of "dark" or "light". Throws std::invalid_argument "theme has no concrete stylesheet: {theme}"
// for any other id, and std::system_error when the file cannot be read.
std::string load_theme_css(std::string_view theme);

// What the desktop says about its appearance. The editor reads it for the "system" theme and is told when it
// changes; tests put a stand-in in its place.
class DesktopAppearance {
public:
    virtual ~DesktopAppearance() = default;
    // The desktop's colour scheme ("prefer-dark", "prefer-light", "default"), absent when the desktop has none or
    // it cannot be read.
    virtual std::optional<std::string> color_scheme() const = 0;
    // The toolkit's current theme name; empty when there is none.
    virtual std::string theme_name() const = 0;
    // `changed` is called after either of the two changes; one listener at a time.
    virtual void watch(std::function<void()> changed) = 0;
};

// Dark when the colour scheme is "prefer-dark", else when the theme name holds "dark" in any case.
bool system_prefers_dark(const DesktopAppearance& appearance);

}  // namespace ostrane
