// The local Qdrant server: the program brings its own server and starts it before the editor opens.
// `bootstrap_qdrant` returns at once when a server already answers on 127.0.0.1:6333; otherwise it finds the server
// executable (OSTRANE_QDRANT_EXECUTABLE, then bin/qdrant/qdrant under the resource root, then `qdrant` on PATH),
// writes the server's configuration under the data folder, starts it in a session of its own and waits up to 8 s
// for it to answer. A started server is never stopped: it keeps running after the editor quits, and the next start
// of the program finds it answering. Every outcome is a diagnostic record, never an exception.
//
//   QdrantWindowsDiagnostic diag = bootstrap_qdrant({.data_dir = data_dir, .resource_root = resource_root()});
//   if (!diag.reachable) std::cerr << diag.error << '\n';   // "Qdrant local introuvable", ...
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buildWindows/qdrant_server/qdrant_process.hpp"
#include "morlisse/base/json_io.hpp"
#include "morlisse/records/paths.hpp"

namespace ostrane {

inline constexpr std::string_view QDRANT_HOST = "127.0.0.1";
inline constexpr int QDRANT_HTTP_PORT = 6333;
inline constexpr int QDRANT_GRPC_PORT = 6334;  // only written into the configuration
inline constexpr std::string_view QDRANT_URL = "http://127.0.0.1:6333";
inline constexpr std::string_view ENV_QDRANT_EXECUTABLE = "OSTRANE_QDRANT_EXECUTABLE";
// The server executable's name, under the resource root's bin/qdrant and on PATH.
inline constexpr std::string_view QDRANT_EXECUTABLE_NAME = "qdrant";

// The server's files, all under the folder "qdrant" of the data folder.
struct QdrantWindowsPaths {
    std::filesystem::path data_dir;
    std::filesystem::path root;       // <data_dir>/qdrant
    std::filesystem::path config;     // <root>/config.yaml
    std::filesystem::path storage;    // <root>/storage
    std::filesystem::path snapshots;  // <root>/snapshots
    std::filesystem::path logs;       // <root>/logs
    std::filesystem::path log_file;   // <logs>/qdrant.log

    static QdrantWindowsPaths under(const std::filesystem::path& data_dir);
    bool operator==(const QdrantWindowsPaths&) const = default;
};

struct QdrantWindowsDiagnostic {
    bool reachable = false;
    std::string active_url;        // QDRANT_URL when reachable
    bool executable_found = false; // false also when it was not looked for
    std::string executable_path;
    bool process_started = false;  // this call started a server process
    std::string config_path;
    std::string storage_path;
    std::string error;             // French diagnosis, empty when all is well

    // The fields in the same order.
    morlisse::Json as_dict() const;
    bool operator==(const QdrantWindowsDiagnostic&) const = default;
};

// The data folder: CAMBORIN_DATA_DIR (trimmed, "~" expanded) when set and not blank, else ~/.local/share/ostrane.
// Neither exports the variable nor creates the folder.
std::filesystem::path resolve_data_dir(const std::optional<morlisse::EnvironmentMap>& env = std::nullopt);

// The paths under the given data folder (a leading "~" expanded), else under resolve_data_dir(env).
QdrantWindowsPaths resolve_qdrant_paths(const std::optional<std::filesystem::path>& data_dir = std::nullopt,
                                        const std::optional<morlisse::EnvironmentMap>& env = std::nullopt);

// Where the resource root keeps the server: bin/qdrant/qdrant under it (bundle_root() when none is given).
std::filesystem::path bundled_qdrant_executable(const std::optional<std::filesystem::path>& resource_root = std::nullopt);

// The first existing regular file of: OSTRANE_QDRANT_EXECUTABLE (trimmed, "~" expanded; a missing file is passed
// over), bin/qdrant/qdrant under the resource root (bundle_root() when none is given), then an executable `qdrant`
// in a folder of PATH. Absolute, with symbolic links resolved.
std::optional<std::filesystem::path> resolve_qdrant_executable(
    const std::optional<morlisse::EnvironmentMap>& env = std::nullopt,
    const std::optional<std::filesystem::path>& resource_root = std::nullopt);

// The 12 lines of config.yaml, the storage and snapshot folders resolved and written as JSON strings.
std::string render_qdrant_config(const QdrantWindowsPaths& paths);
// Creates the storage, snapshots and logs folders and replaces config.yaml atomically unless it already holds the
// rendered text; returns its path. Throws on a file-system failure.
std::filesystem::path prepare_qdrant_config(const QdrantWindowsPaths& paths);

// Whether the server answers GET {QDRANT_URL}/collections with a 2xx status within the time-out (seconds). A refused
// connection, a time-out, an error status or an answer that is not HTTP all mean no.
bool is_qdrant_reachable(double timeout_s = 0.75);
// The same question for a server at another address (tests ask a stand-in).
bool qdrant_answers_at(std::string_view base_url, double timeout_s);

using ReachabilityCheck = std::function<bool()>;
// Starts the server command in a working folder with its output appended to a log file.
using ProcessStarter = std::function<std::shared_ptr<StartedProcess>(
    const std::vector<std::string>& command, const std::filesystem::path& working_dir,
    const std::filesystem::path& log_file)>;

struct QdrantLookupOptions {
    std::optional<std::filesystem::path> data_dir{};
    std::optional<morlisse::EnvironmentMap> env{};
    std::optional<std::filesystem::path> resource_root{};
    ReachabilityCheck reachable{};  // is_qdrant_reachable() when empty
};

struct QdrantBootstrapOptions {
    std::optional<std::filesystem::path> data_dir{};
    std::optional<morlisse::EnvironmentMap> env{};
    std::optional<std::filesystem::path> resource_root{};
    ReachabilityCheck reachable{};         // is_qdrant_reachable() when empty
    double readiness_timeout = 8.0;        // seconds; negative counts as 0
    double poll_interval = 0.25;           // seconds; at least 0.01 is slept
    ProcessStarter start{};                // start_detached_process when empty
    std::function<double()> monotonic{};   // seconds; a steady clock when empty
    std::function<void(double)> sleep{};   // seconds; a real sleep when empty
};

// The server's state without touching it: starts nothing, writes nothing, and is not kept as the last bootstrap.
QdrantWindowsDiagnostic diagnose_qdrant(const QdrantLookupOptions& options = {});
// Finds or starts the server (see above). Safe to call from several threads at once; each call that finds no
// server answering starts its own process.
QdrantWindowsDiagnostic bootstrap_qdrant(const QdrantBootstrapOptions& options = {});
// What the last bootstrap_qdrant returned, absent before the first.
std::optional<QdrantWindowsDiagnostic> last_bootstrap_diagnostic();
// The server processes this program started, oldest first. They are never stopped nor waited for.
std::vector<std::shared_ptr<StartedProcess>> started_qdrant_processes();

}  // namespace ostrane
