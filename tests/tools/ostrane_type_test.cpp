// The ostrane-type program, run as a user runs it, on a small file (it builds the standard lexicon).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "morlisse/base/json_io.hpp"
#include "morlisse/learning/learned_corrections.hpp"
#include "support/data_dir_sandbox.hpp"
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

TEST(OstraneType, UsageErrorsAndUnreadableFiles) {
    EXPECT_EQ(run("--no-such-option").status, 2);
    EXPECT_EQ(run("--data-dir").status, 2);
    EXPECT_EQ(run("/no/such/file.txt").status, 1);
    const ProgramRun help = run("--help");
    EXPECT_EQ(help.status, 0);
    ASSERT_FALSE(help.lines.empty());
    EXPECT_EQ(help.lines[0].rfind("Usage: ostrane-type", 0), 0u);
}

// ---- Learning files -------------------------------------------------------------------------------------------------

struct ReportedRun {
    int status = -1;
    std::size_t output_lines = 0;
    std::vector<std::string> errors;  // the lines of standard error
};

// Types `text` with learning into `data`, standard error kept apart.
ReportedRun type_into(const std::filesystem::path& data, const std::string& text) {
    test_support::TempFolder scratch;
    const auto input = scratch.path() / "texte.txt";
    const auto errors = scratch.path() / "errors.txt";
    test_support::write_test_file(input, text);
    ReportedRun out;
    const std::string command = std::string(OSTRANE_TYPE_PROGRAM) + " --data-dir '" + data.string() + "' '" +
                                input.string() + "' 2>'" + errors.string() + "'";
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

// A data folder that typing wrote: the stores' files and a quoted entity.
void seed_data_folder(const std::filesystem::path& data) {
    const ReportedRun seeded = type_into(data, "{{Zorglub}} est là\n");
    ASSERT_EQ(seeded.status, 0);
    ASSERT_TRUE(seeded.errors.empty()) << seeded.errors.front();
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
         {"quoted_entities.json: set aside as ", "learned_corrections.json: set aside as "}},
        {"files that cannot be written", {}, {"quoted_entities.json"}, {"quoted_entities.json: cannot be used"}},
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
        ASSERT_EQ(run.errors.size(), c.said.size());
        for (std::size_t i = 0; i < c.said.size(); ++i) {
            const std::string prefix = "ostrane-type: " + (data / c.said[i]).string();
            EXPECT_EQ(run.errors[i].rfind(prefix, 0), 0u) << run.errors[i];
            const std::size_t copy_at = run.errors[i].find(" set aside as ");
            if (copy_at == std::string::npos) continue;
            // The line names the copy, which holds the damaged bytes.
            std::string copy = run.errors[i].substr(copy_at + 14);
            copy = copy.substr(0, copy.find(" ("));
            EXPECT_EQ(test_support::read_test_file(copy), "{\"tronqu") << copy;
        }
    }
}

TEST(OstraneType, AReadOnlyDataFolderIsSaidOnStandardError) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
    namespace fs = std::filesystem;
    test_support::TempFolder folder;
    const fs::path data = folder.path() / "data";
    seed_data_folder(data);
    fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
    const ReportedRun run = type_into(data, "{{Bidulon}} est là\n");
    fs::permissions(data, fs::perms::owner_all);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output_lines, 2u);
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(
        run.errors[0].rfind("ostrane-type: " + (data / "quoted_entities.json").string() + ": cannot be written", 0), 0u)
        << run.errors[0];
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
    EXPECT_NE(program.errors().find("--data-dir needs a folder"), std::string::npos);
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
