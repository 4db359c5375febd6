/*
 * Checks the life of the semantic settings record: defaults, endpoint lookup, normalisation,
 * saving and reading back. Each test runs in a sandboxed data folder and home, so the real
 * settings of the user are neither read nor written. Values reach a record from three sources, and
 * the tests fix their precedence: a member of the settings file wins over the environment, which
 * wins over the built-in address. Saving normalises first, which is why a saved record and its
 * reloaded copy compare equal.
 */
#include "morlisse/semantic_local_core/config.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/data_dir_sandbox.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using test_support::DataDirSandbox;
using test_support::read_test_file;
using test_support::write_test_file;
using Strings = std::vector<std::string>;

// A sandboxed data folder and home, with none of the endpoint variables set.
class SemanticConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A variable left over from the developer's shell would change the endpoint lists and
        // break the loopback expectations. The null option unsets a variable, which differs from
        // setting it to empty text.
        for (const char* name : {"QDRANT_URL", "QDRANT_FALLBACK_URL", "OLLAMA_EMBED_URL", "OLLAMA_API_URL", "OLLAMA_URL"}) {
            sandbox_.set_env(name, std::nullopt);
        }
    }
    fs::path semantic_dir() const { return sandbox_.root() / "data" / "semantic_local"; }

    DataDirSandbox sandbox_;
};

TEST_F(SemanticConfigTest, LoadWithoutFileGivesDefaultsAndWritesNothing) {
    const LocalSemanticConfig config = LocalSemanticConfig::load();
    EXPECT_EQ(config.settings_path, (semantic_dir() / "settings.json").string());
    EXPECT_EQ(config.state_path, (semantic_dir() / "index_state.json").string());
    // Loading creates the folder but leaves the settings file unwritten, so defaults are not
    // frozen on disk until something saves them.
    EXPECT_TRUE(fs::is_directory(semantic_dir()));
    EXPECT_FALSE(fs::exists(semantic_dir() / "settings.json"));
    // The default root is the sandboxed home, which also shows that the home override is honoured.
    EXPECT_EQ(config.roots, Strings{sandbox_.home().string()});
    EXPECT_EQ(config.allowed_extensions.size(), 26u);
    EXPECT_EQ(config.allowed_extensions.front(), ".pdf");
    EXPECT_EQ(config.excluded_dirs.back(), ".*");
    EXPECT_EQ(config.profile_name, "default");
    EXPECT_EQ(config.collection_name, "ostrane_local_semantic_v1");
    EXPECT_EQ(config.max_chunk_chars, 1200);
    EXPECT_EQ(config.embedding_backend, "ollama");
    EXPECT_EQ(config.embedding_model, "nomic-embed-text:latest");
}

TEST_F(SemanticConfigTest, EndpointsComeFromTheEnvironmentElseLoopback) {
    struct Case {
        std::string label;
        std::vector<std::pair<std::string, std::string>> env;
        Strings qdrant;
        Strings ollama;
    };
    // The order in each list is the order of preference. The loopback address closes the Ollama
    // list even when variables are set, whereas for Qdrant it stands in just when QDRANT_URL is
    // unset: with an empty QDRANT_URL the list ends up empty.
    const std::vector<Case> cases = {
        {"nothing set", {}, {"http://127.0.0.1:6333"}, {"http://127.0.0.1:11434"}},
        {"all set",
         {{"QDRANT_URL", "http://q1:6333/"},
          {"QDRANT_FALLBACK_URL", "http://q2:6333"},
          {"OLLAMA_EMBED_URL", "http://e:11434"},
          {"OLLAMA_API_URL", "http://a:11434"},
          {"OLLAMA_URL", "http://o:11434"}},
         {"http://q1:6333", "http://q2:6333"},
         {"http://e:11434", "http://a:11434", "http://o:11434", "http://127.0.0.1:11434"}},
        // A variable set to the empty text removes its entry.
        {"empty", {{"QDRANT_URL", ""}, {"OLLAMA_URL", ""}}, {}, {"http://127.0.0.1:11434"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const auto& [name, value] : c.env) sandbox_.set_env(name, value);
        const LocalSemanticConfig config = LocalSemanticConfig::load();
        EXPECT_EQ(config.qdrant_urls, c.qdrant);
        EXPECT_EQ(config.ollama_urls, c.ollama);
        // Unset again so that the next row starts from a clean environment; otherwise the five
        // variables of "all set" would leak into "empty".
        for (const auto& [name, value] : c.env) sandbox_.set_env(name, std::nullopt);
    }
}

TEST_F(SemanticConfigTest, NormalizeCleansListsNamesAndNumbers) {
    fs::create_directories(sandbox_.home() / "Documents");
    // The link gives the same folder a second name, so the roots below can be seen to be compared
    // after links are resolved.
    fs::create_directory_symlink(sandbox_.home() / "Documents", sandbox_.root() / "docs-link");
    LocalSemanticConfig config = LocalSemanticConfig::make({
        .profile_name = "   ",
        .semantic_version = " v2 ",
        .collection_name = "",
        .roots = Strings{"~/Documents", "", (sandbox_.root() / "docs-link").string(), "~/Documents/"},
        .allowed_extensions = Strings{"PDF", ".md", "md", "  ", " .Txt "},
        .excluded_dirs = Strings{" build ", "build", "", "Build"},
        .max_file_size_bytes = 0,
        .max_chunk_chars = 100,
        .chunk_overlap_lines = -2,
        .max_pdf_pages = -1,
        .max_doc_chars = 0,
        .max_query_chars = 10,
        .index_batch_size = 0,
        .embedding_backend = " Hashed ",
        .hashed_vector_size = 10,
        .qdrant_urls = Strings{"http://127.0.0.1:6333/", " http://127.0.0.1:6333 ", "", "http://x:1///"},
        .ollama_urls = Strings{"", " "},
        .settings_path = "s.json",
        .state_path = "t.json",
    });
    // Works in place; the checks below read the same object.
    config.normalize();
    EXPECT_EQ(config.profile_name, "default");
    EXPECT_EQ(config.semantic_version, "v2");
    EXPECT_EQ(config.collection_name, "ostrane_local_semantic_v1");
    // Four entries become one: the tilde is expanded, the empty entry dropped, and the link and
    // the trailing slash both resolve to the folder already kept.
    EXPECT_EQ(config.roots, Strings{(sandbox_.home() / "Documents").string()});
    // Extensions are trimmed, lowercased and given a dot before repeats are removed, so "md"
    // merges with ".md". Folder names are trimmed but keep their case, so "build" and "Build" both
    // stay.
    EXPECT_EQ(config.allowed_extensions, (Strings{".pdf", ".md", ".txt"}));
    EXPECT_EQ(config.excluded_dirs, (Strings{"build", "Build"}));
    EXPECT_EQ(config.qdrant_urls, (Strings{"http://127.0.0.1:6333", "http://x:1"}));
    // A list with nothing but blank entries ends empty; normalising does not put the default
    // address back.
    EXPECT_EQ(config.ollama_urls, Strings{});
    EXPECT_EQ(config.embedding_backend, "hashed");
    EXPECT_EQ(config.settings_path, "s.json");  // the paths are left as they are
    struct Number {
        std::int64_t value;
        std::int64_t expected;
    };
    // Values that are too small are raised, not refused: a chunk size of 100 becomes 300 and a
    // query size of 10 becomes 60. Negative overlap and page counts become 0, which is a legal
    // value for both.
    const std::vector<Number> numbers = {
        {config.max_file_size_bytes, 2000000}, {config.max_chunk_chars, 300}, {config.chunk_overlap_lines, 0},
        {config.max_pdf_pages, 0},             {config.max_doc_chars, 4000},  {config.max_query_chars, 60},
        {config.index_batch_size, 8},          {config.hashed_vector_size, 64},
    };
    for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i].value, numbers[i].expected) << i;

    const LocalSemanticConfig once = config;
    EXPECT_EQ(config.normalize(), once);  // a second normalisation changes nothing
}

TEST_F(SemanticConfigTest, ExplicitZeroOverlapStaysZero) {
    LocalSemanticConfig config = LocalSemanticConfig::make({.chunk_overlap_lines = 0, .settings_path = "s", .state_path = "t"});
    // Zero is a real choice for the overlap, so it must not be treated as a missing value and
    // replaced by a default.
    EXPECT_EQ(config.normalize().chunk_overlap_lines, 0);
}

TEST_F(SemanticConfigTest, SaveWritesTheFileAtomicallyAndLoadGivesTheSameRecord) {
    LocalSemanticConfig config = LocalSemanticConfig::load();
    // Copied before the save, because saving changes the member and the old value is needed to
    // check the file.
    const std::string old_path = config.settings_path;
    // The three edits are raw on purpose: the tilde must be expanded and the blank name replaced
    // by the time the file is written.
    config.roots = {"~/Écrits"};
    config.profile_name = "   ";
    config.max_chunk_chars = 800;
    const fs::path target = sandbox_.root() / "ailleurs" / "réglages.json";
    // The target's parent folder does not exist beforehand, so the save has to create it; the
    // accents check that paths survive as UTF-8.
    EXPECT_EQ(config.save(target), target);
    EXPECT_EQ(config.settings_path, target.string());

    const std::string text = read_test_file(target);
    EXPECT_TRUE(text.starts_with("{\n  \"profile_name\": \"default\",\n  \"semantic_version\""));
    EXPECT_NE(text.find("\"roots\": [\n    \"" + (sandbox_.home() / "Écrits").string() + "\"\n  ],"), std::string::npos);
    // The file holds the settings path from before the save; the record then points at the target.
    EXPECT_NE(text.find("\"settings_path\": \"" + old_path + "\""), std::string::npos);
    EXPECT_TRUE(text.ends_with("\"\n}\n"));
    std::size_t members = 0;
    // Counts top-level members by their two-space indent. List entries are indented by four
    // spaces, so they do not match the pattern.
    for (std::size_t at = text.find("\n  \""); at != std::string::npos; at = text.find("\n  \"", at + 1)) ++members;
    EXPECT_EQ(members, 20u);
    // One entry in the folder means that no temporary file is left beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);

    // Equality holds although the file stores the old settings path, because loading sets that
    // member to the path it was given.
    EXPECT_EQ(LocalSemanticConfig::load(target), config);
}

TEST_F(SemanticConfigTest, SettingsFileEndpointsIgnoreTheEnvironment) {
    const fs::path path = semantic_dir() / "settings.json";
    write_test_file(path, R"({"qdrant_urls": ["http://192.0.2.1:6333"]})");
    sandbox_.set_env("QDRANT_URL", "http://autre:6333");
    sandbox_.set_env("OLLAMA_URL", "http://ollama:11434");
    const LocalSemanticConfig config = LocalSemanticConfig::load();
    // The choice between file and environment is made for each member separately: the Qdrant list
    // is in the file, so its variable is ignored, while the Ollama list still comes from the
    // environment.
    EXPECT_EQ(config.qdrant_urls, Strings{"http://192.0.2.1:6333"});
    EXPECT_EQ(config.ollama_urls, (Strings{"http://ollama:11434", "http://127.0.0.1:11434"}));  // member missing
}

TEST_F(SemanticConfigTest, LoadReadsNumbersAsSettingsHoldThem) {
    const fs::path path = sandbox_.root() / "s.json";
    struct Case {
        std::string json;
        std::int64_t chunk_chars;
    };
    // Text holding an integer is accepted with spaces around it, and a fraction is cut, not
    // rounded: 902.9 gives 902. Null and 0 both lead to the default of 1200, unlike a small
    // non-zero size, which normalising raises to 300.
    const std::vector<Case> cases = {
        {"", 1200},  // an empty file is an empty object
        {R"({"max_chunk_chars": "900"})", 900},
        {R"({"max_chunk_chars": " 901 "})", 901},
        {R"({"max_chunk_chars": 902.9})", 902},
        {R"({"max_chunk_chars": null, "profile_name": null})", 1200},
        {R"({"max_chunk_chars": 0})", 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        write_test_file(path, c.json);
        const LocalSemanticConfig config = LocalSemanticConfig::load(path);
        EXPECT_EQ(config.max_chunk_chars, c.chunk_chars);
        EXPECT_EQ(config.profile_name, "default");
        EXPECT_EQ(config.settings_path, path.string());
    }
}

TEST_F(SemanticConfigTest, LoadRefusesBadFiles) {
    const fs::path path = sandbox_.root() / "s.json";
    write_test_file(path, "{\"roots\": [");
    EXPECT_THROW(LocalSemanticConfig::load(path), JsonParseError);
    // Apart from the row with the stray bracket, these are well-formed JSON with the wrong shape:
    // an unknown member, a wrong type, or a number beyond 64 bits such as 1e30. The text "12.5" is
    // refused although the number 902.9 is accepted.
    const std::vector<std::string> invalid = {
        "[1, 2]",
        R"({"roots": []])",
        R"({"racines": []})",
        R"({"max_chunk_chars": "douze"})",
        R"({"max_chunk_chars": "12.5"})",
        R"({"max_chunk_chars": true})",
        R"({"max_chunk_chars": 1e30})",
        R"({"roots": "/home"})",
        R"({"roots": [1]})",
        R"({"profile_name": 3})",
    };
    for (const std::string& json : invalid) {
        SCOPED_TRACE(json);
        write_test_file(path, json);
        try {
            LocalSemanticConfig::load(path);
            // Reached when loading succeeds; without it, an accepted bad file would pass the test
            // silently.
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument&) {
        } catch (const JsonParseError&) {
            // A parse error that arrives here is right for the malformed row alone; for the others
            // it would mean that a shape error was reported as a syntax error.
            EXPECT_EQ(json, R"({"roots": []])");
        }
    }
}

}  // namespace
}  // namespace morlisse
