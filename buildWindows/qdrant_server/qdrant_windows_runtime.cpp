/*
 * Makes sure a Qdrant server answers on the local address, starting one if need be, and describes
 * the outcome in a diagnostic record. A bootstrap works out the paths, probes the server, looks
 * for an executable, writes the configuration, starts the process and then polls until it answers,
 * exits or runs out of time. Each of these exits goes through remember(), which stores the record
 * for last_bootstrap_diagnostic(). The last record and the list of started processes are
 * process-wide and guarded by one mutex, which is not held while probing or waiting. The diagnosis
 * path shares the same lookups but starts and stores nothing.
 */
#include "buildWindows/qdrant_server/qdrant_windows_runtime.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "buildWindows/bundle/resource_layout.hpp"
#include "morlisse/base/atomic_file.hpp"
#include "morlisse/base/white_space.hpp"
#include "morlisse/http/http_client.hpp"

namespace ostrane {

namespace fs = std::filesystem;
using morlisse::EnvironmentMap;

namespace {

constexpr std::string_view ERROR_NOT_ANSWERING = "Qdrant ne répond pas sur 127.0.0.1:6333";
constexpr std::string_view ERROR_NOT_FOUND = "Qdrant local introuvable";
constexpr std::string_view ERROR_START_FAILED = "Échec du démarrage de Qdrant local: ";
constexpr std::string_view ERROR_EXITED = "Qdrant local s'est arrêté avec le code ";
constexpr std::string_view ERROR_DEADLINE = "Délai dépassé: Qdrant ne répond pas sur 127.0.0.1:6333";

// The launcher and the editor's retry worker both start servers and record the last outcome.
std::mutex& runtime_mutex() {
    // A function-local static is built on first use, and the language makes that safe between
    // threads. It also avoids depending on the initialisation order of globals elsewhere.
    static std::mutex mutex;
    return mutex;
}
std::optional<QdrantWindowsDiagnostic>& last_diagnostic_slot() {
    static std::optional<QdrantWindowsDiagnostic> slot;
    return slot;
}
// Callers must hold runtime_mutex() while using the returned reference. Entries are added and not
// removed, so the handles stay readable after a server has ended.
std::vector<std::shared_ptr<StartedProcess>>& started_processes_list() {
    static std::vector<std::shared_ptr<StartedProcess>> list;
    return list;
}

// Takes the non-recursive runtime mutex, so it must not be called while that mutex is already
// held.
QdrantWindowsDiagnostic remember(QdrantWindowsDiagnostic diagnostic) {
    std::lock_guard lock(runtime_mutex());
    last_diagnostic_slot() = diagnostic;
    return diagnostic;
}

// A given map replaces the process environment entirely: a name missing from it is absent even if
// the process has it set. A variable set to nothing comes back as an empty string, not as absent.
std::optional<std::string> variable(const std::optional<EnvironmentMap>& env, std::string_view name) {
    if (env) {
        const auto found = env->find(std::string(name));
        if (found == env->end()) return std::nullopt;
        return found->second;
    }
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// The error_code overload turns a missing or inaccessible path into false instead of an exception,
// so a search can go on to the next candidate.
bool regular_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// weakly_canonical accepts a path whose last parts do not exist yet, so this also works for
// folders that are still to be created.
fs::path resolved(const fs::path& path) { return fs::weakly_canonical(fs::absolute(path)); }

// A path as the configuration file wants it: forward slashes, then a JSON string with non-ASCII as \u escapes.
std::string config_path_text(const fs::path& path) {
    return morlisse::Json(resolved(path).generic_string())
        .dump(-1, ' ', true, morlisse::Json::error_handler_t::replace);
}

QdrantWindowsDiagnostic record_for(const QdrantWindowsPaths& paths) {
    QdrantWindowsDiagnostic diagnostic;
    diagnostic.config_path = paths.config.string();
    diagnostic.storage_path = paths.storage.string();
    return diagnostic;
}

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

QdrantWindowsPaths QdrantWindowsPaths::under(const fs::path& data_dir) {
    QdrantWindowsPaths paths;
    paths.data_dir = data_dir;
    paths.root = data_dir / "qdrant";
    paths.config = paths.root / "config.yaml";
    paths.storage = paths.root / "storage";
    paths.snapshots = paths.root / "snapshots";
    paths.logs = paths.root / "logs";
    paths.log_file = paths.logs / "qdrant.log";
    return paths;
}

// Every key is present whatever the outcome; a value that was not found is an empty string or
// false, not a missing key.
morlisse::Json QdrantWindowsDiagnostic::as_dict() const {
    morlisse::Json map = morlisse::Json::object();
    map["reachable"] = reachable;
    map["active_url"] = active_url;
    map["executable_found"] = executable_found;
    map["executable_path"] = executable_path;
    map["process_started"] = process_started;
    map["config_path"] = config_path;
    map["storage_path"] = storage_path;
    map["error"] = error;
    return map;
}

fs::path resolve_data_dir(const std::optional<EnvironmentMap>& env) { return morlisse::default_data_dir_location(env); }

QdrantWindowsPaths resolve_qdrant_paths(const std::optional<fs::path>& data_dir,
                                        const std::optional<EnvironmentMap>& env) {
    // An explicit folder wins, and `env` is then not consulted for the location.
    if (data_dir) return QdrantWindowsPaths::under(fs::path(morlisse::expand_user(data_dir->string())));
    return QdrantWindowsPaths::under(resolve_data_dir(env));
}

fs::path bundled_qdrant_executable(const std::optional<fs::path>& resource_root) {
    return (resource_root ? *resource_root : bundle_root()) / "bin" / "qdrant" / std::string(QDRANT_EXECUTABLE_NAME);
}

std::optional<fs::path> resolve_qdrant_executable(const std::optional<EnvironmentMap>& env,
                                                  const std::optional<fs::path>& resource_root) {
    std::vector<fs::path> candidates;
    if (auto named = variable(env, ENV_QDRANT_EXECUTABLE)) {
        const std::string trimmed = morlisse::trim_ws(*named);
        if (!trimmed.empty()) candidates.emplace_back(morlisse::expand_user(trimmed));
    }
    candidates.push_back(bundled_qdrant_executable(resource_root));
    for (const fs::path& candidate : candidates) {
        // The named and bundled candidates need only be regular files here; execute permission is
        // tested for the PATH candidates below.
        if (regular_file(candidate)) return resolved(candidate);
    }
    // In place of a fixed developer location: the server installed for the user, as a shell would find it (empty
    // entries, the current folder, are not searched).
    const std::string search_path = variable(env, "PATH").value_or("");
    // Walks the entries between colons. For "/usr/bin::/bin", begin goes 0, 9, 10: the first step
    // yields "/usr/bin", the second an empty entry that is skipped, the third "/bin". The last
    // step sets begin to 15, past the size of 14, which ends the loop.
    std::size_t begin = 0;
    while (begin < search_path.size()) {
        std::size_t end = search_path.find(':', begin);
        if (end == std::string::npos) end = search_path.size();
        const std::string folder = search_path.substr(begin, end - begin);
        begin = end + 1;
        if (folder.empty()) continue;
        const fs::path candidate = fs::path(folder) / std::string(QDRANT_EXECUTABLE_NAME);
        if (regular_file(candidate) && ::access(candidate.c_str(), X_OK) == 0) return resolved(candidate);
    }
    return std::nullopt;
}

std::string render_qdrant_config(const QdrantWindowsPaths& paths) {
    std::string text;
    text += "log_level: INFO\n";
    text += "\n";
    text += "storage:\n";
    text += "  storage_path: " + config_path_text(paths.storage) + "\n";
    text += "  snapshots_path: " + config_path_text(paths.snapshots) + "\n";
    text += "\n";
    text += "service:\n";
    text += "  host: " + std::string(QDRANT_HOST) + "\n";
    text += "  http_port: " + std::to_string(QDRANT_HTTP_PORT) + "\n";
    text += "  grpc_port: " + std::to_string(QDRANT_GRPC_PORT) + "\n";
    text += "\n";
    text += "telemetry_disabled: true\n";
    return text;
}

// Must run before the server starts: the log file is opened inside the logs folder, and opening it
// does not create that folder.
fs::path prepare_qdrant_config(const QdrantWindowsPaths& paths) {
    fs::create_directories(paths.storage);
    fs::create_directories(paths.snapshots);
    fs::create_directories(paths.logs);
    const std::string text = render_qdrant_config(paths);
    // An absent result compares unequal to the text, so a first run goes on to write. When the
    // text is the same, the file is left untouched.
    if (morlisse::read_file_bytes(paths.config) == text) return paths.config;
    // No parents need creating: for paths built by under(), the configuration sits in the root
    // folder that making the storage folder has already created.
    morlisse::write_file_atomic(paths.config, text, {.sync = true, .create_parents = false});
    return paths.config;
}

bool qdrant_answers_at(std::string_view base_url, double timeout_s) {
    // This value stays in force when the conversion below rejects the given time, so the request
    // is still sent with a 1 ms limit.
    std::chrono::milliseconds timeout{1};
    try {
        timeout = morlisse::timeout_from_seconds(timeout_s);
    } catch (const std::invalid_argument&) {
        // No time to wait: the shortest the client allows.
    }
    const morlisse::HttpClient http;
    return http.send({.method = "GET", .url = std::string(base_url) + "/collections", .timeout = timeout}).succeeded();
}

bool is_qdrant_reachable(double timeout_s) { return qdrant_answers_at(QDRANT_URL, timeout_s); }

QdrantWindowsDiagnostic diagnose_qdrant(const QdrantLookupOptions& options) {
    try {
        const QdrantWindowsPaths paths = resolve_qdrant_paths(options.data_dir, options.env);
        QdrantWindowsDiagnostic diagnostic = record_for(paths);
        // The executable is looked up even when the server answers, unlike in bootstrap_qdrant, so
        // this record can show both facts together.
        diagnostic.reachable = options.reachable ? options.reachable() : is_qdrant_reachable();
        const auto executable = resolve_qdrant_executable(options.env, options.resource_root);
        diagnostic.executable_found = executable.has_value();
        diagnostic.executable_path = executable ? executable->string() : "";
        if (diagnostic.reachable) {
            diagnostic.active_url = std::string(QDRANT_URL);
        } else {
            diagnostic.error = std::string(executable ? ERROR_NOT_ANSWERING : ERROR_NOT_FOUND);
        }
        return diagnostic;
    } catch (const std::exception&) {
        // The paths could not be worked out (no home folder): nothing can be found there either.
        QdrantWindowsDiagnostic diagnostic;
        diagnostic.error = std::string(ERROR_NOT_FOUND);
        return diagnostic;
    }
}

QdrantWindowsDiagnostic bootstrap_qdrant(const QdrantBootstrapOptions& options) {
    // Each of the three helpers uses the caller's function when there is one and the real probe,
    // clock or sleep otherwise. They hold `options` by reference and are used within this call.
    const auto reachable = [&options] { return options.reachable ? options.reachable() : is_qdrant_reachable(); };
    const auto monotonic = [&options] { return options.monotonic ? options.monotonic() : steady_seconds(); };
    const auto sleep = [&options](double seconds) {
        if (options.sleep) {
            options.sleep(seconds);
        } else {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        }
    };

    QdrantWindowsPaths paths;
    try {
        paths = resolve_qdrant_paths(options.data_dir, options.env);
    } catch (const std::exception& error) {
        QdrantWindowsDiagnostic diagnostic;
        diagnostic.error = std::string(ERROR_START_FAILED) + error.what();
        return remember(diagnostic);
    }
    QdrantWindowsDiagnostic diagnostic = record_for(paths);
    // This exit comes before the executable lookup, so executable_found and process_started stay
    // false although the server is reachable.
    if (reachable()) {
        diagnostic.reachable = true;
        diagnostic.active_url = std::string(QDRANT_URL);
        return remember(diagnostic);
    }

    const auto executable = resolve_qdrant_executable(options.env, options.resource_root);
    if (!executable) {
        diagnostic.error = std::string(ERROR_NOT_FOUND);
        return remember(diagnostic);
    }
    diagnostic.executable_found = true;
    diagnostic.executable_path = executable->string();

    // Declared outside the try block because the waiting loop still needs it to see whether the
    // process has ended.
    std::shared_ptr<StartedProcess> process;
    try {
        const fs::path config = prepare_qdrant_config(paths);
        const std::vector<std::string> command{executable->string(), "--config-path", config.string()};
        process = options.start ? options.start(command, executable->parent_path(), paths.log_file)
                                : start_detached_process(command, executable->parent_path(), paths.log_file);
        // A caller's starter may return an empty pointer. Turning that into a failed start here
        // keeps the loop below from dereferencing it.
        if (!process) throw std::runtime_error("aucun processus");
        // The lock is taken after the start, so a slow start does not block other threads. If the
        // push throws, unwinding releases the lock before the handler runs, which lets remember()
        // take it again.
        std::lock_guard lock(runtime_mutex());
        started_processes_list().push_back(process);
    } catch (const std::exception& error) {
        diagnostic.error = std::string(ERROR_START_FAILED) + error.what();
        return remember(diagnostic);
    }
    diagnostic.process_started = true;

    // A negative time-out counts as zero, which still gives one full round of checks. The clock
    // starts after the process was created, so the time spent starting it is not counted.
    const double deadline = monotonic() + std::max(0.0, options.readiness_timeout);
    // The order matters: an answer counts even if the started process has already ended, for
    // instance because another server holds the port, and an exit is reported in preference to the
    // deadline. With a start at 100 s and a time-out of 8 s the deadline is 108 s; the loop ends
    // at the first check at or after it, so a slow probe or the last sleep can carry it somewhat
    // beyond.
    while (true) {
        if (reachable()) {
            diagnostic.reachable = true;
            diagnostic.active_url = std::string(QDRANT_URL);
            return remember(diagnostic);
        }
        if (const auto code = process->return_code()) {
            diagnostic.error = std::string(ERROR_EXITED) + std::to_string(*code);
            return remember(diagnostic);
        }
        if (monotonic() >= deadline) {
            diagnostic.error = std::string(ERROR_DEADLINE);
            // The process is left running and stays in the list, so a slow server may still be
            // found answering by a later call.
            return remember(diagnostic);
        }
        // The lower bound keeps a zero or negative interval from turning the wait into a busy
        // loop.
        sleep(std::max(options.poll_interval, 0.01));
    }
}

std::optional<QdrantWindowsDiagnostic> last_bootstrap_diagnostic() {
    std::lock_guard lock(runtime_mutex());
    return last_diagnostic_slot();
}

// Returns a copy of the list made under the lock, so a caller can walk it while another thread
// adds a server. The process objects themselves are shared.
std::vector<std::shared_ptr<StartedProcess>> started_qdrant_processes() {
    std::lock_guard lock(runtime_mutex());
    return started_processes_list();
}

}  // namespace ostrane
