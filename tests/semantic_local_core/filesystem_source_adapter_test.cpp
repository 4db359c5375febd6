/*
 * Exercises a filesystem adapter against real files written to a sandboxed directory. The fixture
 * creates files with known permissions and builds a configuration. An adapter made from that
 * configuration then scans the roots into source records, and a record can be handed back to be
 * cut into chunks of numbered lines. Line splitting and windowing are also tested directly on
 * strings, without files. Tests that depend on denied access drop privileges through a scoped
 * guard and skip themselves when that has no effect, so their files must be prepared before the
 * guard exists.
 */
#include "morlisse/semantic_local_core/filesystem_source_adapter.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "morlisse/base/digest.hpp"
#include "support/data_dir_sandbox.hpp"
#include "support/pdf_writer.hpp"
#include "support/without_privileges.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using test_support::DataDirSandbox;
using test_support::WithoutPrivileges;
using test_support::write_test_file;
using Strings = std::vector<std::string>;

// Gives each test a fresh "Documents" root inside its own sandbox, with permissions set explicitly
// so that the results do not depend on the umask of the process running the tests.
class SourceAdapterTest : public ::testing::Test {
protected:
    SourceAdapterTest() {
        // The folder must exist before its permissions are set, since fs::permissions throws on a
        // missing path.
        fs::create_directories(root_);
        // Readable by everyone, so that a scan without privileges can walk it.
        fs::permissions(sandbox_.root(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        // The sandbox root above gets only the execute bit for others, which is enough to pass
        // through it; this root also needs the read bit, because the scan lists its entries.
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    }

    // Writes a file below root_ and opens it, and each folder between it and root_, to other
    // users. The path must be relative and stay under root_, because the loop is meant to stop on
    // reaching root_. A test that wants a closed file or folder has to restrict it after this
    // call, as a later call for the same folder opens it again.
    fs::path file(const std::string& rel, std::string_view content = "contenu\n") {
        const fs::path path = root_ / rel;
        write_test_file(path, content);
        for (fs::path folder = path.parent_path(); folder != root_; folder = folder.parent_path()) {
            fs::permissions(folder, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        }
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
        return path;
    }

    // An empty list means the fixture's own root. The result is a separate object, so a test can
    // change limits or exclusions on it before building an adapter.
    LocalSemanticConfig config(Strings roots = {}) const {
        if (roots.empty()) roots = {root_.string()};
        return LocalSemanticConfig::make({.roots = roots, .settings_path = "s", .state_path = "t"});
    }

    // Keeps the order of the scan, so comparisons made with it check ordering as well as content.
    static Strings rel_paths(const std::vector<FileSource>& files) {
        Strings paths;
        for (const FileSource& source : files) paths.push_back(source.rel_path);
        return paths;
    }

    // Must stay declared before root_, whose initializer calls sandbox_.root(); members are
    // initialized in declaration order.
    DataDirSandbox sandbox_;
    fs::path root_ = sandbox_.root() / "Documents";
};

// Mixes files that should be listed with ones that should not: names without a usable extension,
// types that are not indexed, an empty file, and files in excluded folders.
TEST_F(SourceAdapterTest, ScanListsFilesInWalkOrderWithTheirRules) {
    file("b.txt");
    file("a.md");
    file("NOTES.MD");
    file(".bash");
    file("script.bash");
    file("archive.tar.gz");
    file("image.png");
    file("sans_extension");
    file("vide.txt", "");
    file("z/profond/x.py");
    file("projets/2024/notes.md");
    file("projets/lisez-moi.rst");
    file("build/sortie.txt");
    file("projets/node_modules/paquet/index.js");
    file("docs/old/ancien.txt");
    file("docs/new/old/garde.txt");
    file("old/garde-aussi.txt");
    file(".cache/cache.txt");
    // Sorts after "z" because its first byte, 0xC3, is greater than any ASCII letter.
    file("\xc3\xa9t\xc3\xa9/\xc3\xa9.txt");  // été/é.txt
    LocalSemanticConfig settings = config();
    // An exclusion containing a slash is matched from the root: docs/old is left out, while
    // docs/new/old and the top-level old are still walked.
    settings.excluded_dirs.push_back("docs/old");
    FilesystemSourceAdapter adapter(settings);
    const ScanResult scan = adapter.scan();
    // Names in code-point order: upper case first, the folder's files before its subfolders.
    EXPECT_EQ(rel_paths(scan.files), (Strings{"NOTES.MD", "a.md", "b.txt", "script.bash", "docs/new/old/garde.txt",
                                              "old/garde-aussi.txt", "projets/lisez-moi.rst", "projets/2024/notes.md",
                                              "z/profond/x.py", "été/é.txt"}));
    // Files left out by the rules are not reported as skipped; even the empty file and the
    // excluded folders leave no entry here.
    EXPECT_TRUE(scan.skipped.empty());

    // Index 7 is projets/2024/notes.md, deep enough for penseur (first folder under the root) to
    // differ from folder (direct parent).
    const FileSource& notes = scan.files[7];
    EXPECT_EQ(notes.root_path, root_.string());
    EXPECT_EQ(notes.root_name, "Documents");
    EXPECT_EQ(notes.path, (root_ / "projets/2024/notes.md").string());
    EXPECT_EQ(notes.filename, "notes.md");
    EXPECT_EQ(notes.extension, ".md");
    EXPECT_EQ(notes.hashtag, ".md");
    EXPECT_EQ(notes.penseur, "projets");
    EXPECT_EQ(notes.folder, "2024");
    // "contenu\n", the default content of file(), is 8 bytes long.
    EXPECT_EQ(notes.size, 8);
    EXPECT_EQ(notes.sha256, sha256_hex("contenu\n"));
    EXPECT_EQ(notes.file_id, local_file_id(notes.path));
    EXPECT_EQ(notes.source_type, "filesystem_file");
    struct stat status {};
    ASSERT_EQ(::stat(notes.path.c_str(), &status), 0);
    // The comparison of doubles is exact, so the expected value combines seconds and nanoseconds
    // with this precise arithmetic; another formula could differ in the last bits.
    EXPECT_EQ(notes.mtime, static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) * 1e-9);

    EXPECT_EQ(scan.files[0].extension, ".md");  // NOTES.MD
    // With no folder between the file and the root, both penseur and folder fall back to the
    // root's own name.
    EXPECT_EQ(scan.files[0].penseur, "Documents");
    EXPECT_EQ(scan.files[0].folder, "Documents");
}

TEST_F(SourceAdapterTest, FileIdentifierIsTheNameBasedUuidOfThePath) {
    // The literal pins the whole derivation. The two checks below would still pass if the
    // namespace or the encoding of the path changed, but existing identifiers would no longer
    // match.
    EXPECT_EQ(local_file_id("/home/u/notes été.md"), "ea541120-000f-537d-ae1b-c82b0952967c");
    EXPECT_EQ(local_file_id("/a"), local_file_id("/a"));
    EXPECT_NE(local_file_id("/a"), local_file_id("/b"));
}

TEST_F(SourceAdapterTest, ExtensionsOfNames) {
    // Leading dots do not start an extension, so ".bash" and "..bash" have none, whereas
    // ".env.local" gives ".local". Otherwise the last dot counts, a final dot gives nothing, and
    // the result is in lower case.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a.md", ".md"},    {"NOTES.MD", ".md"}, {".bash", ""},     {"..bash", ""}, {"a.", ""},
        {"a.tar.gz", ".gz"}, {".env.local", ".local"}, {"sans", ""}, {"É.TXT", ".txt"},
    };
    for (const auto& [name, extension] : cases) EXPECT_EQ(file_extension(name), extension) << name;
}

// A file of exactly 1024 bytes passes a limit of 1024, and one of 1025 bytes is dropped.
TEST_F(SourceAdapterTest, SizeLimitsAreInclusive) {
    file("juste.txt", std::string(1024, 'a'));
    file("trop.txt", std::string(1025, 'a'));
    LocalSemanticConfig settings = config();
    settings.max_file_size_bytes = 1024;
    FilesystemSourceAdapter adapter(settings);
    EXPECT_EQ(rel_paths(adapter.scan_files()), Strings{"juste.txt"});
}

TEST_F(SourceAdapterTest, LinksAreNeverFollowedAndRootsAreScannedInOrder) {
    file("a.txt");
    file("sous/b.txt");
    fs::create_directory_symlink(root_, root_ / "boucle");                   // a loop back to the root
    fs::create_directory_symlink(root_ / "sous", root_ / "lien-dossier");
    fs::create_symlink(root_ / "a.txt", root_ / "lien.txt");
    fs::create_symlink(root_ / "x.txt", root_ / "y.txt");                     // x -> y -> x
    fs::create_symlink(root_ / "y.txt", root_ / "x.txt");
    fs::create_symlink(root_ / "absent.txt", root_ / "cassé.txt");
    // This link lies outside root_, so the scan meets it only as a configured root and not as an
    // entry while walking.
    const fs::path outside = sandbox_.root() / "link-to-root";
    fs::create_directory_symlink(root_ / "sous", outside);

    // A root named through a link is resolved; a root that is missing or a file is skipped; a file under two
    // roots is listed once per root.
    FilesystemSourceAdapter adapter(config({(sandbox_.root() / "absent").string(), (root_ / "a.txt").string(),
                                            root_.string(), outside.string()}));
    const ScanResult scan = adapter.scan();
    EXPECT_EQ(rel_paths(scan.files), (Strings{"a.txt", "sous/b.txt", "b.txt"}));
    // The third entry is sous/b.txt again, reached through the second usable root. Its root is the
    // link's target, so rel_path shrinks to "b.txt" while path stays the same as in the entry
    // before it.
    EXPECT_EQ(scan.files[2].root_path, (root_ / "sous").string());
    EXPECT_EQ(scan.files[2].root_name, "sous");
    EXPECT_EQ(scan.files[2].path, scan.files[1].path);
    // Ignored links and unusable roots do not count as skipped entries.
    EXPECT_TRUE(scan.skipped.empty());
}

TEST_F(SourceAdapterTest, UnreadableAndBadlyNamedFilesAreSkippedAndCounted) {
    file("a.txt");
    const fs::path secret = file("secret.txt");
    file("z.txt");
    write_test_file(root_ / "caf\xe9.txt", "latin-1 name");     // not UTF-8
    // The extension is ruled out before the name is judged, so this file adds nothing to the
    // skipped list, unlike the .txt file with the same bad byte.
    write_test_file(root_ / "caf\xe9.png", "not indexed anyway");
    fs::create_directories(root_ / "dossier-\xff");
    // The folder is reported once for its own name and not entered, so this file gets no entry of
    // its own.
    write_test_file(root_ / "dossier-\xff" / "dedans.txt", "x");
    fs::permissions(secret, fs::perms::none);
    file("prive/cache.txt");  // in a folder that cannot be listed
    // Has to follow file(), which has just opened this folder to others.
    fs::permissions(root_ / "prive", fs::perms::owner_all);
    FilesystemSourceAdapter adapter(config());

    // Created only after the files are in place, since the setup needs the normal privileges; it
    // stays in force until the end of the test.
    const WithoutPrivileges unprivileged;
    if (!unprivileged.effective()) GTEST_SKIP() << "cannot drop the file-system privileges here";
    const ScanResult scan = adapter.scan();
    EXPECT_EQ(rel_paths(scan.files), (Strings{"a.txt", "z.txt"}));
    // Four entries: the badly named text file, the badly named folder, the closed folder and the
    // closed file.
    ASSERT_EQ(scan.skipped.size(), 4u);
    std::vector<std::string> reasons;
    for (const SkippedEntry& entry : scan.skipped) reasons.push_back(entry.reason + " " + entry.path);
    // Sorted because this test does not fix the order in which skipped entries are reported. In
    // the expected paths each invalid byte appears as U+FFFD, written EF BF BD in UTF-8.
    std::sort(reasons.begin(), reasons.end());
    EXPECT_EQ(reasons, (Strings{"non_utf8_name " + (root_ / "caf\xef\xbf\xbd.txt").string(),
                                "non_utf8_name " + (root_ / "dossier-\xef\xbf\xbd").string(),
                                "unreadable " + (root_ / "prive").string(), "unreadable " + secret.string()}));
}

// The same adapter object must run both scans, because the second relies on what the first learned
// about each file.
TEST_F(SourceAdapterTest, SecondScanHashesOnlyChangedFiles) {
    // Only root can read the kept file: the first scan runs with privileges, the second without.
    const fs::path kept = file("garde.txt", "avant");
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path changed = file("change.txt", "avant");
    FilesystemSourceAdapter adapter(config());
    const std::vector<FileSource> first = adapter.scan_files();

    // Same size and modification time, new content: the change time still tells.
    const auto mtime = fs::last_write_time(changed);
    // "avant" and "apres" are both 5 bytes, so the size gives nothing away. Writing the file and
    // then resetting its modification time both update the change time, which cannot be set back
    // this way.
    write_test_file(changed, "apres");
    fs::last_write_time(changed, mtime);
    std::vector<FileSource> second;
    {
        const WithoutPrivileges unprivileged;
        // A user other than root would own garde.txt and could still read it, so a successful
        // second scan would not show that hashing was avoided.
        if (!unprivileged.effective() || ::geteuid() != 0) GTEST_SKIP() << "needs to run as root";
        second = adapter.scan_files();
    }
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1].filename, "garde.txt");
    EXPECT_EQ(second[1].sha256, first[1].sha256);  // listed although unreadable now: not hashed again
    EXPECT_EQ(second[0].sha256, sha256_hex("apres"));
    // Confirms that the modification time really was restored, so the new hash above cannot be
    // explained by it.
    EXPECT_EQ(second[0].mtime, first[0].mtime);
}

// ---- Chunking ------------------------------------------------------------------------------------------------------

struct Window {
    std::int64_t index;
    std::int64_t start;
    std::int64_t end;
};

std::vector<Window> windows(const std::vector<FileChunk>& chunks) {
    std::vector<Window> out;
    for (const FileChunk& chunk : chunks) out.push_back({chunk.chunk_index, chunk.start_line, chunk.end_line});
    return out;
}

// Lets EXPECT_EQ compare vectors of Window. Like PrintTo below, which GoogleTest uses in failure
// messages, it is found by argument-dependent lookup and so must stay in the namespace of Window.
bool operator==(const Window& a, const Window& b) { return a.index == b.index && a.start == b.start && a.end == b.end; }

void PrintTo(const Window& w, std::ostream* out) { *out << "#" << w.index << " " << w.start << "-" << w.end; }

// A window takes whole lines while they fit the budget, newlines included, but at least one line.
// With lines of 100 characters and a budget of 1200, 11 lines fit (1110 with their 10 newlines)
// and 12 do not (1211). With an overlap of 3 the next window starts at 11 - 3 + 1 = 9. The start
// must still advance by at least one line, so an overlap of 5 after window 1-2 gives 2-3.
// Windowing stops once the last line is included.
TEST(LineWindowTest, WindowsOfLines) {
    const std::string hundred(100, 'x');
    const std::string six_hundred(600, 'y');
    struct Case {
        std::string label;
        std::vector<std::string> lines;
        std::int64_t budget;
        std::int64_t overlap;
        std::vector<Window> expected;
    };
    const std::vector<Case> cases = {
        {"thirty lines", std::vector<std::string>(30, hundred), 1200, 3,
         {{0, 1, 11}, {1, 9, 19}, {2, 17, 27}, {3, 25, 30}}},
        {"no overlap", std::vector<std::string>(30, hundred), 1200, 0, {{0, 1, 11}, {1, 12, 22}, {2, 23, 30}}},
        {"one line per chunk", std::vector<std::string>(4, six_hundred), 1200, 3,
         {{0, 1, 1}, {1, 2, 2}, {2, 3, 3}, {3, 4, 4}}},
        {"overlap larger than the chunk", std::vector<std::string>(3, std::string(500, 'z')), 1200, 5,
         {{0, 1, 2}, {1, 2, 3}}},
        // A window of blank lines gives no chunk and uses no index.
        {"blank window", {six_hundred, "", "  ", six_hundred}, 600, 0, {{0, 1, 1}, {1, 4, 4}}},
        {"no lines", {}, 1200, 3, {}},
        {"exact fit", {std::string(599, 'a'), std::string(599, 'b'), "c"}, 1200, 0, {{0, 1, 2}, {1, 3, 3}}},
        {"characters, not bytes", {std::string(1198, 'a') + "é"}, 1200, 0, {{0, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // These views point into c.lines, which must outlive the call below.
        const std::vector<std::string_view> lines(c.lines.begin(), c.lines.end());
        EXPECT_EQ(windows(line_window_chunks(lines, c.budget, c.overlap, 4000)), c.expected);
    }
    const std::string long_line(5000, 'w');
    // The budget of 1200 does not split a single line; only the separate limit of 4000 characters
    // shortens it.
    const std::vector<FileChunk> cut = line_window_chunks({long_line}, 1200, 3, 4000);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].text, std::string(4000, 'w'));  // one chunk, lines 1 to 1, cut at max_doc_chars
}

TEST(LineWindowTest, LineBoundaries) {
    // A terminator ends a line rather than separating two, so a final one adds no empty line, and
    // empty text has no lines at all. "\r\n" counts as one terminator. The literal with \x1c is
    // written in pieces because a hex escape would otherwise absorb the following letter d, e or
    // f.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"a\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\rc", {"a", "b", "c"}},
        {"a\vb\fc\x1c" "d\x1d" "e\x1e" "f", {"a", "b", "c", "d", "e", "f"}},
        {"a\u0085b\u2028c\u2029d", {"a", "b", "c", "d"}},
        {"a\n\nb", {"a", "", "b"}},
        {"\n", {""}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) {
        // The returned views refer to text, so they are copied into strings only for the
        // comparison.
        const std::vector<std::string_view> lines = split_text_lines(text);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), expected) << text;
    }
}

TEST_F(SourceAdapterTest, TextFilesAreReadAndCleanedBeforeTheirLinesAreCut) {
    struct Case {
        std::string name;
        std::string content;
        std::vector<std::string> chunk_texts;
        std::vector<Window> windows;
    };
    std::string utf16 = "\xff\xfe";
    // Puts a zero after each byte of the literal, so the file has a byte-order mark but also zero
    // bytes near its start, and yields no text.
    for (char c : std::string("Été en France")) {
        utf16 += c;
        utf16 += '\0';
    }
    // The explicit length of 7 for binaire.txt keeps the zero byte and what follows it; a plain
    // literal would end at "abc".
    const std::vector<Case> cases = {
        {"refs.txt", "&eacute;t&eacute;\n", {"été"}, {{0, 1, 1}}},
        {"bom.txt", "\xef\xbb\xbftitre\nsuite", {"titre\nsuite"}, {{0, 1, 2}}},
        {"blancs.txt", "\n\n   \n\t\n", {}, {}},
        {"paragraphes.md", "\n\nun\n\n\n\n\n\ndeux\ntrois", {"un\n\ndeux\ntrois"}, {{0, 1, 4}}},
        {"utf16.txt", utf16, {}, {}},
        {"binaire.txt", std::string("abc\0def", 7), {}, {}},
        {"latin1.txt", "caf\xe9 cr\xe8me", {}, {}},  // would decode as UTF-16 without its byte-order mark
        {"crlf.txt", "a\r\nb\r\n", {"a\nb"}, {{0, 1, 2}}},
    };
    FilesystemSourceAdapter adapter(config());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled in by hand instead of by a scan, to show that file_id and penseur are carried
        // over into each chunk.
        FileSource source;
        source.path = file(c.name, c.content).string();
        source.extension = file_extension(c.name);
        source.file_id = "id";
        source.penseur = "p";
        const std::vector<FileChunk> chunks = adapter.chunk_file(source);
        std::vector<std::string> texts;
        for (const FileChunk& chunk : chunks) {
            texts.push_back(chunk.text);
            EXPECT_EQ(chunk.file_id, "id");
            EXPECT_EQ(chunk.penseur, "p");
            EXPECT_EQ(chunk.source_type, "filesystem_file");
            // Zero stands for "no page" in text files; PDF pages are numbered from 1.
            EXPECT_EQ(chunk.page_start, 0);
        }
        EXPECT_EQ(texts, c.chunk_texts);
        EXPECT_EQ(windows(chunks), c.windows);
    }
    // UTF-16 with its byte-order mark and without zero bytes in its first 1024 bytes is read; a strict UTF-16
    // failure gives no text.
    EXPECT_EQ(adapter.read_text(file("cjk.txt", "\xfe\xff\x4e\x2d\x65\x87")), "中文");
    EXPECT_EQ(adapter.read_text(file("cjk-le.txt", "\xff\xfe\x2d\x4e\x87\x65")), "中文");
    // One byte after the mark is half a code unit, so decoding fails and the whole file gives no
    // text.
    EXPECT_EQ(adapter.read_text(file("impair.txt", "\xff\xfe\x41")), std::nullopt);
    EXPECT_EQ(adapter.read_text(file("seul.txt", "\xff\xfe\x00\xd8")), std::nullopt);  // lone surrogate
    // A file that cannot be opened is an error, kept distinct from the nullopt of a file that has
    // no usable text.
    EXPECT_THROW(adapter.read_text(root_ / "absent.txt"), std::system_error);
}

TEST_F(SourceAdapterTest, PdfChunksFollowPagesWithText) {
    // Page 1 is empty, so chunks come from pages 2 and 3 and keep those real page numbers.
    const fs::path pdf = file("rapport.pdf", test_support::make_text_pdf({{}, {"Deuxième page", "suite"}, {"Troisième"}}));
    // Scanning lists this file like any other PDF, because its structure is only examined when it
    // is chunked, at the end of the test.
    const fs::path damaged = file("abime.pdf", "%PDF-1.4\nrien de lisible\n");
    LocalSemanticConfig settings = config();
    FilesystemSourceAdapter adapter(settings);
    const std::vector<FileSource> sources = adapter.scan_files();
    ASSERT_EQ(rel_paths(sources), (Strings{"abime.pdf", "rapport.pdf"}));

    const std::vector<FileChunk> chunks = adapter.chunk_file(sources[1]);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].text, "Deuxième page\nsuite");
    // The chunk index runs on across pages, while line numbers restart.
    EXPECT_EQ(windows(chunks), (std::vector<Window>{{0, 1, 2}, {1, 1, 1}}));  // lines start again on each page
    EXPECT_EQ(chunks[0].page_start, 2);
    EXPECT_EQ(chunks[0].page_end, 2);
    EXPECT_EQ(chunks[1].page_start, 3);
    EXPECT_EQ(chunks[1].source_type, "filesystem_pdf");
    EXPECT_EQ(chunks[1].sha256, sources[1].sha256);

    settings.max_pdf_pages = 1;  // the first page with text only: page 2
    // A new adapter is built so that the lowered limit applies. Page 1 has no text and does not
    // use up the limit.
    const std::vector<FileChunk> first_only = FilesystemSourceAdapter(settings).chunk_file(sources[1]);
    ASSERT_EQ(first_only.size(), 1u);
    EXPECT_EQ(first_only[0].page_start, 2);

    EXPECT_THROW(adapter.chunk_file(sources[0]), PdfError);
}

}  // namespace
}  // namespace morlisse
