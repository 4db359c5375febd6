/*
 * Exercises the engine's session log of learning changes, which can take the correction store back
 * to an earlier revision and forward again. A change goes through two calls, first to the store
 * and then to the log with the delta the store returned, and the fixture's observe, unlearn and
 * reject wrap that order. Tests compare whole copies of the store's records with what each
 * revision should hold, and check the journal and a fresh load so that disk and memory stay in
 * step. The last test runs undo and redo against a learning thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "morlisse/engine/engine.hpp"
#include "support/data_dir_sandbox.hpp"
#include "support/engine_probe.hpp"
#include "support/lexicon_fixture.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using test_support::read_test_file;

using StoreContents = std::map<TokenPair, LearnedCandidate>;

// Every record of the store by (typed key, corrected key), whatever the order the store keeps them in.
StoreContents contents(const LearnedCorrectionStore& store) {
    // Copies the records into an ordered map, so two stores compare equal with == whenever they
    // hold the same pairs with the same values.
    StoreContents out;
    for (const auto& [typed_key, bucket] : store.snapshot_entries()) {
        for (const auto& [corrected_key, item] : bucket) out.emplace(TokenPair{typed_key, corrected_key}, item);
    }
    return out;
}

// The framework builds a new fixture for each test, so each test has its own engine and starts at
// revision 0.
class SessionLearningLogTest : public ::testing::Test {
protected:
    SessionLearningLogTest()
        : folder_(test_support::fixture_temp_folder()),
          engine_(std::make_unique<test_support::EngineProbe>(RealTimeEngineOptions{
              .config = test_support::fixture_config(folder_), .lexicon = test_support::fixture_lexicon(folder_)})) {}

    LearnedCorrectionStore& store() { return *engine_->learned; }
    std::string journal_text() const { return read_test_file(engine_->learned->journal_path()); }

    // A learning path: the store makes its change, then the engine logs it.
    void observe(const std::string& typed, const std::string& corrected, double weight = 1.0) {
        // observe_delta returns what changed, or nothing, and that result is what gets logged.
        // Calling the store without logging the result would leave a change that no revision can
        // undo. ++clock_ gives successive observations distinct, increasing times.
        engine_->_record_learning_delta(store().observe_delta(typed, corrected, weight, ++clock_));
    }
    void unlearn(const std::string& typed, const std::string& corrected) {
        // Takes no time, so clock_ stays where it is.
        engine_->_record_learning_delta(store().unlearn_pair_delta(typed, corrected));
    }
    void reject(const std::string& typed, const std::string& corrected) {
        engine_->_record_learning_delta(store().observe_feedback_delta(typed, corrected, ++clock_));
    }

    // Must be declared before engine_: members are initialized in declaration order, and the
    // engine's configuration is built from this path.
    fs::path folder_;
    std::unique_ptr<test_support::EngineProbe> engine_;
    std::int64_t clock_ = 1'700'000'000'000;
};

TEST_F(SessionLearningLogTest, RollsBackToEachRevisionAndForwardAgain) {
    const std::vector<std::function<void()>> changes = {
        [&] { observe("pourqoi", "pourquoi"); },          // creates a pair
        [&] { observe("pourqoi", "pourquoi"); },          // updates it
        [&] { observe("mainteant", "maintenant", 0.5); },  // a second pair
        [&] { reject("mainteant", "maintenant"); },       // a rejection of an automatic application
        [&] { observe("pourqoi", "pourquoi", 0.0); },     // a rejected observation
        [&] { unlearn("pourqoi", "pourquoi"); },          // deletes the first pair
        [&] { observe("pourqoi", "pourquoi"); },          // creates it again
    };
    // at_revision[n] holds the store after n changes. Index 0 is the untouched store, so revision
    // numbers can be used directly as indexes.
    std::vector<StoreContents> at_revision = {contents(store())};
    for (const auto& change : changes) {
        change();
        at_revision.push_back(contents(store()));
        // One logged change moves the revision by exactly one, whether it creates, updates,
        // rejects or deletes.
        EXPECT_EQ(engine_->learning_revision(), static_cast<std::int64_t>(at_revision.size() - 1));
    }
    const std::int64_t last = static_cast<std::int64_t>(changes.size());

    // The counter is signed because the loop ends by going below zero; an unsigned one would wrap
    // and never stop.
    for (std::int64_t revision = last - 1; revision >= 0; --revision) {
        SCOPED_TRACE("back to " + std::to_string(revision));
        EXPECT_EQ(engine_->set_learning_revision(revision), revision);
        EXPECT_EQ(engine_->learning_revision(), revision);
        // Full records are compared, not just which pairs exist, so an undo must bring back counts
        // and times as well. Going from 6 to 5, for example, must restore the deleted first pair
        // with its earlier history.
        EXPECT_EQ(contents(store()), at_revision[revision]);
    }
    // Redo has to give the recorded results again, not learn anew: a fresh observation would carry
    // another time and the comparison would fail.
    for (std::int64_t revision = 1; revision <= last; ++revision) {
        SCOPED_TRACE("forward to " + std::to_string(revision));
        EXPECT_EQ(engine_->set_learning_revision(revision), revision);
        EXPECT_EQ(contents(store()), at_revision[revision]);
    }
    // Jumps across several changes, and the files follow: a fresh load gives what memory holds.
    for (const std::int64_t revision : {std::int64_t{2}, std::int64_t{6}, std::int64_t{0}, last, std::int64_t{3}}) {
        SCOPED_TRACE("jump to " + std::to_string(revision));
        engine_->set_learning_revision(revision);
        EXPECT_EQ(contents(store()), at_revision[revision]);
        // A second store opened on the same path sees just what was written, so this fails if a
        // jump changed memory alone.
        LearnedCorrectionStore reread(store().path());
        EXPECT_EQ(contents(reread), at_revision[revision]);
    }
    // The totals follow the records.
    engine_->set_learning_revision(last);
    // The first pair was deleted by change 6 and created again by change 7, which leaves it and
    // the second pair.
    EXPECT_EQ(store().total_pairs(), 2);
}

// Out-of-range requests are brought to the nearest valid revision and the one reached is returned:
// with two changes, 99 gives 2 and -5 gives 0.
TEST_F(SessionLearningLogTest, RevisionsClampAndTheCurrentOneWritesNothing) {
    observe("pourqoi", "pourquoi");
    observe("mainteant", "maintenant");
    EXPECT_EQ(engine_->set_learning_revision(99), 2);
    EXPECT_EQ(engine_->set_learning_revision(-5), 0);
    EXPECT_TRUE(store().snapshot_entries().empty());
    // Taken once revision 0 is reached. Asking for 0 again, or for -1 which clamps to 0, has
    // nothing to change, so the journal must stay identical byte for byte.
    const std::string journal = journal_text();
    EXPECT_EQ(engine_->set_learning_revision(0), 0);
    EXPECT_EQ(engine_->set_learning_revision(-1), 0);
    EXPECT_EQ(journal_text(), journal);
}

TEST_F(SessionLearningLogTest, UndoingACreationJournalsADeleteAndRedoAnUpsert) {
    observe("pourqoi", "pourquoi");
    // Checkpointing before each jump keeps earlier journal lines out of the search, so the
    // operation found below comes from the jump itself. Without it, the upsert looked for after
    // the redo could be the one written by the first observation.
    store().checkpoint();
    engine_->set_learning_revision(0);
    EXPECT_NE(journal_text().find("\"op\":\"delete\""), std::string::npos);
    EXPECT_FALSE(store().exact_pair_active("pourqoi", "pourquoi"));
    store().checkpoint();
    engine_->set_learning_revision(1);
    EXPECT_NE(journal_text().find("\"op\":\"upsert\""), std::string::npos);
    EXPECT_TRUE(store().exact_pair_active("pourqoi", "pourquoi"));
}

// Undoing seven changes touches two pairs. The jump must write the final state of each pair, not
// one line per undone step, so two lines are expected instead of seven.
TEST_F(SessionLearningLogTest, ManyStepsJournalEachTouchedPairOnce) {
    for (int i = 0; i < 6; ++i) observe("pourqoi", "pourquoi");
    observe("mainteant", "maintenant");
    store().checkpoint();
    engine_->set_learning_revision(0);
    const std::string journal = journal_text();
    std::int64_t lines = 0;
    // Journal entries end with a line feed, so counting those counts the entries.
    for (const char c : journal) lines += c == '\n' ? 1 : 0;
    EXPECT_EQ(lines, 2);
}

TEST_F(SessionLearningLogTest, ANewChangeAfterAnUndoDropsTheUndoneTail) {
    for (const char* typed : {"pourqoi", "mainteant", "aujourdui", "beaucop", "toujour"}) {
        // The added x makes a distinct target for each word; what the correction says is of no
        // importance here.
        observe(typed, std::string(typed) + "x");
    }
    engine_->set_learning_revision(3);
    // Becomes revision 4 in place of the undone "beaucop", and "toujour" at 5 is dropped with it.
    // A request for 5 therefore clamps to 4 and cannot bring either back.
    observe("quelqun", "quelqu'un");
    EXPECT_EQ(engine_->learning_revision(), 4);
    EXPECT_EQ(engine_->set_learning_revision(5), 4);
    EXPECT_FALSE(store().exact_pair_active("beaucop", "beaucopx"));
    EXPECT_TRUE(store().exact_pair_active("quelqun", "quelqu'un"));
    // An absent change records nothing.
    engine_->_record_learning_delta(std::nullopt);
    EXPECT_EQ(engine_->learning_revision(), 4);
}

TEST_F(SessionLearningLogTest, ClearingTheLogKeepsTheStoreAndOldRevisionsRestoreNothing) {
    observe("pourqoi", "pourquoi");
    observe("mainteant", "maintenant");
    // Forgets the history, not what was learned: the present store becomes revision 0, and asking
    // for the old revision 2 clamps to 0 and leaves both pairs in place.
    engine_->clear_session_learning_log();
    EXPECT_EQ(engine_->learning_revision(), 0);
    EXPECT_EQ(engine_->set_learning_revision(2), 0);
    EXPECT_EQ(store().total_pairs(), 2);
}

TEST_F(SessionLearningLogTest, PreviewCountsAppliedPairsMostRecentFirst) {
    observe("pourqoi", "pourquoi");
    observe("mainteant", "maintenant");
    observe("pourqoi", "pourquoi");
    observe("beaucop", "beaucoup");
    unlearn("beaucop", "beaucoup");  // a deletion is not counted (the creation is)
    observe("toujour", "toujours");  // undone below: not counted
    // Six changes were logged; going back to 5 undoes the "toujour" creation and leaves it in the
    // log as a step that could be redone.
    engine_->set_learning_revision(5);

    // Rows follow the last counted change of each pair: 4 for "beaucop", 3 for "pourqoi", 2 for
    // "mainteant". "pourqoi" comes before "mainteant" though it was first learned earlier.
    const std::vector<SessionLearningRow> expected = {
        {"beaucop", "beaucoup", 1},
        {"pourqoi", "pourquoi", 2},
        {"mainteant", "maintenant", 1},
    };
    // A negative limit means no limit. The default limit gives the same rows here because three
    // pairs fit within it.
    const SessionLearningPreview all = engine_->session_learning_preview(-1);
    EXPECT_EQ(all.total, 3);
    EXPECT_EQ(all.rows, expected);
    EXPECT_EQ(engine_->session_learning_preview().rows, expected);

    // The limit cuts the rows, not the total, so a caller can tell how many pairs were left out. A
    // limit of 0 yields the total alone.
    const SessionLearningPreview two = engine_->session_learning_preview(2);
    EXPECT_EQ(two.total, 3);
    EXPECT_EQ(two.rows, std::vector<SessionLearningRow>(expected.begin(), expected.begin() + 2));
    const SessionLearningPreview none = engine_->session_learning_preview(0);
    EXPECT_EQ(none.total, 3);
    EXPECT_TRUE(none.rows.empty());
}

TEST_F(SessionLearningLogTest, PreviewCountsAPairLearnedThreeTimes) {
    for (int i = 0; i < 3; ++i) observe("pourqoi", "pourquoi");
    const SessionLearningPreview preview = engine_->session_learning_preview();
    // total counts distinct pairs, not changes: three observations of one pair give one row whose
    // own count is 3.
    EXPECT_EQ(preview.total, 1);
    ASSERT_EQ(preview.rows.size(), 1u);
    EXPECT_EQ(preview.rows[0], (SessionLearningRow{"pourqoi", "pourquoi", 3}));
}

// Undo and redo on one thread while another learns and reads the stage: the log's lock is always taken before the
// store's, so neither waits on the other for ever, and the files end up holding what memory holds.
TEST_F(SessionLearningLogTest, UndoRedoAlongsideLearningAndStageReads) {
    // Gives the undo loop some history to walk through before the learner has logged anything.
    for (int i = 0; i < 20; ++i) observe("pourqoi", "pourquoi");
    std::atomic<bool> done{false};
    // The learner keeps its own time counter instead of calling observe(), because clock_ is a
    // plain integer and the fixture's helpers are not meant to be shared between threads.
    std::thread learner([&] {
        std::int64_t ts = 1'800'000'000'000;
        for (int i = 0; i < 200; ++i) {
            engine_->_record_learning_delta(store().observe_delta("mainteant", "maintenant", 1.0, ++ts));
            (void)engine_->progressive_learning->stage(store());
        }
        // Set after the last change is logged, so the main thread keeps undoing and redoing for as
        // long as there is learning to collide with.
        done = true;
    });
    while (!done) {
        // Three back and two forward. The revision may move between reading it and setting the new
        // one, and it may go below 0 or past the end; clamping makes any such request valid.
        engine_->set_learning_revision(engine_->learning_revision() - 3);
        engine_->set_learning_revision(engine_->learning_revision() + 2);
        (void)engine_->session_learning_preview();
    }
    // Needed before the comparison, so that no change is under way, and before the thread object
    // is destroyed, since destroying a joinable thread ends the program.
    learner.join();
    EXPECT_EQ(contents(store()), contents(LearnedCorrectionStore(store().path())));
}

}  // namespace
}  // namespace morlisse
