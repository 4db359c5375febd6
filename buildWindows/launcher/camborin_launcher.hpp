// The launcher: what the process does before the editor's entry runs. It gives the process its taskbar identity
// (Windows only), settles, exports and creates the data folder, makes sure the local Qdrant server runs, and hands
// over to the editor. A failing step prints "ERROR: {message}" on standard error and ends with status 1.
//
//   int main(int argc, char** argv) { return ostrane::launcher_main(argc, argv, &ostrane::editor_main); }
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "morlisse/records/paths.hpp"

namespace ostrane {

inline constexpr std::string_view APP_USER_MODEL_ID = "fr.quenor.ostrane";
inline constexpr std::string_view ENV_DATA_DIR = "CAMBORIN_DATA_DIR";

// An expected failure of a launcher step, with its French message.
class LauncherError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The Windows shell call that gives the process its taskbar identity; tests substitute it.
class WindowsShell {
public:
    virtual ~WindowsShell() = default;
    // An HRESULT: 0 on success.
    virtual long SetCurrentProcessExplicitAppUserModelID(std::string_view app_id) = 0;
};

// The running platform as the launcher names it: "win32" on Windows, "linux" here.
std::string running_platform();

// Off Windows: false, nothing called. On Windows: sets APP_USER_MODEL_ID through the shell and gives true; a result
// other than 0 throws LauncherError "configuration AppUserModelID impossible: HRESULT {result}". Without a shell to
// call (none exists off Windows), the result is E_NOTIMPL.
bool configure_windows_app_identity(const std::optional<std::string>& platform = std::nullopt,
                                    WindowsShell* shell = nullptr);

// The data folder: CAMBORIN_DATA_DIR (trimmed, "~" expanded) when set and not blank; otherwise the user's data
// folder (~/.local/share/ostrane), whose path is then written into CAMBORIN_DATA_DIR of the environment so that
// every later part of the process uses the same folder. The folder is created with its parents; when it cannot
// be, LauncherError "création du répertoire de données impossible: {data_dir}".
// With `env` the map is read and written; without it, the process environment, and a default folder is settled by
// morlisse::user_data_dir (which takes a legacy folder over first).
std::filesystem::path configure_data_dir(morlisse::EnvironmentMap* env = nullptr);

using EditorMain = int (*)(int argc, char** argv);

// The launcher's steps, then the editor's entry with the same arguments; gives the process exit status.
int launcher_main(int argc, char** argv, EditorMain editor_main);

}  // namespace ostrane
