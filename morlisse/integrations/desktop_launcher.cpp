/*
 * Gives a program that runs from an AppImage a desktop entry and an icon in the user's data
 * folder. `ensure_desktop_launcher` finds the AppImage, the bundled icon and the data folder
 * through the environment, builds the entry's text in memory, then replaces the icon and the entry
 * only where their bytes differ. A run that finds both up to date therefore writes nothing and
 * answers "current". The desktop database is refreshed only after the entry changed, and how that
 * goes does not alter the result. Failures come back as an "error" result with the reason in its
 * detail.
 */
#include "morlisse/integrations/desktop_launcher.hpp"
#include "morlisse/integrations/detail/desktop_launcher_steps.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "morlisse/base/atomic_file.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/base/white_space.hpp"

extern char** environ;

namespace morlisse {

namespace fs = std::filesystem;

namespace {

constexpr int REFRESH_TIMEOUT_MS = 5000;

// A variable that is set but empty comes back as an empty string, not as nothing; callers that
// treat the two alike must test for it.
std::optional<std::string> env_value(const EnvironmentMap& env, const char* name) {
    auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return found->second;
}

// A path a desktop entry can carry: UTF-8 without control characters.
bool representable(std::string_view text) {
    if (!utf8_is_valid(text)) return false;
    for (char32_t c : utf8_decode(text)) {
        // Covers the control codes below the space, DEL and the range up to 0x9F. A line feed
        // (0x0A) in a path would end the key's line and let the rest be read as another line of
        // the entry.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    }
    return true;
}

// A value as a key-file string: each backslash doubled, a leading blank written "\s".
std::string key_file_string(std::string_view value) {
    std::string escaped;
    for (char c : value) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    // Readers skip blanks after the "=", so a plain leading space would be lost. This runs after
    // the doubling, otherwise the backslash of "\s" would itself be doubled: " a" becomes "\sa".
    if (!escaped.empty() && escaped.front() == ' ') escaped.replace(0, 1, "\\s");
    return escaped;
}


// The error code overload makes a missing or unreachable path false instead of an exception. Links
// are followed.
bool regular_file_at(const fs::path& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

// The program on the process's search path, as a shell would find it.
std::optional<fs::path> find_program(std::string_view name) {
    // Read from the process itself, not from the environment map that a caller may pass to
    // `ensure_desktop_launcher`.
    const char* search = std::getenv("PATH");
    const std::string path = search ? search : "/bin:/usr/bin";
    std::size_t start = 0;
    // After the last entry `start` lies one past the size, which ends the loop: for
    // "/bin:/usr/bin" (13 characters) it takes the values 0, 5 and 14.
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string folder = path.substr(start, end - start);
        start = end + 1;
        // An empty entry, which shells read as the current folder, is skipped.
        if (folder.empty()) continue;
        const fs::path candidate = fs::path(folder) / name;
        if (regular_file_at(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// Runs update-desktop-database on the entries' folder, quietly, for at most 5 s; any failure is ignored.
void refresh_desktop_database(const fs::path& applications) {
    const std::optional<fs::path> program = find_program("update-desktop-database");
    if (!program) return;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // `argv` wants writable characters, so both texts are held in local strings, which must
    // outlive the spawn call.
    std::string program_text = program->string();
    std::string folder = applications.string();
    char* argv[] = {program_text.data(), folder.data(), nullptr};
    pid_t pid = -1;
    // The error is the return value, not `errno`, and `pid` may be used only when it is 0. The
    // actions are released before that test so that both paths free them.
    const int failure = ::posix_spawn(&pid, program_text.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) return;

    // A pidfd becomes readable when its process ends, which lets `poll` wait with a time limit;
    // `waitpid` has none. If the descriptor cannot be had, `ended` stays false and the child is
    // killed at once.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool ended = false;
    if (pidfd >= 0) {
        pollfd waiting{pidfd, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&waiting, 1, REFRESH_TIMEOUT_MS);
        } while (ready < 0 && errno == EINTR);
        ended = ready > 0;
        ::close(pidfd);
    }
    if (!ended) ::kill(pid, SIGKILL);  // too slow (or not watchable): it is given up
    // Runs after a normal end and after a kill alike, since an ended child stays a zombie until it
    // is waited for. The exit status is not looked at.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

DesktopLauncherResult error_result(std::string detail, std::optional<fs::path> entry = std::nullopt,
                                   std::optional<fs::path> icon = std::nullopt) {
    return DesktopLauncherResult{"error", std::move(entry), std::move(icon), std::move(detail)};
}

}  // namespace

// A blank XDG_DATA_HOME counts as unset, and so does an empty HOME, which gives way to
// `home_folder`. With only HOME=/home/u the result is /home/u/.local/share.
fs::path _xdg_data_home(const EnvironmentMap& env) {
    if (std::optional<std::string> configured = env_value(env, "XDG_DATA_HOME")) {
        const std::string trimmed = trim_ws(*configured);
        if (!trimmed.empty()) return fs::path(expand_user(trimmed));
    }
    std::optional<std::string> home = env_value(env, "HOME");
    const std::string base = home && !home->empty() ? *home : home_folder().string();
    return fs::path(expand_user(base)) / ".local" / "share";
}

// Three layers in a fixed order, undone in reverse by whoever reads the entry: percent signs,
// argument quoting, key-file escapes. For /a$b% the text goes from /a$b%% to "/a\$b%%" and ends as
// "/a\\$b%%", the double quotes being part of the value.
std::optional<std::string> _desktop_exec_argument(std::string_view appimage) {
    if (!representable(appimage)) return std::nullopt;
    std::string percent;
    for (char c : appimage) {
        percent += c;
        if (c == '%') percent += '%';  // a field code otherwise
    }
    std::string quoted = "\"";
    for (char c : percent) {
        // These four stay special inside double quotes. A backslash in the path is doubled here
        // and again as a key-file string, so one becomes four.
        if (c == '\\' || c == '"' || c == '`' || c == '$') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // The Exec key is a string first: its backslashes are read as escapes before the argument is unquoted.
    return key_file_string(quoted);
}

std::optional<std::string> _desktop_contents(const fs::path& appimage, const fs::path& icon) {
    const std::optional<std::string> exec = _desktop_exec_argument(appimage.string());
    // The icon is a plain string value, not a command argument: it needs no quoting or percent
    // doubling, only the character test here and the key-file escapes below.
    if (!exec || !representable(icon.string())) return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Ostrane\n"
           "Comment=Fenêtre de frappe brute corrigée en temps réel\n"
           "Exec=" + *exec + "\n"
           "Icon=" + key_file_string(icon.string()) + "\n"
           "Terminal=false\n"
           "Categories=Utility;\n"
           "StartupNotify=true\n"
           "StartupWMClass=Ostrane\n";
}

// The first regular file in the list wins, so the mounted AppImage comes before the source tree,
// and its 256x256 icon before the two at its root.
std::optional<fs::path> _find_bundled_icon(const EnvironmentMap& env, const std::optional<fs::path>& source_root) {
    std::vector<fs::path> candidates;
    if (std::optional<std::string> appdir = env_value(env, "APPDIR")) {
        const std::string trimmed = trim_ws(*appdir);
        // A blank APPDIR must add nothing: joined to an empty folder, the candidates would be
        // relative to the working directory.
        if (!trimmed.empty()) {
            const fs::path folder(trimmed);
            candidates.push_back(folder / "usr" / "share" / "icons" / "hicolor" / "256x256" / "apps" / "ostrane.png");
            candidates.push_back(folder / "ostrane.png");
            candidates.push_back(folder / ".DirIcon");
        }
    }
    if (source_root) candidates.push_back(*source_root / "build_Appimage" / "ostrane_icon_256.png");
    for (const fs::path& candidate : candidates) {
        if (regular_file_at(candidate)) return candidate;
    }
    return std::nullopt;
}

// Returns true when the file was written. A current file that cannot be read counts as different
// and is replaced. The mode is applied only with a write, so a file with equal bytes keeps the
// mode it has.
bool _replace_file(const fs::path& path, std::string_view bytes, mode_t mode) {
    if (regular_file_at(path)) {
        if (std::optional<std::string> current = read_file_bytes(path); current && *current == bytes) return false;
    }
    write_file_atomic(path, bytes, AtomicWriteOptions{.create_parents = true, .mode = mode});
    return true;
}

DesktopLauncherResult ensure_desktop_launcher(const DesktopLauncherOptions& options) {
    try {
        const EnvironmentMap env = options.env ? *options.env : process_environment();
        const std::optional<std::string> appimage_value = env_value(env, "APPIMAGE");
        // Trimming only decides whether the value is blank; the path below is taken untrimmed, so
        // blanks at its ends stay part of the file name.
        if (!appimage_value || trim_ws(*appimage_value).empty()) {
            return DesktopLauncherResult{"skipped", std::nullopt, std::nullopt, "not_running_from_appimage"};
        }
        // The entry is started from other working directories, so it needs an absolute path. An
        // AppImage that has moved gives another text here, and so a rewritten entry.
        const fs::path appimage = fs::weakly_canonical(fs::absolute(fs::path(expand_user(*appimage_value))));
        if (!regular_file_at(appimage)) return error_result("appimage_not_found");
        const std::optional<fs::path> bundled = _find_bundled_icon(env, options.source_root);
        if (!bundled) return error_result("bundled_icon_not_found");

        const fs::path data_home = _xdg_data_home(env);
        const fs::path icon_file = data_home / "icons" / "hicolor" / "256x256" / "apps" / ICON_FILENAME;
        const fs::path applications = data_home / "applications";
        const fs::path desktop_file = applications / (std::string(DESKTOP_ID) + ".desktop");
        // A path no entry can carry gives no entry at all rather than a broken one.
        const std::optional<std::string> contents = _desktop_contents(appimage, icon_file);
        // Nothing has been written at this point; the two paths only tell where the files would
        // have gone.
        if (!contents) return error_result("unsupported_path_characters", desktop_file, icon_file);

        bool icon_changed = false;
        bool entry_changed = false;
        try {
            // The icon precedes the entry, so a new entry does not appear before the icon it
            // names. If the entry then fails, the icon stays and the result is an error.
            icon_changed = _replace_file(icon_file, read_file_contents(*bundled));
            entry_changed = _replace_file(desktop_file, *contents);
        } catch (const std::exception& failure) {
            return error_result(failure.what(), desktop_file, icon_file);
        }
        // A new icon alone does not change what the database lists.
        if (entry_changed) refresh_desktop_database(applications);
        // One changed file is enough for "installed"; "current" means that both already held the
        // right bytes.
        return DesktopLauncherResult{icon_changed || entry_changed ? "installed" : "current", desktop_file, icon_file,
                                     ""};
    } catch (const std::exception& failure) {
        return error_result(failure.what());
    }
}

}  // namespace morlisse
