/*
 * Exports the learning files to a ZIP archive and imports them back, each test in its own
 * sandboxed data folder. Helpers build archives by hand, read exported ones back and record the
 * bytes of the whole sandbox, so a refused import can be shown to have left its files as they
 * were. The cases follow an import's order: the archive is read and each entry checked first, then
 * the managed folders are reset, then the files are restored one by one. A failure in the first
 * stage must change nothing, while one in the last leaves a partial result that the error
 * describes.
 */
#include "morlisse/learning/learning_archive.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "morlisse/base/json_io.hpp"
#include "morlisse/learning/learned_corrections.hpp"
#include "morlisse/records/paths.hpp"
#include "support/data_dir_sandbox.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using test_support::DataDirSandbox;
using test_support::read_test_file;
using test_support::write_test_file;

using Entries = std::vector<std::pair<std::string, std::string>>;

// A ZIP file with the given entries, deflated, in order.
void write_zip(const fs::path& path, const Entries& entries) {
    // The ASSERT_ macros below return from this helper only, which is why it returns void; the
    // calling test carries on after a failure here.
    fs::create_directories(path.parent_path());
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr) << error;
    for (const auto& [name, bytes] : entries) {
        // The last argument 0 leaves the buffer with the caller. libzip reads it only in
        // zip_close, so the strings in `entries` must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        ASSERT_NE(source, nullptr);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << name << ": " << zip_strerror(archive);
        ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0), 0);
    }
    // The file is written here: the calls above only queue the entries.
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

// One entry as read back from an archive: `method` is the compression code recorded in the ZIP
// directory, `bytes` the inflated content.
struct ZipEntry {
    std::string name;
    zip_uint16_t method = 0;
    std::string bytes;
};

// An archive that cannot be opened gives an empty list, so callers check the number of entries
// before they index into it.
std::vector<ZipEntry> read_zip(const fs::path& path) {
    std::vector<ZipEntry> entries;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr) return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        // The string gets its full inflated size here, because zip_fread fills an existing buffer
        // and does not grow it.
        ZipEntry entry{stat.name, stat.comp_method, std::string(stat.size, '\0')};
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        zip_fread(file, entry.bytes.data(), entry.bytes.size());
        zip_fclose(file);
        entries.push_back(std::move(entry));
    }
    // Closes the archive without writing anything back, which suits one that was only read.
    zip_discard(archive);
    return entries;
}

// Every regular file under `root` with its bytes: what "nothing changed" compares.
std::map<std::string, std::string> tree_of(const fs::path& root) {
    // Keyed by full path, so a file added, removed or rewritten makes two maps differ. Folders
    // have no entry of their own.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files[entry.path().string()] = read_test_file(entry.path());
    }
    return files;
}

// Names come in the object's own order, not sorted. The tests compare them as lists, so they fix
// the order of the members in the JSON as well as their presence.
std::vector<std::string> member_names(const Json& object) {
    std::vector<std::string> names;
    for (const auto& item : object.items()) names.push_back(item.key());
    return names;
}

// The sandbox without CAMBORIN_DATA_DIR, so that the legacy folder is managed too.
struct Folders {
    // `data` is the current folder, `legacy` the older one that a reset empties as well.
    fs::path data, legacy;
};

// The tests call this before user_data_dir(), so that the data folder is worked out with the
// variable unset. The paths returned are built from the sandbox's home and not asked of the code
// under test.
Folders unconfigured_folders(DataDirSandbox& sandbox) {
    sandbox.set_env("CAMBORIN_DATA_DIR", std::nullopt);
    const fs::path share = sandbox.home() / ".local" / "share";
    return {share / "ostrane", share / "camborin"};
}

// Learning files in the form their stores write them: indented, no newline at the end.
const char* const COMPLETIONS = R"({
  "bonj": {
    "bonjour": {
      "typed_seq": "bonj",
      "corrected_seq": "bonjour",
      "count": 2.0,
      "accept_count": 2.0,
      "score": 1.5,
      "last_seen_ms": 1700000000000
    }
  }
})";
const char* const ENTITIES = R"({
  "zoé": {
    "count": 3.0
  }
})";
const char* const SPAN_REWRITES = R"({
  "a cote": {
    "à côté": {
      "source_seq": "a cote",
      "corrected_seq": "à côté",
      "count": 1.0
    }
  }
})";
// Compact, unlike the three texts above: an import must reformat it, so the tests expect its
// indented dump and not these bytes.
const char* const CORRECTIONS_RECORD =
    R"({"pourqoi": {"pourquoi": {"typed_seq": "pourqoi", "corrected_seq": "pourquoi", "count": 2.0,)"
    R"( "accept_count": 2.0, "score": 2.0, "last_seen_ms": 1700000000000}}})";

// The files are exported, then changed on disk, then imported; the bytes read before the export
// are the reference for both halves.
TEST(LearningArchive, RoundTripRestoresTheFourFilesAndClearsEveryManagedFolder) {
    DataDirSandbox sandbox;
    const Folders folders = unconfigured_folders(sandbox);
    const fs::path data = user_data_dir();
    {
        // A real store writes the corrections file. The checkpoint moves the pair from the journal
        // into the JSON snapshot, which is the file the archive takes, and the store is closed
        // before the bytes are read.
        LearnedCorrectionStore store(data / "learned_corrections.json");
        store.observe("pourqoi", "pourquoi", 1.0, 1700000000000);
        store.checkpoint();
    }
    write_test_file(data / "learned_completions.json", COMPLETIONS);
    write_test_file(data / "quoted_entities.json", ENTITIES);
    write_test_file(data / "learned_span_rewrites.json", SPAN_REWRITES);
    // Content that is in no other file: if the import skipped the legacy folder, this text would
    // still be there at the end.
    write_test_file(folders.legacy / "learned_completions.json", "{\"vieux\": {}}");
    std::map<std::string, std::string> originals;
    for (std::string_view name : LEARNING_DATA_FILES) originals[std::string(name)] = read_test_file(data / name);

    const LearningExportResult exported = export_learning_archive("~/exports/learning.zip");

    const fs::path archive_path = sandbox.home() / "exports" / "learning.zip";
    EXPECT_EQ(exported.archive_path, archive_path.string());
    EXPECT_EQ(exported.source_dir, data.string());
    EXPECT_EQ(exported.file_count, 4);
    EXPECT_EQ(member_names(to_json(exported)),
              (std::vector<std::string>{"ok", "archive_path", "source_dir", "file_count", "files"}));
    const std::vector<ZipEntry> entries = read_zip(archive_path);
    // The four learning files in the order of LEARNING_DATA_FILES, then the manifest last.
    ASSERT_EQ(entries.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string name(LEARNING_DATA_FILES[i]);
        EXPECT_EQ(entries[i].name, name);
        EXPECT_EQ(entries[i].bytes, originals[name]);
        EXPECT_EQ(exported.files[i].name, name);
        EXPECT_EQ(exported.files[i].size, static_cast<std::int64_t>(originals[name].size()));
    }
    for (const ZipEntry& entry : entries) EXPECT_EQ(entry.method, ZIP_CM_DEFLATE) << entry.name;
    EXPECT_EQ(entries[4].name, "manifest.json");
    const Json manifest = parse_json(entries[4].bytes);
    EXPECT_EQ(entries[4].bytes, dump_json_indented(manifest));  // indented, no newline at the end
    EXPECT_EQ(member_names(manifest), (std::vector<std::string>{"created_at", "version", "source_dir", "files"}));
    EXPECT_TRUE(std::regex_match(manifest["created_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})")));
    EXPECT_EQ(manifest["version"], 2);
    EXPECT_EQ(manifest["source_dir"], data.string());
    // The manifest and the returned result must give the same names and sizes.
    EXPECT_EQ(manifest["files"], to_json(exported)["files"]);

    // Makes the folder differ from the archive, so an import that did nothing would fail below.
    // The journal line matters too: a journal left in place would be read on top of the restored
    // snapshot when the store next opens.
    write_test_file(data / "quoted_entities.json", "{\"autre\": 1}");
    write_test_file(data / "learned_corrections.journal.jsonl", "{\"v\":1}\n");

    const LearningImportResult imported = import_learning_archive("~/exports/learning.zip");

    for (std::string_view name : LEARNING_DATA_FILES) {
        const std::string& original = originals[std::string(name)];
        // The files come back as indented JSON with a newline at the end: the stores' bytes plus the newline.
        EXPECT_EQ(read_test_file(data / name), original + "\n") << name;
        // Ties the same bytes to the JSON writer. If this fails while the check above passes, the
        // texts at the top are no longer in the writer's format.
        EXPECT_EQ(read_test_file(data / name), dump_json_indented(parse_json(original)) + "\n") << name;
        // The legacy folder held only a completions file, so the reset also creates the three that
        // were absent.
        EXPECT_EQ(read_test_file(folders.legacy / name), "{}\n") << name;
    }
    // file_size throws for a missing file, so both journals must exist and be empty, even in the
    // legacy folder, which had none.
    EXPECT_EQ(fs::file_size(data / "learned_corrections.journal.jsonl"), 0u);
    EXPECT_EQ(fs::file_size(folders.legacy / "learned_corrections.journal.jsonl"), 0u);
    EXPECT_EQ(imported.archive_path, archive_path.string());
    EXPECT_EQ(imported.canonical_dir, data.string());
    EXPECT_EQ(imported.restored_file_count, 4);
    // Restored files are listed in the order of LEARNING_DATA_FILES, not in the archive's order.
    EXPECT_EQ(imported.restored_files.front(), (data / "learned_corrections.json").string());
    EXPECT_EQ(imported.restored_files.back(), (data / "learned_span_rewrites.json").string());
    EXPECT_TRUE(imported.reset.ok);
    // The current folder and the legacy one.
    EXPECT_EQ(imported.reset.directories.size(), 2u);
    EXPECT_EQ(imported.manifest, manifest);
    EXPECT_EQ(member_names(to_json(imported)),
              (std::vector<std::string>{"ok", "archive_path", "canonical_dir", "restored_file_count",
                                        "restored_files", "reset", "manifest"}));

    // Matching bytes are not enough: a store opened on the restored file must find the pair active
    // again.
    LearnedCorrectionStore reloaded(data / "learned_corrections.json");
    EXPECT_TRUE(reloaded.exact_pair_active("pourqoi", "pourquoi"));
}

// Only the completions file exists here, yet the archive keeps its five entries, so each file has
// the same position whatever the folder holds.
TEST(LearningArchive, ExportWritesAMissingFileAsAnEmptyObject) {
    DataDirSandbox sandbox;
    const fs::path data = user_data_dir();
    write_test_file(data / "learned_completions.json", COMPLETIONS);

    const LearningExportResult exported = export_learning_archive((sandbox.root() / "out.zip").string());

    const std::vector<ZipEntry> entries = read_zip(sandbox.root() / "out.zip");
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[3].name, "learned_span_rewrites.json");
    EXPECT_EQ(entries[3].bytes, "{}\n");
    // Two braces and a newline make 3 bytes: the size counts what went into the archive, not a
    // file on the disk.
    EXPECT_EQ(exported.files[3].size, 3);
    EXPECT_EQ(parse_json(entries[4].bytes)["files"][3], Json::parse(R"({"name": "learned_span_rewrites.json", "size": 3})"));
    EXPECT_FALSE(fs::exists(data / "learned_span_rewrites.json"));  // the export writes nothing into the folder
}

// An import replaces the whole learning state and does not merge: the completions present
// beforehand are lost because the archive has none.
TEST(LearningArchive, ImportOfAnArchiveWithOnlyCorrectionsEmptiesTheOtherFiles) {
    DataDirSandbox sandbox;
    const fs::path data = user_data_dir();
    write_test_file(data / "learned_completions.json", COMPLETIONS);
    write_test_file(data / "learned_corrections.journal.jsonl", "{\"v\":1}\n");
    write_zip(sandbox.root() / "in.zip", {{"learned_corrections.json", CORRECTIONS_RECORD}});

    const LearningImportResult imported = import_learning_archive((sandbox.root() / "in.zip").string());

    EXPECT_EQ(read_test_file(data / "learned_corrections.json"),
              dump_json_indented(parse_json(CORRECTIONS_RECORD)) + "\n");
    // Starts at 1 because index 0 is the corrections file, the one the archive supplies.
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(read_test_file(data / LEARNING_DATA_FILES[i]), "{}\n");
    EXPECT_EQ(fs::file_size(data / "learned_corrections.journal.jsonl"), 0u);
    // An archive without a manifest is accepted, and the result then holds a null one.
    EXPECT_TRUE(imported.manifest.is_null());
    EXPECT_TRUE(to_json(imported)["manifest"].is_null());
}

// Tries the shape check alone, with no archive. The outer value must be an object, except that the
// quoted entities may also be a list; a corrections record must itself be an object, and so must
// `learned_span_corrections` where it is present.
TEST(LearningArchive, ShapeOfEachLearningFile) {
    struct Case {
        const char* file;
        const char* json;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"learned_corrections.json", "{}", true},
        {"learned_corrections.json", CORRECTIONS_RECORD, true},
        {"learned_corrections.json", "[1, 2]", false},
        {"learned_corrections.json", "null", false},
        {"learned_corrections.json", R"({"pourqoi": {"pourquoi": 3}})", false},
        {"learned_completions.json", COMPLETIONS, true},
        {"learned_completions.json", "[]", false},
        {"learned_completions.json", "\"bonjour\"", false},
        {"quoted_entities.json", ENTITIES, true},
        {"quoted_entities.json", R"(["Zoé", "Camille"])", true},  // the older list of names
        {"quoted_entities.json", "42", false},
        {"learned_span_rewrites.json", SPAN_REWRITES, true},
        {"learned_span_rewrites.json", R"({"learned_span_corrections": {}})", true},
        {"learned_span_rewrites.json", R"({"learned_span_corrections": [1]})", false},
        {"learned_span_rewrites.json", "[]", false},
    };
    for (const Case& c : cases) {
        // The check returns a description of the problem, empty when the shape is accepted.
        const std::string problem = learning_entry_shape_problem(c.file, parse_json(c.json));
        EXPECT_EQ(problem.empty(), c.accepted) << c.file << " " << c.json << ": " << problem;
    }
}

// Each case puts one bad entry in an archive and requires an error that names it and a sandbox
// with the same bytes as before.
TEST(LearningArchive, RefusesAWronglyShapedOrUnreadableEntryBeforeChangingAnything) {
    const std::vector<std::pair<std::string, std::string>> bad_entries{
        {"learned_corrections.json", "[1, 2]"},
        {"learned_corrections.json", R"({"pourqoi": {"pourquoi": "x"}})"},
        {"learned_completions.json", "[]"},
        {"quoted_entities.json", "\"Zoé\""},
        {"learned_span_rewrites.json", R"({"learned_span_corrections": [1]})"},
        {"learned_completions.json", "{\"bonj\": "},   // not JSON
        {"quoted_entities.json", "{\"\xff\": 1}"},     // not UTF-8
        {"manifest.json", "version 2"},                // a manifest that is not JSON
    };
    for (const auto& [name, bytes] : bad_entries) {
        DataDirSandbox sandbox;
        const Folders folders = unconfigured_folders(sandbox);
        const fs::path data = user_data_dir();
        write_test_file(data / "learned_completions.json", COMPLETIONS);
        write_test_file(data / "learned_corrections.journal.jsonl", "{\"v\":1}\n");
        // The legacy folder gets a file too, so a reset that ran before the checks would show
        // there as well.
        write_test_file(folders.legacy / "quoted_entities.json", ENTITIES);
        Entries entries{{name, bytes}};
        // A valid corrections entry goes with the bad one. Corrections are restored first, so an
        // import that checked each file just before writing it would already have changed the
        // folder. It is left out when corrections are the bad entry, since write_zip cannot add
        // one name twice.
        if (name != "learned_corrections.json") entries.emplace_back("learned_corrections.json", CORRECTIONS_RECORD);
        write_zip(sandbox.root() / "bad.zip", entries);
        // Taken once the archive is in place, because the archive lies under the same root and is
        // compared too.
        const auto before = tree_of(sandbox.root());

        try {
            import_learning_archive((sandbox.root() / "bad.zip").string());
            ADD_FAILURE() << name << " " << bytes << " was accepted";
        } catch (const std::invalid_argument& error) {
            // The message must name the entry at fault, which EXPECT_THROW alone could not check.
            EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
        }
        EXPECT_EQ(tree_of(sandbox.root()), before) << name << " " << bytes;
    }
}

// Sets the uncompressed size of the only entry of a ZIP file, in its local header and in the central directory.
void forge_declared_size(const fs::path& path, std::uint32_t size) {
    std::string bytes = read_test_file(path);
    auto put32 = [&bytes](std::size_t at, std::uint32_t value) {
        // ZIP numbers are little-endian: a size of 3 is written as the bytes 03 00 00 00.
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
    };
    // A local header must start the file, because the next write uses a fixed offset: the
    // uncompressed size is at byte 22 of that header.
    ASSERT_EQ(bytes.compare(0, 4, "PK\x03\x04"), 0);
    put32(22, size);
    // Searched from the end, since the central directory follows the data: with one entry, the
    // last signature is that entry's header and not a chance match in the compressed bytes.
    const std::size_t central = bytes.rfind("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    // 24 and not 22, because a central header has one more two-byte field ahead of the size.
    put32(central + 24, size);
    write_test_file(path, bytes);
}

TEST(LearningArchive, RefusesAnEntryThatInflatesBeyondTheLimit) {
    // One byte over the limit, the smallest size that must be refused. Repeated spaces deflate
    // very well, so the archive itself stays small.
    const std::string oversize(LEARNING_ARCHIVE_MAX_ENTRY_BYTES + 1, ' ');
    // The first round declares the true size, so the header alone can give it away. The second
    // declares 3 bytes, so the limit must also hold while the entry is being inflated.
    for (const bool declared_small : {false, true}) {
        DataDirSandbox sandbox;
        const fs::path data = user_data_dir();
        write_test_file(data / "learned_completions.json", COMPLETIONS);
        const fs::path archive = sandbox.root() / "big.zip";
        write_zip(archive, {{"quoted_entities.json", oversize}});
        // A crafted archive can declare a small size and still inflate to the large one.
        if (declared_small) forge_declared_size(archive, 3);
        const auto before = tree_of(sandbox.root());

        try {
            import_learning_archive(archive.string());
            ADD_FAILURE() << "an oversize entry was accepted";
        } catch (const LearningArchiveError& error) {
            // Both rounds expect the message about the limit: the forged size must not turn into
            // some other error.
            EXPECT_NE(std::string(error.what()).find("dépasse 64 Mio"), std::string::npos) << error.what();
        }
        EXPECT_EQ(tree_of(sandbox.root()), before);
    }
}

// Entry names must match exactly: a parent path, a subfolder, a trailing slash or other capitals
// make a different name, which is ignored without an error.
TEST(LearningArchive, ReadsOnlyTheFixedEntryNames) {
    DataDirSandbox sandbox;
    const fs::path data = user_data_dir();
    // Existing corrections make the result visible: they end as an empty object, so neither the
    // old file nor the "../" entry was kept.
    write_test_file(data / "learned_corrections.json", CORRECTIONS_RECORD);
    write_zip(sandbox.root() / "odd.zip", {
                                              {"../x", "{}"},
                                              {"../learned_corrections.json", CORRECTIONS_RECORD},
                                              {"sub/learned_completions.json", COMPLETIONS},
                                              {"learned_completions.json/", ""},
                                              {"QUOTED_ENTITIES.JSON", ENTITIES},
                                              {"learned_span_rewrites.json", SPAN_REWRITES},
                                              {"notes.txt", "hello"},
                                          });

    const LearningImportResult imported = import_learning_archive((sandbox.root() / "odd.zip").string());

    // Four, although a single entry has a matching name: files absent from the archive are written
    // as empty objects and counted as restored.
    EXPECT_EQ(imported.restored_file_count, 4);
    EXPECT_EQ(read_test_file(data / "learned_corrections.json"), "{}\n");
    EXPECT_EQ(read_test_file(data / "learned_completions.json"), "{}\n");
    EXPECT_EQ(read_test_file(data / "quoted_entities.json"), "{}\n");
    EXPECT_EQ(read_test_file(data / "learned_span_rewrites.json"), std::string(SPAN_REWRITES) + "\n");
    // Where the "../" entries would have landed if their names had been joined to the data folder.
    EXPECT_FALSE(fs::exists(data.parent_path() / "x"));
    EXPECT_FALSE(fs::exists(data.parent_path() / "learned_corrections.json"));
    EXPECT_FALSE(fs::exists(data / "sub"));
    EXPECT_FALSE(fs::exists(data / "notes.txt"));
}

TEST(LearningArchive, ADamagedArchiveIsAClearErrorAndChangesNothing) {
    // A valid archive to damage, with enough data that a flipped byte lands in the deflated stream.
    std::string many_entities = "{";
    // The changing numbers keep the text from compressing to almost nothing, so the stream is long
    // enough for the offset used below.
    for (int i = 0; i < 400; ++i) many_entities += "\"entite" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    many_entities += "\"fin\": 1}";

    struct Case {
        const char* what;
        // Writes the damaged archive at the path it is given.
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Case> cases{
        {"not a zip", [](const fs::path& p) { write_test_file(p, "these are not the bytes of a ZIP archive"); }},
        {"empty file", [](const fs::path& p) { write_test_file(p, ""); }},
        {"cut in half",
         [&](const fs::path& p) {
             write_zip(p, {{"quoted_entities.json", many_entities}});
             const std::string bytes = read_test_file(p);
             // A ZIP file has its directory at the end, so the first half has data but no list of
             // entries.
             write_test_file(p, bytes.substr(0, bytes.size() / 2));
         }},
        {"flipped data byte",
         [&](const fs::path& p) {
             write_zip(p, {{"quoted_entities.json", many_entities}});
             std::string bytes = read_test_file(p);
             // A local header has 30 fixed bytes, then the name, here 20 characters, so the data
             // starts at byte 50 when there is no extra field. The byte changed below is then
             // number 90.
             const std::size_t data_start = 30 + std::string("quoted_entities.json").size();
             // XOR with a non-zero value always changes the byte. The directory stays intact, so
             // the archive still opens and the damage shows only when the entry is read.
             bytes[data_start + 40] = static_cast<char>(bytes[data_start + 40] ^ 0x5a);
             write_test_file(p, bytes);
         }},
    };
    for (const Case& c : cases) {
        DataDirSandbox sandbox;
        const fs::path data = user_data_dir();
        write_test_file(data / "quoted_entities.json", ENTITIES);
        const fs::path archive = sandbox.root() / "damaged.zip";
        c.make(archive);
        const auto before = tree_of(sandbox.root());

        try {
            import_learning_archive(archive.string());
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const LearningArchiveError& error) {
            // The message must name the archive, so the user can tell which file is damaged.
            EXPECT_NE(std::string(error.what()).find("damaged.zip"), std::string::npos) << error.what();
        } catch (const std::exception& error) {
            // Another exception type is a failure too, but catching it lets the remaining cases
            // run and names the one that went wrong.
            ADD_FAILURE() << c.what << ": " << error.what();
        }
        EXPECT_EQ(tree_of(sandbox.root()), before) << c.what;
    }
}

TEST(LearningArchive, AMissingSourceIsAnIoError) {
    DataDirSandbox sandbox;
    // An absent archive gives a filesystem error and not the LearningArchiveError of a damaged
    // one, so callers can tell the two apart.
    EXPECT_THROW(import_learning_archive((sandbox.root() / "absent.zip").string()), fs::filesystem_error);
}

TEST(LearningArchive, AFailedRestoreSaysWhichFilesWereRestored) {
    DataDirSandbox sandbox;
    const fs::path data = user_data_dir();
    // A folder in place of the completions file: the reset records it, and its restore fails.
    write_test_file(data / "learned_completions.json" / "inside", "x");
    // Both entries are valid, so the import passes its checks and fails only while restoring,
    // after the folders have been reset.
    write_zip(sandbox.root() / "in.zip", {{"learned_corrections.json", CORRECTIONS_RECORD},
                                          {"learned_completions.json", COMPLETIONS}});

    try {
        import_learning_archive((sandbox.root() / "in.zip").string());
        FAIL() << "the import did not report the failed restore";
    } catch (const LearningRestoreError& error) {
        const std::string restored = (data / "learned_corrections.json").string();
        // Corrections come before completions in the restore order, so exactly one file is done
        // when the failure comes.
        EXPECT_EQ(error.restored_files(), std::vector<std::string>{restored});
        EXPECT_EQ(error.failed_file(), (data / "learned_completions.json").string());
        EXPECT_EQ(error.code(), std::errc::is_a_directory);
        EXPECT_NE(std::string(error.what()).find(restored), std::string::npos) << error.what();
    }
    // There is no rollback: what was restored before the failure stays, which is why the error has
    // to list it.
    EXPECT_EQ(read_test_file(data / "learned_corrections.json"),
              dump_json_indented(parse_json(CORRECTIONS_RECORD)) + "\n");
    EXPECT_EQ(read_test_file(data / "quoted_entities.json"), "{}\n");  // reset, not restored
}

}  // namespace
}  // namespace morlisse
