// The ostrane-type program, run as a user runs it, on a small file (it builds the standard lexicon).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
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

}  // namespace
}  // namespace morlisse
