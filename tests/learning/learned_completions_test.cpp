/*
 * Drives a learned completion store through its public calls and checks both what it answers and
 * the JSON file it leaves on disk. Building a store on a path loads what is there, an accepted
 * observation changes the entries in memory and then writes the file, and a reload takes in
 * changes made by someone else. The tests often open a second store on the same path to prove that
 * the learning reached the disk. Reloading depends on the file's modification time, so tests that
 * rewrite an existing file by hand also move that time forward.
 */
#include "morlisse/learning/learned_completions.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/data_dir_sandbox.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using test_support::DataDirSandbox;
using test_support::read_test_file;
using test_support::write_test_file;

// Gives the file a modification time that no write of this test can have, as another writer's change would.
void touch_later(const fs::path& path, int seconds = 10) {
    // The offset is added to the file's present time, not to the clock, so the result differs from
    // the time a store remembered even where file times are coarse. The file must already exist,
    // or the call throws.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(seconds));
}

// The order of a directory listing is unspecified, so comparing the result with a fixed list is
// reliable only for at most one match. The folder must exist.
std::vector<fs::path> set_aside_files(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().find(".damaged-") != std::string::npos) found.push_back(entry.path());
    }
    return found;
}

class LearnedCompletionStoreTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared: the sandbox must come before the
    // folder path, and that before the file path. The two paths are only composed here, not
    // created.
    DataDirSandbox sandbox;
    fs::path folder = sandbox.root() / "data";
    fs::path file = folder / "learned_completions.json";
};

TEST_F(LearnedCompletionStoreTest, TwoObservationsMakeOneCompletionWrittenUnderTheTypedSurface) {
    LearnedCompletionStore store(file.string());
    // Both spellings fold to the same lowercase keys, so one record collects them: count 1 + 1 =
    // 2, accepted weight 1.0 + 1.0 = 2.0, and the later time, 2000.
    store.observe("Bonj", "Bonjour", 1.0, 1000);
    store.observe("bonj", "bonjour", 1.0, 2000);
    // Outer spaces and quotes are dropped and the capital É is lowered with its accent kept. A
    // weight of 0.5 still counts as one whole observation, but adds only 0.5 to the accepted count
    // and the score.
    store.observe("caf", " \"Café\" ", 0.5, 3000);

    EXPECT_EQ(read_test_file(file),
              "{\n"
              "  \"bonj\": {\n"
              "    \"bonjour\": {\n"
              "      \"typed_seq\": \"bonj\",\n"
              "      \"corrected_seq\": \"bonjour\",\n"
              "      \"count\": 2.0,\n"
              "      \"accept_count\": 2.0,\n"
              "      \"score\": 2.0,\n"
              "      \"last_seen_ms\": 2000\n"
              "    }\n"
              "  },\n"
              "  \"caf\": {\n"
              "    \"café\": {\n"
              "      \"typed_seq\": \"caf\",\n"
              "      \"corrected_seq\": \"café\",\n"
              "      \"count\": 1.0,\n"
              "      \"accept_count\": 0.5,\n"
              "      \"score\": 0.5,\n"
              "      \"last_seen_ms\": 3000\n"
              "    }\n"
              "  }\n"
              "}");
    EXPECT_EQ(store.mtime_ns(), file_mtime_ns(file));
    EXPECT_FALSE(store.maybe_reload());  // its own write is not another writer's change
}

TEST_F(LearnedCompletionStoreTest, CompletionsThatAreNoCompletionAreNotStored) {
    LearnedCompletionStore store(file.string());
    // The first three pairs differ only by an apostrophe, accents or a hyphen, so the completion
    // adds no letters to what was typed.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"aujourdhui", "aujourd'hui"},  // an apostrophe added
        {"ete", "été"},                 // accents added
        {"rendez vous", "rendez-vous"},
        {"", "bonjour"},
        {"bonj", ""},
        {"-", "bonjour"},  // a compact key that is empty
    };
    // All six pairs go to one store, so a single wrongly accepted pair would fail the checks
    // below. A refused pair must not even create an empty file.
    for (const auto& [typed, completed] : refused) store.observe(typed, completed, 1.0, 1);
    EXPECT_TRUE(store.entries().empty());
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(LearnedCompletionStoreTest, CandidatesComeBestFirstWithTiesInOrderOfFirstObservation) {
    LearnedCompletionStore store(file.string());
    // Weight and time are the same for all five, which leaves the order of first observation as
    // the only thing that can rank them.
    store.observe("par", "parce", 1.0, 10);
    store.observe("par", "parti", 1.0, 10);
    store.observe("par", "partout", 1.0, 10);
    store.observe("par", "parfois", 1.0, 10);
    store.observe("par", "parmi", 1.0, 10);

    struct Case {
        std::int64_t limit;
        std::vector<std::string> expected;
    };
    // A limit above the five stored completions returns all five, and a limit of zero returns
    // none. The lookup with a capital also shows that the typed text is folded before the search.
    const std::vector<Case> before = {
        {4, {"parce", "parti", "partout", "parfois"}},
        {2, {"parce", "parti"}},
        {10, {"parce", "parti", "partout", "parfois", "parmi"}},
        {0, {}},
    };
    for (const Case& c : before) EXPECT_EQ(store.candidates_for("Par", c.limit), c.expected) << c.limit;

    store.observe("par", "parmi", 1.0, 10);       // higher score
    store.observe("par", "parfois", 0.0, 10);     // same score as the rest, more observations
    store.observe("par", "parti", 0.0, 5);        // likewise, but the count ties with parfois: older time
    // The ranking goes by score, then count, then latest time, then first observation. "parmi"
    // leads with score 2; "parfois" and "parti" both have score 1 and count 2, so time 10 beats 5;
    // "parce" and "partout" have count 1. The call without a limit returns four, so "partout"
    // falls off.
    EXPECT_EQ(store.candidates_for("par"), (std::vector<std::string>{"parmi", "parfois", "parti", "parce"}));
    EXPECT_TRUE(store.candidates_for("xyz").empty());
    EXPECT_TRUE(store.candidates_for("").empty());
}

TEST_F(LearnedCompletionStoreTest, LoadKeysByCompactKeysAndRepairsOrSkipsBadRecords) {
    // In "Bonsoir" the missing sequences come from the keys, null and text become 0, and 12.9 is
    // cut to 12. Skipped are "bonj'", which adds no letters, "broken" and "list", which are not
    // objects, "--", whose compact key is empty, and "vide", which completes itself.
    write_test_file(file, R"({
  "Bonj": {"bonjour": {"typed_seq": "Bonj", "corrected_seq": "Bonjour", "count": 9.0, "accept_count": 9.0,
                        "score": 9.0, "last_seen_ms": 9}},
  "bonj": {
    "Bonsoir": {"count": 1, "accept_count": null, "score": "high", "last_seen_ms": 12.9},
    "bonjour": {"typed_seq": "bonj", "corrected_seq": "bonjour", "count": 3.0, "accept_count": 2.0, "score": 2.0,
                "last_seen_ms": 7},
    "bonj'": {"count": 1.0},
    "broken": 5,
    "bonjour!": {"corrected_seq": "BONJOUR", "count": 4.0, "accept_count": 4.0, "score": 4.0, "last_seen_ms": 8}
  },
  "--": {"tiret": {"count": 1.0}},
  "list": [1, 2],
  "vide": {"vide": {"count": 1.0}}
})");
    LearnedCompletionStore store(file.string());
    // Bad records inside a readable object do not make the file damaged; they are repaired or
    // dropped one by one.
    EXPECT_EQ(store.last_load().state, LearningFileState::loaded);

    // The later "bonj" bucket replaced the earlier one whole, at its place; "BONJOUR" replaced "bonjour" there.
    const CompletionMap entries = store.entries();
    ASSERT_EQ(entries.size(), 1u);
    const CompletionBucket& bucket = entries.at("bonj");
    ASSERT_EQ(bucket.size(), 2u);
    const LearnedCandidate& bonsoir = bucket.at("bonsoir");
    EXPECT_EQ(bonsoir.typed_seq, "bonj");
    EXPECT_EQ(bonsoir.corrected_seq, "bonsoir");
    EXPECT_EQ(bonsoir.count, 1.0);
    EXPECT_EQ(bonsoir.accept_count, 0.0);
    EXPECT_EQ(bonsoir.score, 0.0);
    EXPECT_EQ(bonsoir.last_seen_ms, 12);
    const LearnedCandidate& bonjour = bucket.at("bonjour");
    EXPECT_EQ(bonjour.corrected_seq, "bonjour");
    EXPECT_EQ(bonjour.count, 4.0);
    EXPECT_EQ(bonjour.last_seen_ms, 8);
    // Buckets keep insertion order: sorted keys would put "bonjour" first. The replaced "bonjour"
    // record also kept its second place, while the ranking below puts it first by its score of 4
    // against 0.
    EXPECT_EQ(bucket.begin()->first, "bonsoir");
    EXPECT_EQ(store.candidates_for("bonj"), (std::vector<std::string>{"bonjour", "bonsoir"}));
}

TEST_F(LearnedCompletionStoreTest, ReloadsOnlyWhenAnotherWriterChangedTheFile) {
    // Both stores start while the file is missing, and each keeps its own entries in memory, so
    // the reader learns of the writer's work only by reloading.
    LearnedCompletionStore reader(file.string());
    LearnedCompletionStore writer(file.string());
    EXPECT_FALSE(reader.maybe_reload());  // missing, and still missing

    writer.observe("bonj", "bonjour", 1.0, 1);
    EXPECT_FALSE(writer.maybe_reload());
    EXPECT_TRUE(reader.candidates_for("bonj").empty());  // no reload yet
    EXPECT_TRUE(reader.maybe_reload());
    EXPECT_EQ(reader.candidates_for("bonj"), std::vector<std::string>{"bonjour"});
    EXPECT_FALSE(reader.maybe_reload());

    // An outside rewrite (an import, a reset of the data folder).
    write_test_file(file, R"({"salu": {"salut": {"count": 1.0, "accept_count": 1.0, "score": 1.0}}})");
    touch_later(file);
    EXPECT_TRUE(reader.maybe_reload());
    EXPECT_TRUE(reader.candidates_for("bonj").empty());
    EXPECT_EQ(reader.candidates_for("salu"), std::vector<std::string>{"salut"});

    // A deleted file empties the store once.
    fs::remove(file);
    // Going from present to missing counts as one change. After that the store remembers the file
    // as missing, so the next call has nothing to do.
    EXPECT_TRUE(reader.maybe_reload());
    EXPECT_TRUE(reader.entries().empty());
    EXPECT_FALSE(reader.maybe_reload());
}

TEST_F(LearnedCompletionStoreTest, AnUnusableFileIsMovedAsideNeverWrittenOver) {
    // The hex escape in the second text ends before "u", which is not a hex digit, so it yields
    // the single byte FF, which never occurs in valid UTF-8.
    const std::vector<std::string> unusable = {
        "{\"bonj\": {\"bonjour\": {\"count\": 1.0",  // cut short
        "{\"bonj\": {\"bonjo\xFFur\": {}}}",          // one bad byte
        "",
        "[1, 2]",  // a top level that is not an object
        "null",
    };
    for (const std::string& content : unusable) {
        // Clearing the folder each round removes the previous round's set-aside file, so exactly
        // one can be expected below.
        fs::remove_all(folder);
        write_test_file(file, content);
        LearnedCompletionStore store(file.string());
        // The report is copied because its path is still needed after the later reload and
        // observation.
        const LearningFileLoad report = store.last_load();
        EXPECT_EQ(report.state, LearningFileState::damaged) << content;
        EXPECT_FALSE(report.problem.empty());
        EXPECT_TRUE(store.entries().empty());
        // A remembered time of 0 matches a missing file, which is why the reload below finds no
        // change once the damaged file has been moved away.
        EXPECT_EQ(store.mtime_ns(), 0);
        EXPECT_FALSE(fs::exists(file));
        ASSERT_EQ(set_aside_files(folder), std::vector<fs::path>{report.set_aside_path});
        EXPECT_TRUE(std::regex_match(report.set_aside_path.filename().string(),
                                     std::regex(R"(learned_completions\.json\.damaged-\d{8}T\d{6})")));
        EXPECT_EQ(read_test_file(report.set_aside_path), content);

        EXPECT_FALSE(store.maybe_reload());
        store.observe("bonj", "bonjour", 1.0, 1);
        EXPECT_EQ(read_test_file(report.set_aside_path), content);
        EXPECT_EQ(LearnedCompletionStore(file.string()).candidates_for("bonj"), std::vector<std::string>{"bonjour"});
    }
}

TEST_F(LearnedCompletionStoreTest, ADamagedFileSeenByAReloadLeavesTheStoreAsItWas) {
    LearnedCompletionStore store(file.string());
    store.observe("bonj", "bonjour", 1.0, 1);
    const CompletionMap before = store.entries();

    write_test_file(file, "{\"bonj\": tronqu");
    touch_later(file);
    // True here means that a change on disk was noticed and handled, not that the entries are
    // different: they stay as they were.
    EXPECT_TRUE(store.maybe_reload());
    EXPECT_EQ(store.last_load().state, LearningFileState::damaged);
    EXPECT_EQ(store.entries(), before);
    EXPECT_EQ(read_test_file(store.last_load().set_aside_path), "{\"bonj\": tronqu");
    EXPECT_FALSE(store.maybe_reload());

    // The next change puts the learning back into the file.
    store.observe("salu", "salut", 1.0, 2);
    LearnedCompletionStore other(file.string());
    // Two entries prove that a write puts out everything in memory, including "bonj", which was no
    // longer on disk.
    EXPECT_EQ(other.entries().size(), 2u);
}

TEST_F(LearnedCompletionStoreTest, AFolderInPlaceOfTheFileIsLeftAloneAndWritesFail) {
    fs::create_directories(file);
    LearnedCompletionStore store(file.string());
    // A folder is reported as unreadable, not damaged, so it is not moved aside.
    EXPECT_EQ(store.last_load().state, LearningFileState::unreadable);
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_FALSE(store.maybe_reload());
    // Memory is changed before the file is written, so a caller that catches this exception must
    // not assume the observation was undone.
    EXPECT_THROW(store.observe("bonj", "bonjour", 1.0, 1), std::exception);
    // The change stays in memory.
    EXPECT_EQ(store.candidates_for("bonj"), std::vector<std::string>{"bonjour"});
}

TEST_F(LearnedCompletionStoreTest, ClearWritesAnEmptyObject) {
    LearnedCompletionStore store(file.string());
    store.observe("bonj", "bonjour", 1.0, 1);
    store.clear();
    EXPECT_EQ(read_test_file(file), "{}");
    EXPECT_TRUE(store.entries().empty());

    // The folders "a" and "b" do not exist yet, so saving has to create them. It also writes a
    // file when nothing has been learned.
    const fs::path nested = folder / "a" / "b" / "learned_completions.json";
    LearnedCompletionStore fresh(nested.string());
    fresh.save();
    EXPECT_EQ(read_test_file(nested), "{}");
}

TEST_F(LearnedCompletionStoreTest, ALinkedFileStaysLinked) {
    const fs::path real = sandbox.root() / "synced" / "completions.json";
    write_test_file(real, "{}");
    fs::create_directories(folder);
    fs::create_symlink(real, file);
    LearnedCompletionStore store(file.string());
    // The write must reach the link's target. Putting a new file in place of the path itself would
    // turn the link into a plain file and leave the target at "{}".
    store.observe("bonj", "bonjour", 1.0, 1);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_NE(read_test_file(real).find("bonjour"), std::string::npos);
    EXPECT_FALSE(store.maybe_reload());
}

TEST_F(LearnedCompletionStoreTest, ConcurrentWritersAndReadersSeeConsistentCopies) {
    LearnedCompletionStore store(file.string());
    constexpr int ROUNDS = 60;
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    // Each writer repeats its own pair, so each count must end at exactly 60; a lost update would
    // show as a smaller number.
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&store, w] {
            const std::string typed = w == 0 ? "bonj" : "sal";
            const std::string completed = w == 0 ? "bonjour" : "salut";
            for (int i = 0; i < ROUNDS; ++i) store.observe(typed, completed, 1.0, i);
        });
    }
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&store, &done] {
            while (!done.load()) {
                for (const std::string& surface : store.candidates_for("bonj")) EXPECT_EQ(surface, "bonjour");
                const CompletionMap copy = store.entries();
                for (const auto& [typed, bucket] : copy) EXPECT_FALSE(bucket.empty());
                // Reloading while the writers are busy must not bring back an older file over
                // newer entries, or the final counts would fall short.
                store.maybe_reload();
                (void)store.last_load();
            }
        });
    }
    for (std::thread& t : writers) t.join();
    // The flag is set after the writers have ended and before the readers are joined; joining the
    // readers first would wait forever.
    done = true;
    for (std::thread& t : readers) t.join();

    const CompletionMap entries = store.entries();
    EXPECT_EQ(entries.at("bonj").at("bonjour").count, ROUNDS);
    EXPECT_EQ(entries.at("sal").at("salut").count, ROUNDS);
    // A fresh load must equal the memory, so the last write to finish has to contain both writers'
    // final counts.
    EXPECT_EQ(LearnedCompletionStore(file.string()).entries(), entries);
}

}  // namespace
}  // namespace morlisse
