/*
 * Checks what the learning dashboard shows: the French texts built from stage counts, storage
 * figures and engine state, and two small animations, the stage tiles and the toxic pulse. The
 * text functions are compared with complete strings, so spacing, plurals and rounding are all part
 * of the check. The animations run on timers that the tests advance by hand, with no real waiting,
 * and report each change through callbacks that the tests collect or count.
 */
#include "buildWindows/editor/core/learning_dashboard.hpp"

#include <gtest/gtest.h>

#include "buildWindows/editor/core/learning_maintenance.hpp"
#include "support/driven_timer.hpp"

namespace ostrane {
namespace {

using morlisse::Json;
using morlisse::LearningStage;

// The label follows the rank unless the id is cold_start: rank 1 gives phase 2. accept_rate is a
// fraction, so 0.93 means 93 percent.
LearningStage stage(const std::string& id, std::int64_t rank, double observations, std::int64_t pairs,
                    double accept_rate = 0.0) {
    LearningStage s;
    s.stage_id = id;
    s.rank = rank;
    s.label = id == "cold_start" ? "phase 1 · apprentissage" : "phase " + std::to_string(rank + 1);
    s.observations = observations;
    s.pairs = pairs;
    s.accept_rate = accept_rate;
    return s;
}

TEST(LearningDashboardTest, SyncThresholdByStage) {
    // An unknown or empty id falls back to the same threshold as the early stages instead of
    // failing.
    for (const char* id : {"cold_start", "guided", "personal", "unknown", ""}) {
        EXPECT_EQ(learned_sync_threshold_for_stage(id), 12) << id;
    }
    // Later stages sync after fewer observations, 4 for mature and 2 for expert.
    EXPECT_EQ(learned_sync_threshold_for_stage("mature"), 4);
    EXPECT_EQ(learned_sync_threshold_for_stage("expert"), 2);
}

TEST(LearningDashboardTest, StageTextsCapCountsAndRoundHalvesToEven) {
    struct Case {
        LearningStage stage;
        std::int64_t confirmed;
        std::int64_t entities;
        std::string text;
    };
    // Counts are rounded and then held at the stage's target, so 30 observations read 8/8. Exact
    // halves go to the even neighbour: 7.5 gives 8 but 6.5 gives 6, and a rate of 0.625 reads 62
    // while 0.375 reads 38. Both rates are exact in binary, so they are true ties. The expert row
    // shows its 120 pairs uncapped, and the entity suffix appears from one entity on, with a
    // plural from two.
    const std::vector<Case> cases = {
        {stage("cold_start", 0, 3, 1), 0, 0, "phase 1 · apprentissage · 3/8 obs · 1/5 paires"},
        {stage("cold_start", 0, 30, 9), 0, 0, "phase 1 · apprentissage · 8/8 obs · 5/5 paires"},
        {stage("cold_start", 0, 7.5, 0), 0, 1, "phase 1 · apprentissage · 8/8 obs · 0/5 paires · +1 entité"},
        {stage("cold_start", 0, 6.5, 0), 0, 2, "phase 1 · apprentissage · 6/8 obs · 0/5 paires · +2 entités"},
        {stage("guided", 1, 12, 20), 0, 0, "phase 2 · 12/25 obs · 15/15 paires"},
        {stage("personal", 2, 50, 7), 0, 0, "phase 3 · 45/45 obs · 7/25 paires"},
        {stage("mature", 3, 71, 20, 0.93), 9, 0,
         "phase 4 · obs 70/70 · paires 20/35 · correctifs confirmés 6/6 · accept 80/80%"},
        {stage("mature", 3, 40, 20, 0.625), 2, 0,
         "phase 4 · obs 40/70 · paires 20/35 · correctifs confirmés 2/6 · accept 62/80%"},
        {stage("expert", 4, 300, 120, 0.375), 9, 0,
         "phase 5 · auto-validation exacte active · correctifs confirmés 6/6 · 120 paires · 38% accepte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const StageSummary summary = learning_stage_summary(c.stage, c.confirmed, c.entities);
        EXPECT_EQ(summary.text, c.text);
        EXPECT_EQ(summary.tooltip.has_value(), c.stage.rank >= 3);
        EXPECT_EQ(summary.mature, c.stage.rank >= 3);
        EXPECT_EQ(summary.phase5, c.stage.stage_id == "expert");
        EXPECT_EQ(summary.tiles_visible, c.stage.stage_id != "expert");
    }
    // An optional compared with a string is unequal when empty, so a missing tooltip fails the
    // check without being dereferenced.
    EXPECT_EQ(learning_stage_summary(stage("mature", 3, 0, 0), 0, 0).tooltip,
              "La phase 5 s'active dès qu'une correction apprise fait atteindre les 4 seuils: 70 observations, 35 "
              "paires, 6 correctifs confirmés par au moins 2 fautes différentes, 80% d'acceptation.");
}

TEST(LearningDashboardTest, QdrantBacklog) {
    const LearningStage first = stage("cold_start", 0, 3, 1);
    // The backlog is the stage's observations minus the second argument, never below zero: 3 - 0
    // gives 3, while 3 - 5 gives 0.
    EXPECT_EQ(pending_sync_observations(first, 0), 3);
    EXPECT_EQ(pending_sync_observations(first, 5), 0);
    EXPECT_EQ(qdrant_sync_text(3, 12, false), " · qdrant 3/12");
    EXPECT_EQ(qdrant_sync_text(0, 12, false), " · qdrant à jour");
    // While a sync is running the text shows the backlog without the threshold, and keeps the
    // running form even at 0.
    EXPECT_EQ(qdrant_sync_text(5, 4, true), " · sync qdrant… 5");
    EXPECT_EQ(qdrant_sync_text(0, 4, true), " · sync qdrant… 0");
}

TEST(LearningDashboardTest, StorageLinesAndAuditAge) {
    // 1536 bytes over 1024 read as 1.5 Kio, and an audit 1500 ms old is cut down to 1 s.
    const Json stats = {{"pair_count", 12}, {"journal_entries", 3}, {"journal_bytes", 410},
                        {"snapshot_bytes", 1536}, {"json_synced", true}};
    const std::int64_t checked = 1'000'000;
    EXPECT_EQ(learning_storage_status_text(stats, checked, checked + 1500),
              "Apprentissage : 12 paire(s) · JSON 1.5 Kio\n"
              "Journal : 3 mutation(s) · 410 octet(s)\n"
              "JSON synchronisé : oui · Dernier audit : il y a 1 s");
    // Missing statistics count as zero, and a check time of 0 means no audit has finished,
    // whatever the current time is.
    EXPECT_EQ(learning_storage_status_text(Json::object(), 0, checked),
              "Apprentissage : 0 paire(s) · JSON 0.0 Kio\n"
              "Journal : 0 mutation(s) · 0 octet(s)\n"
              "JSON synchronisé : à la fermeture · Dernier audit : pas encore terminé");
    // Ages are cut down to whole units, with a minimum of one second that also covers a clock set
    // back: 1999 ms is 1 s, -5000 ms is 1 s too, and 179999 ms is 2 min. Minutes begin at exactly
    // 60000 ms.
    const std::vector<std::pair<std::int64_t, std::string>> ages = {
        {0, "il y a 1 s"},       {-5000, "il y a 1 s"},      {1999, "il y a 1 s"}, {59999, "il y a 59 s"},
        {60000, "il y a 1 min"}, {179999, "il y a 2 min"},
    };
    for (const auto& [age, text] : ages) {
        const std::string lines = learning_storage_status_text(Json::object(), checked, checked + age);
        // The age is the last field, so everything after the final colon and space is the part
        // under test.
        EXPECT_EQ(lines.substr(lines.rfind(": ") + 2), text) << age;
    }
}

TEST(LearningDashboardTest, RuntimePillStates) {
    RuntimePillInputs quiet;
    // A one-letter storage text makes its place easy to see: last in the tooltip, after a blank
    // line.
    quiet.storage_text = "S";
    RuntimePillView view = runtime_pill_view(quiet);
    EXPECT_EQ(view.label, "moteur: prêt");
    EXPECT_FALSE(view.warn);
    EXPECT_FALSE(view.pulse);
    EXPECT_EQ(view.tooltip, "Moteur Ostrane prêt. La bulle affichera les learns de session et les paires toxiques "
                            "détectées si nécessaire.\n\nS");

    morlisse::SessionLearningPreview preview;
    preview.total = 2;
    // A pair seen once is listed without a count, while three times adds ×3.
    preview.rows = {{"bjr", "bonjour", 3}, {"cava", "ça va", 1}};
    RuntimePillInputs learned = quiet;
    learned.mature = true;
    learned.session_pairs = preview.total;
    learned.session_lines = session_learning_lines(preview);
    view = runtime_pill_view(learned);
    EXPECT_EQ(view.label, "moteur: Ostrane");
    EXPECT_EQ(view.tooltip,
              "Moteur Ostrane prêt.\n\nSession courante: 2 paire(s) apprise(s).\n• bjr -> bonjour ×3\n• cava -> ça va"
              "\n\nS");

    RuntimePillInputs toxic = learned;
    toxic.toxic_pairs = 5;
    // Six examples go in and four come out in the tooltip. The headline number is toxic_pairs, 5
    // here, and not the length of the example list.
    for (int i = 0; i < 6; ++i) toxic.toxic_examples.push_back({"t" + std::to_string(i), "c", "r"});
    view = runtime_pill_view(toxic);
    EXPECT_EQ(view.label, "☠ moteur: Ostrane");
    EXPECT_TRUE(view.warn);
    EXPECT_TRUE(view.pulse);
    EXPECT_EQ(view.tooltip,
              "5 paire(s) toxique(s) potentielle(s) détectée(s).\nCliquez pour lancer une désintoxication immédiate.\n"
              "\nExemples:\n• t0 -> c (r)\n• t1 -> c (r)\n• t2 -> c (r)\n• t3 -> c (r)"
              "\n\nSession courante: 2 paire(s) apprise(s).\n• bjr -> bonjour ×3\n• cava -> ça va\n\nS");

    // A running detox replaces the whole tooltip, including the session lines and the storage
    // text. The skull, the warning and the pulse stay, since the toxic pairs copied from the
    // previous case are still there.
    RuntimePillInputs detox = toxic;
    detox.mature = false;
    detox.detox_running = true;
    view = runtime_pill_view(detox);
    EXPECT_EQ(view.label, "☠ moteur: prêt · detox…");
    EXPECT_EQ(view.tooltip, "Désintoxication du moteur en cours…");
    EXPECT_TRUE(view.warn && view.pulse);
}

// The tiles are declared last because they are given the two timers, and their callbacks use the
// other members. Those callbacks capture this, so the fixture must stay where it was built and not
// be copied or moved.
struct TilesFixture {
    test_support::DrivenTimer step;
    test_support::DrivenTimer boot;
    std::vector<int> shown;
    bool engine_ready = false;
    int boots = 0;
    LearningStageTiles tiles{step, boot,
                             {.show = [this](int rank) { shown.push_back(rank); },
                              .engine_ready = [this] { return engine_ready; },
                              .boot_started = [this] { ++boots; }}};
};

TEST(LearningStageTilesTest, IntroClimbsOneTileEvery320Ms) {
    TilesFixture f;
    f.tiles.animate_to(3);
    // Rank -1 means no tile lit. The intro shows it at once, before the first timer step.
    EXPECT_EQ(f.shown, (std::vector<int>{-1}));
    f.step.advance(319);
    EXPECT_EQ(f.tiles.display_rank(), -1);
    f.step.advance(1);
    EXPECT_EQ(f.tiles.display_rank(), 0);
    // Three more steps of 320 ms take the display from rank 0 to 3, and the timer is then left
    // idle.
    f.step.advance(960);
    EXPECT_EQ(f.shown, (std::vector<int>{-1, 0, 1, 2, 3}));
    EXPECT_FALSE(f.tiles.climbing());
    EXPECT_FALSE(f.tiles.intro_pending());
    EXPECT_FALSE(f.step.pending());
}

TEST(LearningStageTilesTest, RisesStepByStepDropsAtOnceAndRedirects) {
    TilesFixture f;
    f.tiles.animate_to(1);
    // Two steps, from -1 to 0 and from 0 to 1.
    f.step.advance(640);
    ASSERT_EQ(f.tiles.display_rank(), 1);
    f.shown.clear();
    // A rise from 1 to 3: rank 2 after 320 ms, rank 3 after 640 ms.
    f.tiles.animate_to(3);
    f.step.advance(320);
    EXPECT_EQ(f.tiles.display_rank(), 2);
    // The same target while climbing changes nothing.
    f.tiles.animate_to(3);
    f.step.advance(320);
    // The leading 1 is the current rank shown again when the climb starts. The repeated request
    // for 3 adds no entry of its own.
    EXPECT_EQ(f.shown, (std::vector<int>{1, 2, 3}));
    // A drop from 3 to 1 shows at once.
    f.tiles.animate_to(1);
    EXPECT_EQ(f.tiles.display_rank(), 1);
    EXPECT_FALSE(f.tiles.climbing());
    // A climb redirected to a lower target during its run.
    f.tiles.animate_to(4);
    f.step.advance(320);
    f.tiles.animate_to(2);
    // One step had already brought the display from 1 to 2, so the new target is reached and the
    // climb towards 4 ends there.
    EXPECT_EQ(f.tiles.display_rank(), 2);
    EXPECT_FALSE(f.tiles.climbing());
    // Out-of-range ranks are clamped.
    f.tiles.animate_to(9);
    // 9 is held to 4, two steps above rank 2, so 640 ms would do. At the other end -3 becomes rank
    // 0, not the empty state -1.
    f.step.advance(1000);
    EXPECT_EQ(f.tiles.display_rank(), 4);
    f.tiles.animate_to(-3);
    EXPECT_EQ(f.tiles.display_rank(), 0);
}

TEST(LearningStageTilesTest, BootFillsAndClearsUntilTheEngineIsReady) {
    TilesFixture f;
    f.tiles.start_boot();
    f.tiles.start_boot();  // already running
    EXPECT_EQ(f.boots, 1);
    // Seven ticks of 260 ms after the empty state shown at the start give eight entries. After
    // rank 4 the row clears to -1 and fills again.
    f.boot.advance(260 * 7);
    EXPECT_EQ(f.shown, (std::vector<int>{-1, 0, 1, 2, 3, 4, -1, 0}));
    f.engine_ready = true;
    // Readiness is noticed on a timer tick, so the boot animation ends one step after the engine
    // becomes ready.
    f.boot.advance(260);
    EXPECT_FALSE(f.tiles.booting());
    EXPECT_FALSE(f.boot.pending());
    // Stopping marks the intro pending again: the first refresh climbs from no tile.
    f.tiles.animate_to(0);
    f.step.advance(320);
    ASSERT_FALSE(f.tiles.intro_pending());
    // The boot run is already over here, yet stopping it still puts the intro back to pending.
    f.tiles.stop_boot();
    EXPECT_TRUE(f.tiles.intro_pending());
    f.shown.clear();
    f.tiles.animate_to(2);
    EXPECT_EQ(f.shown, (std::vector<int>{-1}));
}

TEST(ToxicPulseTest, BlinksWhileToxicPairsExistAndEndsByItself) {
    test_support::DrivenTimer timer;
    // The pulse reads this count through a callback, so changing it during the run takes effect at
    // the next tick.
    std::int64_t toxic = 2;
    std::vector<bool> phases;
    ToxicPulse pulse(timer, [&] { return toxic; }, [&](bool on) { phases.push_back(on); });
    pulse.start();
    pulse.start();
    // The second start finds the pulse running and must not start the timer again.
    EXPECT_EQ(timer.starts.size(), 1u);
    timer.advance(720 * 3);
    // Nothing is reported at the start; the first tick turns the phase on and the following ones
    // alternate.
    EXPECT_EQ(phases, (std::vector<bool>{true, false, true}));
    toxic = 0;
    // The phase was on after three ticks. This one finds no toxic pair left, reports the phase off
    // and stops the timer, so the pill is not left lit.
    timer.advance(720);
    EXPECT_FALSE(pulse.running());
    EXPECT_FALSE(pulse.on());
    EXPECT_EQ(phases.back(), false);
    EXPECT_FALSE(timer.pending());
    // Stopped from outside: the phase goes off at once.
    toxic = 1;
    pulse.start();
    timer.advance(720);
    ASSERT_TRUE(pulse.on());
    pulse.stop();
    EXPECT_FALSE(pulse.on());
    EXPECT_FALSE(timer.pending());
}

}  // namespace
}  // namespace ostrane
