// LocalSemanticConfig: the settings of the local semantic file search, with their defaults, their normalisation and
// their file ("semantic_local/settings.json" in the data folder). One record is shared by every part of one search
// engine; every part normalises the record it is given, and normalising twice changes nothing.
//
//   LocalSemanticConfig config = LocalSemanticConfig::load();   // the settings file, or the defaults
//   config.roots = {"~/Documents"};
//   config.save();                                              // written atomically at config.settings_path
//
// The default endpoints of the outside services are loopback addresses; any other comes only from the settings
// file or from QDRANT_URL, QDRANT_FALLBACK_URL, OLLAMA_EMBED_URL, OLLAMA_API_URL and OLLAMA_URL.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morlisse/base/json_io.hpp"

namespace morlisse {

inline constexpr std::array<std::string_view, 26> DEFAULT_ALLOWED_EXTENSIONS{
    ".pdf",  ".txt", ".md",   ".rst", ".py",  ".js",   ".jsx", ".ts", ".tsx", ".json", ".yaml", ".yml", ".toml",
    ".ini",  ".cfg", ".html", ".htm", ".css", ".scss", ".xml", ".csv", ".sql", ".sh",  ".bash", ".zsh", ".log"};

// Shell-style wildcard patterns of folders to skip; the last one skips every folder whose name begins with a dot.
inline constexpr std::array<std::string_view, 15> DEFAULT_EXCLUDED_DIRS{
    ".git", "node_modules", "venv", ".venv", "__pycache__", ".cache", "dist", "build", ".mypy_cache", ".pytest_cache",
    ".ruff_cache", ".tox", ".idea", ".vscode", ".*"};

inline constexpr std::string_view DEFAULT_SEMANTIC_VERSION = "ostrane_local_semantic_v1";

// The folder "semantic_local" in the data folder, absolute and resolved, created with its parents on every call.
std::filesystem::path semantic_local_data_dir();
// "settings.json" and "index_state.json" in that folder (which these create).
std::filesystem::path default_settings_path();
std::filesystem::path default_state_path();

// The fields a caller may give when building a record; what is left empty takes its default.
struct LocalSemanticConfigOptions {
    std::optional<std::string> profile_name{};
    std::optional<std::string> semantic_version{};
    std::optional<std::string> collection_name{};
    std::optional<std::vector<std::string>> roots{};
    std::optional<std::vector<std::string>> allowed_extensions{};
    std::optional<std::vector<std::string>> excluded_dirs{};
    std::optional<std::int64_t> max_file_size_bytes{};
    std::optional<std::int64_t> max_chunk_chars{};
    std::optional<std::int64_t> chunk_overlap_lines{};
    std::optional<std::int64_t> max_pdf_pages{};
    std::optional<std::int64_t> max_doc_chars{};
    std::optional<std::int64_t> max_query_chars{};
    std::optional<std::int64_t> index_batch_size{};
    std::optional<std::string> embedding_backend{};
    std::optional<std::string> embedding_model{};
    std::optional<std::int64_t> hashed_vector_size{};
    std::optional<std::vector<std::string>> qdrant_urls{};
    std::optional<std::vector<std::string>> ollama_urls{};
    std::optional<std::string> settings_path{};
    std::optional<std::string> state_path{};
};

struct LocalSemanticConfig {
    std::string profile_name = "default";                              // written into every point and filter
    std::string semantic_version = std::string(DEFAULT_SEMANTIC_VERSION);  // every search filters on it
    std::string collection_name = std::string(DEFAULT_SEMANTIC_VERSION);   // the Qdrant collection
    std::vector<std::string> roots;                                    // folders to scan
    std::vector<std::string> allowed_extensions;                       // file suffixes to index
    std::vector<std::string> excluded_dirs;                            // folder patterns to skip
    std::int64_t max_file_size_bytes = 2000000;                        // larger files are not indexed
    std::int64_t max_chunk_chars = 1200;                               // character budget of one chunk
    std::int64_t chunk_overlap_lines = 3;                              // lines repeated by the next chunk
    std::int64_t max_pdf_pages = 0;                                    // pages with text kept per PDF; 0: all
    std::int64_t max_doc_chars = 4000;                                 // cut of every text sent to embedding
    std::int64_t max_query_chars = 500;                                // cut of a query before embedding
    std::int64_t index_batch_size = 8;                                 // files per indexing batch
    std::string embedding_backend = "ollama";                          // "hashed": local hashed vectors alone
    std::string embedding_model = "nomic-embed-text:latest";
    std::int64_t hashed_vector_size = 256;
    std::vector<std::string> qdrant_urls;                              // tried in order
    std::vector<std::string> ollama_urls;                              // tried in order
    std::string settings_path;                                         // where save writes by default
    std::string state_path;                                            // the index state file

    // A record from the given fields. Left empty: `roots` is the home folder; `qdrant_urls` and `ollama_urls` come
    // from the environment (read now) and the loopback endpoints; the two paths are the default ones in the
    // semantic folder (which this then creates). The record is not normalised.
    static LocalSemanticConfig make(const LocalSemanticConfigOptions& options = {});

    // Normalises in place (roots resolved, lists cleaned of blanks and repeats, names and numbers given their
    // defaults and floors) and returns the record.
    LocalSemanticConfig& normalize();

    // Normalises, then the 20 fields in field order.
    Json as_dict();

    // Writes the settings file atomically at `path` (else `settings_path`), "~" expanded, absolute and resolved,
    // parent folders created; then `settings_path` becomes that target, which is returned. The file holds the
    // `settings_path` from before. Throws the file-system error.
    std::filesystem::path save(const std::optional<std::filesystem::path>& path = std::nullopt);

    // The settings file at `path` (else default_settings_path()), "~" expanded, absolute and resolved, with
    // `settings_path` set to it, normalised. No file: every default, nothing written. An empty file counts as an
    // empty object, and a member whose value is null takes its default. Throws JsonParseError for a file that is
    // not JSON, std::invalid_argument for JSON that is not an object, a member that is no setting or a value of
    // the wrong kind, and the file-system error when the file cannot be read.
    static LocalSemanticConfig load(const std::optional<std::filesystem::path>& path = std::nullopt);

    // The options that the members of a settings object give (the same checks as load).
    static LocalSemanticConfigOptions options_from_json(const Json& object);

    bool operator==(const LocalSemanticConfig&) const = default;
};

}  // namespace morlisse
