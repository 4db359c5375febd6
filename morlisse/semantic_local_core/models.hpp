// The plain records that the parts of the local semantic file search pass between them: a scanned file, one of its
// chunks, a file's index state, an indexing plan, the analysis of a query, a ranked hit and the answer to a query.
//
//   FountainPlan plan{.discovered_files = 3, .discovered_bytes = 1000, .indexed_bytes = 600, .blocked_bytes = 200};
//   plan.indexed_ratio();   // 0.8: blocked files count as covered
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morlisse {

// One file found by the scan. `path` (absolute, resolved) is the file's key everywhere in the search.
struct FileSource {
    std::string root_path{};   // the root folder that holds the file, absolute and resolved
    std::string root_name{};   // the root's name; "home" for a root without one
    std::string path{};
    std::string rel_path{};    // relative to the root, with the platform's separators
    std::string filename{};
    std::string extension{};   // lower case with its dot: ".md"
    std::string folder{};      // name of the parent folder (the root's name when that has none)
    std::string penseur{};     // first folder level under the root; the root's name for a file directly in it
    std::string hashtag{};     // equal to extension
    std::int64_t size = 0;
    double mtime = 0.0;      // seconds since the Unix epoch
    std::string sha256{};      // 64 lower-case hexadecimal digits
    std::string file_id{};     // name-based UUID of the path
    std::string source_type = "filesystem_file";

    bool operator==(const FileSource&) const = default;
};

// One piece of a file: a window of its lines, or of the lines of one PDF page.
struct FileChunk {
    std::string file_id{};
    std::string path{};
    std::string filename{};
    std::string extension{};
    std::string folder{};
    std::string root_name{};
    std::string root_path{};
    std::string rel_path{};
    std::string penseur{};
    std::string hashtag{};
    std::int64_t chunk_index = 0;  // from 0, over the kept chunks of the file
    std::int64_t start_line = 0;   // from 1, inclusive
    std::int64_t end_line = 0;     // inclusive
    std::string text{};
    std::string sha256{};
    double mtime = 0.0;
    std::int64_t size = 0;
    std::string source_type = "filesystem_file";  // "filesystem_pdf" for a PDF page
    std::int64_t page_start = 0;                  // a PDF chunk's page number (from 1), else 0
    std::int64_t page_end = 0;

    bool operator==(const FileChunk&) const = default;
};

// One file's index state; the 18 fields are also the members of a record of the index state file.
struct IndexedFileRecord {
    std::string path{};
    std::string file_id{};
    std::string filename{};
    std::string extension{};
    std::string folder{};
    std::string root_name{};
    std::string root_path{};
    std::string rel_path{};
    std::string penseur{};
    std::string hashtag{};
    std::string sha256{};
    double mtime = 0.0;
    std::int64_t size = 0;
    std::int64_t chunk_count = 0;  // chunks stored for the file, 0 for a blocked one
    double indexed_at = 0.0;       // time of the last indexing attempt
    std::string status = "indexed";  // "indexed" or "blocked"
    std::string error_reason{};
    double error_at = 0.0;

    bool operator==(const IndexedFileRecord&) const = default;
};

// A file or folder that the scan left out although it would have been looked at.
struct SkippedEntry {
    std::string path;    // as UTF-8 (bytes that are not UTF-8 shown as U+FFFD)
    std::string reason;  // "vanished", "unreadable" or "non_utf8_name"
    std::string detail;  // the system's error message, when there is one

    bool operator==(const SkippedEntry&) const = default;
};

// What an indexing pass has to do. A known file that the scan could not read now, or that lies in a folder it could
// not list, is neither pending nor counted: its record and its points stay as they are until it can be read again
// or is gone.
struct FountainPlan {
    std::int64_t discovered_files = 0;
    std::int64_t discovered_bytes = 0;
    std::int64_t indexed_bytes = 0;
    std::int64_t blocked_bytes = 0;
    std::vector<FileSource> pending_upserts{};
    std::vector<IndexedFileRecord> pending_deletes{};
    std::vector<SkippedEntry> skipped{};  // what the scan left out, in walk order

    // Pending upserts plus pending deletes.
    std::int64_t pending_total() const;
    // The sizes of the pending upserts only.
    std::int64_t pending_bytes() const;
    // (indexed + blocked bytes) / discovered bytes within [0, 1]; 0 when nothing was discovered.
    double indexed_ratio() const;
};

// The analysis of one query.
struct ClarifierHints {
    std::vector<std::string> terms{};
    std::vector<std::string> extensions{};
    std::vector<std::string> penseurs{};
    std::string dominant_mode = "explorateur";
    bool technical_intent = false;
    bool path_intent = false;
    std::string normalized_query{};

    bool operator==(const ClarifierHints&) const = default;
};

// One ranked fragment.
struct SearchHit {
    std::string path{};
    std::string filename{};
    std::string extension{};
    std::string folder{};
    std::string penseur{};
    std::string hashtag{};
    std::int64_t chunk_index = 0;
    std::int64_t start_line = 0;
    std::int64_t end_line = 0;
    std::string text{};
    double score = 0.0;        // the merged similarity
    double final_score = 0.0;  // the weighted score, rounded to 6 decimals
    std::vector<std::string> semantic_routes{};
    std::vector<std::string> matched_penseur_pools{};
    std::vector<std::string> matched_hashtag_pools{};
    std::vector<std::pair<std::string, double>> score_components{};  // component name -> value, in order
    std::int64_t page_start = 0;
    std::int64_t page_end = 0;

    bool operator==(const SearchHit&) const = default;
};

// The answer to one query.
struct SearchResponse {
    std::string query{};
    std::string status{};
    std::int64_t total_hits = 0;
    std::vector<SearchHit> hits{};
    std::optional<SearchHit> primary_hit{};
    std::optional<ClarifierHints> clarifier{};
    std::string clarification_note{};
    std::vector<std::pair<std::string, std::vector<std::string>>> filters_applied{};  // in order

    bool operator==(const SearchResponse&) const = default;
};

}  // namespace morlisse
