#include "buildWindows/editor/core/shutdown_cleanup.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/driven_scheduler.hpp"

namespace ostrane {
namespace {

using morlisse::Json;
using test_support::DrivenScheduler;

TEST(ShutdownCleanupTest, CloseRules) {
    struct Case {
        const char* name;
        CloseInputs inputs;
        CloseAction expected;
    };
    // The journal check is handed over as a callable, so a row can make it answer either way or
    // throw. Rows without an engine pass nullptr, and decide_close must reach its answer there
    // without calling it.
    auto pending = [](bool value) { return [value] { return value; }; };
    auto throwing = [] () -> bool { throw std::runtime_error("journal illisible"); };
    // The row names give the order of the flags: clean-up running, detox running, engine present,
    // switch on. Both refusals outrank the rest: an empty journal with a clean-up running is still
    // refused. Quitting with an engine needs the switch on and a journal known to be empty, so a
    // check that throws counts as pending and leads to the clean-up.
    const std::vector<Case> cases = {
        {"engine still loading", {false, false, false, true, nullptr}, CloseAction::quit},
        {"engine, journal empty", {false, false, true, true, pending(false)}, CloseAction::quit},
        {"engine, journal pending", {false, false, true, true, pending(true)}, CloseAction::begin_cleanup},
        {"switch off", {false, false, true, false, pending(false)}, CloseAction::begin_cleanup},
        {"journal unreadable", {false, false, true, true, throwing}, CloseAction::begin_cleanup},
        {"clean-up running", {true, false, true, true, pending(false)}, CloseAction::refuse},
        {"detox running", {false, true, true, true, pending(false)}, CloseAction::refuse},
        {"detox running, no engine", {false, true, false, true, nullptr}, CloseAction::refuse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decide_close(c.inputs), c.expected);
    }
}

TEST(ShutdownCleanupTest, CheckpointSummaries) {
    // Shared by two rows, one with a removed_total of 3 and one without, to show that both give
    // the same text.
    Json three = Json::array();
    for (const char* typed : {"teh", "adn", "cmoment"}) {
        three.push_back(Json{{"typed", typed}, {"corrected", "x"}, {"reason", "distance"}});
    }
    struct Case {
        const char* name;
        Json result;
        CheckpointSummary expected;
    };
    // The last value of each summary is the delay in milliseconds before the quit: 500 when
    // nothing was removed or the checkpoint failed, 1200 when removals are listed. The row without
    // a total also has changed set to false, yet its three detail rows are enough to report three
    // removals.
    const std::vector<Case> cases = {
        {"five pairs checked, nothing removed",
         Json{{"ok", true}, {"changed", false}, {"checked_pairs", 5}, {"entities_removed", 0}, {"removed_total", 0},
              {"removed_details", Json::array()}, {"dedup_removed", 0}},
         {"JSON synchronisé · 5 paire(s) récente(s) vérifiée(s). Fermeture…", "", 500}},
        {"three removed",
         Json{{"ok", true}, {"changed", true}, {"checked_pairs", 9}, {"entities_removed", 0}, {"removed_total", 3},
              {"removed_details", three}, {"dedup_removed", 0}},
         {"JSON synchronisé. 3 correctif(s) retiré(s), 0 entité(s) nettoyée(s). Fermeture…",
          "• teh -> x (distance)\n• adn -> x (distance)\n• cmoment -> x (distance)", 1200}},
        {"no total: the rows count", Json{{"ok", true}, {"changed", false}, {"removed_details", three}},
         {"JSON synchronisé. 3 correctif(s) retiré(s), 0 entité(s) nettoyée(s). Fermeture…",
          "• teh -> x (distance)\n• adn -> x (distance)\n• cmoment -> x (distance)", 1200}},
        {"failed", Json{{"ok", false}, {"error", "journal d'apprentissage invalide: ligne 3"}, {"changed", false}},
         {"Nettoyage ignoré. Fermeture immédiate.", "", 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkpoint_summary(c.result), c.expected);
    }
}

// The index moves on every 900 ms and stays at the last message: 899 gives 0, 1700 gives 1, 1800
// gives 2, and 60000, which would be step 66, is held at 2.
TEST(ShutdownCleanupTest, MessageRotation) {
    const std::vector<std::pair<std::int64_t, std::size_t>> cases = {
        {850, 0}, {899, 0}, {900, 1}, {1700, 1}, {1800, 2}, {2550, 2}, {60000, 2}};
    for (const auto& [elapsed, index] : cases) EXPECT_EQ(cleanup_message_index(elapsed), index) << elapsed;
}

// Its flags are read at each call, so a test can still change them after handing the engine over.
class StandInEngine final : public ShutdownEngine {
public:
    bool pending = true;
    bool fails = false;
    int checkpoints = 0;
    bool has_pending_learning_journal() override { return pending; }
    Json checkpoint_learning_for_shutdown() override {
        // Counted before the possible throw, so a failed attempt counts as well.
        ++checkpoints;
        if (fails) throw std::invalid_argument("journal d'apprentissage invalide: ligne 2 illisible");
        return Json{{"ok", true}, {"changed", false}, {"checked_pairs", 2}, {"removed_details", Json::array()}};
    }
};

// Puts the calls in one list, which lets a test compare their order and not just their presence.
// The closing text goes to detail, because the list notes only that the finish took place.
class RecordingView final : public ShutdownView {
public:
    bool detox = false;
    std::vector<std::string> calls;
    std::string detail;
    bool detox_running() override { return detox; }
    void hide_editor() override { calls.push_back("hide_editor"); }
    void show_cleanup(const std::string& title, const std::string&, const std::string&) override {
        calls.push_back("show:" + title);
    }
    void finish_cleanup(const std::string& text, const std::string&) override {
        detail = text;
        calls.push_back("finish");
    }
    void close_projection() override { calls.push_back("close_projection"); }
    void quit_application() override { calls.push_back("quit"); }
};

TEST(ShutdownCleanupTest, CleanupRunsOnceThenQuitsAfterItsDelay) {
    auto scheduler = std::make_shared<DrivenScheduler>();
    auto engine = std::make_shared<StandInEngine>();
    RecordingView view;
    ShutdownCleanup shutdown(scheduler, view, true);
    shutdown.set_engine(engine);
    EXPECT_TRUE(shutdown.on_window_delete());
    // The flag is up before any worker has run, and that is what makes the second close below a
    // refusal.
    EXPECT_TRUE(shutdown.inflight());
    // A second close while it runs is refused and changes nothing.
    EXPECT_TRUE(shutdown.on_window_delete());
    // One name after two closes shows that the refused one started no second worker.
    EXPECT_EQ(scheduler->started_workers, std::vector<std::string>{"ostrane-shutdown-prune"});
    scheduler->settle();
    // The flag drops as soon as the result is delivered, although the quit still waits for its
    // timer.
    EXPECT_FALSE(shutdown.inflight());
    EXPECT_EQ(view.detail, "JSON synchronisé · 2 paire(s) récente(s) vérifiée(s). Fermeture…");
    // The checkpoint removed nothing, so the delay is 500 ms. Stopping at 499 and then adding 1
    // pins it from both sides.
    scheduler->advance(499);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"hide_editor", "show:Fermeture de Ostrane…", "finish"}));
    scheduler->advance(1);
    EXPECT_EQ(view.calls.back(), "quit");
    // The projection has to be closed before the application quits, so the order of the last two
    // calls matters.
    EXPECT_EQ(view.calls[view.calls.size() - 2], "close_projection");
    EXPECT_EQ(engine->checkpoints, 1);
}

TEST(ShutdownCleanupTest, AFailedCheckpointStillQuits) {
    auto scheduler = std::make_shared<DrivenScheduler>();
    auto engine = std::make_shared<StandInEngine>();
    engine->fails = true;
    RecordingView view;
    // The switch is off here, so the clean-up would start even with an empty journal.
    ShutdownCleanup shutdown(scheduler, view, false);
    shutdown.set_engine(engine);
    EXPECT_TRUE(shutdown.on_window_delete());
    scheduler->settle();
    // The exception thrown by the checkpoint ends in the same text as a result with ok set to
    // false, and the same 500 ms delay follows.
    EXPECT_EQ(view.detail, "Nettoyage ignoré. Fermeture immédiate.");
    scheduler->advance(500);
    EXPECT_EQ(view.calls.back(), "quit");
}

TEST(ShutdownCleanupTest, QuitsAtOnceWithoutAnEngineOrAPendingJournal) {
    // Two different reasons for the same answer: no engine to ask, then an engine whose journal
    // has nothing pending.
    for (const bool with_engine : {false, true}) {
        auto scheduler = std::make_shared<DrivenScheduler>();
        RecordingView view;
        ShutdownCleanup shutdown(scheduler, view, true);
        auto engine = std::make_shared<StandInEngine>();
        engine->pending = false;
        if (with_engine) shutdown.set_engine(engine);
        EXPECT_FALSE(shutdown.on_window_delete());
        EXPECT_EQ(view.calls, (std::vector<std::string>{"close_projection", "quit"}));
        EXPECT_TRUE(scheduler->started_workers.empty());
        // A detox holds the close even then.
        view.detox = true;
        EXPECT_TRUE(shutdown.on_window_delete());
    }
}

TEST(ShutdownCleanupTest, AWindowGoneBeforeTheCheckpointEndsGetsNoCallback) {
    auto scheduler = std::make_shared<DrivenScheduler>();
    auto view = std::make_unique<RecordingView>();
    auto shutdown = std::make_unique<ShutdownCleanup>(scheduler, *view, false);
    shutdown->set_engine(std::make_shared<StandInEngine>());
    shutdown->on_window_delete();
    scheduler->run_workers();
    // The controller goes before the view because it was built on a reference to it.
    shutdown.reset();
    view.reset();
    // Whatever the worker left to deliver comes due now, with both objects gone, so it must reach
    // neither of them.
    scheduler->settle();
    // 5000 ms is well past the longest delay in the summaries, 1200, so a quit timer armed by
    // mistake would have run out.
    scheduler->advance(5000);
    EXPECT_TRUE(scheduler->timers().empty());
}

}  // namespace
}  // namespace ostrane
