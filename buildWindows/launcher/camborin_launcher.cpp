/*
 * Runs the start-up steps in sequence: the platform identity, then the data folder, then
 * bootstrap_qdrant, which receives that folder, and lastly the editor's entry. configure_data_dir
 * works either on a caller's map or on the process environment, never on both in one call. Steps
 * report expected failures as LauncherError, which launcher_main turns into one error line and
 * status 1 before the editor is reached.
 */
#include "buildWindows/launcher/camborin_launcher.hpp"

#include <cstdlib>
#include <iostream>
#include <system_error>

#include "buildWindows/bundle/resource_layout.hpp"
#include "buildWindows/qdrant_server/qdrant_windows_runtime.hpp"
#include "morlisse/base/white_space.hpp"

namespace ostrane {

namespace fs = std::filesystem;

namespace {

// E_NOTIMPL, as a signed HRESULT.
constexpr long HRESULT_NOT_IMPLEMENTED = -2147467263L;

LauncherError data_dir_error(const fs::path& data_dir) {
    return LauncherError("création du répertoire de données impossible: " + data_dir.string());
}

void create_data_dir(const fs::path& data_dir) {
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    // An existing folder is no error for create_directories, so the second test asks what matters:
    // that a directory stands at this path now.
    if (ec || !fs::is_directory(data_dir, ec)) throw data_dir_error(data_dir);
}

}  // namespace

std::string running_platform() {
#ifdef _WIN32
    return "win32";
#else
    return "linux";
#endif
}

// An explicit `platform` overrides the compiled one, so the Windows branch can be exercised
// elsewhere with a substituted shell.
bool configure_windows_app_identity(const std::optional<std::string>& platform, WindowsShell* shell) {
    if (platform.value_or(running_platform()) != "win32") return false;
    const long result =
        shell != nullptr ? shell->SetCurrentProcessExplicitAppUserModelID(APP_USER_MODEL_ID) : HRESULT_NOT_IMPLEMENTED;
    if (result != 0) {
        throw LauncherError("configuration AppUserModelID impossible: HRESULT " + std::to_string(result));
    }
    return true;
}

fs::path configure_data_dir(morlisse::EnvironmentMap* env) {
    const std::string variable(ENV_DATA_DIR);
    std::string configured;
    if (env != nullptr) {
        if (const auto found = env->find(variable); found != env->end()) configured = morlisse::trim_ws(found->second);
    } else if (const char* value = std::getenv(variable.c_str()); value != nullptr) {
        configured = morlisse::trim_ws(value);
    }

    // A value of blanks only was trimmed to nothing above, so it counts as unset and the default
    // folder is used.
    if (!configured.empty()) {
        fs::path data_dir;
        try {
            data_dir = fs::path(morlisse::expand_user(configured));
        } catch (const std::exception&) {
            throw data_dir_error(configured);
        }
        create_data_dir(data_dir);
        return data_dir;
    }

    fs::path data_dir;
    if (env != nullptr) {
        try {
            data_dir = morlisse::default_data_dir_location(*env);
        } catch (const std::exception&) {
            throw data_dir_error("~/.local/share/ostrane");
        }
        create_data_dir(data_dir);
        (*env)[variable] = data_dir.string();
    } else {
        try {
            data_dir = morlisse::user_data_dir();
        } catch (const std::exception&) {
            // This second lookup serves only the error message: it names the default folder if
            // that can be worked out, and otherwise falls back to the literal text.
            fs::path location;
            try {
                location = morlisse::default_data_dir_location();
            } catch (const std::exception&) {
                location = "~/.local/share/ostrane";
            }
            throw data_dir_error(location);
        }
        ::setenv(variable.c_str(), data_dir.c_str(), 1);
    }
    return data_dir;
}

int launcher_main(int argc, char** argv, EditorMain editor_main) {
    try {
        configure_windows_app_identity();
        const fs::path data_dir = configure_data_dir();
        // A missing or failing server never stops the start: the editor shows the diagnosis later.
        bootstrap_qdrant({.data_dir = data_dir, .resource_root = resource_root()});
    } catch (const LauncherError& error) {
        // Only LauncherError is handled here; other exceptions pass through. The editor's entry is
        // called after the try block, so its own errors are not reported as launcher failures.
        std::cerr << "ERROR: " << error.what() << std::endl;
        return 1;
    }
    // The editor is linked into this program: there is no separate entry file to look for.
    return editor_main(argc, argv);
}

}  // namespace ostrane
