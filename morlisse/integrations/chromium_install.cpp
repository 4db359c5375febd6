/*
 * Copies the native host under a home folder and writes one manifest per browser that names the
 * copy; the check later compares both with what an install would have written. Both sides take the
 * home, host path and manifest folders from the same helpers, so equal options lead them to the
 * same places. Installation tests the source program and the browser names first, then puts the
 * host in place before the manifests. The check writes nothing and gathers problems as text; an
 * empty list is what makes the status installed.
 */
#include "morlisse/integrations/chromium_install.hpp"
#include "morlisse/integrations/detail/chromium_install_steps.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "morlisse/base/utf8.hpp"
#include "morlisse/records/paths.hpp"

namespace morlisse {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view MANIFEST_FILE_NAME = "com.ostrane.projection.json";
constexpr mode_t PRIVATE_FOLDER_MODE = 0700;
constexpr mode_t HOST_MODE = 0700;
constexpr mode_t MANIFEST_MODE = 0600;

// An absolute path with its links resolved; the weak form accepts a last part that does not exist
// yet. The check compares the host path as text, so install and check must both get their home
// here, or the same folder spelled differently would count as wrong.
fs::path resolve_home(const std::optional<fs::path>& home) {
    const fs::path given = home ? fs::path(expand_user(home->string())) : home_folder();
    return fs::weakly_canonical(fs::absolute(given));
}

// Order and duplicates are kept: a browser named twice has its manifest written twice and its path
// listed twice. Only an absent list gets the default; a present but empty one stays empty, so that
// just the host is handled.
std::vector<std::string> checked_browsers(const NativeHostInstallOptions& options) {
    std::vector<std::string> browsers = options.browsers.value_or(
        std::vector<std::string>(DEFAULT_INSTALL_BROWSERS.begin(), DEFAULT_INSTALL_BROWSERS.end()));
    for (const std::string& browser : browsers) {
        if (std::find(SUPPORTED_BROWSERS.begin(), SUPPORTED_BROWSERS.end(), browser) == SUPPORTED_BROWSERS.end()) {
            throw std::invalid_argument("navigateur non supporté: " + browser);
        }
    }
    return browsers;
}

fs::path host_path_under(const fs::path& home) { return home / ".local" / "lib" / "ostrane" / "ostrane-native-host"; }

// Relies on names that passed `checked_browsers`, because whatever is not "firefox" becomes a
// folder name as it stands: "chromium" gives .config/chromium/NativeMessagingHosts.
fs::path manifest_folder(const fs::path& home, std::string_view browser) {
    if (browser == "firefox") return home / ".mozilla" / "native-messaging-hosts";
    return home / ".config" / std::string(browser) / "NativeMessagingHosts";  // "chromium", "google-chrome"
}

// The regular-file test is needed because a folder also passes X_OK, where the bit means it may be
// searched.
bool executable_file(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}


// An absent member (null) or one of another type gives false before `get_ref` is reached, which
// would throw on a value that is not a string.
bool is_text(const Json* value, std::string_view expected) {
    return value && value->is_string() && value->get_ref<const std::string&>() == expected;
}

}  // namespace

Json native_host_manifest_for(std::string_view description, const fs::path& host, bool firefox) {
    Json manifest = Json::object();
    json_append_member(manifest, "name", std::string(NATIVE_HOST_NAME));
    json_append_member(manifest, "description", std::string(description));
    json_append_member(manifest, "path", host.string());
    json_append_member(manifest, "type", "stdio");
    if (firefox) {
        json_append_member(manifest, "allowed_extensions", Json::array({std::string(OSTRANE_FIREFOX_EXTENSION_ID)}));
    } else {
        json_append_member(manifest, "allowed_origins", Json::array({std::string(ALLOWED_EXTENSION_ORIGIN)}));
    }
    return manifest;
}

std::string manifest_text(const Json& manifest) { return dump_json_indented(manifest) + "\n"; }

// `options` is the function's own copy: setting the check replaces one the caller may have given
// without changing the caller's object. The check returns nothing, so it can refuse the text only
// by throwing.
void write_manifest_atomic(const fs::path& target, const Json& manifest, AtomicWriteOptions options) {
    // A manifest that would not parse is never put in place.
    options.check = [](const fs::path& temporary) { parse_json(read_file_contents(temporary)); };
    write_file_atomic(target, manifest_text(manifest), options);
}

// The folder must exist already, since parents are not created here. The copy gets HOST_MODE
// whatever the mode of the source.
void _atomic_copy_executable(const fs::path& source, const fs::path& target) {
    write_file_atomic(target, read_file_contents(source),
                      AtomicWriteOptions{.create_parents = false, .mode = HOST_MODE});
}

void _atomic_write_json(const fs::path& target, const Json& manifest) {
    write_manifest_atomic(target, manifest, AtomicWriteOptions{.create_parents = false, .mode = MANIFEST_MODE});
}

ChromiumInstallReport install_native_host(const fs::path& source, const NativeHostInstallOptions& options) {
    const fs::path program = fs::weakly_canonical(fs::absolute(source));
    struct stat info {};
    // This test comes before the one for execution, so a folder is reported as not found rather
    // than as not executable.
    if (::stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw NativeHostSourceError(std::errc::no_such_file_or_directory, "native host introuvable: " + program.string());
    }
    if (::access(program.c_str(), X_OK) != 0) {
        throw NativeHostSourceError(std::errc::permission_denied, "native host non exécutable: " + program.string());
    }
    // Must stay ahead of the first `create_folder`, so that an unsupported name throws while the
    // disk is still untouched.
    const std::vector<std::string> browsers = checked_browsers(options);
    const fs::path home = resolve_home(options.home);

    ChromiumInstallReport report;
    report.host_path = host_path_under(home);
    create_folder(report.host_path.parent_path(), PRIVATE_FOLDER_MODE);
    // The host goes first: if its copy fails, this run has written no manifest naming it.
    _atomic_copy_executable(program, report.host_path);
    for (const std::string& browser : browsers) {
        const bool firefox = browser == "firefox";
        const Json manifest = native_host_manifest_for(
            firefox ? "Pont local entre Firefox et Ostrane" : "Pont local entre Chromium et Ostrane", report.host_path,
            firefox);
        const fs::path folder = manifest_folder(home, browser);
        create_folder(folder, PRIVATE_FOLDER_MODE);
        const fs::path path = folder / MANIFEST_FILE_NAME;
        _atomic_write_json(path, manifest);
        report.manifest_paths.push_back(path);
    }
    return report;
}

ChromiumInstallStatus check_native_host_installation(const NativeHostInstallOptions& options) {
    const std::vector<std::string> browsers = checked_browsers(options);
    const fs::path home = resolve_home(options.home);
    const fs::path host = host_path_under(home);

    ChromiumInstallStatus status;
    // A bad host does not end the check; the manifests are still examined, so one call reports
    // everything.
    status.host_ok = executable_file(host);
    if (!status.host_ok) status.problems.push_back("native host absent ou non exécutable");
    for (const std::string& browser : browsers) {
        const fs::path path = manifest_folder(home, browser) / MANIFEST_FILE_NAME;
        // Recorded before the file is read, so a missing manifest is listed too.
        status.manifest_paths.push_back(path);
        Json manifest;
        try {
            const std::string text = read_file_contents(path);
            // Caught just below, so text that is not UTF-8 is reported like an absent or
            // unparsable file, and this message goes no further.
            if (!utf8_is_valid(text)) throw std::runtime_error("not UTF-8");
            manifest = parse_json(text);
        } catch (const std::exception&) {
            status.problems.push_back("manifest " + browser + " absent ou invalide");
            continue;
        }
        // Text such as `[]` parses well but has no members to look up.
        if (!manifest.is_object()) {
            status.problems.push_back("manifest " + browser + " non objet");
            continue;
        }
        // From here on nothing skips ahead: one manifest can add up to three problems, for name or
        // type, for the path and for the extension's identity.
        if (!is_text(json_find(manifest, "name"), NATIVE_HOST_NAME) || !is_text(json_find(manifest, "type"), "stdio")) {
            status.problems.push_back("manifest " + browser + " incompatible");
        }
        // The exact text: the same program under another path text is another path.
        if (!is_text(json_find(manifest, "path"), host.string())) {
            status.problems.push_back("chemin du host incorrect pour " + browser);
        }
        if (browser == "firefox") {
            const Json* identity = json_find(manifest, "allowed_extensions");
            // The whole list must match: the right identifier followed by a second one is a
            // problem, and so is the bare string outside a list.
            if (!identity || *identity != Json::array({std::string(OSTRANE_FIREFOX_EXTENSION_ID)})) {
                status.problems.push_back("identifiant d'extension incorrect pour " + browser);
            }
        } else {
            const Json* identity = json_find(manifest, "allowed_origins");
            if (!identity || *identity != Json::array({std::string(ALLOWED_EXTENSION_ORIGIN)})) {
                status.problems.push_back("origine d'extension incorrecte pour " + browser);
            }
        }
    }
    status.installed = status.problems.empty();
    return status;
}

}  // namespace morlisse
