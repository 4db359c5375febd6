// The learned corrections are months of the user's typing: these tests stop the write path at every step, cut the
// journal at every byte of its last lines and flip bytes of the snapshot, then load again. The store must load,
// keep every change journalled before the fault, and keep damaged files aside.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "morlisse/learning/detail/learned_json_scan.hpp"
#include "morlisse/base/json_io.hpp"
#include "morlisse/learning/learned_corrections.hpp"
#include "support/data_dir_sandbox.hpp"
#include "support/learned_store_fixture.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using test_support::FaultyFileOps;
using test_support::read_test_file;
using test_support::SimulatedCrash;
using test_support::TempFolder;
using test_support::write_test_file;

// Pairs without their order: a replay may file them in another order than the memory that wrote them.
using PairSet = std::map<TokenPair, LearnedCandidate>;

PairSet pair_set(const LearnedPairs& pairs) {
    PairSet out;
    for (const auto& [typed_key, bucket] : pairs) {
        for (const auto& [corrected_key, item] : bucket) out.emplace(TokenPair{typed_key, corrected_key}, item);
    }
    return out;
}

fs::path snapshot_in(const TempFolder& folder) { return folder.path() / "learned_corrections.json"; }
fs::path journal_in(const TempFolder& folder) { return folder.path() / "learned_corrections.journal.jsonl"; }

bool some_file_holds(const TempFolder& folder, const std::string& bytes) {
    for (const std::string& name : folder.file_names()) {
        if (read_test_file(folder.path() / name) == bytes) return true;
    }
    return false;
}

using Step = std::function<void(LearnedCorrectionStore&)>;

// A session that appends, checkpoints, unlearns, undoes and quarantines.
std::vector<Step> session_steps() {
    auto undo = std::make_shared<std::optional<LearnedObservationDelta>>();
    return {
        [](LearnedCorrectionStore& s) { s.observe("pourqoi", "pourquoi", 1.0, 10); },
        [](LearnedCorrectionStore& s) { s.observe("sérieu", "sérieux", 1.0, 20); },
        [](LearnedCorrectionStore& s) { s.checkpoint(); },
        [](LearnedCorrectionStore& s) { s.observe("bonjoru", "bonjour", 1.0, 30); },
        [](LearnedCorrectionStore& s) { s.observe_feedback_delta("bonjoru", "bonjour", 40); },
        [undo](LearnedCorrectionStore& s) { *undo = s.unlearn_pair_delta("pourqoi", "pourquoi"); },
        [undo](LearnedCorrectionStore& s) { s.apply_delta(*undo, false); },
        [](LearnedCorrectionStore& s) { s.persist_pairs({{"bonjoru", "bonjour"}, {"abcd", "abce"}}); },
        [](LearnedCorrectionStore& s) { s.observe("etre", "êtres", 1.0, 50); },
        [](LearnedCorrectionStore& s) { s.checkpoint(); },
        [](LearnedCorrectionStore& s) { s.observe("serieu", "sérieux", 1.0, 60); },
        [](LearnedCorrectionStore& s) { s.unlearn_pair("etre", "êtres"); },
        [](LearnedCorrectionStore& s) { s.save(); },
        [](LearnedCorrectionStore& s) { s.observe("abcd", "abce", 1.0, 70); },
    };
}

TEST(LearnedStoreReliability, CrashAtEveryWriteStepKeepsEveryJournalledChange) {
    // The states after construction and after each step, from a run without faults.
    std::vector<PairSet> states;
    std::int64_t total_steps = 0;
    {
        TempFolder folder;
        auto ops = std::make_shared<FaultyFileOps>();
        LearnedCorrectionStore store(snapshot_in(folder), ops);
        states.push_back(pair_set(store.snapshot_entries()));
        for (const Step& step : session_steps()) {
            step(store);
            states.push_back(pair_set(store.snapshot_entries()));
        }
        total_steps = ops->steps;
    }
    ASSERT_GT(total_steps, 40);

    std::int64_t crashes = 0;
    for (std::int64_t crash_at = 0; crash_at < total_steps; ++crash_at) {
        SCOPED_TRACE("crash at write step " + std::to_string(crash_at));
        TempFolder folder;
        auto ops = std::make_shared<FaultyFileOps>();
        ops->crash_at = crash_at;
        std::size_t completed = 0;  // states[completed] is the last acknowledged state
        try {
            LearnedCorrectionStore store(snapshot_in(folder), ops);
            for (const Step& step : session_steps()) {
                step(store);
                ++completed;
            }
            ADD_FAILURE() << "no crash";
        } catch (const SimulatedCrash&) {
            ++crashes;
        }
        // Restart: the store loads, and holds the last acknowledged state or the one the cut step was making.
        std::unique_ptr<LearnedCorrectionStore> reopened;
        ASSERT_NO_THROW(reopened = std::make_unique<LearnedCorrectionStore>(snapshot_in(folder)));
        const PairSet got = pair_set(reopened->snapshot_entries());
        const bool acknowledged = got == states[completed];
        const bool in_flight = completed + 1 < states.size() && got == states[completed + 1];
        EXPECT_TRUE(acknowledged || in_flight) << "completed steps: " << completed;
        EXPECT_FALSE(reopened->last_load_result().damaged());
        // And it goes on working: the next change survives the next restart.
        reopened->observe("zzzz", "zzzy", 1.0, 99);
        reopened.reset();
        LearnedCorrectionStore again(snapshot_in(folder));
        EXPECT_TRUE(again.exact_pair_active("zzzz", "zzzy"));
        EXPECT_FALSE(again.last_load_result().damaged());
    }
    EXPECT_EQ(crashes, total_steps);
    std::printf("[ figures  ] crash points exercised: %lld write steps\n", static_cast<long long>(crashes));
}

// Changes made while a checkpoint writes its file outside the lock: the journal keeps their lines, and a crash at
// any step (theirs or the checkpoint's, the journal's replacement included) keeps every acknowledged change.
TEST(LearnedStoreReliability, CrashAtEveryStepOfACheckpointWithChangesBetweenItsSteps) {
    const std::vector<Step> before = {
        [](LearnedCorrectionStore& s) { s.observe("pourqoi", "pourquoi", 1.0, 10); },
        [](LearnedCorrectionStore& s) { s.observe("sérieu", "sérieux", 1.0, 20); },
        [](LearnedCorrectionStore& s) { s.observe("bonjoru", "bonjour", 1.0, 30); },
    };
    // Run between the write of the temporary snapshot and its rename: an update, a new pair, a removal.
    const std::vector<Step> during = {
        [](LearnedCorrectionStore& s) { s.observe("pourqoi", "pourquoi", 1.0, 40); },
        [](LearnedCorrectionStore& s) { s.observe("etre", "êtres", 1.0, 50); },
        [](LearnedCorrectionStore& s) { s.unlearn_pair("sérieu", "sérieux"); },
    };
    const std::vector<Step> after = {
        [](LearnedCorrectionStore& s) { s.observe("abcd", "abce", 1.0, 60); },
        [](LearnedCorrectionStore& s) { s.checkpoint(); },
    };
    // Runs the session; `done` after each acknowledged change (the checkpoint counts as one).
    auto run = [&](LearnedCorrectionStore& store, FaultyFileOps& ops, const std::function<void()>& done) {
        for (const Step& step : before) {
            step(store);
            done();
        }
        bool fired = false;
        ops.after_write = [&](const fs::path& written) {
            if (fired || written.filename() != "learned_corrections.json.tmp") return;
            fired = true;
            for (const Step& step : during) {
                step(store);
                done();
            }
        };
        store.checkpoint();
        ops.after_write = nullptr;
        EXPECT_TRUE(fired);
        done();
        for (const Step& step : after) {
            step(store);
            done();
        }
    };

    std::vector<PairSet> states;
    std::int64_t total_steps = 0;
    {
        TempFolder folder;
        auto ops = std::make_shared<FaultyFileOps>();
        LearnedCorrectionStore store(snapshot_in(folder), ops);
        states.push_back(pair_set(store.snapshot_entries()));
        const std::int64_t first_step = ops->steps;
        std::string journal_after_checkpoint;
        std::size_t acknowledged = 0;
        run(store, *ops, [&] {
            states.push_back(pair_set(store.snapshot_entries()));
            if (++acknowledged == before.size() + during.size() + 1) {
                journal_after_checkpoint = read_test_file(journal_in(folder));
                // The new snapshot plus the lines kept in the journal give the state of that moment.
                EXPECT_EQ(pair_set(LearnedCorrectionStore(snapshot_in(folder)).snapshot_entries()), states.back());
            }
        });
        // Exactly the three lines appended while the file was written stayed in the journal.
        EXPECT_EQ(std::count(journal_after_checkpoint.begin(), journal_after_checkpoint.end(), '\n'), 3);
        total_steps = ops->steps;
        ASSERT_GT(total_steps - first_step, 15);
    }

    for (std::int64_t crash_at = 0; crash_at < total_steps; ++crash_at) {
        SCOPED_TRACE("crash at write step " + std::to_string(crash_at));
        TempFolder folder;
        auto ops = std::make_shared<FaultyFileOps>();
        ops->crash_at = crash_at;
        std::size_t completed = 0;
        try {
            LearnedCorrectionStore store(snapshot_in(folder), ops);
            run(store, *ops, [&] { ++completed; });
            ADD_FAILURE() << "no crash";
        } catch (const SimulatedCrash&) {
        }
        std::unique_ptr<LearnedCorrectionStore> reopened;
        ASSERT_NO_THROW(reopened = std::make_unique<LearnedCorrectionStore>(snapshot_in(folder)));
        const PairSet got = pair_set(reopened->snapshot_entries());
        const bool acknowledged = got == states[completed];
        const bool in_flight = completed + 1 < states.size() && got == states[completed + 1];
        EXPECT_TRUE(acknowledged || in_flight) << "completed steps: " << completed;
        EXPECT_FALSE(reopened->last_load_result().damaged());
    }
}

// A checkpoint of a large store while another thread keeps learning, before, during and after it: a fresh store
// on the same files holds every observation.
TEST(LearnedStoreReliability, CheckpointRacingWithObservationsLosesNone) {
    TempFolder folder;
    LearnedCorrectionStore store(snapshot_in(folder));
    auto name = [](std::size_t n) {
        std::string out = "ka";
        do {
            out.push_back(static_cast<char>('a' + n % 26));
            n /= 26;
        } while (n > 0);
        return out;
    };
    constexpr std::size_t SEEDED = 5000;
    {
        std::lock_guard lock(store.mutex());
        for (std::size_t i = 0; i < SEEDED; ++i) {
            LearnedCandidate item;
            item.typed_seq = name(i);
            item.corrected_seq = name(i) + "e";
            item.count = 1.0;
            item.score = 1.0;
            item.last_seen_ms = 1;
            store.data()[item.typed_seq].insert_or_assign(item.corrected_seq, item);
        }
    }
    store.save();
    ASSERT_EQ(store.total_pairs(), static_cast<std::int64_t>(SEEDED));

    std::atomic<int> phase{0};  // 0 before the checkpoints, 1 during them, 2 after
    std::atomic<std::int64_t> during{0};
    std::vector<TokenPair> learned;
    std::thread typing([&] {
        std::int64_t ts = 100;
        std::size_t after = 0;
        for (std::size_t i = 0; after < 50; ++i) {
            const std::string typed = name(SEEDED + i);
            // A new pair, and one more observation of a seeded pair (its count goes up).
            store.observe(typed, typed + "e", 1.0, ts++);
            store.observe(name(i % SEEDED), name(i % SEEDED) + "e", 1.0, ts++);
            learned.emplace_back(typed, typed + "e");
            const int now = phase.load();
            if (now == 1) ++during;
            if (now == 2) ++after;
            if (i == 50 && now == 0) phase.store(1);  // the checkpoints start once some lines are journalled
        }
    });
    while (phase.load() == 0) std::this_thread::yield();
    for (int round = 0; round < 3; ++round) store.checkpoint();
    phase.store(2);
    typing.join();

    const PairSet expected = pair_set(store.snapshot_entries());
    EXPECT_EQ(expected.size(), SEEDED + learned.size());
    LearnedCorrectionStore reopened(snapshot_in(folder));
    EXPECT_FALSE(reopened.last_load_result().damaged());
    EXPECT_EQ(pair_set(reopened.snapshot_entries()), expected);
    for (const auto& [typed, corrected] : learned) EXPECT_TRUE(reopened.exact_pair_active(typed, corrected)) << typed;
    std::printf("[ figures  ] observations: %zu new pairs, %lld made while checkpoints ran\n", learned.size(),
                static_cast<long long>(during.load()));
}

// The learning guard saves while holding the store's lock; when another thread's checkpoint is between its steps,
// the save does all of its work under the lock, and the other checkpoint starts again under it: both files end up
// with the guard's edit and every journalled change.
TEST(LearnedStoreReliability, SaveUnderTheLockWhileAnotherCheckpointIsBetweenItsSteps) {
    TempFolder folder;
    auto ops = std::make_shared<FaultyFileOps>();
    LearnedCorrectionStore store(snapshot_in(folder), ops);
    store.observe("pourqoi", "pourquoi", 1.0, 1);
    store.observe("bonjoru", "bonjour", 1.0, 2);
    bool fired = false;
    ops->after_write = [&](const fs::path& written) {
        if (fired || written.filename() != "learned_corrections.json.tmp") return;
        fired = true;
        std::thread guard([&] {
            std::lock_guard lock(store.mutex());
            store.data().erase("bonjoru");
            store.save();
        });
        guard.join();
        store.observe("etre", "êtres", 1.0, 3);
    };
    store.checkpoint();
    ops->after_write = nullptr;
    ASSERT_TRUE(fired);
    EXPECT_FALSE(store.exact_pair_active("bonjoru", "bonjour"));
    const PairSet expected = pair_set(store.snapshot_entries());
    EXPECT_EQ(expected.size(), 2u);
    LearnedCorrectionStore reopened(snapshot_in(folder));
    EXPECT_EQ(pair_set(reopened.snapshot_entries()), expected);
    EXPECT_EQ(read_test_file(journal_in(folder)), "");
}

TEST(LearnedStoreReliability, CrashWhileSettingADamagedSnapshotAsideLosesNothing) {
    const std::string damaged = "{\"pourqoi\": {\"pourquoi\": {\"count\": 1.0,";
    LearnedCandidate item;
    item.typed_seq = "bonjoru";
    item.corrected_seq = "bonjour";
    item.count = 2.0;
    Json entry = Json::object();
    json_append_member(entry, "version", 1);
    json_append_member(entry, "op", "upsert");
    json_append_member(entry, "typed_key", "bonjoru");
    json_append_member(entry, "corrected_key", "bonjour");
    json_append_member(entry, "item", LearnedCorrectionStore::item_payload(item));
    const std::string journal_text = dump_json_compact(entry) + "\n";

    std::int64_t total_steps = 0;
    {
        TempFolder folder;
        write_test_file(snapshot_in(folder), damaged);
        write_test_file(journal_in(folder), journal_text);
        auto ops = std::make_shared<FaultyFileOps>();
        LearnedCorrectionStore store(snapshot_in(folder), ops);
        EXPECT_TRUE(store.last_load_result().snapshot_damaged);
        total_steps = ops->steps;
    }
    ASSERT_GE(total_steps, 6);
    for (std::int64_t crash_at = 0; crash_at < total_steps; ++crash_at) {
        SCOPED_TRACE("crash at write step " + std::to_string(crash_at));
        TempFolder folder;
        write_test_file(snapshot_in(folder), damaged);
        write_test_file(journal_in(folder), journal_text);
        auto ops = std::make_shared<FaultyFileOps>();
        ops->crash_at = crash_at;
        EXPECT_THROW(LearnedCorrectionStore(snapshot_in(folder), ops), SimulatedCrash);
        std::unique_ptr<LearnedCorrectionStore> reopened;
        ASSERT_NO_THROW(reopened = std::make_unique<LearnedCorrectionStore>(snapshot_in(folder)));
        // The damaged bytes are still somewhere in the folder; the journal's pair is kept or its bytes are.
        EXPECT_TRUE(some_file_holds(folder, damaged));
        EXPECT_TRUE(reopened->exact_pair_active("bonjoru", "bonjour") || some_file_holds(folder, journal_text));
    }
}

TEST(LearnedStoreReliability, ReloadThatFailsHalfWayLeavesTheStoreAsItWas) {
    TempFolder folder;
    auto ops = std::make_shared<FaultyFileOps>();
    LearnedCorrectionStore store(snapshot_in(folder), ops);
    store.observe("pourqoi", "pourquoi", 1.0, 1);
    const LearnedPairs before = store.snapshot_entries();
    {
        LearnedCorrectionStore other(snapshot_in(folder));
        other.observe("bonjoru", "bonjour", 1.0, 2);
        other.checkpoint();
        other.observe("etre", "êtres", 1.0, 3);  // a journal line over the new snapshot
    }
    ops->fail_reads_of = journal_in(folder);
    EXPECT_THROW(store.maybe_reload(), std::system_error);
    EXPECT_EQ(store.snapshot_entries(), before);
    EXPECT_EQ(store.total_pairs(), 1);
    ops->fail_reads_of.reset();
    EXPECT_TRUE(store.maybe_reload());  // the recorded time did not move: the next check tries again
    EXPECT_EQ(store.total_pairs(), 3);
}

TEST(LearnedStoreReliability, JournalCutAtEveryByteOfItsLastLines) {
    TempFolder source;
    std::vector<PairSet> states;   // after 0, 1, 2, ... journal lines
    std::vector<std::size_t> ends; // byte offset of the end of each line's JSON text
    {
        LearnedCorrectionStore store(snapshot_in(source));
        store.observe("pourqoi", "pourquoi", 1.0, 1);
        store.observe("sérieu", "sérieux", 1.0, 2);
        store.checkpoint();
        states.push_back(pair_set(store.snapshot_entries()));
        const std::vector<Step> changes = {
            [](LearnedCorrectionStore& s) { s.observe("bonjoru", "bonjour", 1.0, 3); },
            [](LearnedCorrectionStore& s) { s.unlearn_pair("pourqoi", "pourquoi"); },
            [](LearnedCorrectionStore& s) { s.observe("déjq", "déjà", 0.5, 4); },
            [](LearnedCorrectionStore& s) { s.observe("sérieu", "sérieux", 1.0, 5); },
        };
        for (const Step& change : changes) {
            change(store);
            states.push_back(pair_set(store.snapshot_entries()));
            ends.push_back(fs::file_size(journal_in(source)) - 1);
        }
    }
    const std::string snapshot_text = read_test_file(snapshot_in(source));
    const std::string journal_text = read_test_file(journal_in(source));
    const std::size_t first_offset = ends[ends.size() - 3] + 1;  // the start of the last two lines
    std::int64_t offsets = 0;
    for (std::size_t offset = first_offset; offset <= journal_text.size(); ++offset) {
        SCOPED_TRACE("journal cut at byte " + std::to_string(offset));
        TempFolder folder;
        write_test_file(snapshot_in(folder), snapshot_text);
        write_test_file(journal_in(folder), journal_text.substr(0, offset));
        std::size_t complete = 0;
        while (complete < ends.size() && ends[complete] <= offset) ++complete;
        std::unique_ptr<LearnedCorrectionStore> store;
        ASSERT_NO_THROW(store = std::make_unique<LearnedCorrectionStore>(snapshot_in(folder)));
        EXPECT_EQ(pair_set(store->snapshot_entries()), states[complete]);
        EXPECT_FALSE(store->last_load_result().damaged());
        store->observe("zzzz", "zzzy", 1.0, 9);
        store.reset();
        LearnedCorrectionStore again(snapshot_in(folder));
        EXPECT_TRUE(again.exact_pair_active("zzzz", "zzzy"));
        EXPECT_FALSE(again.last_load_result().damaged());
        ++offsets;
    }
    std::printf("[ figures  ] journal cut at %lld byte offsets\n", static_cast<long long>(offsets));
}

TEST(LearnedStoreReliability, SnapshotBytesFlippedOneAtATime) {
    TempFolder source;
    {
        LearnedCorrectionStore store(snapshot_in(source));
        store.observe("pourqoi", "pourquoi", 1.0, 1);
        store.observe("sérieu", "sérieux", 1.0, 2);
        store.observe("lami", "l'ami", 1.0, 3);
        LearnedQuarantineOptions options;
        options.reason = "span";
        store.quarantine_pair("lami", "l'ami", options);
        store.checkpoint();
        store.observe("bonjoru", "bonjour", 1.0, 4);
    }
    const std::string snapshot_text = read_test_file(snapshot_in(source));
    const std::string journal_text = read_test_file(journal_in(source));
    std::int64_t loads = 0;
    std::int64_t reported = 0;
    for (const unsigned char mask : {0x01, 0x80}) {
        for (std::size_t offset = 0; offset < snapshot_text.size(); ++offset) {
            SCOPED_TRACE("byte " + std::to_string(offset) + " xor " + std::to_string(mask));
            std::string flipped = snapshot_text;
            flipped[offset] = static_cast<char>(static_cast<unsigned char>(flipped[offset]) ^ mask);
            // The fast reading, when it accepts the text, reads what parse_json reads.
            std::vector<learned_detail::RawBucket> scanned;
            std::optional<Json> meta;
            if (learned_detail::scan_snapshot(
                    flipped, [&](learned_detail::RawBucket& bucket) { scanned.push_back(bucket); }, meta)) {
                const auto reference = learned_detail::raw_snapshot_from_json(parse_json(flipped));
                EXPECT_EQ(scanned, reference.buckets);
                EXPECT_EQ(meta, reference.meta);
            }
            TempFolder folder;
            write_test_file(snapshot_in(folder), flipped);
            write_test_file(journal_in(folder), journal_text);
            std::unique_ptr<LearnedCorrectionStore> store;
            ASSERT_NO_THROW(store = std::make_unique<LearnedCorrectionStore>(snapshot_in(folder)));
            ++loads;
            const LearnedStoreLoadResult result = store->last_load_result();
            if (result.snapshot_damaged || result.skipped_records > 0) {
                ++reported;
                ASSERT_FALSE(result.snapshot_set_aside.empty());
                EXPECT_EQ(read_test_file(result.snapshot_set_aside), flipped);
            }
            if (result.snapshot_damaged) {
                ASSERT_FALSE(result.journal_set_aside.empty());
                EXPECT_EQ(read_test_file(result.journal_set_aside), journal_text);
            } else {
                // The journal was replayed over what could be read.
                EXPECT_TRUE(store->exact_pair_active("bonjoru", "bonjour"));
            }
            EXPECT_TRUE(result.checkpoint_blocked.empty());
            // Whatever was found, the folder is sound again for the next start.
            store.reset();
            LearnedCorrectionStore again(snapshot_in(folder));
            EXPECT_FALSE(again.last_load_result().damaged());
        }
    }
    EXPECT_GT(reported, 0);
    std::printf("[ figures  ] snapshot flips loaded: %lld, damage reported and kept aside: %lld\n",
                static_cast<long long>(loads), static_cast<long long>(reported));
}

}  // namespace
}  // namespace morlisse
