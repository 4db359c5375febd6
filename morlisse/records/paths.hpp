// Where the per-user learning data lives: the data folder (CAMBORIN_DATA_DIR, else ~/.local/share/ostrane, into
// which a legacy ~/.local/share/camborin folder is taken over), the default paths of the learning files, the
// folders that snapshots and resets cover, and the Windows data-folder rule as a pure function of an environment.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <array>

namespace morlisse {

// The learning files, in the order of snapshots, archives and resets.
inline constexpr std::array<std::string_view, 4> LEARNING_DATA_FILES{
    "learned_corrections.json", "learned_completions.json", "quoted_entities.json", "learned_span_rewrites.json"};
// Folders inside a data folder that are taken over from the legacy folder.
inline constexpr std::array<std::string_view, 1> TRACKED_DATA_DIRS{"snapshots"};

using EnvironmentMap = std::map<std::string, std::string>;

// The data folder, absolute with symbolic links resolved, created with its parents when missing (throws
// create_data_folder's error when it cannot be). CAMBORIN_DATA_DIR (trimmed; blank counts as unset; a leading
// "~" expanded) names it; otherwise it is ~/.local/share/ostrane, into which the legacy ~/.local/share/camborin
// folder's learning files and snapshots are taken over. Each legacy name is taken over at most once: the names
// settled are listed in ".legacy_merged.json" in the data folder, so a store emptied later is never refilled from
// the legacy folder. "~" and the home folder always come from the process's HOME (else the account's entry).
std::filesystem::path user_data_dir();

// Creates `folder` with its parents when missing. Throws PathFailure (a std::filesystem::filesystem_error) when it
// cannot be, or when something other than a folder stands there: "création du dossier de données impossible:
// {folder} ({reason})", the reason in French and naming a file that stands where a folder is needed.
void create_data_folder(const std::filesystem::path& folder);

std::string default_learned_store_path();
std::string default_completion_store_path();
std::string default_entity_store_path();
std::string default_span_rewrite_store_path();

// The data folder, then (CAMBORIN_DATA_DIR unset and include_legacy) the legacy folder and XDG_DATA_HOME's ostrane
// and camborin folders, without repeats. With existing_only nothing is created and only existing folders are kept;
// otherwise the data folder is created (no legacy take-over here).
std::vector<std::filesystem::path> managed_data_dirs(bool include_legacy = true, bool existing_only = false);

// CAMBORIN_DATA_DIR, else LOCALAPPDATA/Ostrane, else (USERPROFILE or home)/AppData/Local/Ostrane, each value
// trimmed and a leading "~" expanded. Neither creates the folder nor makes it absolute. Without `env`, the process
// environment is read; "~" and the home folder come from the process's HOME even when `env` is given.
std::filesystem::path default_windows_data_dir(const std::optional<EnvironmentMap>& env = std::nullopt);

// The data folder's location by the same rule as user_data_dir (CAMBORIN_DATA_DIR trimmed with a leading "~"
// expanded, else ~/.local/share/ostrane), read from `env` or the process environment. Neither creates the folder,
// nor takes the legacy folder over, nor makes the path absolute.
std::filesystem::path default_data_dir_location(const std::optional<EnvironmentMap>& env = std::nullopt);

// "~" or "~/rest" becomes the home folder (the process's HOME, else the account's entry); "~name/rest" that
// account's home folder (left as is when there is no such account); any other text is returned unchanged.
std::string expand_user(const std::string& text);
// The home folder: the process's HOME, else the account's entry; throws std::runtime_error when neither gives one.
std::filesystem::path home_folder();
// A path as the user writes it in a setting: "~" expanded, made absolute against the current folder, symbolic links
// resolved as far as the path exists, no trailing separator.
std::filesystem::path resolve_user_path(const std::string& text);

// The process environment as a map.
EnvironmentMap process_environment();

}  // namespace morlisse
