// scripts/run as a user runs it without a display: the build's output stays off standard output, which carries
// ostrane-type's JSON lines alone. It builds in this test's own build folder, where everything is built already.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "morlisse/base/json_io.hpp"
#include "support/learned_store_fixture.hpp"

namespace morlisse {
namespace {

TEST(ScriptsRun, WithoutADisplayStandardOutputIsJsonLinesAlone) {
    namespace fs = std::filesystem;
    test_support::TempFolder folder;
    const fs::path checkout = fs::path(OSTRANE_TESTS_DIR).parent_path();
    const fs::path build = fs::path(OSTRANE_TYPE_PROGRAM).parent_path();
    const fs::path errors = folder.path() / "errors.txt";
    const std::string command =
        "echo 'je pense a manger, cest vrai' | env -u DISPLAY -u WAYLAND_DISPLAY "
        "OSTRANE_BUILD_DIR='" +
        build.string() + "' OSTRANE_BUILD_JOBS=2 '" + (checkout / "scripts" / "run").string() +
        "' --no-learn --data-dir '" + (folder.path() / "data").string() + "' 2>'" + errors.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> lines;
    char buffer[1 << 16];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) lines.emplace_back(buffer);
    const int status = pclose(pipe);
    const std::string said = test_support::read_test_file(errors);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;

    ASSERT_EQ(lines.size(), 2u) << said;  // the typed line and the summary
    std::vector<Json> parsed;
    for (const std::string& line : lines) {
        ASSERT_NO_THROW(parsed.push_back(parse_json(line))) << line;
    }
    EXPECT_EQ(parsed[0]["input"], "je pense a manger, cest vrai");
    EXPECT_TRUE(parsed[1].contains("summary"));
    // What went to standard error instead: the script's note, then ostrane-type's first line.
    EXPECT_NE(said.find("scripts/run: no display"), std::string::npos) << said;
    EXPECT_NE(said.find("ostrane-type: dossier de données"), std::string::npos) << said;
}

}  // namespace
}  // namespace morlisse
