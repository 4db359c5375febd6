// What the learning stores must keep through a full disk, a failed write, odd typed words, odd snapshot files,
// crashed writers and power cuts: every acknowledged pair survives a checkpoint and a restart unchanged, and a call
// that failed leaves no trace.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <thread>

#include "morlisse/base/json_io.hpp"
#include "morlisse/learning/detail/learned_corrections_detail.hpp"
#include "morlisse/learning/learned_completions.hpp"
#include "morlisse/learning/learned_corrections.hpp"
#include "morlisse/learning/learning_archive.hpp"
#include "morlisse/text/text.hpp"
#include "support/data_dir_sandbox.hpp"
#include "support/learned_store_fixture.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using test_support::FaultyFileOps;
using test_support::read_test_file;
using test_support::TempFolder;
using test_support::write_test_file;

using PairSet = std::map<TokenPair, LearnedCandidate>;

PairSet pair_set(const LearnedPairs& pairs) {
    PairSet out;
    for (const auto& [typed_key, bucket] : pairs) {
        for (const auto& [corrected_key, item] : bucket) out.emplace(TokenPair{typed_key, corrected_key}, item);
    }
    return out;
}

class LearnedStoreFaults : public ::testing::Test {
protected:
    fs::path snapshot() const { return folder_.path() / "learned_corrections.json"; }
    fs::path journal() const { return folder_.path() / "learned_corrections.journal.jsonl"; }
    std::unique_ptr<LearnedCorrectionStore> open(std::shared_ptr<LearnedFileOps> ops = real_learned_file_ops()) {
        return std::make_unique<LearnedCorrectionStore>(snapshot(), std::move(ops));
    }

    TempFolder folder_;
};

// ---- Failed writes ------------------------------------------------------------------------------------------------

TEST_F(LearnedStoreFaults, AnAppendCutShortByAFullDiskIsCutOffAgain) {
    auto ops = std::make_shared<FaultyFileOps>();
    auto store = open(ops);
    store->observe("pourqoi", "pourquoi", 1.0, 1);
    const std::string journal_before = read_test_file(journal());
    ops->fail_half_way_at = ops->steps + 1;  // the folder is there; the append writes half its line
    EXPECT_THROW(store->observe("bonjoru", "bonjour", 1.0, 2), std::system_error);
    EXPECT_EQ(read_test_file(journal()), journal_before);
    store->observe("sérieu", "sérieux", 1.0, 3);
    store.reset();

    auto reopened = open();
    const LearnedStoreLoadResult loaded = reopened->last_load_result();
    EXPECT_FALSE(loaded.damaged()) << loaded.journal_error;
    EXPECT_TRUE(loaded.journal_set_aside.empty());
    EXPECT_TRUE(reopened->exact_pair_active("pourqoi", "pourquoi"));
    EXPECT_TRUE(reopened->exact_pair_active("sérieu", "sérieux"));
    EXPECT_FALSE(reopened->exact_pair_active("bonjoru", "bonjour"));
}

// Each call fails its journal line; the store must be as before the call, in memory, after the pair's next change,
// after a checkpoint, and after a restart.
TEST_F(LearnedStoreFaults, ACallWhoseJournalLineFailsLeavesTheStoreAsItWas) {
    struct Case {
        const char* name;
        std::function<void(LearnedCorrectionStore&)> call;
    };
    const std::vector<Case> cases = {
        {"new observation", [](LearnedCorrectionStore& s) { s.observe("bonjoru", "bonjour", 1.0, 5); }},
        {"observation again", [](LearnedCorrectionStore& s) { s.observe("pourqoi", "pourquoi", 1.0, 5); }},
        {"feedback", [](LearnedCorrectionStore& s) { s.observe_feedback_delta("pourqoi", "pourquoi", 5); }},
        {"unlearning", [](LearnedCorrectionStore& s) { s.unlearn_pair_delta("pourqoi", "pourquoi"); }},
        {"undo to nothing",
         [](LearnedCorrectionStore& s) {
             LearnedObservationDelta delta;
             delta.typed_key = "pourqoi";
             delta.corrected_key = "pourquoi";
             s.apply_delta(delta, false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path path = folder.path() / "learned_corrections.json";
        auto ops = std::make_shared<FaultyFileOps>();
        auto store = std::make_unique<LearnedCorrectionStore>(path, ops);
        store->observe("pourqoi", "pourquoi", 1.0, 1);
        store->observe("sérieu", "sérieux", 1.0, 2);
        const PairSet before = pair_set(store->snapshot_entries());
        const double observations = store->total_observations();

        ops->fail_at = ops->steps + 1;  // the journal's append
        EXPECT_THROW(c.call(*store), std::system_error);
        EXPECT_EQ(pair_set(store->snapshot_entries()), before);
        EXPECT_EQ(store->total_observations(), observations);
        EXPECT_EQ(store->best_for("pourqoi")->count, 1.0);

        store->observe("sérieu", "sérieux", 1.0, 6);  // another pair's change, then a checkpoint
        store->checkpoint();
        PairSet expected = before;
        expected.at({"serieu", "serieux"}) = pair_set(store->snapshot_entries()).at({"serieu", "serieux"});
        EXPECT_EQ(pair_set(store->snapshot_entries()), expected);
        store.reset();
        EXPECT_EQ(pair_set(LearnedCorrectionStore(path).snapshot_entries()), expected);
    }
    // The plain unlearning answers false and keeps the pair.
    auto ops = std::make_shared<FaultyFileOps>();
    auto store = open(ops);
    store->observe("pourqoi", "pourquoi", 1.0, 1);
    ops->fail_at = ops->steps + 1;
    EXPECT_FALSE(store->unlearn_pair("pourqoi", "pourquoi"));
    EXPECT_TRUE(store->exact_pair_active("pourqoi", "pourquoi"));
    store.reset();
    EXPECT_TRUE(open()->exact_pair_active("pourqoi", "pourquoi"));
}

TEST_F(LearnedStoreFaults, AFailedQuarantineOrClearKeepsTheLearning) {
    auto ops = std::make_shared<FaultyFileOps>();
    auto store = open(ops);
    store->observe("lami", "l'ami", 1.0, 1);
    store->observe("pourqoi", "pourquoi", 1.0, 2);
    const PairSet before = pair_set(store->snapshot_entries());
    ops->fail_at = ops->steps;  // the checkpoint's first writing step
    LearnedQuarantineOptions options;
    options.reason = "span";
    EXPECT_THROW(store->quarantine_pair("lami", "l'ami", options), std::system_error);
    EXPECT_EQ(pair_set(store->snapshot_entries()), before);
    EXPECT_TRUE(store->quarantined_pairs_snapshot().empty());
    ops->fail_at = ops->steps;
    EXPECT_THROW(store->clear(), std::system_error);
    EXPECT_EQ(pair_set(store->snapshot_entries()), before);
    EXPECT_EQ(store->total_pairs(), 2);
    EXPECT_TRUE(store->best_for("pourqoi").has_value());
}

// Damaged files that cannot be set aside (a full disk) block checkpoints with the I/O error type that reset,
// maintenance and shutdown catch.
TEST_F(LearnedStoreFaults, ABlockedCheckpointIsAnIoError) {
    LearnedCandidate item;
    item.typed_seq = "bonjoru";
    item.corrected_seq = "bonjour";
    item.count = 1.0;
    Json entry = Json::object();
    json_append_member(entry, "version", 1);
    json_append_member(entry, "op", "upsert");
    json_append_member(entry, "typed_key", "bonjoru");
    json_append_member(entry, "corrected_key", "bonjour");
    json_append_member(entry, "item", LearnedCorrectionStore::item_payload(item));
    write_test_file(snapshot(), "{}");
    write_test_file(journal(), "{broken\n" + dump_json_compact(entry) + "\n");
    auto ops = std::make_shared<FaultyFileOps>();
    ops->fail_at = 0;  // the copy of the damaged journal
    auto store = open(ops);
    ASSERT_FALSE(store->last_load_result().checkpoint_blocked.empty());
    EXPECT_TRUE(store->exact_pair_active("bonjoru", "bonjour"));
    try {
        store->checkpoint();
        ADD_FAILURE() << "the checkpoint went through";
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find("journal"), std::string::npos);
    }
    EXPECT_THROW(store->save(), std::system_error);
    EXPECT_EQ(read_test_file(journal()).substr(0, 8), "{broken\n");
}

// ---- Odd words and odd files ----------------------------------------------------------------------------------------

TEST_F(LearnedStoreFaults, ATypedWordSpeltLikeTheReservedMemberSurvivesCheckpoints) {
    for (const bool with_quarantine : {false, true}) {
        SCOPED_TRACE(with_quarantine ? "with a quarantine" : "without");
        TempFolder folder;
        const fs::path path = folder.path() / "learned_corrections.json";
        {
            LearnedCorrectionStore store(path);
            store.observe("__meta__", "métadonnées", 1.0, 1);
            store.observe("pourqoi", "pourquoi", 1.0, 2);
            store.observe("lami", "l'ami", 1.0, 3);
            LearnedQuarantineOptions options;
            options.reason = "span";
            if (with_quarantine) store.quarantine_pair("lami", "l'ami", options);
            store.checkpoint();
        }
        LearnedCorrectionStore reopened(path);
        EXPECT_TRUE(reopened.exact_pair_active("__meta__", "métadonnées"));
        EXPECT_EQ(reopened.best_for("__meta__")->typed_seq, "__meta__");
        EXPECT_EQ(reopened.total_pairs(), with_quarantine ? 2 : 3);
        EXPECT_EQ(reopened.quarantined_pairs_snapshot().size(), with_quarantine ? 1u : 0u);
        EXPECT_FALSE(reopened.last_load_result().damaged());
    }
}

std::string record_text(const std::string& typed, const std::string& corrected, double count) {
    return "{\"typed_seq\": \"" + typed + "\", \"corrected_seq\": \"" + corrected + "\", \"typed_key\": \"" + typed +
           "\", \"corrected_key\": \"" + corrected + "\", \"count\": " + std::to_string(count) +
           ", \"accept_count\": 1.0, \"score\": 1.0, \"last_seen_ms\": 1}";
}

TEST_F(LearnedStoreFaults, TwoRecordsOfOnePairAreDamageAndTheImportRefusesThem) {
    const std::vector<std::pair<const char*, std::string>> files = {
        {"two names of one key",
         "{\"pourqoi\": {\"pourquoi\": " + record_text("pourqoi", "pourquoi", 3) +
             ", \"Pourquoi\": " + record_text("pourqoi", "pourquoi", 5) + "}}"},
        {"two typed members of one key",
         "{\"pourqoi\": {\"pourquoi\": " + record_text("pourqoi", "pourquoi", 3) + "}, \"POURQOI\": {\"pourquoi\": " +
             record_text("pourqoi", "pourquoi", 5) + "}}"},
    };
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name);
        TempFolder folder;
        const fs::path path = folder.path() / "learned_corrections.json";
        write_test_file(path, text);
        LearnedCorrectionStore store(path);
        const LearnedStoreLoadResult loaded = store.last_load_result();
        EXPECT_TRUE(loaded.damaged());
        ASSERT_FALSE(loaded.snapshot_set_aside.empty());
        EXPECT_EQ(read_test_file(loaded.snapshot_set_aside), text);
        EXPECT_EQ(store.total_pairs(), 1);
        EXPECT_FALSE(learning_entry_shape_problem("learned_corrections.json", parse_json(text)).empty());
    }
}

// A record whose corrected text has another key than its name (an edited record) keeps its key through checkpoints:
// it neither moves nor takes the place of the record of that other key.
TEST_F(LearnedStoreFaults, ARecordWhoseTextGivesAnotherNameKeepsItsKeyThroughCheckpoints) {
    const std::string text = "{\"pourqoi\": {\"pourquoi\": " + record_text("pourqoi", "pourquoi", 3) +
                             ", \"pourquo\": " + record_text("pourqoi", "pourquoi", 5) + "}}";
    write_test_file(snapshot(), text);
    PairSet first;
    {
        auto store = open();
        EXPECT_FALSE(store->last_load_result().damaged());
        first = pair_set(store->snapshot_entries());
        ASSERT_EQ(first.size(), 2u);
        store->checkpoint();
    }
    for (int round = 0; round < 2; ++round) {
        auto store = open();
        EXPECT_EQ(pair_set(store->snapshot_entries()), first);
        EXPECT_FALSE(store->last_load_result().damaged());
        store->checkpoint();
    }
    EXPECT_TRUE(learning_entry_shape_problem("learned_corrections.json", parse_json(text)).empty());
}

TEST_F(LearnedStoreFaults, AKeyIsTheOneAReloadComputes) {
    // A blank after a closing quote: one pass of the cleaning leaves a quote that a second pass takes off.
    ASSERT_NE(normalized_token("pourqoi\" \""), normalized_token(normalized_token("pourqoi\" \"")));
    {
        auto store = open();
        for (int i = 0; i < 3; ++i) store->observe("pourqoi", "pourquoi", 1.0, i);
        store->observe("pourqoi\" \"", "pourquoi", 1.0, 10);
        store->observe("bonjoru", "bonjour\" \"", 1.0, 11);
        EXPECT_EQ(store->total_pairs(), 2);
        EXPECT_EQ(store->best_for("pourqoi")->count, 4.0);
    }
    auto reopened = open();
    EXPECT_EQ(reopened->total_pairs(), 2);
    EXPECT_EQ(reopened->best_for("pourqoi")->count, 4.0);
    EXPECT_TRUE(reopened->exact_pair_active("bonjoru", "bonjour"));
    EXPECT_FALSE(reopened->last_load_result().damaged());

    // Ordinary words keep the keys and surfaces they always had.
    for (const char* word : {"pourquoi", "Élève’s", "  \"Été\" ", "aujourd'hui", "rendez-vous", "cœur", "Straße",
                             "pomme de terre", "ÇA", "naïveté", "l'", "-"}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(learned_detail::learned_key(word), normalized_token(word));
        EXPECT_EQ(learned_detail::learned_surface(word), token_surface(word));
    }
}

// ---- Crashed writers and power cuts ---------------------------------------------------------------------------------

// A process id that no running process has: a child that has exited and been waited for.
pid_t dead_process_id() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST_F(LearnedStoreFaults, OpeningAStoreRemovesTheTemporariesOfDeadWriters) {
    const std::string dead = std::to_string(dead_process_id());
    const std::string alive = std::to_string(::getpid());
    const std::vector<std::string> stale = {
        ".learned_corrections.json.tmp.tmp-" + dead + "-0",
        ".learned_corrections.journal.jsonl.tmp.tmp-" + dead + "-12",
        ".learned_completions.json.tmp-" + dead + "-3",
    };
    const std::vector<std::string> kept = {
        ".learned_corrections.json.tmp.tmp-" + alive + "-7",  // a write of this very process, in flight
        ".quoted_entities.json.tmp-" + dead + "-1",         // another store's: removed when that store opens
        ".learned_corrections.json.tmp-" + dead,            // not a temporary's name
        "learned_corrections.json.tmp-" + dead + "-1",
    };
    for (const std::string& name : stale) write_test_file(folder_.path() / name, "{}");
    for (const std::string& name : kept) write_test_file(folder_.path() / name, "{}");

    open();
    LearnedCompletionStore completions((folder_.path() / "learned_completions.json").string());
    const std::vector<std::string> names = folder_.file_names();
    for (const std::string& name : stale) EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
    for (const std::string& name : kept) EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
}

// The order of a checkpoint's file work: the new snapshot is on the disk before it replaces the old one, the
// rename is on the disk before the journal is emptied. A power cut between any two steps leaves the old snapshot
// with its journal, or the new snapshot.
TEST_F(LearnedStoreFaults, ACheckpointSyncsTheSnapshotAndTheFolderBeforeEmptyingTheJournal) {
    auto expect_order = [](const std::vector<std::string>& events, const std::string& temporary) {
        auto at = [&](const std::string& event) {
            return std::find(events.begin(), events.end(), event) - events.begin();
        };
        const auto written = at("write " + temporary);
        const auto synced = at("sync " + temporary);
        const auto renamed = at("rename " + temporary + " learned_corrections.json");
        const auto folder_synced = at("sync_folder");
        const auto journal_written = at("write learned_corrections.journal.jsonl.tmp");
        const auto journal_renamed =
            at("rename learned_corrections.journal.jsonl.tmp learned_corrections.journal.jsonl");
        ASSERT_LT(journal_renamed, static_cast<std::ptrdiff_t>(events.size()));
        EXPECT_LT(written, synced);
        EXPECT_LT(synced, renamed);
        EXPECT_LT(renamed, folder_synced);
        EXPECT_LT(folder_synced, journal_written);
        EXPECT_LT(journal_written, journal_renamed);
    };
    auto ops = std::make_shared<FaultyFileOps>();
    {
        auto store = open(ops);
        store->observe("pourqoi", "pourquoi", 1.0, 1);
        ops->clear_events();
        store->checkpoint();
        SCOPED_TRACE("checkpoint");
        expect_order(ops->events(), "learned_corrections.json.tmp");
        store->observe("bonjoru", "bonjour", 1.0, 2);
    }
    // The checkpoint of a load that folds the journal in.
    ops->clear_events();
    auto reopened = open(ops);
    ASSERT_TRUE(reopened->last_load_result().checkpointed);
    SCOPED_TRACE("load");
    expect_order(ops->events(), "learned_corrections.json.tmp");
}

// The fault-injecting layer itself is used from several threads at once (a checkpoint beside an observer).
TEST(FaultyFileOpsTest, CountsEveryStepOfSeveralThreads) {
    TempFolder folder;
    auto ops = std::make_shared<FaultyFileOps>();
    constexpr int APPENDS = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            const fs::path file = folder.path() / ("file" + std::to_string(t));
            for (int i = 0; i < APPENDS; ++i) ops->append(file, "x");
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(ops->steps.load(), 2 * APPENDS);
    EXPECT_EQ(ops->events().size(), static_cast<std::size_t>(2 * APPENDS));
}

}  // namespace
}  // namespace morlisse
