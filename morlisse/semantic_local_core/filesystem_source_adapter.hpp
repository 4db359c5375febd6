// FilesystemSourceAdapter: finds the files to index under the configured roots and cuts one file into chunks.
//
//   FilesystemSourceAdapter adapter(LocalSemanticConfig::load());
//   ScanResult scan = adapter.scan();                 // scan.files in walk order, scan.skipped: what could not be read
//   for (const FileSource& source : scan.files) {
//       std::vector<FileChunk> chunks = adapter.chunk_file(source);   // throws for an unreadable or damaged file
//   }
//
// The walk never follows symbolic links. A file that vanishes, cannot be read or has a name that is not UTF-8, and a
// folder that cannot be listed, are left out and reported in `skipped`; the scan goes on. The adapter remembers the content hash of each file it saw
// with the file's size, times and inode, and hashes again only files where one of them changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "morlisse/semantic_local_core/config.hpp"
#include "morlisse/semantic_local_core/models.hpp"
#include "morlisse/semantic_local_core/pdf_extractor.hpp"

namespace morlisse {

struct ScanResult {
    std::vector<FileSource> files;
    std::vector<SkippedEntry> skipped;
};

// The name-based UUID (version 5, URL namespace) of "ostrane-local-file:" and the path.
std::string local_file_id(std::string_view path);

// The suffix of a file name, lower-cased: its last dot and what follows; none for a name whose only dots lead it
// (".bash") or that ends with a dot.
std::string file_extension(std::string_view filename);

// The line window: chunks of consecutive lines within `max_chunk_chars` characters (a line counting its line
// break; a chunk's first line always taken), each next chunk starting `overlap_lines` lines before the previous
// one's end but at least one line after its start. Each chunk's text is cleaned with the limit `max_doc_chars`;
// a chunk whose text comes out empty is dropped without using an index. Only the line and text fields are set:
// `chunk_index` counts from `first_index`, line numbers from 1.
std::vector<FileChunk> line_window_chunks(const std::vector<std::string_view>& lines, std::int64_t max_chunk_chars,
                                          std::int64_t overlap_lines, std::int64_t max_doc_chars,
                                          std::int64_t first_index = 0);

// A text split at line feeds and the other line boundaries of Unicode text (VT, FF, U+001C to U+001E, U+0085,
// U+2028, U+2029, and CR or CR LF); a final boundary gives no empty last line.
std::vector<std::string_view> split_text_lines(std::string_view text);

class FilesystemSourceAdapter {
public:
    // Normalises the settings record and keeps it (shared with the other parts of an engine).
    explicit FilesystemSourceAdapter(std::shared_ptr<LocalSemanticConfig> config);
    explicit FilesystemSourceAdapter(LocalSemanticConfig config);

    // Every file to index under the roots, roots in order and each root's files in walk order; a file under two
    // roots is listed once per root.
    ScanResult scan();
    std::vector<FileSource> scan_files() { return scan().files; }

    // The chunks of one file: a PDF page by page, any other file by lines of its cleaned text. Possibly empty.
    // Throws when the file cannot be read, and PdfError for a PDF that MuPDF cannot read.
    std::vector<FileChunk> chunk_file(const FileSource& source) const;

    // The cleaned text of a file; nothing when it is empty, binary (a zero byte among its first 1024 bytes) or
    // neither UTF-8 nor UTF-16 with its byte-order mark. Throws when it cannot be read.
    std::optional<std::string> read_text(const std::filesystem::path& path) const;

    const LocalSemanticConfig& config() const { return *config_; }
    const PdfTextExtractor& pdf_extractor() const { return pdf_extractor_; }

private:
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t mtime_ns = 0;
        std::int64_t ctime_ns = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    // What the last scans learnt of a file; `scan` is the number of the last scan that saw it.
    struct KnownHash {
        FileIdentity identity;
        std::string sha256;
        std::string file_id;
        std::uint64_t scan = 0;
    };
    using HashCache = std::unordered_map<std::string, KnownHash>;
    class Walk;

    std::vector<FileChunk> chunk_pdf(const FileSource& source) const;

    std::shared_ptr<LocalSemanticConfig> config_;
    PdfTextExtractor pdf_extractor_;
    HashCache known_hashes_;
    std::uint64_t scans_ = 0;
};

}  // namespace morlisse
