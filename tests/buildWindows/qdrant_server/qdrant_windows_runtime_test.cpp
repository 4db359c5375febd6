/*
 * Exercises the local server's start-up in layers: resolving its paths, writing its configuration,
 * finding its executable, diagnosing without side effects, and bootstrapping. A bootstrap first
 * asks whether a server answers, then looks for an executable, prepares the configuration, starts
 * the process and polls until it answers, exits or runs out of time. The first bootstrap tests
 * replace clock, probe and launcher through the options; later ones launch shell scripts and
 * inspect the log and /proc. The last diagnostic and the list of started processes are shared by
 * the whole test program, so tests compare against earlier values or read the newest entry.
 */
#include "buildWindows/qdrant_server/qdrant_windows_runtime.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/data_dir_sandbox.hpp"
#include "support/qdrant_standin.hpp"

namespace ostrane {
namespace {

namespace fs = std::filesystem;
using morlisse::EnvironmentMap;
using morlisse::test_support::DataDirSandbox;
using morlisse::test_support::read_test_file;
using morlisse::test_support::write_test_file;

// The shebang line lets the system run the text directly.
void write_script(const fs::path& path, const std::string& body) {
    write_test_file(path, "#!/bin/sh\n" + body);
    // These permissions replace the existing ones, giving mode 0744. The owner's execute bit is
    // what the PATH lookup and the launch depend on.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// A clock that only moves when the bootstrap sleeps, counting the checks made on the way.
struct DrivenClock {
    // The start value is arbitrary; deadlines are differences from it.
    double now = 100.0;
    // Not advanced by the clock itself: the probe that a test installs has to increment it.
    int checks = 0;
    std::vector<double> sleeps;
    // The returned callbacks hold a pointer to this clock, so it must outlive the options and stay
    // at the same address while they are in use.
    QdrantBootstrapOptions options(const fs::path& data_dir, const fs::path& resource_root) {
        QdrantBootstrapOptions o;
        o.data_dir = data_dir;
        // An empty PATH keeps a server installed on the machine from being found in place of the
        // sandbox's script.
        o.env = EnvironmentMap{{"PATH", ""}};
        o.resource_root = resource_root;
        o.monotonic = [this] { return now; };
        o.sleep = [this](double seconds) {
            sleeps.push_back(seconds);
            // Moving the time by the requested amount lets a wait of several seconds finish at
            // once, with the same number of polls as a real one.
            now += seconds;
        };
        return o;
    }
};

// A process that never ends, or has ended with a code.
struct FakeProcess : StartedProcess {
    // Empty means still running; a value is the exit code that the readiness loop will see.
    std::optional<int> code;
    std::optional<int> return_code() const override { return code; }
    // There is no real process behind this object. The value must not be handed to kill, where 0
    // addresses the caller's whole process group.
    pid_t pid() const override { return 0; }
};

class LocalQdrantServerTest : public ::testing::Test {
protected:
    fs::path bundle() const { return sandbox.root() / "bundle"; }
    fs::path bundled_executable() const { return bundle() / "bin" / "qdrant" / "qdrant"; }
    // Named but not created, so that a test can prove a call wrote nothing by checking that the
    // folder is still absent.
    fs::path data_dir() const { return sandbox.root() / "data"; }

    DataDirSandbox sandbox;
};

TEST_F(LocalQdrantServerTest, PathsUnderTheDataFolder) {
    // Pure path arithmetic: "/d" does not need to exist.
    const QdrantWindowsPaths paths = QdrantWindowsPaths::under("/d");
    EXPECT_EQ(paths.root, fs::path("/d/qdrant"));
    EXPECT_EQ(paths.config, fs::path("/d/qdrant/config.yaml"));
    EXPECT_EQ(paths.storage, fs::path("/d/qdrant/storage"));
    EXPECT_EQ(paths.snapshots, fs::path("/d/qdrant/snapshots"));
    EXPECT_EQ(paths.logs, fs::path("/d/qdrant/logs"));
    EXPECT_EQ(paths.log_file, fs::path("/d/qdrant/logs/qdrant.log"));

    const fs::path home = sandbox.home();
    EXPECT_EQ(resolve_qdrant_paths(fs::path("~/x")).data_dir, home / "x");
    // The value is trimmed before the tilde is expanded, so " ~/d " becomes the folder d in the
    // home. A value of blanks counts as unset and leads to the default folder.
    EXPECT_EQ(resolve_qdrant_paths(std::nullopt, EnvironmentMap{{"CAMBORIN_DATA_DIR", " ~/d "}}).data_dir, home / "d");
    EXPECT_EQ(resolve_qdrant_paths(std::nullopt, EnvironmentMap{{"CAMBORIN_DATA_DIR", "  "}}).data_dir,
              home / ".local" / "share" / "ostrane");
    EXPECT_EQ(resolve_data_dir(), data_dir());  // the process environment (the sandbox's CAMBORIN_DATA_DIR)
    EXPECT_FALSE(fs::exists(data_dir()));
}

TEST_F(LocalQdrantServerTest, ConfigurationTextResolvesAndEscapesItsPaths) {
    // A user name with an accent, reached through a symbolic link.
    const fs::path real = sandbox.root() / "Élodie";
    // The storage and snapshots folders are left out on purpose: resolving the link has to work
    // even though the end of the path does not exist yet.
    fs::create_directories(real / "qdrant");
    fs::create_directory_symlink(real, sandbox.root() / "link");
    const std::string base = (sandbox.root() / "\\u00c9lodie").generic_string();
    EXPECT_EQ(render_qdrant_config(QdrantWindowsPaths::under(sandbox.root() / "link")),
              "log_level: INFO\n"
              "\n"
              "storage:\n"
              "  storage_path: \"" + base + "/qdrant/storage\"\n"
              "  snapshots_path: \"" + base + "/qdrant/snapshots\"\n"
              "\n"
              "service:\n"
              "  host: 127.0.0.1\n"
              "  http_port: 6333\n"
              "  grpc_port: 6334\n"
              "\n"
              "telemetry_disabled: true\n");
}

TEST_F(LocalQdrantServerTest, ConfigurationIsWrittenOnlyWhenItsTextChanges) {
    const QdrantWindowsPaths paths = QdrantWindowsPaths::under(data_dir());
    EXPECT_EQ(prepare_qdrant_config(paths), paths.config);
    for (const fs::path& folder : {paths.storage, paths.snapshots, paths.logs}) EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(read_test_file(paths.config), render_qdrant_config(paths));

    // The same text: the file and its date stay.
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
    // A day-old date makes a rewrite visible: writing the file again, even with identical text,
    // would move the date to the present.
    fs::last_write_time(paths.config, old_time);
    prepare_qdrant_config(paths);
    EXPECT_EQ(fs::last_write_time(paths.config), old_time);

    // Another text is replaced, and nothing but the configuration and the folders is left in the root.
    write_test_file(paths.config, "log_level: DEBUG\n");
    prepare_qdrant_config(paths);
    EXPECT_EQ(read_test_file(paths.config), render_qdrant_config(paths));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(paths.root)) names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before comparison. A
    // leftover temporary file would show up as a fifth name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"config.yaml", "logs", "snapshots", "storage"}));
}

TEST_F(LocalQdrantServerTest, ExecutableLookupOrder) {
    const fs::path named = sandbox.root() / "named" / "qdrant-server";
    const fs::path on_path = sandbox.root() / "path-bin" / "qdrant";
    const fs::path not_executable = sandbox.root() / "plain-bin" / "qdrant";
    write_script(named, "exit 0\n");
    write_script(bundled_executable(), "exit 0\n");
    write_script(on_path, "exit 0\n");
    write_test_file(not_executable, "");
    // The folder whose file lacks the execute bit comes first, so the lookup has to pass over it
    // to reach the script in the second folder.
    const std::string search_path = (sandbox.root() / "plain-bin").string() + ":" + (sandbox.root() / "path-bin").string();
    const fs::path empty_bundle = sandbox.root() / "no-bundle";

    struct Case {
        const char* name;
        EnvironmentMap env;
        fs::path resource_root;
        std::optional<fs::path> expected;
    };
    // Variable, bundle, PATH is the order under test. The second case has a match both in the
    // bundle and on PATH, and the bundle wins. The tilde case relies on the sandbox home lying
    // directly under its root, and its result comes back with the ".." removed.
    const std::vector<Case> cases = {
        {"the variable first", {{"OSTRANE_QDRANT_EXECUTABLE", " " + named.string() + " "}, {"PATH", search_path}},
         bundle(), named},
        {"a missing file named by the variable is passed over",
         {{"OSTRANE_QDRANT_EXECUTABLE", (sandbox.root() / "gone").string()}, {"PATH", search_path}}, bundle(),
         bundled_executable()},
        {"blank variable", {{"OSTRANE_QDRANT_EXECUTABLE", "  "}}, bundle(), bundled_executable()},
        {"then PATH, executables only", {{"PATH", search_path}}, empty_bundle, on_path},
        {"a folder is no executable", {{"OSTRANE_QDRANT_EXECUTABLE", named.parent_path().string()}}, empty_bundle,
         std::nullopt},
        {"nowhere", {{"PATH", (sandbox.root() / "plain-bin").string()}}, empty_bundle, std::nullopt},
        {"~ expanded", {{"OSTRANE_QDRANT_EXECUTABLE", "~/../named/qdrant-server"}}, empty_bundle, named},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolve_qdrant_executable(c.env, c.resource_root), c.expected);
    }

    // A symbolic link is followed to the file it names.
    const fs::path link = sandbox.root() / "link-to-qdrant";
    fs::create_symlink(named, link);
    // The result is the link's target, so the folder later used as working directory is the real
    // one of the server.
    EXPECT_EQ(resolve_qdrant_executable(EnvironmentMap{{"OSTRANE_QDRANT_EXECUTABLE", link.string()}}, empty_bundle),
              named);
}

TEST_F(LocalQdrantServerTest, DiagnosisStartsAndWritesNothing) {
    // The probe's answer is passed in, so no test here depends on whether something listens on the
    // real port.
    const auto diagnose = [&](bool reachable, const fs::path& resource_root) {
        return diagnose_qdrant({.data_dir = data_dir(),
                                .env = EnvironmentMap{{"PATH", ""}},
                                .resource_root = resource_root,
                                .reachable = [reachable] { return reachable; }});
    };
    write_script(bundled_executable(), "exit 0\n");
    // An earlier test in the same program may have left a record, so the check below compares with
    // this value instead of expecting none.
    const auto last_before = last_bootstrap_diagnostic();
    const std::string config = (data_dir() / "qdrant" / "config.yaml").string();
    const std::string storage = (data_dir() / "qdrant" / "storage").string();

    const QdrantWindowsDiagnostic up = diagnose(true, bundle());
    // The configuration and storage paths are filled in although neither exists: they tell where
    // the files would be.
    EXPECT_EQ(up, (QdrantWindowsDiagnostic{true, "http://127.0.0.1:6333", true, bundled_executable().string(), false,
                                           config, storage, ""}));
    EXPECT_EQ(diagnose(false, bundle()).error, "Qdrant ne répond pas sur 127.0.0.1:6333");
    // With no answer and no executable, the missing executable is the reason given, since it
    // explains the silence.
    const QdrantWindowsDiagnostic missing = diagnose(false, sandbox.root() / "none");
    EXPECT_EQ(missing.error, "Qdrant local introuvable");
    EXPECT_FALSE(missing.executable_found);
    EXPECT_EQ(missing.executable_path, "");

    EXPECT_FALSE(fs::exists(data_dir()));
    EXPECT_EQ(last_bootstrap_diagnostic(), last_before) << "a diagnosis is not a bootstrap";

    const morlisse::Json map = up.as_dict();
    std::vector<std::string> keys;
    for (const auto& [key, value] : map.items()) keys.push_back(key);
    // The order of the keys is part of the check, so reordering the entries of as_dict breaks it
    // even when the values stay right.
    EXPECT_EQ(keys, (std::vector<std::string>{"reachable", "active_url", "executable_found", "executable_path",
                                              "process_started", "config_path", "storage_path", "error"}));
}

TEST_F(LocalQdrantServerTest, ServerAlreadyAnswering) {
    write_script(bundled_executable(), "exit 0\n");
    DrivenClock clock;
    QdrantBootstrapOptions options = clock.options(data_dir(), bundle());
    // The very first probe succeeds, so the bootstrap returns before lookup, configuration and
    // launch.
    options.reachable = [&clock] {
        ++clock.checks;
        return true;
    };
    options.start = [](const auto&, const auto&, const auto&) -> std::shared_ptr<StartedProcess> {
        // ADD_FAILURE records the error and goes on; a fatal assertion would not compile in a
        // lambda that returns a value.
        ADD_FAILURE() << "nothing must be started";
        return nullptr;
    };
    const QdrantWindowsDiagnostic diagnostic = bootstrap_qdrant(options);
    EXPECT_TRUE(diagnostic.reachable);
    EXPECT_EQ(diagnostic.active_url, "http://127.0.0.1:6333");
    // The flag stays false although a bundled script exists, so false can also mean that no lookup
    // took place.
    EXPECT_FALSE(diagnostic.executable_found) << "not looked up";
    EXPECT_FALSE(diagnostic.process_started);
    EXPECT_EQ(diagnostic.error, "");
    EXPECT_EQ(clock.checks, 1);
    EXPECT_FALSE(fs::exists(data_dir()));
    EXPECT_EQ(last_bootstrap_diagnostic(), diagnostic);
}

TEST_F(LocalQdrantServerTest, NoExecutableAnywhere) {
    DrivenClock clock;
    // The launcher is left at its default because the failed lookup ends the bootstrap before it
    // would be needed.
    QdrantBootstrapOptions options = clock.options(data_dir(), sandbox.root() / "none");
    options.reachable = [] { return false; };
    const QdrantWindowsDiagnostic diagnostic = bootstrap_qdrant(options);
    EXPECT_EQ(diagnostic.error, "Qdrant local introuvable");
    EXPECT_FALSE(diagnostic.process_started);
    EXPECT_FALSE(fs::exists(data_dir())) << "nothing is written";
    EXPECT_EQ(last_bootstrap_diagnostic(), diagnostic);
}

TEST_F(LocalQdrantServerTest, ReadinessWaitWithADrivenClock) {
    write_script(bundled_executable(), "exit 0\n");
    struct Case {
        const char* name;
        double readiness_timeout;
        double poll_interval;
        int answers_at_check;    // 0: never
        std::optional<int> exit_code;
        std::string error;
        int checks;
        std::vector<double> sleeps;
    };
    // With a 1.0 wait and 0.25 polls, checks fall at 0, 0.25, 0.5, 0.75 and 1.0: five checks, four
    // sleeps. With a 0.025 wait and the 0.01 minimum, the third sleep begins at 0.02 and is not
    // shortened, so a fourth check happens at 0.03, past the deadline. A process that has already
    // ended stops the wait after one check, without a sleep.
    const std::vector<Case> cases = {
        {"answers at the third check", 8.0, 0.25, 3, std::nullopt, "", 3, {0.25, 0.25}},
        {"never answers", 1.0, 0.25, 0, std::nullopt, "Délai dépassé: Qdrant ne répond pas sur 127.0.0.1:6333", 5,
         {0.25, 0.25, 0.25, 0.25}},
        {"no wait: one check, one look", 0.0, 0.25, 0, std::nullopt,
         "Délai dépassé: Qdrant ne répond pas sur 127.0.0.1:6333", 1, {}},
        {"negative wait counts as none", -3.0, 0.25, 0, std::nullopt,
         "Délai dépassé: Qdrant ne répond pas sur 127.0.0.1:6333", 1, {}},
        {"poll 0 still sleeps 0.01", 0.025, 0.0, 0, std::nullopt,
         "Délai dépassé: Qdrant ne répond pas sur 127.0.0.1:6333", 4, {0.01, 0.01, 0.01}},
        {"ended before answering", 8.0, 0.25, 0, 3, "Qdrant local s'est arrêté avec le code 3", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh clock for each case keeps its counts and sleeps from mixing with those of the
        // case before.
        DrivenClock clock;
        QdrantBootstrapOptions options = clock.options(data_dir(), bundle());
        options.readiness_timeout = c.readiness_timeout;
        options.poll_interval = c.poll_interval;
        int calls = 0;
        options.reachable = [&] {
            ++calls;
            // The first call is the check before anything is started.
            if (calls == 1) return false;
            ++clock.checks;
            // Counting leaves out the initial probe, so "answers at the third check" is the fourth
            // call overall. Zero has to be tested apart, as any count would satisfy the comparison
            // with it.
            return c.answers_at_check != 0 && clock.checks >= c.answers_at_check;
        };
        std::vector<std::string> command;
        fs::path working_dir;
        options.start = [&](const std::vector<std::string>& cmd, const fs::path& cwd, const fs::path&) {
            command = cmd;
            working_dir = cwd;
            auto process = std::make_shared<FakeProcess>();
            process->code = c.exit_code;
            return process;
        };
        // The list keeps entries from earlier cases and tests, so growth by one is checked rather
        // than a total.
        const std::size_t started_before = started_qdrant_processes().size();
        const QdrantWindowsDiagnostic diagnostic = bootstrap_qdrant(options);

        EXPECT_EQ(diagnostic.error, c.error);
        EXPECT_EQ(diagnostic.reachable, c.error.empty());
        // Holds for the failing cases too: the flag records that a launch succeeded, not that the
        // server became ready or is still alive.
        EXPECT_TRUE(diagnostic.process_started);
        EXPECT_TRUE(diagnostic.executable_found);
        EXPECT_EQ(clock.checks, c.checks);
        EXPECT_EQ(clock.sleeps, c.sleeps);
        EXPECT_EQ(command, (std::vector<std::string>{bundled_executable().string(), "--config-path",
                                                     (data_dir() / "qdrant" / "config.yaml").string()}));
        // The server is started from its own folder, whatever the caller's current directory is.
        EXPECT_EQ(working_dir, bundled_executable().parent_path());
        EXPECT_EQ(started_qdrant_processes().size(), started_before + 1);
    }
}

TEST_F(LocalQdrantServerTest, AFailedStartIsReportedWithItsReason) {
    write_script(bundled_executable(), "exit 0\n");
    DrivenClock clock;
    QdrantBootstrapOptions options = clock.options(data_dir(), bundle());
    options.reachable = [] { return false; };
    options.start = [](const auto&, const auto&, const auto&) -> std::shared_ptr<StartedProcess> {
        // The exception does not leave the bootstrap; its text is appended to a fixed prefix in
        // the diagnostic.
        throw std::runtime_error("permission refusée");
    };
    const QdrantWindowsDiagnostic diagnostic = bootstrap_qdrant(options);
    EXPECT_EQ(diagnostic.error, "Échec du démarrage de Qdrant local: permission refusée");
    EXPECT_FALSE(diagnostic.process_started);
    EXPECT_TRUE(diagnostic.executable_found);
    EXPECT_EQ(diagnostic.executable_path, bundled_executable().string());

    // A data folder that cannot hold the configuration.
    write_test_file(sandbox.root() / "file-not-folder", "x");
    // The data folder is a regular file, so no qdrant folder can be created beneath it. This
    // failure is reported like a failed launch, and the check stops at the prefix because the rest
    // is the system's own wording.
    QdrantBootstrapOptions blocked = clock.options(sandbox.root() / "file-not-folder", bundle());
    blocked.reachable = [] { return false; };
    EXPECT_TRUE(bootstrap_qdrant(blocked).error.starts_with("Échec du démarrage de Qdrant local: "));
}

// ---- Real starts, with small shell scripts standing in for the server --------------------------------------------

class LocalQdrantStartTest : public LocalQdrantServerTest {
protected:
    // Clock, sleep and launcher keep their defaults, so time really passes here. The 20 ms poll
    // keeps tests short, and the 8 seconds are an upper bound that a script which exits or answers
    // does not use up.
    QdrantBootstrapOptions real_options(double readiness_timeout = 8.0) {
        QdrantBootstrapOptions options;
        options.data_dir = data_dir();
        options.env = EnvironmentMap{{"PATH", ""}};
        options.resource_root = bundle();
        options.readiness_timeout = readiness_timeout;
        options.poll_interval = 0.02;
        return options;
    }
    fs::path log_file() const { return data_dir() / "qdrant" / "logs" / "qdrant.log"; }

    // Waits up to 500 times 10 ms, about 5 seconds, for the /proc entry to vanish. A zombie keeps
    // its entry, so true means that the process was also reaped.
    static bool ended(pid_t pid) {
        for (int i = 0; i < 500; ++i) {
            if (!fs::exists("/proc/" + std::to_string(pid))) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(LocalQdrantStartTest, AServerThatExitsAtOnceIsReapedAndReported) {
    // The script prints its arguments, folder and input, then an error line. The cat call returns
    // at once only if standard input is empty; an inherited terminal or pipe could hold the script
    // up.
    write_script(bundled_executable(),
                 "echo \"run $*\"\n"
                 "echo \"cwd $(pwd)\"\n"
                 "echo \"stdin [$(cat)]\"\n"
                 "echo oops >&2\n"
                 "exit 1\n");
    QdrantBootstrapOptions options = real_options();
    // Never answering makes the exit of the script the event that ends the wait.
    options.reachable = [] { return false; };
    const QdrantWindowsDiagnostic first = bootstrap_qdrant(options);
    EXPECT_EQ(first.error, "Qdrant local s'est arrêté avec le code 1");
    EXPECT_TRUE(first.process_started);
    EXPECT_FALSE(first.reachable);
    // The newest entry belongs to the bootstrap just made, as long as no other one runs in
    // between.
    const pid_t pid = started_qdrant_processes().back()->pid();
    EXPECT_TRUE(ended(pid)) << "the ended server must not linger as a zombie";

    // Output and errors of every start go to the end of the same log.
    bootstrap_qdrant(options);
    const std::string config = (data_dir() / "qdrant" / "config.yaml").string();
    const std::string once = "run --config-path " + config + "\ncwd " + bundled_executable().parent_path().string() +
                             "\nstdin []\noops\n";
    // The text appears twice in full, which shows that the second start appended, and that errors
    // and output share one file.
    EXPECT_EQ(read_test_file(log_file()), once + once);
}

TEST_F(LocalQdrantStartTest, AServerThatAnswersKeepsRunningInItsOwnSession) {
    const fs::path ready = sandbox.root() / "ready";
    // The server reports its session and whether a descriptor of the program reached it, then answers.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    constexpr int OPEN_DESCRIPTOR = 77;  // inheritable on purpose
    // The duplicate made by dup2 does not carry the close-on-exec flag, so a plain fork and exec
    // would pass descriptor 77 on. Its absence in the server shows that the launcher closes it.
    ASSERT_EQ(::dup2(pipe_fds[0], OPEN_DESCRIPTOR), OPEN_DESCRIPTOR);
    // Field 6 of the stat line is the session id. The ready file is touched after the log lines
    // are written, so a positive probe guarantees that the log can be read. The final exec keeps
    // the shell's pid, so one signal ends the whole server.
    write_script(bundled_executable(),
                 "echo \"session $(cut -d' ' -f6 /proc/$$/stat) pid $$\"\n"
                 "if [ -e /proc/$$/fd/77 ]; then echo leaked; fi\n"
                 "touch '" + ready.string() + "'\n"
                 "exec sleep 30\n");
    QdrantBootstrapOptions options = real_options();
    options.reachable = [&ready] { return fs::exists(ready); };
    const QdrantWindowsDiagnostic diagnostic = bootstrap_qdrant(options);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    ::close(OPEN_DESCRIPTOR);

    EXPECT_TRUE(diagnostic.reachable);
    EXPECT_TRUE(diagnostic.process_started);
    EXPECT_EQ(diagnostic.error, "");
    const auto process = started_qdrant_processes().back();
    EXPECT_EQ(process->return_code(), std::nullopt) << "the server keeps running";
    const std::string pid = std::to_string(process->pid());
    // Session id equal to pid means that the server leads its own session. The exact comparison
    // also excludes the "leaked" line.
    EXPECT_EQ(read_test_file(log_file()), "session " + pid + " pid " + pid + "\n");

    ::kill(process->pid(), SIGTERM);
    EXPECT_TRUE(ended(process->pid()));
    // The process can vanish from /proc slightly before its exit status is recorded, so up to
    // another second is allowed for it.
    for (int i = 0; i < 200 && !process->return_code(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // An end by signal is reported as the negated signal number, which keeps it apart from
    // ordinary exit codes.
    EXPECT_EQ(process->return_code(), -SIGTERM);
}

TEST_F(LocalQdrantStartTest, AServerThatNeverAnswersRunsOutTheDelay) {
    write_script(bundled_executable(), "exec sleep 30\n");
    // The real wait is cut to a tenth of a second, far below the script's 30, so the deadline is
    // reached while the process still lives.
    QdrantBootstrapOptions options = real_options(0.1);
    options.reachable = [] { return false; };
    const QdrantWindowsDiagnostic diagnostic = bootstrap_qdrant(options);
    EXPECT_EQ(diagnostic.error, "Délai dépassé: Qdrant ne répond pas sur 127.0.0.1:6333");
    EXPECT_TRUE(diagnostic.process_started);
    // The test ends the process itself, so that the sleeping script does not outlive it.
    const pid_t pid = started_qdrant_processes().back()->pid();
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(ended(pid));
}

TEST_F(LocalQdrantStartTest, AFileThatCannotRunIsAFailedStart) {
    write_test_file(bundled_executable(), "not a program\n");
    // Without the execute bit the file is still taken from the bundle, unlike on PATH, so the
    // failure comes from the launch and not from the lookup.
    fs::permissions(bundled_executable(), fs::perms::owner_read | fs::perms::owner_write);
    QdrantBootstrapOptions options = real_options();
    options.reachable = [] { return false; };
    const QdrantWindowsDiagnostic diagnostic = bootstrap_qdrant(options);
    EXPECT_TRUE(diagnostic.error.starts_with("Échec du démarrage de Qdrant local: ")) << diagnostic.error;
    // The message has to name the file, since the system's reason alone would not tell which one
    // could not run.
    EXPECT_NE(diagnostic.error.find(bundled_executable().string()), std::string::npos) << diagnostic.error;
    EXPECT_FALSE(diagnostic.process_started);
}

TEST_F(LocalQdrantServerTest, ConcurrentBootstrapsKeepTheLastRecordWhole) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 50; ++i) {
                QdrantBootstrapOptions options;
                options.data_dir = data_dir() / std::to_string(t);
                // An immediate answer keeps each bootstrap down to building and storing its
                // record, so the four threads contend for the shared one as often as possible.
                options.reachable = [] { return true; };
                bootstrap_qdrant(options);
                const auto last = last_bootstrap_diagnostic();
                ASSERT_TRUE(last.has_value());
                // The record may come from another thread, so the numbered folder cannot be
                // predicted; the common ending can, and a half-written path would lack it.
                EXPECT_TRUE(last->config_path.ends_with("/qdrant/config.yaml"));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
}

TEST(LocalQdrantReachabilityTest, OnlyASuccessfulListingCounts) {
    using morlisse::test_support::QdrantStandIn;
    using morlisse::test_support::ROUTE_LIST;
    QdrantStandIn server;
    EXPECT_TRUE(qdrant_answers_at(server.url(), 0.75));
    // The body is not parsed: the status alone decides, so an answer that is not JSON still
    // counts.
    server.inject(ROUTE_LIST, {.not_json = true});
    EXPECT_TRUE(qdrant_answers_at(server.url(), 0.75)) << "any 2xx answer";
    // An injected fault stays in force until cleared, so each case starts by removing the one
    // before.
    server.clear_faults();
    server.inject(ROUTE_LIST, {.status = 503});
    EXPECT_FALSE(qdrant_answers_at(server.url(), 0.75));
    server.clear_faults();
    // The answer would come after 400 ms while the caller waits 100 ms, so a slow server counts as
    // absent.
    server.inject(ROUTE_LIST, {.delay = std::chrono::milliseconds(400)});
    EXPECT_FALSE(qdrant_answers_at(server.url(), 0.1));
    EXPECT_FALSE(qdrant_answers_at(morlisse::test_support::refused_url(), 0.75));
}

}  // namespace
}  // namespace ostrane
