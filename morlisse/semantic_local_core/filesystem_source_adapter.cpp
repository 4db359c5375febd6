/*
 * Walks the configured roots, describes the regular files of allowed extension and size by path,
 * folder names, time and SHA-256, and cuts a file's text into overlapping line windows. Each scan
 * takes a new number and lends the hash cache to a Walk; a file whose identity is unchanged keeps
 * its cached digest, and entries without the current number are dropped at the end. Symbolic links
 * met during the walk are not followed. Chunking works later from a FileSource: plain text is
 * decoded and normalized first, while a PDF is cut page by page.
 */
#include "morlisse/semantic_local_core/filesystem_source_adapter.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "morlisse/base/atomic_file.hpp"
#include "morlisse/base/digest.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/base/white_space.hpp"
#include "morlisse/records/paths.hpp"
#include "morlisse/semantic_local_core/name_patterns.hpp"
#include "morlisse/semantic_local_core/vector_builders.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse {

namespace fs = std::filesystem;

namespace {

// Files are hashed through one buffer of this size, so memory use does not grow with the file.
constexpr std::size_t HASH_BLOCK_BYTES = 1048576;
constexpr std::size_t BINARY_PROBE_BYTES = 1024;
// Part of the name hashed into each file id: changing it changes the id of every file, and ids
// stored earlier no longer match.
constexpr std::string_view FILE_ID_PREFIX = "ostrane-local-file:";

// ---- Small helpers -------------------------------------------------------------------------------------------------

class FileDescriptor {
public:
    // Takes ownership of the descriptor, and a failed open (-1) may be passed in: valid() tells,
    // and the destructor then closes nothing. Copying is deleted because two owners would close
    // the same number twice, perhaps after it was given to another file.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

std::string join_path(const std::string& folder, std::string_view name) {
    std::string path = folder;
    // A folder that already ends in a slash, such as the root "/", must not get a second one: "/"
    // and "a" give "/a".
    if (path.empty() || path.back() != '/') path += '/';
    path.append(name);
    return path;
}

// The name's suffix with ASCII letters lowered: enough to tell whether a name that is not UTF-8 would be indexed.
std::string ascii_extension(std::string_view filename) {
    std::string extension = file_extension(utf8_sanitize(filename));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

// For display and records only. Around 1.7e9 seconds a double resolves about 2.4e-7 seconds, too
// coarse to detect a change, so file identities use the integer nanoseconds below.
double seconds_of(const struct timespec& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

std::int64_t nanoseconds_of(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + static_cast<std::int64_t>(time.tv_nsec);
}

SkippedEntry skipped_for_error(std::string_view path, int error) {
    // Only ENOENT counts as vanished. Other errors mean the file may still be there, which keeps
    // it from being taken for a removed one.
    return {utf8_sanitize(path), error == ENOENT ? "vanished" : "unreadable", std::strerror(error)};
}

bool is_line_boundary(char32_t c) {
    return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || (c >= 0x1C && c <= 0x1E) || c == 0x85 ||
           c == 0x2028 || c == 0x2029;
}

// Strict UTF-16 in the byte order of its byte-order mark, as UTF-8. Without the mark nothing is read: almost any
// even number of bytes decodes as UTF-16, so a file in an 8-bit code page (a French text in Latin-1) would become
// a run of unrelated ideographs instead of a file reported as unreadable.
std::optional<std::string> decode_utf16(std::string_view bytes) {
    // An even length is what lets the reader below fetch two bytes at any even position before the
    // end.
    if (bytes.size() % 2 != 0 || bytes.size() < 2) return std::nullopt;
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    const bool little_endian = b0 == 0xFF && b1 == 0xFE;
    const bool big_endian = b0 == 0xFE && b1 == 0xFF;
    if (!little_endian && !big_endian) return std::nullopt;
    std::size_t at = 2;
    const auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return big_endian ? static_cast<char32_t>((a << 8) | b) : static_cast<char32_t>((b << 8) | a);
    };
    std::string out;
    out.reserve(bytes.size());
    while (at < bytes.size()) {
        char32_t c = unit(at);
        at += 2;
        // A low surrogate may only follow a high one; met first, it makes the whole text invalid.
        if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
        // A high surrogate needs its partner. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600. A text that ends after the high half, or goes on with something other than a
        // low half, is refused whole.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (at >= bytes.size()) return std::nullopt;
            const char32_t low = unit(at);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            at += 2;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
        utf8_append(out, c);
    }
    return out;
}

std::optional<std::string> decode_text_bytes(std::string_view bytes) {
    // UTF-8 is tried first. A UTF-16 byte-order mark contains FF, which never occurs in valid
    // UTF-8, so the two cannot be confused. The UTF-8 mark is removed so that it does not become
    // part of the first line.
    if (utf8_is_valid(bytes)) {
        if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
        return std::string(bytes);
    }
    return decode_utf16(bytes);
}

// Copies what all chunks of a file have in common. The chunker sets index, lines and text; the
// caller sets source type and pages. A field added to both types has to be added here too.
void copy_source_fields(FileChunk& chunk, const FileSource& source) {
    chunk.file_id = source.file_id;
    chunk.path = source.path;
    chunk.filename = source.filename;
    chunk.extension = source.extension;
    chunk.folder = source.folder;
    chunk.root_name = source.root_name;
    chunk.root_path = source.root_path;
    chunk.rel_path = source.rel_path;
    chunk.penseur = source.penseur;
    chunk.hashtag = source.hashtag;
    chunk.sha256 = source.sha256;
    chunk.mtime = source.mtime;
    chunk.size = source.size;
}

}  // namespace

// ---- Public text helpers -------------------------------------------------------------------------------------------

std::string local_file_id(std::string_view path) {
    // A version 5 UUID is a hash of its name, so the same path gives the same id in every run,
    // whatever the file contains. A moved or renamed file gets a new id.
    std::string name(FILE_ID_PREFIX);
    name.append(path);
    return uuid5(UUID_NAMESPACE_URL, name);
}

std::string file_extension(std::string_view filename) {
    // Leading dots belong to the name and do not start a suffix: ".profile" and "..." give
    // nothing, and so does "notes." with nothing after its dot. "Notes.TXT" gives ".txt" and
    // "a.tar.gz" gives ".gz".
    const std::size_t first_kept = filename.find_first_not_of('.');
    if (first_kept == std::string_view::npos) return {};
    const std::size_t dot = filename.rfind('.');
    if (dot == std::string_view::npos || dot < first_kept || dot + 1 == filename.size()) return {};
    return to_lower(filename.substr(dot));
}

// The views point into the caller's text, which must outlive them. A boundary at the very end adds
// no empty line, but one in the middle does: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> split_text_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // The boundaries are ASCII controls, U+0085 (C2 85) and U+2028/U+2029 (E2 80 A8/A9): whole UTF-8
        // sequences, so a byte-wise search cannot cut inside a character.
        std::size_t length = 0;
        // Only single bytes below 0x80 are tested through is_line_boundary; the longer boundaries
        // are matched by the byte patterns below, so a new one needs its own branch here.
        if (byte < 0x80) {
            length = is_line_boundary(byte) ? 1 : 0;
        } else if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85) {
            length = 2;
        } else if (byte == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[at + 2]) == 0xA8 || static_cast<unsigned char>(text[at + 2]) == 0xA9)) {
            length = 3;
        }
        if (length == 0) {
            ++at;
            continue;
        }
        lines.push_back(text.substr(start, at - start));
        const bool carriage_return = byte == '\r';
        at += length;
        // CR LF is one boundary; without this step each such line end would add an empty line.
        if (carriage_return && at < text.size() && text[at] == '\n') ++at;
        start = at;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::vector<FileChunk> line_window_chunks(const std::vector<std::string_view>& lines, std::int64_t max_chunk_chars,
                                          std::int64_t overlap_lines, std::int64_t max_doc_chars,
                                          std::int64_t first_index) {
    const std::size_t count = lines.size();
    std::vector<std::int64_t> lengths(count);
    // Lengths are counted in characters, not bytes, so accented text gets windows as long as plain
    // ASCII text.
    for (std::size_t k = 0; k < count; ++k) lengths[k] = static_cast<std::int64_t>(utf8_length(lines[k]));

    std::vector<FileChunk> chunks;
    std::size_t i = 0;
    while (i < count) {
        std::size_t j = i;
        std::int64_t used = 0;
        // The first line is taken whatever its length, so a line over the limit forms a window
        // alone and the loop cannot stall. Each line counts one more for its line break.
        while (j < count && (j == i || used + lengths[j] + 1 <= max_chunk_chars)) {
            used += lengths[j] + 1;
            ++j;
        }
        std::string joined;
        for (std::size_t k = i; k < j; ++k) {
            if (k > i) joined += '\n';
            joined.append(lines[k]);
        }
        std::string text = normalize_embedding_text(joined, max_doc_chars);
        // A window with no text left is dropped without using up an index, so the indexes have no
        // gaps.
        if (!text.empty()) {
            FileChunk chunk;
            chunk.chunk_index = first_index + static_cast<std::int64_t>(chunks.size());
            chunk.start_line = static_cast<std::int64_t>(i) + 1;
            chunk.end_line = static_cast<std::int64_t>(j);
            chunk.text = std::move(text);
            chunks.push_back(std::move(chunk));
        }
        // Once the last line is taken, stepping back would only yield windows made of lines
        // already covered.
        if (j == count) break;
        const std::int64_t back = static_cast<std::int64_t>(j) - std::max<std::int64_t>(overlap_lines, 0);
        i = std::max(i + 1, static_cast<std::size_t>(std::max<std::int64_t>(back, 0)));
    }
    return chunks;
}

// ---- The walk ------------------------------------------------------------------------------------------------------

class FilesystemSourceAdapter::Walk {
public:
    // Keeps references to the settings, the cache and the result, so it must not outlive them;
    // scan() makes one per scan and uses it for all roots. Blank exclusion patterns are left out.
    Walk(const LocalSemanticConfig& config, HashCache& known, std::uint64_t scan, ScanResult& result)
        : config_(config), known_(known), scan_(scan), result_(result), block_(HASH_BLOCK_BYTES) {
        for (const std::string& raw : config.excluded_dirs) {
            const std::string pattern = trim_ws(raw);
            if (!pattern.empty()) excluded_.emplace_back(pattern);
        }
    }

    void run(const fs::path& root) {
        root_path_ = root.string();
        root_name_ = root.filename().string();
        // The path "/" has no last component, and files directly in a root take their folder name
        // from here.
        if (root_name_.empty()) root_name_ = "home";
        // Folders still to visit, the next one last; a folder's files are taken before its subfolders.
        std::vector<std::string> pending{""};
        while (!pending.empty()) {
            const std::string rel = std::move(pending.back());
            pending.pop_back();
            std::vector<std::string> subfolders = visit(rel);
            // Pushed in reverse because the next folder is taken from the back: for "a" and "b",
            // "b" goes in first and "a" is visited first, with its whole subtree before "b".
            for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) pending.push_back(std::move(*it));
        }
    }

private:
    struct Entry {
        std::string name;
        unsigned char type;
    };

    std::string full_path(const std::string& rel) const { return rel.empty() ? root_path_ : join_path(root_path_, rel); }

    static std::string child(const std::string& rel, std::string_view name) {
        return rel.empty() ? std::string(name) : join_path(rel, name);
    }

    // Lists one folder, indexes its files and returns its subfolders to visit (relative paths, in name order).
    // A folder that cannot be listed is passed over with everything under it, and reported unless it is gone (or
    // is no folder any more), so that the files known under it are not taken for removed ones.
    std::vector<std::string> visit(const std::string& rel) {
        const std::string folder_path = full_path(rel);
        // With O_NOFOLLOW a folder replaced by a symbolic link since it was listed is not entered.
        // The descriptor stays open for the whole visit, because file status and opens below are
        // relative to it.
        const FileDescriptor folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.valid()) {
            // Saved at once, before another call can overwrite errno.
            const int error = errno;
            if (error != ENOENT && error != ENOTDIR && error != ELOOP) {
                result_.skipped.push_back(skipped_for_error(folder_path, error));
            }
            return {};
        }
        std::vector<Entry> entries = list(folder.get());
        if (entries.empty()) return {};
        // Directory listings come in no fixed order; sorting makes scans of the same tree give the
        // same order.
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

        std::vector<std::string> subfolders;
        std::vector<const Entry*> files;
        for (const Entry& entry : entries) {
            unsigned char type = entry.type;
            // Some file systems do not report a type in the listing, so it is asked for here,
            // without following a link. An entry that is gone by now is passed over.
            if (type == DT_UNKNOWN) {
                struct stat status {};
                if (::fstatat(folder.get(), entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISLNK(status.st_mode) ? DT_LNK : DT_REG;
            }
            if (type == DT_DIR) {
                // One report stands for the whole subtree, which is not visited.
                if (!utf8_is_valid(entry.name)) {
                    result_.skipped.push_back({utf8_sanitize(join_path(folder_path, entry.name)), "non_utf8_name", {}});
                    continue;
                }
                const std::string sub_rel = child(rel, entry.name);
                if (!is_excluded_dir(entry.name, sub_rel)) subfolders.push_back(sub_rel);
            } else if (type != DT_LNK) {
                files.push_back(&entry);  // regular or not: told apart by its status below
            }
        }
        for (const Entry* entry : files) index_file(folder.get(), folder_path, rel, entry->name);
        return subfolders;
    }

    static std::vector<Entry> list(int folder_fd) {
        // closedir() closes the descriptor given to fdopendir(), so the listing works on a
        // duplicate and the caller's stays usable.
        const int listing_fd = ::dup(folder_fd);
        if (listing_fd < 0) return {};
        DIR* dir = ::fdopendir(listing_fd);
        if (dir == nullptr) {
            ::close(listing_fd);
            return {};
        }
        std::vector<Entry> entries;
        while (const dirent* item = ::readdir(dir)) {
            const std::string_view name = item->d_name;
            if (name == "." || name == "..") continue;
            entries.push_back({std::string(name), item->d_type});
        }
        ::closedir(dir);
        return entries;
    }

    // Each pattern is tried on the bare name, which can match at any depth, and on the path
    // relative to the root, which can single out one folder. An excluded folder is never opened,
    // so nothing below it is scanned or reported.
    bool is_excluded_dir(std::string_view name, std::string_view rel) const {
        const std::string stripped = trim_ws(name);
        if (stripped.empty()) return false;
        return std::any_of(excluded_.begin(), excluded_.end(), [&](const WildcardPattern& pattern) {
            return pattern.matches(stripped) || pattern.matches(rel);
        });
    }

    // Compared exactly, so the settings must hold the form that file_extension() gives: lowercase
    // with its dot, as ".txt". A file without a suffix is never allowed.
    bool allowed(const std::string& extension) const {
        const auto& list = config_.allowed_extensions;
        return !extension.empty() && std::find(list.begin(), list.end(), extension) != list.end();
    }

    void index_file(int folder_fd, const std::string& folder_path, const std::string& rel, const std::string& name) {
        const std::string path = join_path(folder_path, name);
        if (!utf8_is_valid(name)) {
            // Reported only when its suffix would have been indexed; otherwise the report would
            // fill up with files that are not wanted anyway.
            if (allowed(ascii_extension(name))) result_.skipped.push_back({utf8_sanitize(path), "non_utf8_name", {}});
            return;
        }
        const std::string extension = file_extension(name);
        if (!allowed(extension)) return;
        struct stat status {};
        if (::fstatat(folder_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            result_.skipped.push_back(skipped_for_error(path, errno));
            return;
        }
        if (!S_ISREG(status.st_mode)) return;
        if (!within_size(status)) return;

        const FileIdentity seen = identity_of(status);
        // Makes an empty entry for a path not seen before; the empty digest then forces hashing. A
        // return before the scan number is set below leaves the old one, so scan() drops the entry
        // and the file is hashed afresh next time.
        KnownHash& known = known_[path];
        if (known.sha256.empty() || known.identity != seen) {
            // O_NONBLOCK keeps the open from waiting if a pipe has taken the file's place; the
            // type test after it then turns the pipe away.
            const FileDescriptor file(::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            // The file may have been replaced since it was listed: what was opened is what gets described.
            if (!file.valid() || ::fstat(file.get(), &status) != 0) {
                result_.skipped.push_back(skipped_for_error(path, errno));
                return;
            }
            if (!S_ISREG(status.st_mode) || !within_size(status)) return;
            auto digest = hash(file.get());
            if (!digest) {
                result_.skipped.push_back(skipped_for_error(path, read_error_));
                return;
            }
            // The identity was read before the content. A write during hashing changes the times,
            // so the next scan sees a difference and hashes again.
            known.identity = identity_of(status);
            known.sha256 = std::move(*digest);
        }
        // The id depends on the path alone, which is the cache key, so it is worked out once and
        // outlives changes of content.
        if (known.file_id.empty()) known.file_id = local_file_id(path);
        known.scan = scan_;

        FileSource source;
        source.root_path = root_path_;
        source.root_name = root_name_;
        source.path = path;
        source.rel_path = child(rel, name);
        source.filename = name;
        source.extension = extension;
        // The folder is the last part of the relative path, the penseur the first:
        // "cours/notes/hiver" gives folder "hiver" and penseur "cours". With a single part both
        // are that part; directly in the root both are the root's name.
        const std::size_t first_separator = rel.find('/');
        const std::size_t last_separator = rel.rfind('/');
        source.folder = rel.empty() ? root_name_ : rel.substr(last_separator == std::string::npos ? 0 : last_separator + 1);
        source.penseur = rel.empty() ? root_name_ : rel.substr(0, first_separator);
        source.hashtag = extension;
        source.size = static_cast<std::int64_t>(status.st_size);
        source.mtime = seconds_of(status.st_mtim);
        source.sha256 = known.sha256;
        source.file_id = known.file_id;
        result_.files.push_back(std::move(source));
    }

    bool within_size(const struct stat& status) const {
        // Empty files have nothing to index; a file of exactly the maximum size is still taken.
        return status.st_size > 0 && status.st_size <= config_.max_file_size_bytes;
    }

    // Replacing a file by renaming another over it changes the inode, and an edit whose
    // modification time was set back still changes the status-change time, so both lead to a new
    // hash.
    static FileIdentity identity_of(const struct stat& status) {
        return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                static_cast<std::int64_t>(status.st_size), nanoseconds_of(status.st_mtim),
                nanoseconds_of(status.st_ctim)};
    }

    // SHA-256 of the whole content, read in blocks; nothing (the error in read_error_) on a read error.
    std::optional<std::string> hash(int fd) {
        Sha256 hasher;
        for (;;) {
            const ssize_t got = ::read(fd, block_.data(), block_.size());
            if (got < 0) {
                // A read interrupted by a signal has not failed and is simply repeated.
                if (errno == EINTR) continue;
                read_error_ = errno;
                return std::nullopt;
            }
            if (got == 0) break;
            hasher.update(std::string_view(block_.data(), static_cast<std::size_t>(got)));
        }
        return hasher.hex_digest();
    }

    const LocalSemanticConfig& config_;
    std::vector<WildcardPattern> excluded_;
    HashCache& known_;
    std::uint64_t scan_;
    ScanResult& result_;
    std::vector<char> block_;
    std::string root_path_;
    std::string root_name_;
    int read_error_ = 0;
};

// ---- The adapter ---------------------------------------------------------------------------------------------------

FilesystemSourceAdapter::FilesystemSourceAdapter(std::shared_ptr<LocalSemanticConfig> config)
    : config_(std::move(config)), pdf_extractor_(config_) {
    config_->normalize();
}

FilesystemSourceAdapter::FilesystemSourceAdapter(LocalSemanticConfig config)
    : FilesystemSourceAdapter(std::make_shared<LocalSemanticConfig>(std::move(config))) {}

ScanResult FilesystemSourceAdapter::scan() {
    ScanResult result;
    const std::uint64_t scan = ++scans_;
    // The number of files known from the last scan is a good guess for this one; it is 0 on the
    // first.
    result.files.reserve(known_hashes_.size());
    Walk walk(*config_, known_hashes_, scan, result);
    for (const std::string& entry : config_->roots) {
        const fs::path root = resolve_user_path(entry);
        struct stat status {};
        // A root that is missing or is not a folder is passed over without a report, and the other
        // roots are still scanned.
        if (::stat(root.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
        if (!utf8_is_valid(root.native())) {
            result.skipped.push_back({utf8_sanitize(root.native()), "non_utf8_name", {}});
            continue;
        }
        walk.run(root);
    }
    // Only the files of this scan are remembered: the table never outgrows the tree.
    std::erase_if(known_hashes_, [&](const auto& entry) { return entry.second.scan != scan; });
    return result;
}

std::optional<std::string> FilesystemSourceAdapter::read_text(const fs::path& path) const {
    const std::string bytes = read_file_contents(path);
    if (bytes.empty()) return std::nullopt;
    if (std::string_view(bytes).substr(0, BINARY_PROBE_BYTES).find('\0') != std::string_view::npos) return std::nullopt;
    const std::optional<std::string> decoded = decode_text_bytes(bytes);
    if (!decoded) return std::nullopt;
    // No length limit here: the chunker applies max_doc_chars to each window, and a cut at this
    // point would lose the rest of the file.
    std::string text = normalize_embedding_text(*decoded, NO_TEXT_LIMIT);
    if (text.empty()) return std::nullopt;
    return text;
}

std::vector<FileChunk> FilesystemSourceAdapter::chunk_file(const FileSource& source) const {
    if (source.extension == ".pdf") return chunk_pdf(source);
    const std::optional<std::string> text = read_text(source.path);
    if (!text) return {};
    const LocalSemanticConfig& config = *config_;
    // The line views refer to the decoded text held above, which lives until the chunks have
    // copied what they need.
    std::vector<FileChunk> chunks = line_window_chunks(split_text_lines(*text), config.max_chunk_chars,
                                                       config.chunk_overlap_lines, config.max_doc_chars);
    for (FileChunk& chunk : chunks) {
        copy_source_fields(chunk, source);
        chunk.source_type = "filesystem_file";
    }
    return chunks;
}

std::vector<FileChunk> FilesystemSourceAdapter::chunk_pdf(const FileSource& source) const {
    const LocalSemanticConfig& config = *config_;
    const std::vector<PdfPageText> pages = pdf_extractor_.extract_pages(source.path, config.max_pdf_pages);
    std::vector<FileChunk> chunks;
    for (const PdfPageText& page : pages) {
        // Each page is windowed by itself, so no chunk spans two pages, and line numbers start
        // again at 1 on each. Indexes run on: if page 1 gives chunks 0 to 2, page 2 starts at 3.
        std::vector<FileChunk> page_chunks =
            line_window_chunks(split_text_lines(page.text), config.max_chunk_chars, config.chunk_overlap_lines,
                               config.max_doc_chars, static_cast<std::int64_t>(chunks.size()));
        for (FileChunk& chunk : page_chunks) {
            copy_source_fields(chunk, source);
            chunk.source_type = "filesystem_pdf";
            chunk.page_start = page.page_number;
            chunk.page_end = page.page_number;
            chunks.push_back(std::move(chunk));
        }
    }
    return chunks;
}

}  // namespace morlisse
