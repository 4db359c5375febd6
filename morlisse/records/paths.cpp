#include "morlisse/records/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "morlisse/base/atomic_file.hpp"
#include "morlisse/base/failure_text.hpp"
#include "morlisse/base/json_io.hpp"
#include "morlisse/records/detail/paths_detail.hpp"
#include "morlisse/text/text.hpp"

extern char** environ;

namespace morlisse {

namespace fs = std::filesystem;

namespace {

// Lists, in the data folder, the legacy names (learning files and tracked folders) whose take-over is settled, so
// that each is considered once: a store the user or the engine emptied afterwards (written as "{}") must not be
// refilled from the legacy folder, nor deleted snapshots brought back.
constexpr std::string_view LEGACY_MERGE_MARKER = ".legacy_merged.json";

constexpr std::string_view DATA_DIR_VARIABLE = "CAMBORIN_DATA_DIR";

// Serialises the legacy take-over: the engine start-up worker and the main thread may both resolve the data folder.
std::mutex& legacy_merge_mutex() {
    static std::mutex mutex;
    return mutex;
}

// A variable of the process environment, trimmed; nothing when unset or blank.
std::optional<std::string> environment_value(std::string_view name) {
    const char* raw = std::getenv(std::string(name).c_str());
    if (raw == nullptr) return std::nullopt;
    std::string value = trim_ws(raw);
    if (value.empty()) return std::nullopt;
    return value;
}

std::optional<std::string> map_value(const EnvironmentMap& env, std::string_view name) {
    const auto found = env.find(std::string(name));
    if (found == env.end()) return std::nullopt;
    std::string value = trim_ws(found->second);
    if (value.empty()) return std::nullopt;
    return value;
}

std::optional<std::string> password_entry_home(const char* user_name) {
    long size_hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 16384);
    struct passwd entry {};
    struct passwd* result = nullptr;
    const int rc = user_name != nullptr
                       ? ::getpwnam_r(user_name, &entry, buffer.data(), buffer.size(), &result)
                       : ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result);
    if (rc != 0 || result == nullptr || result->pw_dir == nullptr || result->pw_dir[0] == '\0') return std::nullopt;
    return std::string(result->pw_dir);
}

}  // namespace

fs::path home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return fs::path(home);
    if (auto home = password_entry_home(nullptr)) return fs::path(*home);
    throw std::runtime_error("Could not determine home directory");
}

std::string expand_user(const std::string& text) {
    if (text.empty() || text.front() != '~') return text;
    const std::size_t slash = text.find('/');
    const std::string name = text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string home;
    if (name.empty()) {
        home = home_folder().string();
    } else {
        auto entry = password_entry_home(name.c_str());
        if (!entry) return text;
        home = *entry;
    }
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (slash == std::string::npos) return home;
    if (home == "/") return text.substr(slash);
    return home + text.substr(slash);
}

fs::path resolve_user_path(const std::string& text) {
    fs::path path = fs::weakly_canonical(fs::absolute(fs::path(expand_user(text))));
    // A trailing separator would survive for the part of the path that does not exist.
    if (path.has_relative_path() && !path.has_filename()) path = path.parent_path();
    return path;
}

namespace {

fs::path resolved(const fs::path& path) { return fs::weakly_canonical(fs::absolute(path)); }

fs::path local_share(const fs::path& home) { return home / ".local" / "share"; }

struct DataFolderLocation {
    fs::path path;    // absolute, not yet resolved
    bool configured;  // named by CAMBORIN_DATA_DIR
};

DataFolderLocation data_folder_location() {
    const bool configured = environment_value(DATA_DIR_VARIABLE).has_value();
    return {fs::absolute(default_data_dir_location()), configured};
}

fs::path legacy_data_folder() { return resolved(local_share(home_folder()) / "camborin"); }

fs::path create_and_resolve(const fs::path& folder) {
    create_data_folder(folder);
    return resolved(folder);
}

// ---- Legacy take-over -------------------------------------------------------------------------------------------

struct MergeMarker {
    std::vector<std::string> settled;
    bool usable = true;  // false when the marker exists but cannot be read: then nothing is taken over

    bool has(std::string_view name) const {
        return std::find(settled.begin(), settled.end(), name) != settled.end();
    }
};

MergeMarker read_merge_marker(const fs::path& data_dir) {
    MergeMarker marker;
    const fs::path path = data_dir / LEGACY_MERGE_MARKER;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return marker;
    // A marker that cannot be understood counts as "everything settled": taking the legacy files over again could
    // bring back learning that was cleared, while the legacy folder itself stays untouched either way.
    marker.usable = false;
    const auto bytes = read_file_bytes(path);
    if (!bytes) return marker;
    try {
        const Json document = parse_json(*bytes);
        const Json* names = json_find(document, "merged");
        if (names == nullptr || !names->is_array()) return marker;
        for (const Json& name : *names) {
            if (!name.is_string()) return marker;
            marker.settled.push_back(name.get<std::string>());
        }
    } catch (const std::exception&) {
        return marker;
    }
    marker.usable = true;
    return marker;
}

void write_merge_marker(const fs::path& data_dir, const MergeMarker& marker) {
    Json names = Json::array();
    for (const std::string& name : marker.settled) names.push_back(name);
    Json document = Json::object();
    json_append_member(document, "merged", std::move(names));
    try {
        write_file_atomic(data_dir / LEGACY_MERGE_MARKER, dump_json_indented(document) + "\n");
    } catch (const std::exception&) {
        // The take-over ignores its failures; the names will be considered again at the next call.
    }
}

std::string unique_suffix() {
    static std::atomic<std::uint64_t> counter{0};
    return std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

// Copies content and modification time through a temporary file renamed over the target, so that a store reading
// the target never sees half a file.
bool copy_file_with_time(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    const fs::path temporary =
        to.parent_path() / ("." + to.filename().string() + ".legacy-" + unique_suffix() + ".tmp");
    bool ok = fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, ec) && !ec;
    if (ok) {
        const auto modified = fs::last_write_time(from, ec);
        ok = !ec;
        if (ok) {
            fs::last_write_time(temporary, modified, ec);
            ok = !ec;
        }
    }
    if (ok) {
        fs::rename(temporary, to, ec);
        ok = !ec;
    }
    if (!ok) fs::remove(temporary, ec);
    return ok;
}

// A data-folder copy that is missing, nearly empty while the legacy one holds more, or of unreadable size is
// replaced by the legacy copy.
bool legacy_file_wanted(const fs::path& legacy_file, const fs::path& data_file) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(data_file, ec))) return true;
    const std::uintmax_t data_size = fs::file_size(data_file, ec);
    if (ec) return true;
    const std::uintmax_t legacy_size = fs::file_size(legacy_file, ec);
    if (ec) return true;
    return data_size <= 2 && legacy_size > data_size;
}

// Copies the whole tree, replacing files of the same relative path. Returns false when anything failed.
bool merge_tree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    bool ok = true;
    fs::create_directories(to, ec);
    if (ec) return false;
    fs::recursive_directory_iterator walker(from, fs::directory_options::skip_permission_denied, ec);
    if (ec) return false;
    const fs::recursive_directory_iterator end;
    for (; walker != end; walker.increment(ec)) {
        if (ec) return false;
        const fs::directory_entry& entry = *walker;
        const fs::path target = to / fs::relative(entry.path(), from, ec);
        if (ec) {
            ok = false;
            continue;
        }
        if (entry.is_directory(ec)) {
            fs::create_directories(target, ec);
            if (ec) ok = false;
        } else if (entry.is_regular_file(ec)) {
            if (!fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, ec) || ec) {
                ok = false;
                continue;
            }
            const auto modified = fs::last_write_time(entry.path(), ec);
            if (!ec) fs::last_write_time(target, modified, ec);
        }
    }
    return ok && !ec;
}

void merge_legacy_data(const fs::path& data_dir) {
    std::error_code ec;
    const fs::path legacy = legacy_data_folder();
    if (legacy == data_dir || !fs::is_directory(legacy, ec)) return;

    std::lock_guard<std::mutex> lock(legacy_merge_mutex());
    fs::create_directories(data_dir, ec);
    if (ec) return;
    MergeMarker marker = read_merge_marker(data_dir);
    if (!marker.usable) return;
    bool changed = false;

    for (std::string_view name : LEARNING_DATA_FILES) {
        if (marker.has(name)) continue;
        const fs::path legacy_file = legacy / name;
        if (!fs::is_regular_file(legacy_file, ec)) continue;
        const fs::path data_file = data_dir / name;
        if (legacy_file_wanted(legacy_file, data_file) && !copy_file_with_time(legacy_file, data_file)) continue;
        // Copied, or the data folder already holds its own learning: either way this file is settled.
        marker.settled.emplace_back(name);
        changed = true;
    }

    for (std::string_view folder : TRACKED_DATA_DIRS) {
        if (marker.has(folder)) continue;
        const fs::path legacy_tree = legacy / folder;
        if (!fs::is_directory(legacy_tree, ec)) continue;
        if (!merge_tree(legacy_tree, data_dir / folder)) continue;
        marker.settled.emplace_back(folder);
        changed = true;
    }

    if (changed) write_merge_marker(data_dir, marker);
}

std::string default_store_path(std::string_view name) { return (user_data_dir() / name).string(); }

}  // namespace

void create_data_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // create_directories gives no error for an existing folder, and "file exists" for a file in its place.
    if (ec || !fs::is_directory(folder)) {
        throw PathFailure("création du dossier de données impossible:", folder,
                          ec ? ec : std::make_error_code(std::errc::not_a_directory));
    }
}

fs::path user_data_dir() {
    const DataFolderLocation location = data_folder_location();
    const fs::path folder = create_and_resolve(location.path);
    if (!location.configured) merge_legacy_data(folder);
    return folder;
}

std::string default_learned_store_path() { return default_store_path(LEARNING_DATA_FILES[0]); }
std::string default_completion_store_path() { return default_store_path(LEARNING_DATA_FILES[1]); }
std::string default_entity_store_path() { return default_store_path(LEARNING_DATA_FILES[2]); }
std::string default_span_rewrite_store_path() { return default_store_path(LEARNING_DATA_FILES[3]); }

std::vector<fs::path> managed_data_dirs(bool include_legacy, bool existing_only) {
    const DataFolderLocation location = data_folder_location();
    std::vector<fs::path> folders;
    folders.push_back(existing_only ? resolved(location.path) : create_and_resolve(location.path));
    if (!location.configured && include_legacy) {
        std::vector<fs::path> others{legacy_data_folder()};
        if (auto xdg = environment_value("XDG_DATA_HOME")) {
            const fs::path base = fs::path(expand_user(*xdg));
            others.push_back(resolved(base / "ostrane"));
            others.push_back(resolved(base / "camborin"));
        }
        for (fs::path& folder : others) {
            if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
        }
    }
    if (existing_only) {
        std::error_code ec;
        std::erase_if(folders, [&ec](const fs::path& folder) { return !fs::is_directory(folder, ec); });
    }
    return folders;
}

std::int64_t _existing_data_score(const fs::path& folder) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) return 0;
    std::int64_t score = 1;
    for (std::string_view name : LEARNING_DATA_FILES) {
        const fs::path file = folder / name;
        if (!fs::exists(file, ec)) continue;
        const std::uintmax_t size = fs::file_size(file, ec);
        if (ec) continue;  // a size that cannot be read counts 0
        if (size > 2) {
            score += 1000 + static_cast<std::int64_t>(std::min<std::uintmax_t>(size, 1000000));
        } else {
            score += static_cast<std::int64_t>(size);
        }
    }
    return score;
}

// "~" and the home folder come from the process (its HOME), not from `env`: the map only names the Windows
// folders, while "~" is what the running user's shell would expand.
fs::path default_windows_data_dir(const std::optional<EnvironmentMap>& env) {
    const EnvironmentMap variables = env ? *env : process_environment();
    if (auto configured = map_value(variables, DATA_DIR_VARIABLE)) return fs::path(expand_user(*configured));
    if (auto local_app_data = map_value(variables, "LOCALAPPDATA")) {
        return fs::path(expand_user(*local_app_data)) / "Ostrane";
    }
    fs::path profile;
    if (auto user_profile = map_value(variables, "USERPROFILE")) {
        profile = fs::path(expand_user(*user_profile));
    } else {
        profile = home_folder();
    }
    return profile / "AppData" / "Local" / "Ostrane";
}

fs::path default_data_dir_location(const std::optional<EnvironmentMap>& env) {
    const auto configured = env ? map_value(*env, DATA_DIR_VARIABLE) : environment_value(DATA_DIR_VARIABLE);
    if (configured) return fs::path(expand_user(*configured));
    return local_share(home_folder()) / "ostrane";
}

EnvironmentMap process_environment() {
    EnvironmentMap variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        // The first definition wins, as getenv() sees it.
        variables.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return variables;
}

}  // namespace morlisse
