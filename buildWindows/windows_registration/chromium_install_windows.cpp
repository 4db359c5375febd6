/*
 * Registers the native messaging host for Chromium and Firefox under the current Windows user, and
 * checks such a registration. Installing finds the host executable, writes one JSON manifest per
 * browser and then points one registry value at each manifest. Checking computes the same manifest
 * paths, follows the chain from registry value to manifest to executable, and collects problems in
 * a list instead of stopping at the first. Both take their registry from the options, or the
 * system one when none is given. Paths are compared by a normalised text key, since Windows
 * ignores case and accepts both kinds of slash.
 */
#include "buildWindows/windows_registration/chromium_install_windows.hpp"
#include "buildWindows/windows_registration/detail/chromium_install_windows_steps.hpp"

#include <system_error>

#include "morlisse/base/atomic_file.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/base/white_space.hpp"
#include "morlisse/integrations/chromium_install.hpp"
#include "morlisse/text/text.hpp"

namespace ostrane::windows {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view DESCRIPTION = "Ostrane local projection bridge";

fs::path resolved(const fs::path& path) { return fs::weakly_canonical(fs::absolute(path)); }

// Errors such as a missing folder or denied access count as "not a file", so callers need no
// exception handling.
bool regular_file_at(const fs::path& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

// An explicit folder takes precedence over `env`, so installing and checking must be given the
// same options to look at the same manifests.
fs::path data_folder(const std::optional<EnvironmentMap>& env, const std::optional<fs::path>& data_dir) {
    if (data_dir) return fs::path(morlisse::expand_user(data_dir->string()));
    return default_windows_data_dir(env);
}

void require_absolute(const fs::path& host) {
    if (!host.is_absolute()) throw ChromiumWindowsInstallError("Le chemin du native host Windows doit être absolu");
}

// A path text as Windows compares it: one separator, no "." or ".." segments, lower case.
std::string windows_path_key(std::string_view text) {
    std::string path(text);
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    std::string prefix;
    std::string_view rest(path);
    if (rest.starts_with("\\\\")) {
        prefix = "\\\\";  // a network share
        rest.remove_prefix(2);
    } else if (rest.size() >= 2 && rest[1] == ':') {
        prefix = std::string(rest.substr(0, 2));  // a drive
        rest.remove_prefix(2);
    }
    // A share's prefix already ends in a separator, so it is not marked as rooted; otherwise the
    // key would get one backslash too many.
    const bool rooted = !prefix.starts_with("\\\\") && rest.starts_with("\\");
    // The segments are views into `path`, which must not change or go away before the key is
    // built.
    std::vector<std::string_view> segments;
    while (!rest.empty()) {
        std::size_t end = rest.find('\\');
        std::string_view segment = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // Empty segments come from doubled or trailing separators, so "a\\b\" and "a\b" get the
        // same key.
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            // A relative path has to keep the ".." it cannot cancel: "a\..\..\b" drops a at the
            // first "..", stores the second and ends as "..\b". A rooted "\..\b" becomes "\b".
            if (!segments.empty() && segments.back() != "..") {
                segments.pop_back();
                continue;
            }
            if (rooted || !prefix.empty()) continue;  // nothing above the root
        }
        segments.push_back(segment);
    }
    std::string key = prefix + (rooted ? "\\" : "");
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) key += '\\';
        key += segments[i];
    }
    // A path that cancels out, such as "a\..", means the current folder and gets the same key as
    // ".".
    if (key.empty()) key = ".";
    return morlisse::to_lower(key);
}

// A missing field and one of the wrong type both give an empty text, so the checks report a
// problem instead of throwing on malformed JSON.
std::string text_or_empty(const Json* value) {
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// The default value under `subkey` names `manifest` as REG_SZ; otherwise the problem is added.
bool check_registry_manifest(const RegistryApi& registry, std::string_view subkey, const fs::path& manifest,
                             const std::string& browser, std::vector<std::string>& problems) {
    RegistryValue value;
    // Any failure of the query, a missing key included, becomes one entry in the problem list, and
    // the check of the other browser still takes place.
    try {
        value = registry.query_default_value(RegistryHive::current_user, subkey);
    } catch (const std::exception&) {
        problems.push_back("clé registre " + browser + " absente ou illisible");
        return false;
    }
    if (value.type == RegistryValueType::sz && _same_path(Json(value.data), manifest)) return true;
    problems.push_back("valeur registre " + browser + " incorrecte");
    return false;
}

// The two members are independent: `program` can be set while `ok` is false, so the executables
// can be compared even when a manifest has other faults.
struct ManifestFindings {
    bool ok = false;
    std::optional<fs::path> program;  // named whenever "path" is absolute, existing or not
};

ManifestFindings check_manifest(const fs::path& path, const std::string& browser, std::string_view identity_key,
                                std::string_view identity, std::string_view other_identity_key,
                                const std::string& identity_problem, std::vector<std::string>& problems) {
    ManifestFindings findings;
    // The list is shared by all checks and may already hold entries. If the registry check left
    // one problem and this manifest adds none, the count is 1 before and after, and the manifest
    // is still ok.
    const std::size_t before = problems.size();
    Json manifest;
    try {
        std::optional<std::string> text = morlisse::read_file_bytes(path);
        // Thrown so that an unreadable file, invalid UTF-8 and a JSON syntax error all end in the
        // one handler below; the text of the exception is not used.
        if (!text || !morlisse::utf8_is_valid(*text)) throw std::runtime_error("unreadable");
        manifest = morlisse::parse_json(*text);
    } catch (const std::exception&) {
        problems.push_back("manifest Native Messaging " + browser + " absent ou invalide");
        return findings;
    }
    if (!manifest.is_object()) {
        problems.push_back("manifest Native Messaging " + browser + " non objet");
        return findings;
    }
    if (text_or_empty(morlisse::json_find(manifest, "name")) != NATIVE_HOST_NAME) {
        problems.push_back("nom du native host " + browser + " incorrect");
    }
    if (text_or_empty(morlisse::json_find(manifest, "type")) != "stdio") {
        problems.push_back("type du native host " + browser + " incorrect");
    }
    const Json* listed = morlisse::json_find(manifest, identity_key);
    // The array must hold exactly this one identity. A second entry beside the right one is a
    // mismatch too.
    if (!listed || *listed != Json::array({std::string(identity)})) problems.push_back(identity_problem);
    // Each browser names its permitted callers under a key of its own, so a manifest holding both
    // keys cannot be assigned to one browser.
    if (morlisse::json_find(manifest, other_identity_key)) {
        problems.push_back("identité navigateur ambiguë dans le manifest " + browser);
    }
    const std::string host = text_or_empty(morlisse::json_find(manifest, "path"));
    if (morlisse::trim_ws(host).empty()) {
        problems.push_back("chemin du native host " + browser + " absent");
    } else if (!fs::path(host).is_absolute()) {
        problems.push_back("chemin du native host " + browser + " non absolu");
    } else {
        // Set before the existence test, so the caller can name and compare the executable even
        // when the file has gone.
        findings.program = fs::path(host);
        if (!regular_file_at(host)) problems.push_back("exécutable du native host " + browser + " absent");
    }
    findings.ok = problems.size() == before;
    return findings;
}

}  // namespace

fs::path default_manifest_path(const std::optional<EnvironmentMap>& env, const std::optional<fs::path>& data_dir) {
    return data_folder(env, data_dir) / MANIFEST_RELATIVE_PATH;
}

fs::path default_firefox_manifest_path(const std::optional<EnvironmentMap>& env,
                                       const std::optional<fs::path>& data_dir) {
    return data_folder(env, data_dir) / FIREFOX_MANIFEST_RELATIVE_PATH;
}

fs::path bundle_root(const ResourceLayout& layout) {
    // Without an installation root, the layout's resource root is returned as it is, with no check
    // that it exists.
    if (!layout.installation_root) return layout.resource_root();
    std::error_code failure;
    // canonical() requires the path to exist and resolves symbolic links. is_directory() is called
    // only when that succeeded, so a missing root and a root that is a file lead to the same
    // error.
    const fs::path root = fs::canonical(*layout.installation_root, failure);
    if (failure || !fs::is_directory(root, failure)) {
        throw ChromiumWindowsInstallError("bundle ONEDIR persistant introuvable pour le Native Messaging host");
    }
    return root;
}

std::optional<fs::path> resolve_native_host_executable(const std::optional<EnvironmentMap>& env,
                                                       const std::optional<fs::path>& bundle) {
    // A given map stands in for the process environment as a whole; the two are not merged.
    const EnvironmentMap variables = env ? *env : morlisse::process_environment();
    std::vector<fs::path> candidates;
    if (auto named = variables.find(std::string(ENV_NATIVE_HOST_EXECUTABLE)); named != variables.end()) {
        const std::string trimmed = morlisse::trim_ws(named->second);
        // A named host comes before the bundled one. If its file is missing, the loop below passes
        // on to the bundled one without an error.
        if (!trimmed.empty()) candidates.push_back(fs::path(morlisse::expand_user(trimmed)));
    }
    candidates.push_back((bundle ? *bundle : bundle_root()) / "bin" / "ostrane-native-host.exe");
    for (const fs::path& candidate : candidates) {
        if (regular_file_at(candidate)) return resolved(candidate);
    }
    return std::nullopt;
}

Json native_host_manifest(const fs::path& host) {
    // The manifest path is read later by the browser, which does not share this program's current
    // folder, so a relative host is refused.
    require_absolute(host);
    return morlisse::native_host_manifest_for(DESCRIPTION, host, /*firefox=*/false);
}

Json firefox_native_host_manifest(const fs::path& host) {
    require_absolute(host);
    return morlisse::native_host_manifest_for(DESCRIPTION, host, /*firefox=*/true);
}

// Host, absolute path and registry are all checked before anything is written, so a failure at
// those points leaves disk and registry unchanged. Running it again replaces both manifests and
// sets both values anew.
ChromiumWindowsInstallReport install_native_host(const WindowsInstallOptions& options) {
    const std::optional<fs::path> host = resolve_native_host_executable(options.env, options.bundle);
    if (!host) throw ChromiumWindowsInstallError("Native host Windows introuvable");
    require_absolute(*host);
    RegistryApi* registry = options.registry ? options.registry : system_registry();
    if (!registry) throw ChromiumWindowsInstallError("registre Windows indisponible");

    ChromiumWindowsInstallReport report{*host, resolved(default_manifest_path(options.env, options.data_dir)),
                                        std::string(CHROMIUM_REGISTRY_SUBKEY),
                                        resolved(default_firefox_manifest_path(options.env, options.data_dir)),
                                        std::string(FIREFOX_REGISTRY_SUBKEY)};
    // Both manifests before any registry change: a failed write leaves the registry as it was.
    const morlisse::AtomicWriteOptions durable{.sync = true, .create_parents = true};
    morlisse::write_manifest_atomic(report.manifest_path, native_host_manifest(*host), durable);
    morlisse::write_manifest_atomic(report.firefox_manifest_path, firefox_native_host_manifest(*host), durable);
    // Chromium's key comes first. A failure stops the loop and reaches the caller as a
    // ChromiumWindowsInstallError that carries the registry's own message.
    for (const auto& [subkey, manifest] : {std::pair{CHROMIUM_REGISTRY_SUBKEY, report.manifest_path},
                                           std::pair{FIREFOX_REGISTRY_SUBKEY, report.firefox_manifest_path}}) {
        try {
            // The current user's hive can normally be written without administrator rights. The
            // type must be REG_SZ, since check_registry_manifest rejects any other.
            registry->set_default_value(RegistryHive::current_user, subkey,
                                        RegistryValue{manifest.string(), RegistryValueType::sz});
        } catch (const std::exception& failure) {
            throw ChromiumWindowsInstallError(std::string("Écriture du registre Native Messaging impossible: ") +
                                              failure.what());
        }
    }
    return report;
}

ChromiumWindowsInstallStatus check_native_host_installation(const WindowsInstallOptions& options) {
    ChromiumWindowsInstallStatus status;
    status.manifest_path = resolved(default_manifest_path(options.env, options.data_dir));
    status.firefox_manifest_path = resolved(default_firefox_manifest_path(options.env, options.data_dir));

    // Both stay false when there is no registry, so registry_ok is false while the manifests are
    // still examined.
    bool chromium_value = false;
    bool firefox_value = false;
    const RegistryApi* registry = options.registry ? options.registry : system_registry();
    if (!registry) {
        status.problems.push_back("registre Windows indisponible");
    } else {
        chromium_value = check_registry_manifest(*registry, CHROMIUM_REGISTRY_SUBKEY, status.manifest_path, "Chromium",
                                                 status.problems);
        firefox_value = check_registry_manifest(*registry, FIREFOX_REGISTRY_SUBKEY, status.firefox_manifest_path,
                                                "Firefox", status.problems);
    }
    // The two calls swap the identity keys: the key one browser requires is the key the other must
    // not have.
    const ManifestFindings chromium =
        check_manifest(status.manifest_path, "Chromium", "allowed_origins", ALLOWED_EXTENSION_ORIGIN,
                       "allowed_extensions", "origine Chromium incorrecte", status.problems);
    const ManifestFindings firefox =
        check_manifest(status.firefox_manifest_path, "Firefox", "allowed_extensions", OSTRANE_FIREFOX_EXTENSION_ID,
                       "allowed_origins", "extension Firefox incorrecte", status.problems);

    // Chromium's executable is preferred, and Firefox's is named only when the Chromium manifest
    // gives no absolute path.
    status.executable_path = chromium.program ? chromium.program : firefox.program;
    const bool shared =
        chromium.program && firefox.program && _same_path(Json(chromium.program->string()), *firefox.program);
    // Reported only when both programs are known. If one is missing, check_manifest has already
    // added the reason, and `shared` is false anyway.
    if (chromium.program && firefox.program && !shared) {
        status.problems.push_back("Chromium et Firefox ne partagent pas le même exécutable");
    }
    status.executable_ok = shared && regular_file_at(*chromium.program);
    status.registry_ok = chromium_value && firefox_value;
    status.manifest_ok = chromium.ok && firefox.ok;
    // Each browser is judged by its own chain of registry value, manifest and file. With a sound
    // Chromium chain and no Firefox value, chromium_installed is true while registry_ok and
    // installed are false.
    status.chromium_installed = chromium_value && chromium.ok && chromium.program && regular_file_at(*chromium.program);
    status.firefox_installed = firefox_value && firefox.ok && firefox.program && regular_file_at(*firefox.program);
    // Stricter than the two browser flags together: both must also name the same executable, and
    // the problem list must be empty.
    status.installed = status.registry_ok && status.manifest_ok && status.executable_ok && status.problems.empty();
    return status;
}

bool windows_paths_equal(std::string_view a, std::string_view b) { return windows_path_key(a) == windows_path_key(b); }

bool _same_path(const Json& value, const fs::path& path) {
    if (!value.is_string() || morlisse::trim_ws(value.get_ref<const std::string&>()).empty()) return false;
    try {
        // Both sides are resolved against the file system first, so a path through a symbolic link
        // equals its target; the text key then evens out case and slashes. A path that cannot be
        // resolved counts as different.
        return windows_paths_equal(resolved(fs::path(value.get<std::string>())).string(), resolved(path).string());
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace ostrane::windows
