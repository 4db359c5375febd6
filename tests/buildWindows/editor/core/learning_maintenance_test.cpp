/*
 * Drives LearningMaintenance through its timers, worker threads and main-loop finishes, with a
 * fake engine, server control and view in place of the real ones. A call on the maintenance object
 * sets a timer or queues a worker. The worker asks the engine or server, and its finish then
 * updates the maintenance state and the view. Time moves when a test advances the scheduler;
 * run_workers runs the worker bodies, drain delivers their finishes, and settle does both. Keeping
 * these steps apart lets a test change the engine between a worker's reading and its finish.
 */
#include "buildWindows/editor/core/learning_maintenance.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "morlisse/base/numbers.hpp"
#include "support/driven_scheduler.hpp"

namespace ostrane {
namespace {

using morlisse::Json;
using morlisse::ToxicPair;
using test_support::DrivenScheduler;

// An engine whose answers the test sets; it counts what it was asked.
class StandInEngine final : public MaintenanceEngine {
public:
    // Starts above zero so that a recorded revision of 5, or 6 after one prune, can't be confused
    // with a default value or with the -1 that asks for a recount.
    std::int64_t revision = 5;
    std::int64_t toxic = 0;
    // Independent of the toxic count above: a test sets both, and the detox cases list one example
    // pair whatever count they expect.
    std::vector<ToxicPair> pairs;
    bool count_fails = false;
    // By default the prune succeeds and removes nothing. Tests overwrite single keys, so the other
    // keys keep these values.
    Json prune = Json{{"ok", true}, {"changed", false}, {"entities_removed", 0}, {"removed_details", Json::array()},
                      {"surface_updates", Json::array()}, {"dedup_removed", 0}, {"removed_total", 0}};
    // Becomes the toxic count once a prune has run. The default of 0 means the prune clears the
    // store unless a test says otherwise.
    std::int64_t toxic_after_prune = 0;
    bool prune_fails = false;
    std::string stage = "guided";
    double observations = 0.0;
    Json status = Json{{"enabled", true}, {"available", true}, {"vector_size", 256}};
    Json reset = Json{{"ok", true}};
    Json sync = Json{{"ok", true}, {"uploaded", 3}};
    int counts = 0, syncs = 0, resets = 0, expired = 0, copies = 0;

    std::int64_t learning_revision() override { return revision; }
    // The call is counted before the throw, so counts includes failed attempts as well as answered
    // ones.
    std::int64_t toxic_pair_count() override {
        ++counts;
        if (count_fails) throw std::runtime_error("store busy");
        return toxic;
    }
    // Honours the limit by cutting a copy, so the configured pairs stay whole for the next call. A
    // negative limit would turn into a huge size and cut nothing.
    std::vector<ToxicPair> collect_toxic_pairs(std::int64_t limit) override {
        std::vector<ToxicPair> out = pairs;
        if (out.size() > static_cast<std::size_t>(limit)) out.resize(static_cast<std::size_t>(limit));
        return out;
    }
    // A throwing prune leaves the count and the revision untouched. A returning one moves both,
    // even when the answer carries an "error" key, which is how a test gets a store that changed
    // in memory while the result reports a failure.
    Json prune_learning_fast() override {
        if (prune_fails) throw std::runtime_error("journal illisible");
        toxic = toxic_after_prune;
        ++revision;
        return prune;
    }
    std::string learning_stage_id() override { return stage; }
    double total_observations() override { return observations; }
    // The entries don't matter to these tests, just the moment the copy is taken, so it counts the
    // call and returns an empty snapshot.
    morlisse::LearnedSnapshotEntries snapshot_entries() override {
        ++copies;
        return {};
    }
    Json qdrant_status() override { return status; }
    void expire_qdrant_status() override { ++expired; }
    Json reset_learned_collection() override {
        ++resets;
        return reset;
    }
    // Ignores the snapshot it is given and returns the prepared answer, so success or failure of
    // an upload depends on the sync field alone.
    Json sync_learned_snapshot(const morlisse::LearnedSnapshotEntries&) override {
        ++syncs;
        return sync;
    }
};

class StandInServer final : public QdrantServerControl {
public:
    // Describes a server that is installed and reports no error. The status poll tests replace the
    // whole object to get the other panel texts.
    Json diagnostic = Json{{"executable_found", true}, {"executable_path", "/opt/qdrant"},
                           {"config_path", "/d/qdrant/config.yaml"}, {"storage_path", "/d/qdrant/storage"},
                           {"error", ""}};
    int starts = 0;
    Json diagnose() override { return diagnostic; }
    void start() override { ++starts; }
};

// Records what the widgets were told.
class RecordingView final : public MaintenanceView {
public:
    // The initial text is itself an expected value: tests that look for "qdrant: en attente" at
    // the end are checking that nobody touched the pill.
    std::string pill = "qdrant: en attente";
    bool warn = false;
    // Empty means the panel is hidden, so one comparison checks both its visibility and its texts.
    std::optional<SetupPanelTexts> panel;
    bool retry_sensitive = true, audit_sensitive = true, cleanup_shown = false, shutdown_running = false;
    std::vector<std::string> reasons;
    std::string cleanup_detail, cleanup_lines;
    int dashboard_refreshes = 0, stats_invalidated = 0, cleanup_hidden = 0;

    void set_qdrant_pill(const std::string& text) override { pill = text; }
    void set_qdrant_warn(bool value) override { warn = value; }
    void show_setup_panel(const SetupPanelTexts& texts) override { panel = texts; }
    void hide_setup_panel() override { panel.reset(); }
    void set_retry_sensitive(bool value) override { retry_sensitive = value; }
    void set_deep_audit_sensitive(bool value) override { audit_sensitive = value; }
    void report_status(const std::string& reason) override { reasons.push_back(reason); }
    void refresh_learning_dashboard() override { ++dashboard_refreshes; }
    void invalidate_storage_stats() override { ++stats_invalidated; }
    // Answers from a flag the test sets, which lets a test refuse a detox without running a real
    // shutdown cleanup.
    bool shutdown_cleanup_running() override { return shutdown_running; }
    void show_cleanup(const std::string&, const std::string& detail, const std::string&) override {
        cleanup_shown = true;
        cleanup_detail = detail;
    }
    // Changes the texts but leaves cleanup_shown alone. The window counts as open until
    // hide_cleanup, which is what lets the tests measure the delay before it closes.
    void finish_cleanup(const std::string& detail, const std::string& lines) override {
        cleanup_detail = detail;
        cleanup_lines = lines;
    }
    void hide_cleanup() override {
        cleanup_shown = false;
        ++cleanup_hidden;
    }
    // Calling back() on an empty vector is undefined, so a view that was told nothing yields an
    // empty string and the expectation fails cleanly.
    std::string last_reason() const { return reasons.empty() ? std::string() : reasons.back(); }
};

// Members are destroyed in reverse order, so maintenance, declared last, goes before the view it
// was given by reference and before the scheduler. Keep it last when adding members.
struct Rig {
    std::shared_ptr<DrivenScheduler> scheduler = std::make_shared<DrivenScheduler>();
    std::shared_ptr<StandInEngine> engine = std::make_shared<StandInEngine>();
    std::shared_ptr<StandInServer> server = std::make_shared<StandInServer>();
    RecordingView view;
    std::unique_ptr<LearningMaintenance> maintenance =
        std::make_unique<LearningMaintenance>(scheduler, view, server);

    Rig() { maintenance->set_engine(engine); }
    // The destructor body runs before the members are destroyed, so the scheduler is told to
    // forget its pending work while the view and the maintenance object still exist.
    ~Rig() { scheduler->forget_pending(); }
    // Counts starts, not running workers: a finished worker stays in the list, so a test that
    // expects a second start looks for 2.
    std::size_t workers_named(const std::string& name) const {
        return static_cast<std::size_t>(
            std::count(scheduler->started_workers.begin(), scheduler->started_workers.end(), name));
    }
};

// Builds numbered rows whose reason alternates. With n = 3 they are t0 to c0 (distance), t1 to c1
// (superseded) and t2 to c2 (distance), so the first displayed line is predictable.
Json removed_rows(int n) {
    Json rows = Json::array();
    for (int i = 0; i < n; ++i) {
        rows.push_back(Json{{"typed", "t" + std::to_string(i)}, {"corrected", "c" + std::to_string(i)},
                            {"reason", i % 2 ? "superseded" : "distance"}});
    }
    return rows;
}

// ---- Toxic-pair check ------------------------------------------------------------------------------------------

TEST(LearningMaintenanceTest, ToxicCheckIsDebouncedAndSkippedWhileTheRevisionHolds) {
    Rig rig;
    rig.engine->toxic = 3;
    rig.engine->pairs = {{"a", "b", "r1"}, {"c", "d", "r2"}, {"e", "f", "r3"}};
    rig.maintenance->schedule_toxic_pair_check();
    rig.scheduler->advance(1000);
    rig.maintenance->schedule_toxic_pair_check();
    // One timer, counted from the second call.
    ASSERT_EQ(rig.scheduler->timers().size(), 1u);
    // The default delay is 1800 ms. The second call came 1000 ms after the first, so the timer is
    // due 2800 ms after the first call instead of 1800.
    EXPECT_EQ(rig.scheduler->timers()[0].second, rig.scheduler->now + 1800);
    // One millisecond short of the delay: nothing may have started yet. The next single step makes
    // the timer fire.
    rig.scheduler->advance(1799);
    EXPECT_EQ(rig.scheduler->queued_workers(), 0u);
    rig.scheduler->advance(1);
    // When the timer fires the check stops being pending and becomes a worker in flight. The two
    // flags cover separate phases, and the worker itself has not run yet.
    EXPECT_FALSE(rig.maintenance->toxic_check_pending());
    EXPECT_TRUE(rig.maintenance->toxic_worker_inflight());
    rig.scheduler->settle();
    EXPECT_EQ(rig.maintenance->toxic_pairs(), 3);
    EXPECT_EQ(rig.maintenance->toxic_examples().size(), 3u);
    // The revision that was counted is remembered along with the count. It is what lets the next
    // request be skipped while learning stands still.
    EXPECT_EQ(rig.maintenance->toxic_pairs_last_rev(), 5);
    EXPECT_EQ(rig.maintenance->toxic_pairs_check_ts_ms(), rig.scheduler->now);
    EXPECT_EQ(rig.view.dashboard_refreshes, 1);

    // Same revision: no timer, no thread.
    rig.maintenance->schedule_toxic_pair_check();
    EXPECT_TRUE(rig.scheduler->timers().empty());
    // Learning moved: counted again.
    rig.engine->revision = 6;
    // A delay of 0 still goes through a timer, so the clock has to be advanced by 0 before the
    // worker is queued.
    rig.maintenance->schedule_toxic_pair_check(0);
    rig.scheduler->advance(0);
    rig.scheduler->settle();
    // Two counts for three rounds of requests: the one made at the unchanged revision cost
    // nothing.
    EXPECT_EQ(rig.engine->counts, 2);
}

TEST(LearningMaintenanceTest, ToxicCheckDuringACountIsDroppedAndTheFinishRecountsAMovedRevision) {
    Rig rig;
    rig.maintenance->schedule_toxic_pair_check(10);
    rig.scheduler->advance(10);
    // The worker is queued but its body has not run, so the count is in flight for as long as the
    // test leaves it there.
    ASSERT_EQ(rig.scheduler->queued_workers(), 1u);
    // While the count runs, learning changes and another check falls due: dropped.
    rig.engine->revision = 6;
    rig.maintenance->schedule_toxic_pair_check(10);
    rig.scheduler->advance(10);
    EXPECT_EQ(rig.scheduler->queued_workers(), 1u);
    // The count ends before learning moves on; the finish then sees the newer revision.
    rig.engine->revision = 5;
    rig.scheduler->run_workers();
    rig.engine->revision = 6;
    rig.scheduler->drain();
    EXPECT_EQ(rig.maintenance->toxic_pairs_last_rev(), 5);
    ASSERT_EQ(rig.scheduler->timers().size(), 1u);
    // The recount asked for by a finish waits 650 ms, not the 1800 ms of an ordinary request.
    EXPECT_EQ(rig.scheduler->timers()[0].second, rig.scheduler->now + 650);
    rig.scheduler->advance(650);
    rig.scheduler->settle();
    EXPECT_EQ(rig.maintenance->toxic_pairs_last_rev(), 6);
    // The first count and the recount. The check that fell due in between never got a worker of
    // its own.
    EXPECT_EQ(rig.workers_named("ostrane-toxic-check"), 2u);
}

TEST(LearningMaintenanceTest, AFailingCountKeepsThePreviousCount) {
    Rig rig;
    rig.engine->toxic = 2;
    rig.engine->pairs = {{"a", "b", "r"}, {"c", "d", "r"}};
    rig.maintenance->schedule_toxic_pair_check(0);
    rig.scheduler->advance(0);
    rig.scheduler->settle();
    rig.engine->count_fails = true;
    // The revision has to move as well, otherwise the request would be skipped and the failing
    // count would never be reached.
    rig.engine->revision = 9;
    rig.maintenance->schedule_toxic_pair_check(0);
    rig.scheduler->advance(0);
    rig.scheduler->settle();
    EXPECT_EQ(rig.maintenance->toxic_pairs(), 2);
    EXPECT_EQ(rig.maintenance->toxic_examples().size(), 2u);
    // The failed attempt still records revision 9, while the count of 2 and its two examples stay
    // from revision 5. A failed detox behaves differently and resets the revision to -1.
    EXPECT_EQ(rig.maintenance->toxic_pairs_last_rev(), 9);
    EXPECT_FALSE(rig.maintenance->toxic_worker_inflight());
}

TEST(LearningMaintenanceTest, NothingRunsWithoutAnEngine) {
    // Built by hand because Rig sets an engine in its constructor, and this test needs the state
    // before set_engine.
    auto scheduler = std::make_shared<DrivenScheduler>();
    RecordingView view;
    LearningMaintenance maintenance(scheduler, view, std::make_shared<StandInServer>());
    maintenance.schedule_toxic_pair_check();
    maintenance.on_runtime_pill_clicked();
    maintenance.on_deep_audit_clicked();
    maintenance.maybe_schedule_qdrant_sync(true);
    // The poll reports true even with no engine to ask, the same result as with one. The lines
    // below show that it queued no worker.
    EXPECT_TRUE(maintenance.refresh_qdrant_status());
    EXPECT_TRUE(scheduler->timers().empty());
    EXPECT_TRUE(scheduler->started_workers.empty());
    EXPECT_TRUE(view.reasons.empty());
}

// ---- Detox -----------------------------------------------------------------------------------------------------

TEST(LearningMaintenanceTest, DetoxRequests) {
    Rig rig;
    // No check has run, so the known toxic count is 0. The pill then just reports healthy learning
    // and starts no worker.
    rig.maintenance->on_runtime_pill_clicked();
    EXPECT_EQ(rig.view.last_reason(), "apprentissage_sain");
    EXPECT_EQ(rig.workers_named("ostrane-runtime-detox"), 0u);
    // A cleanup already running for shutdown blocks the detox, so the deep audit button must not
    // start a second one beside it.
    rig.view.shutdown_running = true;
    rig.maintenance->on_deep_audit_clicked();
    EXPECT_EQ(rig.workers_named("ostrane-runtime-detox"), 0u);
    rig.view.shutdown_running = false;
    // "Nettoyage profond" runs whatever the count.
    rig.maintenance->on_deep_audit_clicked();
    EXPECT_EQ(rig.workers_named("ostrane-runtime-detox"), 1u);
    EXPECT_TRUE(rig.maintenance->detox_inflight());
    EXPECT_FALSE(rig.view.audit_sensitive);
    EXPECT_TRUE(rig.view.cleanup_shown);
    EXPECT_EQ(rig.view.last_reason(), "desintoxication_en_cours");
    // A second request while it runs.
    rig.maintenance->on_runtime_pill_clicked();
    // Both entry points share one in-flight guard: the pill and the audit button each leave the
    // worker count at 1.
    rig.maintenance->on_deep_audit_clicked();
    EXPECT_EQ(rig.workers_named("ostrane-runtime-detox"), 1u);
    EXPECT_EQ(rig.view.last_reason(), "desintoxication_en_cours");
}

TEST(LearningMaintenanceTest, DetoxOutcomes) {
    // One row is one complete detox: what the prune and the server answer, followed by the texts,
    // the pill and the delay the user should see.
    struct Case {
        const char* name;
        int rows;             // removed rows listed (the prune lists at most 24)
        int removed_total;    // corrections really removed
        int entities;
        std::int64_t remaining;
        bool available;
        Json reset;
        Json sync;
        std::string detail;
        std::string reason;
        std::string pill;     // the Qdrant pill afterwards
        bool warn;
        // Milliseconds before the cleanup window closes. The rows that removed corrections wait
        // 1400; the others wait 900, including the last one, which did clean an entity.
        unsigned hide_after;
    };
    // In the second row the prune lists 24 corrections but removed 31, and the text must say 31:
    // the total comes from removed_total, not from the length of the list. The third row stays
    // partial because 4 pairs remain, whatever the server answers.
    const std::vector<Case> cases = {
        {"nothing to remove, server down", 0, 0, 0, 0, false, Json{{"ok", true}}, Json{{"ok", true}},
         "Aucune paire toxique restante. Rien à retirer.", "desintoxication_ok", "qdrant: en attente", false, 900},
        {"more removed than listed", 24, 31, 2, 0, true, Json{{"ok", true}}, Json{{"ok", true}},
         "Désintoxication terminée. 31 correctif(s) retiré(s), 2 entité(s) nettoyée(s).", "desintoxication_ok",
         "qdrant: sync ok", false, 1400},
        {"pairs remain, reset fails", 3, 3, 0, 4, true, Json{{"ok", false}, {"error", "HTTP 500"}},
         Json{{"ok", true}},
         "Désintoxication partielle. 3 correctif(s) retiré(s), 0 entité(s) nettoyée(s), 4 paire(s) toxique(s) "
         "restante(s).",
         "desintoxication_partielle:4", "qdrant: sync échec", true, 1400},
        {"upload fails", 1, 1, 0, 0, true, Json{{"ok", true}}, Json{{"ok", false}, {"error", "timeout"}},
         "Désintoxication terminée. 1 correctif(s) retiré(s), 0 entité(s) nettoyée(s).", "desintoxication_ok",
         "qdrant: sync échec", true, 1400},
        {"server disabled", 0, 0, 1, 0, true, Json{{"ok", false}, {"reason", "disabled"}}, Json{{"ok", true}},
         "Désintoxication terminée. 0 correctif(s) retiré(s), 1 entité(s) nettoyée(s).", "desintoxication_ok",
         "qdrant: sync échec", true, 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.engine->observations = 40.5;
        rig.engine->prune["removed_details"] = removed_rows(c.rows);
        rig.engine->prune["removed_total"] = c.removed_total;
        rig.engine->prune["entities_removed"] = c.entities;
        rig.engine->prune["changed"] = c.removed_total > 0;
        rig.engine->toxic_after_prune = c.remaining;
        rig.engine->pairs = {{"x", "y", "r"}};
        // With the server unavailable the detox still succeeds, but no reset is attempted and the
        // pill keeps its initial text.
        rig.engine->status["available"] = c.available;
        rig.engine->reset = c.reset;
        rig.engine->sync = c.sync;
        // Called directly so that the toxic count, still 0 here, does not stop it as it would
        // through the pill.
        rig.maintenance->begin_runtime_detox();
        rig.scheduler->settle();
        EXPECT_FALSE(rig.maintenance->detox_inflight());
        EXPECT_TRUE(rig.view.audit_sensitive);
        EXPECT_EQ(rig.view.cleanup_detail, c.detail);
        EXPECT_EQ(rig.view.last_reason(), c.reason);
        EXPECT_EQ(rig.view.pill, c.pill);
        EXPECT_EQ(rig.view.warn, c.warn);
        EXPECT_EQ(rig.engine->resets, c.available ? 1 : 0);
        // The window shows at most 8 lines, joined by newlines with none at the end. So 24 rows
        // give 7 newlines, 3 rows give 2, and the max keeps 0 rows from giving -1.
        const int shown = std::min(c.rows, 8);
        EXPECT_EQ(static_cast<int>(std::count(rig.view.cleanup_lines.begin(), rig.view.cleanup_lines.end(), '\n')),
                  std::max(0, shown - 1));
        if (c.rows > 0) {
            // With a single row find returns npos, and substr then takes the whole text, so the
            // same check works for one line or many.
            EXPECT_EQ(rig.view.cleanup_lines.substr(0, rig.view.cleanup_lines.find('\n')), "• t0 -> c0 (distance)");
        }
        EXPECT_EQ(rig.maintenance->toxic_pairs(), c.remaining);
        // The prune moved the revision from 5 to 6 and the detox counted afterwards. Recording 5
        // would make the next check count again for nothing.
        EXPECT_EQ(rig.maintenance->toxic_pairs_last_rev(), 6);
        // The first row enters neither branch: with the server down there was no upload, hence no
        // synced count and no retry time to check.
        if (c.pill == "qdrant: sync ok") {
            EXPECT_EQ(rig.maintenance->learned_synced_observations(), 40);  // 40.5 rounds to even
            EXPECT_EQ(rig.maintenance->learned_sync_retry_after_ms(), 0);
        } else if (c.warn) {
            EXPECT_EQ(rig.maintenance->learned_sync_retry_after_ms(), rig.scheduler->now + 5000);
        }
        // Stops one millisecond before the deadline and then crosses it, which pins the delay
        // exactly.
        rig.scheduler->advance(c.hide_after - 1);
        EXPECT_TRUE(rig.view.cleanup_shown);
        rig.scheduler->advance(1);
        EXPECT_FALSE(rig.view.cleanup_shown);
    }
}

TEST(LearningMaintenanceTest, AFailedDetoxKeepsTheCountButCountsAgainAtTheNextCheck) {
    // The two ways a prune can fail: it throws before changing anything, or it returns an answer
    // with an "error" text. In the second, "ok" is still true, so the error text alone must make
    // the detox fail.
    for (const bool save_fails : {false, true}) {
        SCOPED_TRACE(save_fails ? "prune saved nothing" : "prune threw");
        Rig rig;
        rig.engine->toxic = 2;
        rig.engine->pairs = {{"a", "b", "r"}, {"c", "d", "r"}};
        rig.maintenance->schedule_toxic_pair_check(0);
        rig.scheduler->advance(0);
        rig.scheduler->settle();
        ASSERT_EQ(rig.maintenance->toxic_pairs(), 2);
        if (save_fails) {
            rig.engine->prune["error"] = "No space left on device";
        } else {
            rig.engine->prune_fails = true;
        }
        rig.maintenance->on_runtime_pill_clicked();
        rig.scheduler->settle();
        EXPECT_EQ(rig.view.cleanup_detail, "Désintoxication échouée. Le moteur continue avec l'état courant.");
        EXPECT_EQ(rig.view.last_reason(), "desintoxication_echec");
        EXPECT_EQ(rig.view.pill, "qdrant: en attente");
        // A failed prune must leave the learned collection alone: no reset, and the pill is not
        // touched.
        EXPECT_EQ(rig.engine->resets, 0);
        EXPECT_EQ(rig.maintenance->toxic_pairs(), 2);
        // -1 matches no real revision. Without it the throwing case would still stand at revision
        // 5, already counted, and the next check would be skipped.
        EXPECT_EQ(rig.maintenance->toxic_pairs_last_rev(), -1);
        // The next check is not skipped, and it counts what the store now holds.
        rig.maintenance->schedule_toxic_pair_check(0);
        rig.scheduler->advance(0);
        rig.scheduler->settle();
        // The returning prune had already set the engine's count to 0 before its error was seen;
        // the throwing one left 2.
        EXPECT_EQ(rig.maintenance->toxic_pairs(), save_fails ? 0 : 2);
        // One count before the detox and one after it, so the failed detox made none itself.
        EXPECT_EQ(rig.engine->counts, 2);
    }
}

// ---- Synchronisation -------------------------------------------------------------------------------------------

TEST(LearningMaintenanceTest, SynchronisationStartsAtTheStageThreshold) {
    struct Case {
        std::string stage;
        double observations;
        bool starts;
    };
    // Expert starts at 2, guided at 12, and mature somewhere above 2. An unknown stage is accepted
    // and starts at 11.5. The fractions matter because the recorded count is rounded half to even:
    // 3.5 gives 4, 11.5 gives 12, and 2.5 would give 2.
    const std::vector<Case> cases = {
        {"expert", 2.0, true},  {"expert", 1.4, false}, {"mature", 3.5, true},   {"mature", 2.5, false},
        {"guided", 11.0, false}, {"guided", 12.0, true}, {"cold_start", 12.0, true}, {"unknown", 11.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage + " " + std::to_string(c.observations));
        Rig rig;
        rig.engine->stage = c.stage;
        rig.engine->observations = c.observations;
        rig.maintenance->maybe_schedule_qdrant_sync();
        // The in-flight flag is set by the call itself, before the worker body runs, so a second
        // call made straight away already sees it.
        EXPECT_EQ(rig.maintenance->learned_sync_inflight(), c.starts);
        EXPECT_EQ(rig.workers_named("camborin-qdrant-sync"), c.starts ? 1u : 0u);
        if (!c.starts) continue;
        EXPECT_EQ(rig.view.pill, "qdrant: sync…");
        // The copy of the learned pairs is the worker's: the main loop never waits for it.
        EXPECT_EQ(rig.engine->copies, 0);
        rig.scheduler->settle();
        EXPECT_EQ(rig.engine->copies, 1);
        EXPECT_EQ(rig.engine->syncs, 1);
        EXPECT_EQ(rig.view.pill, "qdrant: sync ok");
        EXPECT_EQ(rig.view.last_reason(), "qdrant_sync_ok");
        EXPECT_EQ(rig.maintenance->learned_synced_observations(), static_cast<std::int64_t>(
                                                                      morlisse::round_half_even(c.observations)));
        // Nothing pending any more.
        rig.maintenance->maybe_schedule_qdrant_sync();
        EXPECT_EQ(rig.workers_named("camborin-qdrant-sync"), 1u);
    }
}

TEST(LearningMaintenanceTest, AFailedSynchronisationHoldsUnforcedStartsButNotAForcedOne) {
    Rig rig;
    // 20 is above the threshold of 12 of the default guided stage, so an unforced start is due.
    rig.engine->observations = 20;
    rig.engine->sync = Json{{"ok", false}, {"error", "HTTP 500"}};
    rig.maintenance->maybe_schedule_qdrant_sync();
    rig.scheduler->settle();
    EXPECT_EQ(rig.view.pill, "qdrant: sync échec");
    EXPECT_TRUE(rig.view.warn);
    EXPECT_EQ(rig.view.last_reason(), "qdrant_sync_echec");
    // A failed upload does not move the synced count, so the same observations are still waiting
    // for the next attempt.
    EXPECT_EQ(rig.maintenance->learned_synced_observations(), 0);
    rig.engine->sync = Json{{"ok", true}};
    // One millisecond before the 5000 ms hold ends. The engine would now answer ok, so it is the
    // hold alone that stops the unforced start.
    rig.scheduler->advance(4999);
    rig.maintenance->maybe_schedule_qdrant_sync();
    EXPECT_FALSE(rig.maintenance->learned_sync_inflight());
    rig.maintenance->force_qdrant_resync();
    EXPECT_TRUE(rig.maintenance->learned_sync_inflight());
    // No second one while it runs, forced or not.
    rig.maintenance->force_qdrant_resync();
    // The failed start and the forced one. The force skips the hold after a failure but not the
    // in-flight guard.
    EXPECT_EQ(rig.workers_named("camborin-qdrant-sync"), 2u);
    rig.scheduler->settle();
    // Success clears the hold, so later unforced starts are not delayed by the old failure.
    EXPECT_EQ(rig.maintenance->learned_sync_retry_after_ms(), 0);
    // Forced with nothing pending, but the server is gone: nothing starts.
    rig.engine->status["available"] = false;
    rig.maintenance->force_qdrant_resync();
    EXPECT_EQ(rig.workers_named("camborin-qdrant-sync"), 2u);
}

// ---- Status poll and retry -------------------------------------------------------------------------------------

TEST(LearningMaintenanceTest, StatusPollShowsThePillAndThePanel) {
    // Each row pairs an engine status and a server diagnostic with the pill, the warning and the
    // panel they must produce. An empty panel means hidden.
    struct Case {
        const char* name;
        Json status;
        Json diagnostic;
        std::string pill;
        bool warn;
        std::optional<SetupPanelTexts> panel;
    };
    // The end of the help text shared by the failing rows. Their diagnostics therefore use the
    // same /c and /s paths.
    const std::string help_tail = "Configuration : /c\nStockage : /s\n"
                                  "L'instance démarrée par Ostrane reste active après la fermeture de l'interface.";
    // The failing rows cover the fallbacks. An empty error gives a fixed headline and no
    // "Diagnostic" paragraph, a missing executable path reads "introuvable", and a missing bundle
    // path becomes bin/qdrant/qdrant. Bootstrapping is not a failure: no warning and no panel.
    const std::vector<Case> cases = {
        {"available", Json{{"available", true}, {"vector_size", 256}}, Json::object(), "qdrant: connecté (256d)",
         false, std::nullopt},
        {"available, size unknown", Json{{"available", true}}, Json::object(), "qdrant: connecté (?d)", false,
         std::nullopt},
        {"bootstrapping", Json{{"available", false}, {"bootstrapping", true}}, Json::object(),
         "qdrant: initialisation…", false, std::nullopt},
        {"down, no error text", Json{{"available", false}},
         Json{{"executable_found", true}, {"executable_path", "/q"}, {"config_path", "/c"}, {"storage_path", "/s"},
              {"error", ""}},
         "qdrant: indisponible", true,
         SetupPanelTexts{"Qdrant local ne répond pas sur 127.0.0.1:6333.",
                         "Qdrant ne répond pas sur 127.0.0.1:6333",
                         "Serveur attendu : Qdrant local sur http://127.0.0.1:6333\nBinaire : /q\n" + help_tail}},
        {"no executable", Json{{"available", false}},
         Json{{"executable_found", false}, {"executable_path", ""}, {"config_path", "/c"}, {"storage_path", "/s"},
              {"error", "Qdrant local introuvable"}, {"bundled_executable", "/opt/o/lib/ostrane/bin/qdrant/qdrant"}},
         "qdrant: indisponible", true,
         SetupPanelTexts{"Qdrant local est introuvable. Emplacements cherchés : la variable OSTRANE_QDRANT_EXECUTABLE, "
                         "le bundle (/opt/o/lib/ostrane/bin/qdrant/qdrant), puis qdrant dans le PATH.",
                         "Qdrant local introuvable",
                         "Serveur attendu : Qdrant local sur http://127.0.0.1:6333\nBinaire : introuvable\n" +
                             help_tail + "\n\nDiagnostic : Qdrant local introuvable"}},
        {"no executable, bundle not named", Json{{"available", false}},
         Json{{"executable_found", false}, {"config_path", "/c"}, {"storage_path", "/s"}, {"error", "x"}},
         "qdrant: indisponible", true,
         SetupPanelTexts{"Qdrant local est introuvable. Emplacements cherchés : la variable OSTRANE_QDRANT_EXECUTABLE, "
                         "le bundle (bin/qdrant/qdrant), puis qdrant dans le PATH.",
                         "x",
                         "Serveur attendu : Qdrant local sur http://127.0.0.1:6333\nBinaire : introuvable\n" +
                             help_tail + "\n\nDiagnostic : x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.view.panel = SetupPanelTexts{};  // open from an earlier poll
        rig.engine->status = c.status;
        rig.server->diagnostic = c.diagnostic;
        // The result comes back before the worker has run. The pill and the panel change after
        // settle, when the finish has been delivered.
        EXPECT_TRUE(rig.maintenance->refresh_qdrant_status());
        rig.scheduler->settle();
        EXPECT_EQ(rig.view.pill, c.pill);
        EXPECT_EQ(rig.view.warn, c.warn);
        EXPECT_EQ(rig.view.panel, c.panel);
    }
}

TEST(LearningMaintenanceTest, RetryStartsTheServerThenPollsAfresh) {
    Rig rig;
    rig.maintenance->on_setup_retry_clicked();
    // The button is disabled at once and stays so until the finish, which keeps a second click
    // from starting the server twice.
    EXPECT_FALSE(rig.view.retry_sensitive);
    EXPECT_EQ(rig.view.pill, "qdrant: démarrage…");
    // Runs the worker body alone, to show that start is called there. The button comes back with
    // the drain that follows.
    rig.scheduler->run_workers();
    EXPECT_EQ(rig.server->starts, 1);
    rig.scheduler->drain();
    EXPECT_TRUE(rig.view.retry_sensitive);
    // The finish has the engine expire its status and queues a new poll. The "connecté" text
    // appears after that second worker has settled, not from the start itself.
    EXPECT_EQ(rig.engine->expired, 1);
    EXPECT_EQ(rig.view.last_reason(), "qdrant_windows_retest");
    EXPECT_EQ(rig.workers_named("camborin-qdrant-status"), 1u);
    rig.scheduler->settle();
    EXPECT_EQ(rig.view.pill, "qdrant: connecté (256d)");
}

TEST(LearningMaintenanceTest, AFinishArrivingAfterTheOwnerIsGoneIsDropped) {
    auto scheduler = std::make_shared<DrivenScheduler>();
    auto engine = std::make_shared<StandInEngine>();
    engine->observations = 20;
    // Held by pointers so that the test can destroy the view and the maintenance object while the
    // scheduler and the engine live on.
    auto view = std::make_unique<RecordingView>();
    auto maintenance = std::make_unique<LearningMaintenance>(scheduler, *view, std::make_shared<StandInServer>());
    maintenance->set_engine(engine);
    // Leaves three things outstanding: a detox worker, a status worker and a check timer that has
    // not fired.
    maintenance->on_deep_audit_clicked();
    maintenance->refresh_qdrant_status();
    maintenance->schedule_toxic_pair_check(5);
    // The worker bodies run while the owner still exists, but their finishes stay queued on the
    // scheduler.
    scheduler->run_workers();
    // The maintenance object goes first because it refers to the view.
    maintenance.reset();
    view.reset();
    scheduler->advance(5000);  // the check's timer went with its owner
    scheduler->settle();       // the finishes find nobody and do nothing
    // The single count is the one the detox worker made after its prune. A second would mean that
    // the check's timer had outlived its owner.
    EXPECT_EQ(engine->counts, 1);
}

}  // namespace
}  // namespace ostrane
