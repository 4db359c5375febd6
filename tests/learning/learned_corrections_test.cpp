/*
 * Runs the learned-correction store on temporary folders and on in-memory files, and compares the
 * bytes it writes, the pairs it holds and the scores it derives with worked values. Learning
 * appends lines to a journal, a checkpoint folds them into the snapshot and empties the journal,
 * and a load replays what the journal still holds over the snapshot. Tests of loading therefore
 * put their files in place before a store is constructed, or call load() or maybe_reload() after
 * changing them. Later tests put two stores or several threads on the same files, and the last
 * ones hold the fast scanners against the general JSON reader.
 */
#include "morlisse/learning/learned_corrections.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>

#include "morlisse/learning/detail/learned_json_scan.hpp"
#include "morlisse/base/json_io.hpp"
#include "support/data_dir_sandbox.hpp"
#include "support/learned_store_fixture.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using test_support::read_test_file;
using test_support::TempFolder;
using test_support::write_test_file;

// 24 * 60 * 60 * 1000 milliseconds. The score tests state ages as multiples of it, such as now - 7
// * DAY_MS for a week ago.
constexpr std::int64_t DAY_MS = 86400000;

// GoogleTest builds a new fixture object for each test, so no test sees the files of another. The
// fixture opens no store by itself: a test may first write a snapshot or a journal, then call
// open() to have them loaded.
class LearnedStoreTest : public ::testing::Test {
protected:
    fs::path snapshot() const { return folder_.path() / "learned_corrections.json"; }
    fs::path journal() const { return folder_.path() / "learned_corrections.journal.jsonl"; }
    // The constructor loads the files, so each call acts as a new start on whatever the folder
    // holds at that moment. Stores from earlier calls may still be alive, which is how a test gets
    // two instances on the same files.
    std::unique_ptr<LearnedCorrectionStore> open() {
        return std::make_unique<LearnedCorrectionStore>(snapshot());
    }
    // Splits the journal at its line breaks. A break at the very end adds no empty element, a last
    // line without a break is returned as it is, and a blank line in the middle gives an empty
    // string: "a\n\nb" gives "a", "", "b".
    std::vector<std::string> journal_lines() const {
        std::vector<std::string> lines;
        const std::string text = read_test_file(journal());
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            // When no break is left, end is npos and end - start is a huge count. substr stops at
            // the end of the text, so the unfinished last line is taken whole.
            lines.push_back(text.substr(start, end - start));
            // Needed to end the loop: npos + 1 wraps to 0, and the search would start again from
            // the first line.
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return lines;
    }
    bool has_file_starting(const std::string& prefix) const {
        for (const std::string& name : folder_.file_names()) {
            if (name.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }

    // Destroyed with the fixture, after the test body has returned, and so after the stores a test
    // keeps as local variables.
    TempFolder folder_;
};

// Builds one journal entry with its members in the order the store writes them, and without a line
// break: the caller adds "\n" or "\r\n", or cuts the text to imitate a broken append. The keys are
// written as given. Several tests pass "êtres" as the corrected key, where the store itself writes
// keys without accents, and the pair is still found after the replay. Another version number makes
// an entry the store must refuse.
std::string upsert_line(const std::string& typed_key, const std::string& corrected_key, const LearnedCandidate& item,
                        int version = 1) {
    Json entry = Json::object();
    json_append_member(entry, "version", version);
    json_append_member(entry, "op", "upsert");
    json_append_member(entry, "typed_key", typed_key);
    json_append_member(entry, "corrected_key", corrected_key);
    json_append_member(entry, "item", LearnedCorrectionStore::item_payload(item));
    return dump_json_compact(entry);
}

// The accepts serve as the score too, so record(t, c, 3, 2) has count 3, accept_count 2 and score
// 2. The decision counters keep the defaults of LearnedCandidate; counters() below fills them for
// the score tests.
LearnedCandidate record(std::string typed, std::string corrected, double count, double accepts,
                        std::int64_t last_seen = 0) {
    LearnedCandidate item;
    item.typed_seq = std::move(typed);
    item.corrected_seq = std::move(corrected);
    item.count = count;
    item.accept_count = accepts;
    item.score = accepts;
    item.last_seen_ms = last_seen;
    return item;
}

// ---- Files: formats ---------------------------------------------------------------------------------------------

TEST_F(LearnedStoreTest, NewFolderGetsEmptySnapshotAndJournal) {
    auto store = open();
    EXPECT_EQ(read_test_file(snapshot()), "{}");
    EXPECT_TRUE(fs::exists(journal()));
    EXPECT_EQ(fs::file_size(journal()), 0u);
    EXPECT_FALSE(store->has_pending_journal_entries());
    const LearnedStorageStats stats = store->storage_stats();
    EXPECT_TRUE(stats.json_synced);
    EXPECT_EQ(stats.pair_count, 0);
    // The two bytes are the "{}" of the empty snapshot.
    EXPECT_EQ(stats.snapshot_bytes, 2);
    EXPECT_TRUE(store->last_load_result().created);
}

// Follows one observation through both formats. The typed "Sérieu" is stored in lower case as
// "sérieu", and its key drops the accent: "serieu". The journal entry is addressed by the keys,
// while the snapshot nests its records under the accented surfaces and puts the keys inside the
// record. An observation of weight 1.0 adds 1 to count, accept_count, score and both decision
// counters, and leaves the manual and automatic ones at 0.
TEST_F(LearnedStoreTest, ObservationAppendsOneExactLineAndCheckpointWritesExactSnapshot) {
    auto store = open();
    store->observe("Sérieu", "sérieux", 1.0, 1000);
    // The comparison includes the closing line break. It marks the entry as complete: a last line
    // without it may be taken for an append cut short.
    EXPECT_EQ(read_test_file(journal()),
              R"({"version":1,"op":"upsert","typed_key":"serieu","corrected_key":"serieux","item":{"typed_seq":)"
              R"("sérieu","corrected_seq":"sérieux","count":1.0,"accept_count":1.0,"score":1.0,"last_seen_ms":1000,)"
              R"("decision_count":1.0,"decision_accept_count":1.0,"manual_accept_count":0.0,"auto_accept_count":0.0,)"
              R"("auto_reject_count":0.0}})"
              "\n");
    LearnedStorageStats stats = store->storage_stats();
    EXPECT_EQ(stats.journal_entries, 1);
    EXPECT_EQ(stats.journal_pairs, 1);
    EXPECT_FALSE(stats.json_synced);
    EXPECT_EQ(stats.journal_error, "");

    store->checkpoint();
    EXPECT_EQ(fs::file_size(journal()), 0u);
    EXPECT_EQ(read_test_file(snapshot()),
              "{\n"
              "  \"sérieu\": {\n"
              "    \"sérieux\": {\n"
              "      \"typed_seq\": \"sérieu\",\n"
              "      \"corrected_seq\": \"sérieux\",\n"
              "      \"typed_key\": \"serieu\",\n"
              "      \"corrected_key\": \"serieux\",\n"
              "      \"count\": 1.0,\n"
              "      \"accept_count\": 1.0,\n"
              "      \"score\": 1.0,\n"
              "      \"last_seen_ms\": 1000,\n"
              "      \"decision_count\": 1.0,\n"
              "      \"decision_accept_count\": 1.0,\n"
              "      \"manual_accept_count\": 0.0,\n"
              "      \"auto_accept_count\": 0.0,\n"
              "      \"auto_reject_count\": 0.0\n"
              "    }\n"
              "  }\n"
              "}");
    // Neither temporary name may outlive the checkpoint: one still in the folder would mean that a
    // file was written but not put in its place.
    EXPECT_FALSE(fs::exists(folder_.path() / "learned_corrections.json.tmp"));
    EXPECT_FALSE(fs::exists(folder_.path() / "learned_corrections.journal.jsonl.tmp"));
    EXPECT_TRUE(store->storage_stats().json_synced);
}

// Removing a pair appends a line rather than rewriting the journal, so the earlier upsert stays
// above it and replay order decides the outcome. A delete entry carries both keys and no item.
TEST_F(LearnedStoreTest, DeleteLineFormat) {
    auto store = open();
    store->observe("pourqoi", "pourquoi", 1.0, 5);
    EXPECT_TRUE(store->unlearn_pair("pourqoi", "pourquoi"));
    const auto lines = journal_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], R"({"version":1,"op":"delete","typed_key":"pourqoi","corrected_key":"pourquoi"})");
}

// ---- Load, replay, repair ---------------------------------------------------------------------------------------

TEST_F(LearnedStoreTest, ReopenReplaysJournalAndCheckpoints) {
    {
        // This store goes away without a checkpoint and leaves three lines for the next one to
        // replay. Two of them are successive states of the same pair, hence three applied entries
        // but two pairs. An upsert carries the whole record, so the second line replaces the first
        // and the count is 2.0, not a sum of the lines.
        auto store = open();
        store->observe("pourqoi", "pourquoi", 1.0, 10);
        store->observe("pourqoi", "pourquoi", 1.0, 20);
        store->observe("bonjoru", "bonjour", 0.5, 30);
    }
    auto store = open();
    EXPECT_EQ(store->total_pairs(), 2);
    EXPECT_EQ(store->exact_confirmation_count("pourqoi", "pourquoi"), 2.0);
    const LearnedStoreLoadResult result = store->last_load_result();
    EXPECT_EQ(result.applied_entries, 3);
    EXPECT_TRUE(result.checkpointed);
    EXPECT_FALSE(result.damaged());
    EXPECT_EQ(fs::file_size(journal()), 0u);
}

// A missing snapshot next to a journal with lines is not taken for a new folder: the line is
// replayed over an empty store and the result becomes the snapshot.
TEST_F(LearnedStoreTest, JournalWithoutSnapshotBuildsTheSnapshot) {
    write_test_file(journal(), upsert_line("pourqoi", "pourquoi", record("pourqoi", "pourquoi", 1, 1)) + "\n");
    auto store = open();
    EXPECT_TRUE(store->exact_pair_active("pourqoi", "pourquoi"));
    EXPECT_NE(read_test_file(snapshot()).find("\"pourquoi\""), std::string::npos);
    EXPECT_EQ(fs::file_size(journal()), 0u);
}

// The line changes nothing in memory, yet the load must still fold it. A fold made only when pairs
// changed would leave the line in the journal, to be replayed at each start.
TEST_F(LearnedStoreTest, DeleteOfAbsentPairStillCheckpoints) {
    write_test_file(snapshot(), "{}");
    write_test_file(journal(), R"({"version":1,"op":"delete","typed_key":"abc","corrected_key":"abd"})" "\n");
    auto store = open();
    EXPECT_TRUE(store->last_load_result().checkpointed);
    EXPECT_EQ(fs::file_size(journal()), 0u);
}

// An upsert sets the record instead of adding to it: the count of 3 stays 3 after the second
// replay and does not become 6. Loading relies on this when a stop falls after the snapshot was
// written but before the journal was emptied, since the lines then meet a snapshot that already
// holds them.
TEST_F(LearnedStoreTest, ReplayingTheSameJournalTwiceGivesTheSamePairs) {
    const std::string lines = upsert_line("pourqoi", "pourquoi", record("pourqoi", "pourquoi", 3, 2, 50)) + "\n" +
                              upsert_line("etre", "êtres", record("etre", "êtres", 1, 1, 60)) + "\n";
    write_test_file(journal(), lines);
    LearnedPairs first = open()->snapshot_entries();
    write_test_file(journal(), lines);  // the snapshot already holds their effect
    LearnedPairs second = open()->snapshot_entries();
    EXPECT_EQ(first, second);
    EXPECT_EQ(second.size(), 2u);
}

// JSON counts "\r" as white space, so the one left before each break must make neither line
// unreadable nor the journal damaged.
TEST_F(LearnedStoreTest, CrLfJournalIsAccepted) {
    write_test_file(journal(), upsert_line("pourqoi", "pourquoi", record("pourqoi", "pourquoi", 1, 1)) + "\r\n" +
                                   upsert_line("etre", "êtres", record("etre", "êtres", 1, 1)) + "\r\n");
    auto store = open();
    EXPECT_EQ(store->total_pairs(), 2);
    EXPECT_FALSE(store->last_load_result().damaged());
}

TEST_F(LearnedStoreTest, SnapshotRepairs) {
    // Equal keys dropped; a legacy record keyed by normal forms and lacking its key fields; two inner names with
    // the same key (the later wins, under the key, and the file is reported and kept aside with both).
    write_test_file(snapshot(), R"({
  "deja": {"déjà": {"typed_seq": "deja", "typed_key": "deja", "corrected_key": "deja", "count": 1.0}},
  "sil": {"s'il": {"count": 2.0, "accept_count": 2.0, "score": 2.0, "last_seen_ms": 7}},
  "dejq": {"déjà": {"count": 1.0}, "deja": {"count": 3.0}}
})");
    auto store = open();
    const LearnedPairs pairs = store->snapshot_entries();
    EXPECT_EQ(pairs.count("deja"), 0u);
    ASSERT_EQ(pairs.count("sil"), 1u);
    EXPECT_EQ(pairs.at("sil").at("s'il").corrected_seq, "s'il");
    EXPECT_EQ(pairs.at("sil").at("s'il").count, 2.0);
    ASSERT_EQ(pairs.at("dejq").size(), 1u);
    EXPECT_EQ(pairs.at("dejq").at("deja").corrected_seq, "deja");
    EXPECT_EQ(pairs.at("dejq").at("deja").count, 3.0);
    EXPECT_TRUE(store->last_load_result().repaired);
    EXPECT_TRUE(store->last_load_result().checkpointed);
    // The one skipped record is the inner name "déjà" under "dejq", which lost its place to
    // "deja". The equal-key record under "deja" is dropped as a repair and is not counted here.
    EXPECT_EQ(store->last_load_result().skipped_records, 1);
    EXPECT_FALSE(store->last_load_result().snapshot_set_aside.empty());
    // The rewrite holds full records keyed by surfaces, and no equal-key record.
    const Json written = parse_json(read_test_file(snapshot()));
    EXPECT_EQ(json_find(written, "deja"), nullptr);
    const Json* sil = json_find(written, "sil");
    ASSERT_NE(sil, nullptr);
    const Json& full = (*sil)["s'il"];
    EXPECT_EQ(full["typed_key"], "sil");
    EXPECT_EQ(full["corrected_key"], "s'il");
    EXPECT_EQ(full["typed_seq"], "sil");
    EXPECT_EQ(full["last_seen_ms"], 7);
}

TEST_F(LearnedStoreTest, JournalCutLastLineIsIgnoredAndRemoved) {
    const std::string good = upsert_line("pourqoi", "pourquoi", record("pourqoi", "pourquoi", 1, 1));
    // The first 40 bytes end with the quote that opens the value of typed_key. The fragment begins
    // like an entry but names no pair.
    const std::string cut = upsert_line("etre", "êtres", record("etre", "êtres", 1, 1)).substr(0, 40);
    // The store is opened on an empty folder first and the journal written behind its back. The
    // summary below reads that file without applying it, and it is load() that brings the pair
    // into memory.
    auto store = open();
    write_test_file(journal(), good + "\n" + cut);
    const PendingJournalSummary summary = store->pending_journal_summary();
    EXPECT_TRUE(summary.pending);
    EXPECT_EQ(summary.entry_count, 1);
    EXPECT_EQ(summary.error, "");

    const LearnedStoreLoadResult result = store->load();
    EXPECT_TRUE(store->exact_pair_active("pourqoi", "pourquoi"));
    EXPECT_FALSE(store->exact_pair_active("etre", "êtres"));
    EXPECT_TRUE(result.journal_cut_line);
    EXPECT_FALSE(result.damaged());
    // Folded away at once: the next append starts a clean journal.
    EXPECT_EQ(fs::file_size(journal()), 0u);
}

// Only an append cut short is no damage: the beginning of an entry with no line break after it. Any other last line
// that cannot be read is kept aside with the journal, and reported, before the load's fold empties the journal.
TEST_F(LearnedStoreTest, AJournalLastLineIsATornAppendOnlyWhenItBeginsAnEntryWithNoBreakAfterIt) {
    const std::string good = upsert_line("pourqoi", "pourquoi", record("pourqoi", "pourquoi", 1, 1)) + "\n";
    const std::string entry = upsert_line("etre", "êtres", record("etre", "êtres", 1, 1));
    struct Case {
        std::string name;
        std::string journal_text;
        bool damaged;
    };
    const std::vector<Case> cases = {
        {"an entry cut short", good + entry.substr(0, 40), false},
        {"an entry cut short, alone", entry.substr(0, 40), false},
        {"the same cut line ended by a break", good + entry.substr(0, 40) + "\n", true},
        {"garbage with no break", good + "\x01\xfe garbage", true},
        {"garbage alone, ended by a break", "garbage\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a folder of its own. In a shared one, the pairs folded into the snapshot
        // and the copies set aside by one case would still be there for the next.
        TempFolder folder;
        const fs::path path = folder.path() / "learned_corrections.json";
        write_test_file(path, "{}");
        write_test_file(folder.path() / "learned_corrections.journal.jsonl", c.journal_text);
        LearnedCorrectionStore store(path);
        const LearnedStoreLoadResult result = store.last_load_result();
        EXPECT_EQ(result.damaged(), c.damaged);
        EXPECT_EQ(store.file_problems().size(), c.damaged ? 1u : 0u);
        if (c.damaged) {
            ASSERT_FALSE(result.journal_set_aside.empty());
            EXPECT_EQ(read_test_file(result.journal_set_aside), c.journal_text);
            EXPECT_EQ(store.file_problems().front().copy, fs::path(result.journal_set_aside));
        }
        // A readable line before the broken end is replayed whether or not the end counts as
        // damage. The cases that do not begin with the good line have no such pair to find.
        EXPECT_EQ(store.exact_pair_active("pourqoi", "pourquoi"), c.journal_text.starts_with(good));
    }
}

// The append has to notice that the journal does not end with a break and write one first.
// Otherwise the new entry would be glued to the fragment, and neither could be read. Once a break
// follows it, the fragment no longer looks like a torn append, so the next load counts it as a bad
// line and keeps the journal aside.
TEST_F(LearnedStoreTest, AppendAfterCutLineStartsOnAFreshLine) {
    auto store = open();
    write_test_file(journal(), R"({"version":1,"op":"upsert","typ)");
    store->observe("pourqoi", "pourquoi", 1.0, 5);
    const auto lines = journal_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], R"({"version":1,"op":"upsert","typ)");
    EXPECT_EQ(lines[1].rfind(R"({"version":1,"op":"upsert","typed_key":"pourqoi")", 0), 0u);
    // The observation survives a reload; the cut fragment is reported and kept aside.
    auto reopened = open();
    EXPECT_TRUE(reopened->exact_pair_active("pourqoi", "pourquoi"));
    EXPECT_EQ(reopened->last_load_result().journal_bad_lines, 1);
}

TEST_F(LearnedStoreTest, DamagedJournalLinesAreSkippedReportedAndKeptAside) {
    struct Case {
        std::string name;
        std::string bad_line;
        std::string load_error;
        std::string summary_error;  // "*" for the JSON reader's own description
        std::int64_t summary_entries;
    };
    const std::vector<Case> cases = {
        {"cut line then blank line", R"({"version":1,"op":"ups)", "journal d'apprentissage invalide à la ligne 2",
         "*", 1},
        {"version 2", upsert_line("abcd", "abce", record("abcd", "abce", 1, 1), 2),
         "entrée de journal incompatible à la ligne 2", "entrée incompatible à la ligne 2", 1},
        {"not an object", "[1,2]", "entrée de journal incompatible à la ligne 2", "entrée incompatible à la ligne 2",
         1},
        // The summary reads no item: it counts the line.
        {"counter not a number",
         R"({"version":1,"op":"upsert","typed_key":"abcd","corrected_key":"abce","item":{"count":"x"}})",
         "journal d'apprentissage invalide à la ligne 2", "", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path path = folder.path() / "learned_corrections.json";
        const fs::path journal_file = folder.path() / "learned_corrections.journal.jsonl";
        write_test_file(path, "{}");
        // The bad line is the second of three entries, and a blank line closes the file. The
        // messages count lines from 1, hence "ligne 2". The good lines on both sides must survive,
        // and the blank one is not a second bad line.
        const std::string journal_text = upsert_line("pourqoi", "pourquoi", record("pourqoi", "pourquoi", 1, 1)) +
                                         "\n" + c.bad_line + "\n" +
                                         upsert_line("etre", "êtres", record("etre", "êtres", 1, 1)) + "\n\n";
        write_test_file(journal_file, journal_text);
        std::unique_ptr<LearnedCorrectionStore> store;
        ASSERT_NO_THROW(store = std::make_unique<LearnedCorrectionStore>(path));
        const LearnedStoreLoadResult result = store->last_load_result();
        EXPECT_EQ(result.journal_bad_lines, 1);
        EXPECT_EQ(result.journal_error, c.load_error);
        EXPECT_TRUE(store->exact_pair_active("pourqoi", "pourquoi"));
        EXPECT_TRUE(store->exact_pair_active("etre", "êtres"));
        ASSERT_FALSE(result.journal_set_aside.empty());
        EXPECT_EQ(read_test_file(result.journal_set_aside), journal_text);
        EXPECT_NE(result.journal_set_aside.find("learned_corrections.journal.jsonl.damaged-"), std::string::npos);

        // The load has folded the journal and emptied it, so the same text is written again for
        // the summary. The two readers differ: the load goes on after a bad line, while the
        // summary stops there with the one entry counted so far. A wrong counter does not stop it,
        // as it leaves items unread, and it counts 3.
        write_test_file(journal_file, journal_text);
        const PendingJournalSummary summary = store->pending_journal_summary();
        EXPECT_EQ(summary.entry_count, c.summary_entries);
        if (c.summary_error == "*") {
            EXPECT_FALSE(summary.error.empty());
        } else {
            EXPECT_EQ(summary.error, c.summary_error);
        }
    }
}

// When the snapshot cannot be parsed, its journal is not replayed over an empty store: both files
// are moved aside with their bytes unchanged and the store starts with no pairs. The "etre" pair
// is therefore absent from memory, but its line is still in the kept journal.
TEST_F(LearnedStoreTest, DamagedSnapshotIsSetAsideWithItsJournal) {
    const std::string damaged = "{\"pourqoi\": {\"pourquoi\": {\"count\": 1.0";
    const std::string journal_text = upsert_line("etre", "êtres", record("etre", "êtres", 1, 1)) + "\n";
    write_test_file(snapshot(), damaged);
    write_test_file(journal(), journal_text);
    auto store = open();
    const LearnedStoreLoadResult result = store->last_load_result();
    EXPECT_TRUE(result.snapshot_damaged);
    EXPECT_TRUE(result.damaged());
    EXPECT_NE(result.snapshot_error.find("instantané d'apprentissage invalide"), std::string::npos);
    ASSERT_FALSE(result.snapshot_set_aside.empty());
    ASSERT_FALSE(result.journal_set_aside.empty());
    EXPECT_EQ(read_test_file(result.snapshot_set_aside), damaged);
    EXPECT_EQ(read_test_file(result.journal_set_aside), journal_text);
    // 33 is the length of the expected prefix: 19 characters for "learned_corrections", 5 for
    // ".json" and 9 for ".damaged-". What follows the dash is left unchecked.
    EXPECT_EQ(fs::path(result.snapshot_set_aside).filename().string().substr(0, 33),
              "learned_corrections.json.damaged-");
    // The store starts empty on fresh files, and the next checkpoint writes over nothing of the user's.
    EXPECT_EQ(store->total_pairs(), 0);
    EXPECT_EQ(read_test_file(snapshot()), "{}");
    store->observe("pourqoi", "pourquoi", 1.0, 1);
    store->checkpoint();
    EXPECT_EQ(read_test_file(result.snapshot_set_aside), damaged);
    // A reload does not set anything aside again.
    EXPECT_FALSE(store->maybe_reload());
    EXPECT_FALSE(open()->last_load_result().damaged());
}

TEST_F(LearnedStoreTest, WrongShapeRecordsAreSkippedAndTheSnapshotKeptAside) {
    const std::string text = R"({
  "pourqoi": {"pourquoi": {"typed_seq": "pourqoi", "typed_key": "pourqoi", "corrected_key": "pourquoi",
                           "count": "deux"}},
  "etre": {"êtres": {"typed_seq": "etre", "typed_key": "etre", "corrected_key": "etres", "count": null}},
  "abcd": {"abce": 3},
  "vrai": {"vrais": {"typed_seq": "vrai", "typed_key": "vrai", "corrected_key": "vrais", "count": 2.0}},
  "__meta__": {"quarantined_token_pairs": {"x": {"y": {"count": []}}}}
})";
    write_test_file(snapshot(), text);
    auto store = open();
    const LearnedStoreLoadResult result = store->last_load_result();
    EXPECT_FALSE(result.snapshot_damaged);
    // The four are the count "deux", the null count, the number 3 in place of a record, and the
    // quarantined record whose count is a list. The text itself parses, so snapshot_damaged stays
    // false and "vrai" is loaded, but damaged() is true because records were lost. The original
    // text is kept aside before the rewrite leaves them out.
    EXPECT_EQ(result.skipped_records, 4);
    EXPECT_TRUE(result.damaged());
    EXPECT_EQ(read_test_file(result.snapshot_set_aside), text);
    EXPECT_EQ(store->total_pairs(), 1);
    EXPECT_TRUE(store->exact_pair_active("vrai", "vrais"));
    EXPECT_TRUE(store->quarantined_pairs_snapshot().empty());
}

// Valid JSON of the wrong kind is handled like unreadable text: the whole file is set aside and a
// fresh "{}" takes its place.
TEST_F(LearnedStoreTest, TopLevelNotAnObjectIsADamagedSnapshot) {
    write_test_file(snapshot(), "[1, 2]");
    auto store = open();
    EXPECT_TRUE(store->last_load_result().snapshot_damaged);
    EXPECT_EQ(read_test_file(store->last_load_result().snapshot_set_aside), "[1, 2]");
    EXPECT_EQ(read_test_file(snapshot()), "{}");
}

// ---- Reload by modification time ----------------------------------------------------------------------------------

TEST_F(LearnedStoreTest, MaybeReloadFollowsAnotherInstancesCheckpoint) {
    auto first = open();
    EXPECT_FALSE(first->maybe_reload());
    auto second = open();
    second->observe("pourqoi", "pourquoi", 1.0, 5);
    // Journal lines of another instance do not change the snapshot's time.
    EXPECT_FALSE(first->maybe_reload());
    EXPECT_FALSE(first->exact_pair_active("pourqoi", "pourquoi"));
    second->checkpoint();
    EXPECT_TRUE(first->maybe_reload());
    EXPECT_TRUE(first->exact_pair_active("pourqoi", "pourquoi"));
    // A reload must record the snapshot as seen, its own rewrite of it included, or each later
    // check would load the same content again.
    EXPECT_FALSE(first->maybe_reload());
}

// Reads of one file wait at a gate once they have read it, while the gate is closed: a test acts while a store is
// between the steps of a reload. The files themselves are another layer's.
class GatedReads final : public LearnedFileOps {
public:
    // Shares the underlying files instead of owning them alone: a test gives one store this layer
    // and another store the bare files, so that one can be held while the other goes on changing
    // the same content.
    explicit GatedReads(std::shared_ptr<LearnedFileOps> files) : files_(std::move(files)) {}

    // Arms the gate for one path. waiting_ is cleared so that wait_until_held() cannot be
    // satisfied by a read held at an earlier closing. It has to be called before the thread that
    // is to be held starts its read.
    void close(const fs::path& path) {
        std::lock_guard lock(mutex_);
        gated_ = path;
        open_ = false;
        waiting_ = false;
    }
    // Lets the held reads go. The gate then stays open, so a reload that reads the same file a
    // second time passes without waiting.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Returns true once a read of the gated path has arrived, also when it arrived before this
    // call, and false when the limit passes. The limit turns a reload that never reaches the gate
    // into a failed test instead of a hung one.
    bool wait_until_held(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return waiting_; });
    }

    // The bytes are fetched before the wait, so a held read returns the file as it was on arrival
    // and knows nothing of changes made meanwhile. That is the situation the reload tests need.
    // The mutex is taken after the fetch, and the wait releases it, so open() and reads of other
    // paths can proceed.
    std::string read(const fs::path& path) override {
        std::string bytes = files_->read(path);
        std::unique_lock lock(mutex_);
        if (gated_ && path == *gated_ && !open_) {
            waiting_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
        }
        return bytes;
    }
    // This and the other operations below go straight to the files. Only reads can be held, so
    // another thread may append to the journal through the same store while a read of that journal
    // waits at the gate.
    void create_directories(const fs::path& folder) override { files_->create_directories(folder); }
    void write(const fs::path& path, std::string_view content) override { files_->write(path, content); }
    void append(const fs::path& path, std::string_view content) override { files_->append(path, content); }
    void rename(const fs::path& from, const fs::path& to) override { files_->rename(from, to); }
    void truncate(const fs::path& path, std::uintmax_t size) override { files_->truncate(path, size); }
    void sync(const fs::path& path) override { files_->sync(path); }
    void sync_folder(const fs::path& folder) override { files_->sync_folder(folder); }
    void remove_dead_temporaries(const fs::path& folder, std::string_view prefix) override {
        files_->remove_dead_temporaries(folder, prefix);
    }
    bool holds(const fs::path& path, std::string_view content) override { return files_->holds(path, content); }
    LearnedFileStatus status(const fs::path& path) override { return files_->status(path); }
    std::optional<char> last_byte(const fs::path& path) override { return files_->last_byte(path); }

private:
    std::shared_ptr<LearnedFileOps> files_;
    std::mutex mutex_;
    // Used for two events, a read arriving and the gate opening, with different waiters. Both
    // sides therefore use notify_all and check their own flag when they wake.
    std::condition_variable changed_;
    // Empty until the first close(), so the reads a store makes while it is being constructed pass
    // freely.
    std::optional<fs::path> gated_;
    bool open_ = true;
    bool waiting_ = false;
};

// Two stores on the same files, as another process's engine would have: each picks up the other's checkpoints, and
// a snapshot that holds the very bytes a store holds (the other store's load folding what it had just read) is not
// read again, so the two do not reload each other's folds for ever.
TEST_F(LearnedStoreTest, ReloadSkipsTheBytesItHoldsAndPicksUpEveryChange) {
    auto files = std::make_shared<MemoryLearnedFileOps>();
    LearnedCorrectionStore first(snapshot(), files);
    LearnedCorrectionStore second(snapshot(), files);
    second.observe("pourqoi", "pourquoi", 1.0, 5);
    second.checkpoint();
    EXPECT_TRUE(first.maybe_reload());
    EXPECT_TRUE(first.exact_pair_active("pourqoi", "pourquoi"));
    // That load folded what it read ("pourqoi" names its own key), writing the snapshot again, byte for byte.
    EXPECT_TRUE(first.last_load_result().checkpointed);
    // If each store took the other's fold for a change, one of these calls would reload and
    // rewrite the file, and the other store would follow in the next round.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_FALSE(second.maybe_reload());
        EXPECT_FALSE(first.maybe_reload());
    }
    // A change is still picked up, whichever store makes it, and the journal lines of a store's own learning stay
    // in its memory and in the files.
    first.observe("chein", "chien", 1.0, 6);
    first.checkpoint();
    // second learns this before it has seen the checkpoint of first, so its memory has no "chein"
    // yet. The reload must take the new snapshot and replay this journal line over it, and end
    // with both pairs.
    second.observe("tabel", "table", 1.0, 7);
    EXPECT_TRUE(second.maybe_reload());
    EXPECT_TRUE(second.exact_pair_active("chein", "chien"));
    EXPECT_TRUE(second.exact_pair_active("tabel", "table"));
    // That load folded second's own line into the snapshot: first picks it up, once.
    EXPECT_TRUE(first.maybe_reload());
    EXPECT_TRUE(first.exact_pair_active("tabel", "table"));
    EXPECT_FALSE(second.maybe_reload());
    EXPECT_FALSE(first.maybe_reload());
    EXPECT_EQ(first.snapshot_entries(), second.snapshot_entries());
}

// Another writer rewrites the very snapshot a store holds while lines of its own learning stand in the journal:
// the reload still reads them, and the store's next checkpoint keeps them.
TEST_F(LearnedStoreTest, ReloadOfTheBytesItHoldsStillReadsTheJournal) {
    auto files = std::make_shared<MemoryLearnedFileOps>();
    LearnedCorrectionStore first(snapshot(), files);
    first.observe("pourqoi", "pourquoi", 1.0, 5);
    first.checkpoint();
    LearnedCorrectionStore second(snapshot(), files);
    second.observe("chein", "chien", 1.0, 6);
    // Writes back the very same bytes. The snapshot now counts as changed but holds nothing new
    // for first, which is the case where its content need not be read in again. The journal does
    // hold something new, the "chein" line, so skipping the whole reload would be wrong.
    files->put(snapshot(), *files->get(snapshot()));
    EXPECT_TRUE(first.maybe_reload());
    EXPECT_TRUE(first.exact_pair_active("chein", "chien"));
    // This checkpoint empties the journal. Had the reload left out the "chein" line, the pair
    // would be gone from the files too.
    first.checkpoint();
    LearnedCorrectionStore reopened(snapshot(), files);
    EXPECT_TRUE(reopened.exact_pair_active("pourqoi", "pourquoi"));
    EXPECT_TRUE(reopened.exact_pair_active("chein", "chien"));
}

// The typing thread reads the store at every key while another thread picks up a change of the files: the reload
// reads them without the store's lock, lets a second reload request go on at once, and loses nothing learned
// meanwhile.
TEST_F(LearnedStoreTest, ReloadReadsTheFilesWithoutHoldingTheLock) {
    auto files = std::make_shared<MemoryLearnedFileOps>();
    auto gated = std::make_shared<GatedReads>(files);
    LearnedCorrectionStore mine(snapshot(), gated);
    LearnedCorrectionStore other(snapshot(), files);
    other.observe("pourqoi", "pourquoi", 1.0, 5);
    other.checkpoint();
    mine.observe("tabel", "table", 1.0, 6);

    // Closed after both stores are constructed and the pairs are learned, so the next read of the
    // journal, made by the reload, is the one to be held.
    gated->close(journal());
    bool reloaded = false;
    std::thread reloader([&] { reloaded = mine.maybe_reload(); });
    const bool held = gated->wait_until_held(std::chrono::seconds(10));
    // The reload has read both files and holds them: the typing thread goes on with the pairs as they are.
    auto typing = std::async(std::launch::async, [&] {
        // While one reload is under way, a second request returns false at once. If it waited for
        // the first, typing would stall for as long as the files take to read.
        const bool second_reload = mine.maybe_reload();
        const bool old_pair = mine.exact_pair_active("tabel", "table");
        const bool new_pair = mine.exact_pair_active("pourqoi", "pourquoi");
        // Appended after the reload has taken its copy of the journal, so the bytes in its hands
        // lack this line. The reload has to bring the pair over from memory instead of replacing
        // the pairs with what it read.
        mine.observe("chein", "chien", 1.0, 7);
        return std::make_tuple(second_reload, old_pair, new_pair, mine.total_pairs());
    });
    const bool prompt = typing.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // The gate is opened and the thread joined before the assertions. A failing ASSERT leaves the
    // function at once, and destroying a std::thread that is still joinable ends the process. The
    // join also makes it correct to read reloaded, a plain bool written by the other thread.
    gated->open();
    reloader.join();
    ASSERT_TRUE(held);
    ASSERT_TRUE(prompt) << "the typing thread waited for the reload";
    // The second reload did nothing, the store's own "tabel" was visible, the other store's
    // "pourqoi" not yet, and the total was 2: "tabel" and the "chein" just learned. After the
    // reload the total is 3.
    EXPECT_EQ(typing.get(), std::make_tuple(false, true, false, std::int64_t{2}));
    EXPECT_TRUE(reloaded);
    // The other store's pair came in, and the pair learned while the files were read is kept, in memory and in the
    // files.
    LearnedCorrectionStore reopened(snapshot(), files);
    for (const LearnedCorrectionStore* store : {&mine, &reopened}) {
        EXPECT_TRUE(store->exact_pair_active("pourqoi", "pourquoi"));
        EXPECT_TRUE(store->exact_pair_active("tabel", "table"));
        EXPECT_TRUE(store->exact_pair_active("chein", "chien"));
        EXPECT_EQ(store->total_pairs(), 3);
    }
}

// Files that change again while a reload reads them (another store checkpoints meanwhile) are read again: the
// reload ends with both changes, and writes neither over the other.
TEST_F(LearnedStoreTest, ReloadReadsAgainFilesChangedWhileItReadThem) {
    auto files = std::make_shared<MemoryLearnedFileOps>();
    auto gated = std::make_shared<GatedReads>(files);
    LearnedCorrectionStore mine(snapshot(), gated);
    LearnedCorrectionStore other(snapshot(), files);
    other.observe("pourqoi", "pourquoi", 1.0, 5);
    other.checkpoint();
    mine.observe("tabel", "table", 1.0, 6);

    gated->close(journal());
    bool reloaded = false;
    std::thread reloader([&] { reloaded = mine.maybe_reload(); });
    const bool held = gated->wait_until_held(std::chrono::seconds(10));
    // The bytes held at the gate are out of date from here on. A reload that used them would write
    // a snapshot without "chein" over the one this checkpoint has just made.
    other.observe("chein", "chien", 1.0, 7);
    other.checkpoint();
    gated->open();
    reloader.join();
    ASSERT_TRUE(held);
    EXPECT_TRUE(reloaded);
    EXPECT_FALSE(mine.maybe_reload());
    LearnedCorrectionStore reopened(snapshot(), files);
    for (const LearnedCorrectionStore* store : {&mine, &reopened}) {
        EXPECT_TRUE(store->exact_pair_active("pourqoi", "pourquoi"));
        EXPECT_TRUE(store->exact_pair_active("chein", "chien"));
    }
}

// A copy of the pairs takes the lock one step of typed words at a time, all at once for a thread that holds it, and
// gives one state of the store even while another thread changes it between two steps.
TEST_F(LearnedStoreTest, CopiesTakeTheLockInStepsAndGiveOneStateOfTheStore) {
    auto files = std::make_shared<MemoryLearnedFileOps>();
    LearnedCorrectionStore store(snapshot(), files);
    // Five full steps and a last one of ten typed words, which makes the six lock holds expected
    // below. The extra ten show that a partial step is copied too.
    constexpr std::size_t FILLERS = 5 * LEARNED_COPY_STEP + 10;
    {
        std::lock_guard lock(store.mutex());
        for (std::size_t i = 0; i < FILLERS; ++i) {
            const std::string typed = "wqv" + std::to_string(i);
            // Writing through data() changes memory alone, with no journal line. Each typed word
            // is different, so the number of typed words, which the steps count, equals the number
            // of pairs. The save() after the block brings the files and totals up to date.
            store.data()[typed].insert_or_assign("wqz", record(typed, "wqz", 1, 1));
        }
    }
    store.save();

    LearnedCopyHolds holds;
    EXPECT_EQ(store.snapshot_entries(&holds).size(), FILLERS);
    EXPECT_EQ(holds.holds, 6);
    {
        std::lock_guard lock(store.mutex());
        EXPECT_EQ(store.snapshot_entries(&holds).size(), FILLERS);
        // The caller already holds the lock, so nothing can change between steps and the whole
        // copy counts as one hold.
        EXPECT_EQ(holds.holds, 1);
    }

    // One correction moves back and forth between two typed words, as often as a fast typist's learning would: a
    // copy holds one of them at most, and every filler, whatever steps the move fell between.
    std::atomic<bool> copying{true};
    std::thread mover([&] {
        const std::array<std::string, 2> typed{"chein", "chien"};
        // For even i the pair goes from "chein" to "chien", for odd i it goes back. It is removed
        // before it is added, so the store holds one of the two or, for a moment, neither. The
        // first removal finds nothing and has no effect.
        for (std::size_t i = 0; copying.load(); ++i) {
            store.unlearn_pair(typed[i % 2], "chiens");
            store.observe(typed[(i + 1) % 2], "chiens", 1.0, static_cast<std::int64_t>(i));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int round = 0; round < 100; ++round) {
        const LearnedPairs copy = store.snapshot_entries();
        const std::size_t moved = copy.count("chein") + copy.count("chien");
        // Two would mean a copy made of two states: "chein" taken in one step, then "chien" in a
        // later step after the move. The next check shows that no filler was missed because the
        // store changed during the copy.
        ASSERT_LE(moved, 1u);
        ASSERT_EQ(copy.size(), FILLERS + moved);
    }
    copying.store(false);
    mover.join();
}

// ---- Quarantine ---------------------------------------------------------------------------------------------------

TEST_F(LearnedStoreTest, QuarantineMovesThePairIntoTheSnapshotMeta) {
    auto store = open();
    // A pair that is not in the store cannot be quarantined: the call returns false and writes
    // nothing to the journal.
    EXPECT_FALSE(store->quarantine_pair("lami", "l'ami"));
    EXPECT_EQ(fs::file_size(journal()), 0u);
    store->observe("lami", "l'ami", 1.0, 42);
    LearnedQuarantineOptions options;
    options.reason = "span";
    options.span_source = "l ami";
    // Given with a capital and a typographic apostrophe, and written as "l'ami": the span texts
    // are normalised like the words of a pair.
    options.span_target = "L’ami";
    EXPECT_TRUE(store->quarantine_pair("lami", "l'ami", options));
    EXPECT_FALSE(store->exact_pair_active("lami", "l'ami"));
    // The observation had left one line here. Quarantining writes the snapshot at once and empties
    // the journal, so no upsert remains that could bring the pair back at the next load. The
    // counters move with the pair into the meta section.
    EXPECT_EQ(fs::file_size(journal()), 0u);
    const std::string written = read_test_file(snapshot());
    EXPECT_EQ(written,
              "{\n"
              "  \"__meta__\": {\n"
              "    \"quarantined_token_pairs\": {\n"
              "      \"lami\": {\n"
              "        \"l'ami\": {\n"
              "          \"typed_seq\": \"lami\",\n"
              "          \"corrected_seq\": \"l'ami\",\n"
              "          \"typed_key\": \"lami\",\n"
              "          \"corrected_key\": \"l'ami\",\n"
              "          \"reason\": \"span\",\n"
              "          \"span_source\": \"l ami\",\n"
              "          \"span_target\": \"l'ami\",\n"
              "          \"kind\": \"apostrophe_merge\",\n"
              "          \"migrated_at_ms\": 0,\n"
              "          \"count\": 1.0,\n"
              "          \"accept_count\": 1.0,\n"
              "          \"score\": 1.0,\n"
              "          \"last_seen_ms\": 42,\n"
              "          \"decision_count\": 1.0,\n"
              "          \"decision_accept_count\": 1.0,\n"
              "          \"manual_accept_count\": 0.0,\n"
              "          \"auto_accept_count\": 0.0,\n"
              "          \"auto_reject_count\": 0.0\n"
              "        }\n"
              "      }\n"
              "    }\n"
              "  }\n"
              "}");
    // A snapshot holding only a quarantine section keeps it through load and checkpoint.
    auto reopened = open();
    reopened->checkpoint();
    EXPECT_EQ(read_test_file(snapshot()), written);
    EXPECT_EQ(reopened->quarantined_pairs_snapshot(), store->quarantined_pairs_snapshot());
}

// ---- Totals -------------------------------------------------------------------------------------------------------

TEST_F(LearnedStoreTest, TotalsAndConfirmedTargets) {
    auto store = open();
    // An empty store has no observations or decisions to divide by, and both rates are 0.0.
    EXPECT_EQ(store->global_accept_rate(), 0.0);
    EXPECT_EQ(store->global_progress_accept_rate(), 0.0);
    store->observe("pourqoi", "pourquoi", 1.0, 1);
    store->observe("pouquoi", "pourquoi", 1.0, 1);
    store->observe("bonjoru", "bonjour", 0.0, 1);  // no accepted decision
    store->observe("bonjuor", "bonjour", 1.0, 1);
    store->observe_feedback_delta("bonjuor", "bonjour", 2);  // one decision, no accept, one rejection
    // The four observations give a count of 4, with accepts of 1 + 1 + 0 + 1 = 3, so the accept
    // rate is 3 / 4. The rejection adds a fifth decision but no observation, which makes the
    // progress rate 3 / 5 and leaves the first rate unchanged.
    EXPECT_EQ(store->total_pairs(), 4);
    EXPECT_EQ(store->total_observations(), 4.0);
    EXPECT_EQ(store->total_accepts(), 3.0);
    EXPECT_EQ(store->total_progress_decisions(), 5.0);
    EXPECT_EQ(store->total_progress_accepts(), 3.0);
    EXPECT_DOUBLE_EQ(store->global_accept_rate(), 0.75);
    EXPECT_DOUBLE_EQ(store->global_progress_accept_rate(), 0.6);
    EXPECT_EQ(store->confirmed_corrected_target_count(), 1);  // pourquoi (bonjour has one confirmed variant)
    // The first argument is the number of variants a target needs, the second the accepts a
    // variant needs. With one variant enough, "bonjour" qualifies through "bonjuor". With two
    // accepts required, no variant qualifies, as none has more than one.
    EXPECT_EQ(store->confirmed_corrected_target_count(1, 1.0), 2);
    EXPECT_EQ(store->confirmed_corrected_target_count(2, 2.0), 0);
    EXPECT_EQ(store->repeated_exact_pair_count(), 0);
    EXPECT_EQ(store->repeated_exact_pair_count(0.5), 4);
    // The cache follows every change.
    store->unlearn_pair("pouquoi", "pourquoi");
    EXPECT_EQ(store->total_pairs(), 3);
    EXPECT_EQ(store->confirmed_corrected_target_count(), 0);
}

// ---- Observations and deltas --------------------------------------------------------------------------------------

TEST_F(LearnedStoreTest, ObservationsThatLearnNothing) {
    auto store = open();
    // Typed and corrected words with the same key teach nothing: "Deja" and "déjà" differ in case
    // and accents alone, and the last case differs in quotes, case and the kind of apostrophe. A
    // word that is empty or blank is refused too.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Deja", "déjà"}, {"", "abc"}, {"abc", "  "}, {"\"l’ami\"", "L'ami"}};
    for (const auto& [typed, corrected] : cases) {
        EXPECT_FALSE(store->observe_delta(typed, corrected, 1.0, 1).has_value()) << typed;
    }
    EXPECT_EQ(fs::file_size(journal()), 0u);
    EXPECT_EQ(store->total_pairs(), 0);
}

TEST_F(LearnedStoreTest, AccentedTypedSurfaceWinsAcrossObservations) {
    auto store = open();
    store->observe("sérieu", "sérieux", 1.0, 1);
    // The unaccented spelling has the same key, so it adds to the existing pair instead of
    // starting another. The record keeps the more informative surface "sérieu", although the
    // latest typing had no accent.
    const auto delta = store->observe_delta("serieu", "sérieux", 1.0, 2);
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->typed_key, "serieu");
    ASSERT_TRUE(delta->before && delta->after);
    EXPECT_EQ(delta->before->count, 1.0);
    EXPECT_EQ(delta->after->count, 2.0);
    EXPECT_EQ(delta->after->typed_seq, "sérieu");
    EXPECT_EQ(store->total_pairs(), 1);
}

TEST_F(LearnedStoreTest, ObservationCounters) {
    auto store = open();
    LearnedObserveOptions options;
    // A weight of 0.0 still counts as one observation and one decision; it adds nothing to the
    // accepts or the score. With no explicit delta, the accepted decisions follow the weight.
    const auto zero = store->observe_delta("abcd", "abce", 0.0, 100, options);
    ASSERT_TRUE(zero && zero->after);
    EXPECT_EQ(zero->after->count, 1.0);
    EXPECT_EQ(zero->after->decision_count, 1.0);
    EXPECT_EQ(zero->after->accept_count, 0.0);
    EXPECT_EQ(zero->after->score, 0.0);
    EXPECT_EQ(zero->after->decision_accept_count, 0.0);

    options.decision_accept_delta = 1.0;
    options.manual_accept_delta = 1.0;
    options.auto_accept_delta = -3.0;  // never below 0
    // A negative delta adds nothing rather than taking away: decision_count stays at 1, where
    // adding -1 would give 0.
    options.decision_delta = -1.0;
    const auto second = store->observe_delta("abcd", "abce", 0.5, 50, options);
    ASSERT_TRUE(second && second->after);
    EXPECT_EQ(second->after->count, 2.0);
    EXPECT_EQ(second->after->accept_count, 0.5);
    EXPECT_EQ(second->after->decision_count, 1.0);
    EXPECT_EQ(second->after->decision_accept_count, 1.0);
    EXPECT_EQ(second->after->manual_accept_count, 1.0);
    EXPECT_EQ(second->after->auto_accept_count, 0.0);
    EXPECT_EQ(second->after->last_seen_ms, 50);  // also when older
}

// Feedback records one rejected decision on a known pair: decision_count and auto_reject_count go
// up by 1, while count, accepts and score of the learning stay. For an unknown pair it returns no
// delta and writes no line. Unlike an observation, it does not move last_seen_ms back to an older
// time.
TEST_F(LearnedStoreTest, FeedbackDelta) {
    auto store = open();
    EXPECT_FALSE(store->observe_feedback_delta("abcd", "abce", 10).has_value());
    EXPECT_EQ(fs::file_size(journal()), 0u);
    store->observe("abcd", "abce", 1.0, 100);
    const auto delta = store->observe_feedback_delta("abcd", "abce", 50);
    ASSERT_TRUE(delta && delta->after);
    EXPECT_EQ(delta->after->count, 1.0);
    EXPECT_EQ(delta->after->accept_count, 1.0);
    EXPECT_EQ(delta->after->decision_count, 2.0);
    EXPECT_EQ(delta->after->decision_accept_count, 1.0);
    EXPECT_EQ(delta->after->auto_reject_count, 1.0);
    EXPECT_EQ(delta->after->last_seen_ms, 100);  // the later of the two times
    EXPECT_EQ(journal_lines().size(), 2u);
}

TEST_F(LearnedStoreTest, ApplyDeltaUndoRedoAndRemoval) {
    auto store = open();
    store->observe("pourqoi", "pourquoi", 1.0, 1);
    const auto delta = store->observe_delta("pourqoi", "pourquoi", 1.0, 2);
    ASSERT_TRUE(delta);
    // The second argument picks the side of the delta to restore: false puts back `before`, here
    // count 1, and true puts back `after`, here count 2. The third says whether the restored state
    // is journalled.
    store->apply_delta(delta, false, false);
    EXPECT_EQ(store->exact_confirmation_count("pourqoi", "pourquoi"), 1.0);
    store->apply_delta(delta, true, false);
    EXPECT_EQ(store->snapshot_entries().at("pourqoi").at("pourquoi"), *delta->after);
    EXPECT_EQ(journal_lines().size(), 2u);  // restores without save journal nothing

    // A first observation's delta has no `before`: undoing removes the pair, and with save a delete line is
    // written even when the pair is already gone.
    const auto first = store->observe_delta("bonjoru", "bonjour", 1.0, 3);
    store->apply_delta(first, false, true);
    EXPECT_FALSE(store->exact_pair_active("bonjoru", "bonjour"));
    store->apply_delta(first, false, true);
    auto lines = journal_lines();
    // Two observations of "pourqoi", one of "bonjoru", then two deletes. The restores made without
    // save are not among them.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], R"({"version":1,"op":"delete","typed_key":"bonjoru","corrected_key":"bonjour"})");
    EXPECT_EQ(lines[4], lines[3]);
    store->apply_delta(std::nullopt, true);
    EXPECT_EQ(journal_lines().size(), 5u);

    // persist_pairs journals each distinct pair's current state once.
    store->persist_pairs({{"Pourqoi", "pourquoi"}, {"pourqoi", "Pourquoi"}, {"bonjoru", "bonjour"}, {"", "x"}});
    lines = journal_lines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_NE(lines[5].find(R"("op":"upsert","typed_key":"pourqoi")"), std::string::npos);
    EXPECT_NE(lines[6].find(R"("op":"delete","typed_key":"bonjoru")"), std::string::npos);
}

TEST_F(LearnedStoreTest, UnlearnAndClear) {
    auto store = open();
    EXPECT_FALSE(store->unlearn_pair_delta("abcd", "abce").has_value());
    store->observe("abcd", "abce", 1.0, 1);
    store->observe("abcd", "abcf", 1.0, 1);
    // The delta of a removal has `before` and no `after`, so applying it with false restores the
    // whole record, counters included, rather than learning the pair anew.
    const auto delta = store->unlearn_pair_delta("abcd", "abce");
    ASSERT_TRUE(delta && delta->before);
    EXPECT_FALSE(delta->after.has_value());
    EXPECT_EQ(store->total_pairs(), 1);
    store->apply_delta(delta, false);  // undo of the unlearning brings it back with its counters
    EXPECT_EQ(store->snapshot_entries().at("abcd").at("abce"), *delta->before);

    LearnedQuarantineOptions options;
    store->quarantine_pair("abcd", "abcf", options);
    // Clearing covers the quarantined pairs as well as the active ones. The files are rewritten at
    // once, so a restart cannot bring either back from the snapshot or the journal.
    store->clear();
    EXPECT_EQ(store->total_pairs(), 0);
    EXPECT_TRUE(store->quarantined_pairs_snapshot().empty());
    EXPECT_EQ(read_test_file(snapshot()), "{}");
    EXPECT_EQ(fs::file_size(journal()), 0u);
}

TEST_F(LearnedStoreTest, SurfacePreference) {
    struct Case {
        std::string surface, fallback, expected;
    };
    // In these cases an accented form beats the same word without accents, a longer form beats a
    // shorter one, and an empty one gives way to the other. Between "ABD" and "abc", equal in both
    // respects, the surface is taken. The result is normalised: blanks and quotes around the word
    // are removed and capitals lowered.
    const std::vector<Case> cases = {
        {"etre", "être", "être"}, {"êtres", "être", "êtres"}, {"ab", "abc", "abc"}, {"", "abc", "abc"},
        {"abc", "", "abc"},       {"ABD", "abc", "abd"},     {" \"Été\" ", "ete", "été"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LearnedCorrectionStore::prefer_surface(c.surface, c.fallback), c.expected)
            << c.surface << " / " << c.fallback;
    }
}

// ---- Scores and metrics ------------------------------------------------------------------------------------------

LearnedCandidate counters(double count, double accepts, double decisions, double decision_accepts, double manual,
                          double automatic, double rejections, std::int64_t last_seen = 0) {
    // The words do not matter to the scores tested here, which are read from the counters and the
    // time. record() sets the score equal to the accepts.
    LearnedCandidate item = record("x", "y", count, accepts, last_seen);
    item.decision_count = decisions;
    item.decision_accept_count = decision_accepts;
    item.manual_accept_count = manual;
    item.auto_accept_count = automatic;
    item.auto_reject_count = rejections;
    return item;
}

TEST(LearnedScores, StrengthTrustAndFamilySupport) {
    // Far enough from zero that going back a week still gives a positive time.
    const std::int64_t now = 1'000 * DAY_MS;
    struct Case {
        const char* name;
        LearnedCandidate item;
        double strength, trust, support;
    };
    const std::vector<Case> cases = {
        {"5 of 5 now", counters(5, 5, 0, 0, 0, 0, 0, now), 1.0, 1.0, 1.0},
        {"1 of 1 now", counters(1, 1, 0, 0, 0, 0, 0, now), 0.72, 0.79, 0.776},
        {"5 of 5 a week ago", counters(5, 5, 0, 0, 0, 0, 0, now - 7 * DAY_MS), 0.8736, 1.0, 1.0},
        {"2 of 2", counters(2, 2, 0, 0, 0, 0, 0, now), 0.45 + 0.14 + 0.2, 0.86, 0.72 + 0.28 * 0.4},
        {"3 manual decisions", counters(3, 3, 3, 3, 3, 0, 0, now), 0.45 + 0.21 + 0.2, 0.92, 0.72 + 0.168 + 0.06},
        {"2 of 3 decisions, 1 rejection", counters(3, 3, 3, 2, 0, 2, 1, now), 0.86, 0.4333,
         (0.72 + 0.168 + 0.04 / 3.0) / 1.7},
        {"3 of 3, one rejection", counters(3, 3, 0, 0, 0, 0, 1, now), 0.86, 0.72 + 0.21, 0.5224},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For fully accepted pairs seen now, the strengths agree with 0.45, plus 0.07 per
        // observation, plus 0.2 for recency: one observation gives 0.45 + 0.07 + 0.2 = 0.72 and
        // five give 1.0. After a week the recency part has fallen to 0.2 / e, about 0.0736, so 0.8
        // + 0.0736 = 0.8736. The table is rounded to four decimals, hence the tolerance of 5e-5.
        EXPECT_NEAR(LearnedCorrectionStore::item_correction_score(c.item, now), c.strength, 5e-5);
        // Without recorded decisions, trust grows with the observations: 0.72 + 0.07 is 0.79 for
        // one and 0.86 for two. Five would give 1.07, and the result is held at 1.0. Time plays no
        // part: the week-old pair has the same trust as the fresh one.
        EXPECT_NEAR(LearnedCorrectionStore::phase5_pair_trust_score(c.item), c.trust, 5e-5);
        // Support without decisions is 0.72 plus 0.28 times a fifth of the count: 0.776 for one
        // observation, 0.832 for two, 1.0 for five. One rejection divides it by 1.7, so three
        // observations give 0.888 / 1.7 = 0.5224.
        EXPECT_NEAR(LearnedCorrectionStore::item_family_support_score(c.item), c.support, 5e-5);
    }
}

TEST_F(LearnedStoreTest, NeighboursBestForAndCorrectionScore) {
    auto store = open();
    const std::int64_t now = 10 * DAY_MS;
    store->observe("pourqoi", "pourquoi", 1.0, now);
    store->observe("bonjoru", "bonjour", 1.0, now);
    store->observe("abc", "abd", 1.0, now);
    store->observe("anticonstitutionel", "anticonstitutionnel", 1.0, now);

    // Open mode: pourqoii finds pourqoi.
    const auto best = store->best_for("pourqoii");
    ASSERT_TRUE(best);
    EXPECT_EQ(best->corrected_seq, "pourquoi");
    const auto neighbours = store->nearby_items("pourqoii");
    ASSERT_EQ(neighbours.size(), 1u);
    EXPECT_NEAR(neighbours[0].closeness, 0.8825, 1e-12);
    EXPECT_EQ(neighbours[0].typed_key, "pourqoi");
    EXPECT_EQ(neighbours[0].corrected_key, "pourquoi");

    // Family mode: the learned score of a close typed variant is its strength times its closeness.
    EXPECT_NEAR(store->correction_score("pourqoii", "pourquoi", now), 0.72 * 0.8825, 1e-12);
    EXPECT_NEAR(store->correction_score("pourqoi", "pourquoi", now), 0.72, 1e-12);
    // "pourqoii" has a close neighbour, but that neighbour was corrected to another word, so it
    // lends no score to this target.
    EXPECT_EQ(store->correction_score("pourqoii", "parce", now), 0.0);

    // bonjoro drops bonjoru: much closer to it than its correction is, unless confirmed by hand.
    EXPECT_FALSE(store->best_for("bonjoro").has_value());
    EXPECT_EQ(store->correction_score("bonjoro", "bonjour", now), 0.0);
    LearnedObserveOptions manual;
    manual.manual_accept_delta = 1.0;
    store->observe("bonjoru", "bonjour", 1.0, now, manual);
    EXPECT_TRUE(store->best_for("bonjoro").has_value());
    EXPECT_GT(store->correction_score("bonjoro", "bonjour", now), 0.0);

    // Keys of 3 or 11+ characters have no neighbours: only the exact bucket or pair counts.
    EXPECT_FALSE(store->best_for("abd").has_value());
    EXPECT_TRUE(store->best_for("abc").has_value());
    EXPECT_EQ(store->correction_score("abe", "abd", now), 0.0);
    EXPECT_FALSE(store->best_for("anticonstitutionell").has_value());
    EXPECT_EQ(store->correction_score("anticonstitutionell", "anticonstitutionnel", now), 0.0);
    EXPECT_TRUE(store->best_for("anticonstitutionel").has_value());
}

TEST_F(LearnedStoreTest, BestForRanksByScoreThenAcceptsThenCount) {
    auto store = open();
    store->observe("abcd", "abce", 1.0, 1);
    store->observe("abcd", "abcf", 2.0, 1);
    store->observe("abcd", "abcg", 2.0, 1);  // equal: the first in the bucket's order stays
    // Each pair was observed once, so the counts are equal and the weights decide: score and
    // accepts are 1 for "abce" and 2 for the other two. The query is normalised like a typed word,
    // so capitals find the same bucket.
    EXPECT_EQ(store->best_for("ABCD")->corrected_seq, "abcf");
    EXPECT_FALSE(store->best_for("").has_value());
}

TEST_F(LearnedStoreTest, DecisionMetrics) {
    auto store = open();
    // An unknown pair gives a full set of zeros, not a missing result, and available is 0.0 to
    // tell it from a pair with decisions.
    EXPECT_EQ(to_json(store->pair_decision_metrics("abcd", "abce")),
              parse_json(R"({"available":0.0,"decision_count":0.0,"decision_accept_count":0.0,)"
                         R"("manual_accept_count":0.0,"auto_accept_count":0.0,"auto_reject_count":0.0,)"
                         R"("progress_accept_rate":0.0,"trust_score":0.0})"));
    // Observations that carry no decision raise the count alone. The metrics then report no
    // decisions as available, and trust is taken from the three accepted observations: 0.72 + 3 *
    // 0.07 = 0.93.
    LearnedObserveOptions no_decision;
    no_decision.decision_delta = 0.0;
    no_decision.decision_accept_delta = 0.0;
    for (int i = 0; i < 3; ++i) store->observe("abcd", "abce", 1.0, 1, no_decision);
    PairDecisionMetrics metrics = store->pair_decision_metrics("abcd", "abce");
    EXPECT_EQ(metrics.available, 0.0);
    EXPECT_EQ(metrics.progress_accept_rate, 0.0);
    EXPECT_NEAR(metrics.trust_score, 0.72 + 0.21, 1e-12);

    store->observe_feedback_delta("abcd", "abce", 2);
    metrics = store->pair_decision_metrics("abcd", "abce");
    EXPECT_EQ(metrics.available, 1.0);
    EXPECT_EQ(metrics.decision_count, 1.0);
    EXPECT_EQ(metrics.auto_reject_count, 1.0);
    EXPECT_EQ(metrics.progress_accept_rate, 0.0);
    // As soon as a decision is recorded, trust follows the decisions. The one decision was a
    // rejection, so 0 of 1 accepted brings trust from 0.93 to 0, in spite of the three accepted
    // observations.
    EXPECT_EQ(metrics.trust_score, 0.0);
}

TEST_F(LearnedStoreTest, FamilyMetricsAndVariantSupport) {
    auto store = open();
    store->observe("pourqoi", "pourquoi", 1.0, 1);
    const CorrectedTargetFamilyMetrics exact = store->corrected_target_family_metrics("pourqoi", "pourquoi", 1);
    // One accepted observation has a support of 0.72 + 0.28 / 5 = 0.776, and being the typed word
    // itself its closeness is 1, so the family score equals that support.
    EXPECT_NEAR(exact.score, 0.776, 1e-12);
    EXPECT_EQ(exact.variant_support, 1.0);
    EXPECT_EQ(exact.close_support, 1.0);
    EXPECT_EQ(exact.best_closeness, 1.0);
    EXPECT_EQ(exact.exact_count, 1.0);
    EXPECT_EQ(dump_json_compact(to_json(exact)).substr(0, 9), R"({"score":)");
    EXPECT_EQ(store->corrected_target_variant_support("pourquoi"), 1);

    // A second variant one edit away joins the family with its closeness.
    store->observe("pourquoii", "pourquoi", 1.0, 1);
    store->observe("porquoi", "pourquoi", 0.0, 1);  // no accepted decision: skipped
    const CorrectedTargetFamilyMetrics metrics = store->corrected_target_family_metrics("pourqoi", "pourquoi", 1);
    EXPECT_EQ(metrics.variant_support, 2.0);
    EXPECT_EQ(store->corrected_target_variant_support("pourquoi"), 2);
    // With two accepts required per variant, neither counts: each has been accepted once.
    EXPECT_EQ(store->corrected_target_variant_support("pourquoi", 2.0), 0);
    // pourqoi / pourquoii: lengths 7 and 9, distance 2, similarity 7/9.
    const double closeness = 0.44 + 0.34 * (7.0 / 9.0) - 0.06;
    EXPECT_NEAR(metrics.best_closeness, 1.0, 0.0);
    // The closeness is 0.44 + 0.2644 - 0.06 = 0.6444, so this variant is worth 0.776 * 0.6444,
    // about 0.5. That is above the 0.24 needed to count as close support.
    const double second = 0.776 * closeness;
    // The best variant counts in full and the second for 0.24 of its value: 0.776 + 0.24 * 0.5,
    // about 0.896.
    EXPECT_NEAR(metrics.score, 0.776 + 0.24 * second, 1e-12);
    EXPECT_EQ(metrics.close_support, second >= 0.24 ? 2.0 : 1.0);
    EXPECT_EQ(metrics.exact_count, 1.0);

    const CorrectedTargetFamilyMetrics none = store->corrected_target_family_metrics("abc", "xyz", 1);
    EXPECT_EQ(none.score, 0.0);
    EXPECT_EQ(none.variant_support, 0.0);
}

TEST_F(LearnedStoreTest, LearningGuardEditsArePublishedBySave) {
    auto store = open();
    store->observe("pourqoi", "pourquoi", 1.0, 1);
    store->observe("bonjoru", "bonjour", 1.0, 1);
    {
        // Edits through data() bypass the journal and the cached totals, so the lock is held from
        // the first edit to the end of save(). Otherwise another thread could see pairs and totals
        // that disagree, or a checkpoint could write half of the edit. save() works with the
        // caller's lock still held.
        std::lock_guard lock(store->mutex());
        store->data().erase("bonjoru");
        store->data()["pourqoi"]["pourquoi"].corrected_seq = "pourquoi";
        store->save();
    }
    EXPECT_EQ(store->total_pairs(), 1);
    EXPECT_EQ(store->corrected_target_variant_support("bonjour"), 0);
    // The upsert of "bonjoru" must leave the journal with the save. No delete line was written for
    // the erased pair, so a replay of the old line would bring it back.
    EXPECT_EQ(fs::file_size(journal()), 0u);
    EXPECT_EQ(open()->total_pairs(), 1);
}

TEST_F(LearnedStoreTest, AppendFailurePropagatesAndLeavesTheStoreAsItWas) {
    auto ops = std::make_shared<test_support::FaultyFileOps>();
    LearnedCorrectionStore store(snapshot(), ops);
    ops->fail_at = ops->steps + 1;  // create_directories passes, the append fails
    // The journal line is written before the pair becomes visible in memory. If the order were
    // reversed, a failed append would leave a correction in use that disappears at the next start.
    EXPECT_THROW(store.observe("abcd", "abce", 1.0, 1), std::system_error);
    EXPECT_FALSE(store.exact_pair_active("abcd", "abce"));
    store.observe("abcd", "abce", 1.0, 2);
    ops->fail_at = ops->steps + 1;
    // Unlike observe(), which lets the error out, unlearn_pair() reports the failed append as
    // false. The pair stays, in agreement with the journal, which has no delete line for it.
    EXPECT_FALSE(store.unlearn_pair("abcd", "abce"));
    EXPECT_TRUE(store.exact_pair_active("abcd", "abce"));
}

// ---- Threads ----------------------------------------------------------------------------------------------------

TEST_F(LearnedStoreTest, ConcurrentLearningLookupsCheckpointsAndReloads) {
    auto store = open();
    std::atomic<bool> stop = false;
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            while (!stop) {
                (void)store->best_for("pourqoii");
                (void)store->correction_score("pourqoii", "pourquoi", 5);
                (void)store->corrected_target_family_metrics("pourqoi", "pourquoi", 5);
                (void)store->total_observations();
                (void)store->snapshot_entries();
                (void)store->storage_stats();
            }
        });
    }
    // Folds, reloads and reload checks run against the learning loop below. load() reads the files
    // again while new pairs arrive, so it must not replace memory with an older reading.
    std::thread maintenance([&] {
        for (int i = 0; i < 20; ++i) {
            store->checkpoint();
            store->load();
            (void)store->maybe_reload();
        }
    });
    // The typed words differ in one letter, so 300 observations fall on 26 pairs that are updated,
    // removed and learned again. An upsert and a delete of the same pair are often close together,
    // and a change of their order would show in the final comparison.
    for (int i = 0; i < 300; ++i) {
        const std::string typed = "pourq" + std::string(1, static_cast<char>('a' + i % 26)) + "i";
        store->observe(typed, "pourquoi", 1.0, i);
        if (i % 7 == 0) store->unlearn_pair(typed, "pourquoi");
    }
    // The maintenance thread ends by itself after its rounds. The readers are stopped after it, so
    // that lookups run alongside all of its work.
    maintenance.join();
    stop = true;
    for (auto& reader : readers) reader.join();
    const LearnedPairs before = store->snapshot_entries();
    // No checkpoint is forced here: the fresh store has to reach the same pairs from the snapshot
    // plus the lines journalled since the last fold.
    EXPECT_EQ(open()->snapshot_entries(), before);
}

// ---- The files' two readers and two writers agree ---------------------------------------------------------------

namespace scan_check {

using namespace learned_detail;

// Collects a copy of each bucket as the scanner hands it over. ok tells whether the scanner
// accepted the whole text: after a refusal the list may hold the buckets read before it, so
// callers check ok first.
std::vector<RawBucket> scanned_buckets(const std::string& text, bool& ok, std::optional<Json>& meta) {
    std::vector<RawBucket> buckets;
    ok = scan_snapshot(text, [&](RawBucket& bucket) { buckets.push_back(bucket); }, meta);
    return buckets;
}

}  // namespace scan_check

TEST_F(LearnedStoreTest, SnapshotWriterAndScannerAgreeWithTheJsonModule) {
    auto store = open();
    // The words need different treatment in JSON: quote, backslash, control character, tab,
    // accents, a ligature, a character outside the basic plane and a line separator. The literal
    // "ab\x01" "cd" is in two parts because a hexadecimal escape takes in all the hex digits that
    // follow, and c and d are hex digits.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"ab\"cd", "abcd"},   {"ab\\cd", "abce"},  {"ab\x01" "cd", "abcf"}, {"naïve", "naïf"},
        {"œuvre", "oeuvre"},  {"😀abc", "abc"},    {"l\u2028a", "la"},     {"sérieu", "sérieux"},
        {"Ÿves", "yves"},     {"tab\tx", "tabx"}};
    std::int64_t at = 1;
    for (const auto& [typed, corrected] : pairs) {
        // The weights give numbers with long decimal forms: 0.1 * 3 is 0.30000000000000004 as a
        // double. Writer and readers have to keep each digit needed to get the same value back.
        store->observe(typed, corrected, 0.1 * static_cast<double>(at), at);
        ++at;
    }
    LearnedObserveOptions odd;
    // With the 1e22 on the next line, this covers very small and very large numbers, where a
    // writer may switch to exponents. The time given there does not fit in 32 bits.
    odd.decision_accept_delta = 1e-7;
    store->observe("grand", "grands", 1e22, 123456789012345, odd);
    LearnedQuarantineOptions options;
    options.reason = "r\"\n";
    store->quarantine_pair("naïve", "naïf", options);
    store->checkpoint();
    const std::string text = read_test_file(snapshot());
    // Parsing the snapshot and writing it with the general JSON module must give the same bytes,
    // so the order of members, the escapes, the indentation and the number forms of the store's
    // own writer all agree with it.
    EXPECT_EQ(dump_json_indented(parse_json(text)), text);

    bool ok = false;
    std::optional<Json> meta;
    const auto buckets = scan_check::scanned_buckets(text, ok, meta);
    ASSERT_TRUE(ok);
    const learned_detail::RawSnapshot reference = learned_detail::raw_snapshot_from_json(parse_json(text));
    EXPECT_EQ(buckets, reference.buckets);
    ASSERT_TRUE(meta && reference.meta);
    EXPECT_EQ(*meta, *reference.meta);
    EXPECT_EQ(open()->snapshot_entries(), store->snapshot_entries());
}

TEST(LearnedJournalScan, FastReadingAgreesWithParseJson) {
    // Mixes ordinary entries with spaced and reordered ones, escapes and a lone surrogate,
    // versions of other types, repeated names, numbers out of range, values that are not objects,
    // and text that is cut or followed by more. Whether an entry is usable is not asserted here,
    // only that the two readings agree.
    const std::vector<std::string> lines = {
        R"({"version":1,"op":"upsert","typed_key":"abcd","corrected_key":"abce","item":{"typed_seq":"abcd","count":2.5,"last_seen_ms":17}})",
        R"({"version":1,"op":"delete","typed_key":"abcd","corrected_key":"abce"})",
        R"( { "op" : "delete" , "version" : 1 , "typed_key" : "\u00e9t\u00E9" , "corrected_key" : "\ud83d\ude00" } )",
        R"({"version":"1","op":"delete","typed_key":"a","corrected_key":"b"})",
        R"({"version":1.9,"op":"delete","typed_key":"a","corrected_key":"b"})",
        R"({"version":true,"op":"delete","typed_key":"a","corrected_key":"b"})",
        R"({"version":null,"op":"delete"})",
        R"({"version":2,"op":"delete","typed_key":"a","corrected_key":"b"})",
        R"({"version":1,"op":"upsert","typed_key":3,"corrected_key":["x"],"item":[1]})",
        R"({"version":1,"op":"upsert","typed_key":"a","corrected_key":"b","item":{"count":"2","score":null,"x":{"y":[1,{}]}}})",
        R"({"version":1,"version":2,"op":"delete","typed_key":"a","corrected_key":"b","typed_key":"c"})",
        R"({"version":1,"op":"upsert","typed_key":"a","corrected_key":"b","item":{"count":1e400}})",
        R"({"version":1,"op":"upsert","typed_key":"a","corrected_key":"b","item":{"count":NaN}})",
        R"({"version":1,"op":"upsert","typed_key":"\ud800x","corrected_key":"b","item":{"last_seen_ms":18446744073709551615}})",
        R"([1,2])",
        R"("text")",
        R"({"version":1,"op":"ups)",
        R"({"version":1} x)",
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        learned_detail::RawEntry fast;
        const bool scanned = learned_detail::scan_journal_entry(line, fast);
        std::optional<learned_detail::RawEntry> reference;
        try {
            reference = learned_detail::raw_entry_from_json(parse_json(line));
        } catch (const JsonParseError&) {
        }
        // The fast scanner may refuse a line, and this test then asks nothing more of its entry.
        // What it does accept must be accepted by parse_json too and give an equal entry.
        if (scanned) {
            ASSERT_TRUE(reference.has_value());
            EXPECT_EQ(fast, *reference);
        }
        // Reads as "valid implies parsed": when scan_json_valid() is false both sides are false,
        // and when it is true the comparison holds only if parse_json accepted the line as well.
        EXPECT_EQ(learned_detail::scan_json_valid(line) && reference.has_value(),
                  learned_detail::scan_json_valid(line));
    }
}

}  // namespace
}  // namespace morlisse
