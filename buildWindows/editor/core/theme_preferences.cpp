/*
 * Stores the chosen theme in a JSON file under the user's configuration folder and turns that
 * choice into a stylesheet. Loading falls back to the default theme when the stored value is
 * missing or unusable, while saving refuses an unknown theme. A stored choice may mean "follow the
 * desktop", so it has to go through resolve_theme, with the desktop's preference, before its
 * stylesheet can be loaded.
 */
#include "buildWindows/editor/core/theme_preferences.hpp"

#include <algorithm>
#include <stdexcept>

#include "buildWindows/bundle/resource_layout.hpp"
#include "morlisse/base/atomic_file.hpp"
#include "morlisse/base/json_io.hpp"
#include "morlisse/base/white_space.hpp"
#include "morlisse/text/text.hpp"

namespace ostrane {

namespace fs = std::filesystem;

namespace {

// A given map replaces the process environment entirely: a name missing from it is unset, even if
// the process has it. A variable set to nothing comes back as an empty string, not as unset.
std::optional<std::string> env_value(const OptionalEnv& env, const std::string& name) {
    if (env) {
        const auto found = env->find(name);
        if (found == env->end()) return std::nullopt;
        return found->second;
    }
    if (const char* value = std::getenv(name.c_str())) return std::string(value);
    return std::nullopt;
}

// Lets hand-edited values through: " Dark " becomes "dark".
std::string normalized_theme_id(std::string_view theme) { return morlisse::to_lower(morlisse::trim_ws(theme)); }

bool is_theme_choice(std::string_view id) {
    return std::find(THEME_CHOICES.begin(), THEME_CHOICES.end(), id) != THEME_CHOICES.end();
}

// The stored file as an object, or nothing when it is missing, unreadable or not a JSON object.
std::optional<morlisse::Json> read_preferences_object(const fs::path& path) {
    const auto bytes = morlisse::read_file_bytes(path);
    if (!bytes) return std::nullopt;
    try {
        morlisse::Json parsed = morlisse::parse_json(*bytes);
        // Valid JSON of another kind, such as an array, falls through to the empty result, as a
        // parse error does.
        if (parsed.is_object()) return parsed;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace

fs::path _config_home(const OptionalEnv& env) {
    // A blank XDG_CONFIG_HOME counts as unset, and HOME is tried next. The last resort,
    // home_folder(), does not receive the given map.
    const std::string configured = morlisse::trim_ws(env_value(env, "XDG_CONFIG_HOME").value_or(""));
    if (!configured.empty()) return fs::path(morlisse::expand_user(configured));
    if (const auto home = env_value(env, "HOME")) return fs::path(*home) / ".config";
    return morlisse::home_folder() / ".config";
}

fs::path preferences_path(const OptionalEnv& env) { return _config_home(env) / "ostrane" / "preferences.json"; }

std::string load_theme_preference(const OptionalEnv& env) {
    const auto stored = read_preferences_object(preferences_path(env));
    if (!stored) return std::string(DEFAULT_THEME);
    const morlisse::Json* theme = morlisse::json_find(*stored, "theme");
    if (theme == nullptr || !theme->is_string()) return std::string(DEFAULT_THEME);
    std::string id = normalized_theme_id(theme->get<std::string>());
    return is_theme_choice(id) ? id : std::string(DEFAULT_THEME);
}

void save_theme_preference(std::string_view theme, const OptionalEnv& env) {
    const std::string id = normalized_theme_id(theme);
    // Checked before any folder or file is touched, so a refused theme leaves the disk as it was.
    if (!is_theme_choice(id)) throw std::invalid_argument("unknown Ostrane theme: " + std::string(theme));
    const fs::path path = preferences_path(env);
    fs::create_directories(path.parent_path());
    // Starts from the stored object so that other settings in the file survive; if it can't be
    // read as an object, the new file holds the theme alone.
    morlisse::Json payload = read_preferences_object(path).value_or(morlisse::Json::object());
    payload["theme"] = id;
    // A temporary file ".preferences.json.tmp-..." beside it, owner-only, moved over the file in one step; it is
    // removed on any failure.
    morlisse::write_file_atomic(path, morlisse::dump_json_indented(payload) + "\n",
                      {.sync = false, .create_parents = true, .mode = 0600});
}

// Compares exactly, without trimming or lowering case, and any value it does not recognize gives
// the dark theme.
std::string resolve_theme(std::string_view theme, bool prefers_dark) {
    if (theme == THEME_SYSTEM) return std::string(prefers_dark ? THEME_DARK : THEME_LIGHT);
    if (theme == THEME_LIGHT) return std::string(THEME_LIGHT);
    return std::string(THEME_DARK);
}

fs::path theme_css_path(std::string_view theme) {
    return resource_path({"morlisse", "themes", std::string(theme) + ".css"});
}

std::string load_theme_css(std::string_view theme) {
    // Admits just the two names resolve_theme can return, so the "system" choice must be resolved
    // first.
    if (theme != THEME_DARK && theme != THEME_LIGHT) {
        throw std::invalid_argument("theme has no concrete stylesheet: " + std::string(theme));
    }
    return morlisse::read_file_contents(theme_css_path(theme));
}

bool system_prefers_dark(const DesktopAppearance& appearance) {
    // Either sign is enough: a theme name containing "dark" in any case gives true even when the
    // color scheme is absent or says otherwise.
    if (appearance.color_scheme() == std::optional<std::string>("prefer-dark")) return true;
    return morlisse::to_lower(appearance.theme_name()).find("dark") != std::string::npos;
}

}  // namespace ostrane
