// The ostrane-type program, run as a user runs it, on a small file (it builds the standard lexicon).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "morlisse/base/json_io.hpp"
#include "morlisse/learning/learned_corrections.hpp"
#include "support/data_dir_sandbox.hpp"
#include "support/engine_probe.hpp"
#include "support/learned_store_fixture.hpp"

namespace morlisse {
namespace {

struct ProgramRun {
    int status = -1;
    std::vector<std::string> lines;
};

ProgramRun run(const std::string& arguments) {
    ProgramRun out;
    const std::string command = std::string(OSTRANE_TYPE_PROGRAM) + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::string text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    const int status = pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        out.lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

TEST(OstraneType, TypesEachLineAndSummarisesTheLatencies) {
    test_support::TempFolder folder;
    const auto input = folder.path() / "texte.txt";
    test_support::write_test_file(input, "de le chat\r\nl arbre est là\n\n");
    const ProgramRun result =
        run("--no-learn --data-dir '" + (folder.path() / "data").string() + "' '" + input.string() + "'");
    ASSERT_EQ(result.status, 0);
    ASSERT_EQ(result.lines.size(), 4u);  // three lines and the summary

    const Json first = parse_json(result.lines[0]);
    EXPECT_EQ(first["input"], "de le chat");
    EXPECT_EQ(first["output"], "de le chat");  // no contraction: the next word may be an infinitive
    EXPECT_EQ(first["decision"]["action"], "keep");
    EXPECT_EQ(first["stats"]["event_count"], 11);
    const Json second = parse_json(result.lines[1]);
    EXPECT_EQ(second["output"], "l'arbre est là");
    const Json empty = parse_json(result.lines[2]);
    EXPECT_EQ(empty["output"], "");
    EXPECT_EQ(empty["stats"]["event_count"], 0);

    const Json summary = parse_json(result.lines[3])["summary"];
    EXPECT_EQ(summary["lines"], 3);
    EXPECT_EQ(summary["event_count"], 11 + 15);
    for (const char* key : {"median", "p99", "max"}) EXPECT_GE(summary["latency_ms"][key].get<double>(), 0.0);
    EXPECT_LE(summary["latency_ms"]["median"].get<double>(), summary["latency_ms"]["max"].get<double>());
    // Without learning, no pair was written.
    LearnedCorrectionStore store(folder.path() / "data" / "learned_corrections.json");
    EXPECT_EQ(store.total_pairs(), 0);
}

// ---- Learning files -------------------------------------------------------------------------------------------------

struct ReportedRun {
    int status = -1;
    std::size_t output_lines = 0;
    std::vector<std::string> errors;  // the lines of standard error
};

// Runs the program with `arguments` (shell words), its standard error kept apart. `as_other_account` runs it as an
// account that owns none of the test's files, so that a folder without write permission stops it even when the
// tests run as root; the files it must read are then left readable by all.
ReportedRun run_reported(const std::string& arguments, bool as_other_account = false) {
    test_support::TempFolder scratch;
    const auto errors = scratch.path() / "errors.txt";
    ReportedRun out;
    const std::string account =
        as_other_account && ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const std::string command =
        account + std::string(OSTRANE_TYPE_PROGRAM) + " " + arguments + " 2>'" + errors.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) ++out.output_lines;
    const int status = pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::string error_text = test_support::read_test_file(errors);
    for (std::size_t start = 0; start < error_text.size();) {
        const std::size_t end = error_text.find('\n', start);
        out.errors.push_back(error_text.substr(start, end - start));
        start = end == std::string::npos ? error_text.size() : end + 1;
    }
    return out;
}

// Types `text` with learning into `data`.
ReportedRun type_into(const std::filesystem::path& data, const std::string& text) {
    test_support::TempFolder scratch;
    const auto input = scratch.path() / "texte.txt";
    test_support::write_test_file(input, text);
    return run_reported("--data-dir '" + data.string() + "' '" + input.string() + "'");
}

// A data folder that typing wrote: the stores' files and a quoted entity.
void seed_data_folder(const std::filesystem::path& data) {
    const ReportedRun seeded = type_into(data, "{{Zorglub}} est là\n");
    ASSERT_EQ(seeded.status, 0);
    ASSERT_EQ(seeded.errors.size(), 1u) << seeded.errors.back();  // the first line alone
    ASSERT_TRUE(std::filesystem::exists(data / "quoted_entities.json"));
}

TEST(OstraneType, DamagedAndUnwritableLearningFilesAreSaidOnStandardError) {
    namespace fs = std::filesystem;
    struct Case {
        std::string name;
        std::vector<std::string> damaged;  // given bytes
        std::vector<std::string> folders;  // a folder in the file's place
        std::vector<std::string> said;     // what each line of standard error must hold, in order
    };
    const std::vector<Case> cases = {
        {"damaged files",
         {"learned_corrections.json", "quoted_entities.json"},
         {},
         // The lexicon, which keeps the quoted entities, is built first.
         {"quoted_entities.json: inutilisable, mis de côté sous ",
          "learned_corrections.json: inutilisable, mis de côté sous "}},
        {"files that cannot be written", {}, {"quoted_entities.json"}, {"quoted_entities.json: inutilisable ("}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempFolder folder;
        const fs::path data = folder.path() / "data";
        seed_data_folder(data);
        for (const std::string& file : c.damaged) test_support::write_test_file(data / file, "{\"tronqu");
        for (const std::string& file : c.folders) {
            fs::remove(data / file);
            fs::create_directory(data / file);
        }
        const ReportedRun run = type_into(data, "{{Bidulon}} est là\n");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output_lines, 2u);  // the line and the summary: the text was typed
        // The first line says the folder and the stage; one line per file follows.
        ASSERT_EQ(run.errors.size(), c.said.size() + 1);
        EXPECT_EQ(run.errors[0].rfind("ostrane-type: dossier de données " + data.string() + ", stade", 0), 0u);
        for (std::size_t i = 0; i < c.said.size(); ++i) {
            const std::string& line = run.errors[i + 1];
            const std::string prefix = "ostrane-type: " + (data / c.said[i]).string();
            EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
            const std::string named = " mis de côté sous ";
            const std::size_t copy_at = line.find(named);
            if (copy_at == std::string::npos) continue;
            // The line names the copy, which holds the damaged bytes.
            std::string copy = line.substr(copy_at + named.size());
            copy = copy.substr(0, copy.find(" ("));
            EXPECT_EQ(test_support::read_test_file(copy), "{\"tronqu") << copy;
        }
    }
}

// ---- What a user gets wrong --------------------------------------------------------------------------------------

// Every file under `root` with its bytes (a file that cannot be read counts by its name alone).
std::map<std::string, std::string> files_under(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file())
            files[fs::relative(it->path(), root).string()] = test_support::read_test_file(it->path());
    }
    return files;
}

// `text` with every "{root}" replaced by `root`.
std::string at_root(std::string text, const std::filesystem::path& root) {
    for (std::size_t at; (at = text.find("{root}")) != std::string::npos;) text.replace(at, 6, root.string());
    return text;
}

// A data folder that typing wrote, made once for the suite: each case copies it.
const std::filesystem::path& seeded_folder() {
    static test_support::TempFolder folder;
    static const bool seeded = [] {
        seed_data_folder(folder.path() / "data");
        return true;
    }();
    (void)seeded;
    return folder.path();
}

TEST(OstraneType, EachBadInputGetsOneLineAndLosesNothing) {
    namespace fs = std::filesystem;
    struct Case {
        std::string name;
        std::function<void(const fs::path& root)>
            prepare;            // over a copy of the seeded folder: root/data, root/texte.txt
        std::string arguments;  // "{root}" is the case's folder
        int status;
        std::vector<std::string> errors;  // standard error, line by line, as fnmatch patterns ("*": the time)
        bool typed;                       // the text was typed: its line and the summary are written
        bool cannot_write = false;        // needs an account that may not write root/data (root writes anywhere)
    };
    const std::string typed_at =
        "ostrane-type: dossier de données {root}/data, stade d'apprentissage cold_start "
        "(1 sur 5), 0 paire apprise";
    const std::vector<Case> cases = {
        {"a data folder through a file",
         [](const fs::path& root) { test_support::write_test_file(root / "notes", "x"); },
         "--data-dir '{root}/notes/data' '{root}/texte.txt'",
         1,
         {"ostrane-type: création du dossier de données impossible: {root}/notes/data ({root}/notes est un fichier, "
          "pas un dossier)"},
         false},
        {"a folder as the text",
         nullptr,
         "--data-dir '{root}/data' '{root}/data'",
         1,
         {"ostrane-type: impossible de lire {root}/data: c'est un dossier, pas un fichier"},
         false},
        {"a missing text",
         nullptr,
         "--data-dir '{root}/data' '{root}/absent.txt'",
         1,
         {"ostrane-type: impossible de lire {root}/absent.txt: fichier ou dossier introuvable"},
         false},
        {"an unreadable text",
         [](const fs::path& root) { fs::permissions(root / "texte.txt", fs::perms::none); },
         "--data-dir '{root}/data' '{root}/texte.txt'",
         1,
         {"ostrane-type: impossible de lire {root}/texte.txt: permission refusée"},
         false,
         true},
        {"an empty read-only data folder",
         [](const fs::path& root) {
             fs::create_directory(root / "vide");
             fs::permissions(root / "vide", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                                fs::perms::others_exec);
         },
         "--data-dir '{root}/vide' '{root}/texte.txt'",
         0,
         {"ostrane-type: dossier de données {root}/vide, stade d'apprentissage cold_start (1 sur 5), 0 paire apprise",
          "ostrane-type: impossible d'enregistrer dans {root}/vide (permission refusée): le texte est tapé sans "
          "apprentissage"},
         true,
         true},
        {"a read-only data folder with learning files",
         [](const fs::path& root) {
             fs::permissions(root / "data", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                                fs::perms::others_exec);
         },
         "--data-dir '{root}/data' '{root}/texte.txt'",
         0,
         {typed_at,
          "ostrane-type: impossible d'enregistrer dans {root}/data (permission refusée): le texte est tapé "
          "sans apprentissage"},
         true,
         true},
        {"a damaged snapshot",
         [](const fs::path& root) {
             test_support::write_test_file(root / "data" / "learned_corrections.json", "{\"tronqu");
         },
         "--data-dir '{root}/data' '{root}/texte.txt'",
         0,
         {typed_at,
          "ostrane-type: {root}/data/learned_corrections.json: inutilisable, mis de côté sous "
          "{root}/data/learned_corrections.json.damaged-* (instantané d'apprentissage invalide: JSON "
          "invalide à l'octet 8)"},
         true},
        {"an unknown option",
         nullptr,
         "--data-dir '{root}/data' --frobnicate",
         2,
         {"ostrane-type: option inconnue: --frobnicate (ostrane-type --help dit le reste)"},
         false},
        {"a data folder option without its folder",
         nullptr,
         "--data-dir",
         2,
         {"ostrane-type: --data-dir attend un dossier, un nom vide est refusé (ostrane-type --help dit le reste)"},
         false},
    };
    // Root writes anywhere: it runs those cases as an account of no rights, when it may (setpriv, from util-linux).
    const bool other_account =
        ::geteuid() != 0 || std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null") == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.cannot_write && !other_account) {
            std::cout << "[ SKIPPED  ] " << c.name << ": root, and no other account to run it as\n";
            continue;
        }
        test_support::TempFolder folder;
        const fs::path root = fs::canonical(folder.path());
        fs::copy(seeded_folder(), root, fs::copy_options::recursive);
        test_support::write_test_file(root / "texte.txt", "je pense a manger\n");
        // Another account walks into the folder and reads its files.
        fs::permissions(root, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
        if (c.prepare) c.prepare(root);
        const std::map<std::string, std::string> before = files_under(root);

        const ReportedRun run = run_reported(at_root(c.arguments, root), c.cannot_write);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output_lines, c.typed ? 2u : 0u);
        ASSERT_EQ(run.errors.size(), c.errors.size()) << (run.errors.empty() ? "" : run.errors.back());
        for (std::size_t i = 0; i < c.errors.size(); ++i) {
            EXPECT_EQ(::fnmatch(at_root(c.errors[i], root).c_str(), run.errors[i].c_str(), 0), 0) << run.errors[i];
        }

        // Nothing saved is lost: every file's bytes are still in a file, and only a damaged file moved.
        fs::permissions(root / "data", fs::perms::owner_all, fs::perm_options::add);
        const std::map<std::string, std::string> after = files_under(root);
        for (const auto& [name, bytes] : before) {
            const bool kept =
                std::any_of(after.begin(), after.end(), [&](const auto& file) { return file.second == bytes; });
            EXPECT_TRUE(kept) << name;
        }
        if (c.name != "a damaged snapshot") {
            EXPECT_EQ(after, before);
        }
    }
}

TEST(OstraneType, TheFirstLineSaysTheFolderTheStageAndTheLearnedPairs) {
    namespace fs = std::filesystem;
    test_support::TempFolder folder;
    const fs::path root = fs::canonical(folder.path());
    const fs::path input = root / "texte.txt";
    test_support::write_test_file(input, "bonjour\n");
    {
        LearnedCorrectionStore store(root / "expert" / "learned_corrections.json");
        test_support::seed_learning_stage(store, "expert");
    }
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"neuf",
         "ostrane-type: dossier de données {root}/neuf, stade d'apprentissage cold_start (1 sur 5), 0 paire "
         "apprise, sans apprentissage (--no-learn)"},
        {"expert",
         "ostrane-type: dossier de données {root}/expert, stade d'apprentissage expert (5 sur 5), 36 paires "
         "apprises, sans apprentissage (--no-learn)"},
    };
    for (const auto& [data, first] : cases) {
        const ReportedRun run =
            run_reported("--no-learn --data-dir '" + (root / data).string() + "' '" + input.string() + "'");
        EXPECT_EQ(run.status, 0);
        ASSERT_FALSE(run.errors.empty());
        EXPECT_EQ(run.errors[0], at_root(first, root));
    }
}

// ---- Typing as the input comes --------------------------------------------------------------------------------------
// ostrane-type started with pipes on its three standard streams, its input held open until `close_input`.
class HeldOpenRun {
public:
    explicit HeldOpenRun(const std::vector<std::string>& arguments) {
        int in[2];
        int out[2];
        int err[2];
        if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
            std::vector<char*> argv{const_cast<char*>(OSTRANE_TYPE_PROGRAM)};
            for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(OSTRANE_TYPE_PROGRAM, argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        input_ = in[1];
        output_ = out[0];
        errors_ = err[0];
    }
    HeldOpenRun(const HeldOpenRun&) = delete;
    HeldOpenRun& operator=(const HeldOpenRun&) = delete;
    ~HeldOpenRun() {
        close_input();
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {output_, errors_}) {
            if (fd >= 0) close(fd);
        }
    }

    bool started() const { return pid_ > 0; }
    bool write(std::string_view text) {
        return ::write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    void close_input() {
        if (input_ >= 0) close(input_);
        input_ = -1;
    }

    // The next line of standard output, or nothing when none comes within `limit` (or the output ends).
    std::optional<std::string> line(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            if (const std::size_t end = out_.find('\n'); end != std::string::npos) {
                std::string line = out_.substr(0, end);
                out_.erase(0, end + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd ready{.fd = output_, .events = POLLIN, .revents = 0};
            if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t n = read(output_, buffer, sizeof buffer);
            if (n <= 0) return std::nullopt;
            out_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // The exit status, once the program ended; its standard error.
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return *status_;
    }
    std::string errors() {
        std::string text;
        char buffer[4096];
        while (true) {
            const ssize_t n = read(errors_, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    std::string out_;
    std::optional<int> status_;
};

TEST(OstraneType, AnEmptyDataFolderIsAUsageError) {
    test_support::DataDirSandbox sandbox;  // the user's data folder (<root>/data), which must stay untouched
    HeldOpenRun program({"--data-dir", "", "--no-learn"});
    ASSERT_TRUE(program.started());
    program.write("je pense a manger\n");
    program.close_input();
    EXPECT_EQ(program.line(std::chrono::seconds(120)), std::nullopt);
    EXPECT_EQ(program.wait(), 2);
    EXPECT_NE(program.errors().find("--data-dir attend un dossier"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(sandbox.root() / "data"));
}

TEST(OstraneType, EachLineIsWrittenAsSoonAsItIsTyped) {
    test_support::TempFolder folder;
    HeldOpenRun program({"--no-learn", "--data-dir", (folder.path() / "data").string()});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.write("je pense a manger\n"));
    // The input stays open: the line comes out all the same (the engine's start may take a while).
    const std::optional<std::string> first = program.line(std::chrono::seconds(300));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(parse_json(*first)["input"], "je pense a manger");
    ASSERT_TRUE(program.write("le chat\n"));
    const std::optional<std::string> second = program.line(std::chrono::seconds(60));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(parse_json(*second)["output"], "le chat");
    program.close_input();
    const std::optional<std::string> summary = program.line(std::chrono::seconds(60));
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(parse_json(*summary)["summary"]["lines"], 2);
    EXPECT_EQ(program.wait(), 0);
}

}  // namespace
}  // namespace morlisse
