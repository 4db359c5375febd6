// The learning maintenance of the editor and the Qdrant panel: five kinds of background work, each started on the
// main loop, run on a worker and finished on the main loop through a post (dropped once the owner is gone).
//   - the Qdrant status poll (every 3 s), with the diagnostic panel while the server is unusable;
//   - the server retry behind "Relancer Qdrant";
//   - the toxic-pair check: a debounced count of learned pairs the learning guard now rejects;
//   - the detox: prune those pairs, count again, rebuild the learned collection on the server;
//   - the Qdrant synchronisation of the learned corrections once enough observations are pending.
// The engine, the local server and the widgets are reached through the three interfaces below, so the rules run
// on a driven scheduler with stand-ins in the tests.
//
//   LearningMaintenance maintenance(scheduler, view, server);
//   maintenance.set_engine(port);             // once the engine is ready
//   maintenance.refresh_qdrant_status();      // every 3 s
//   maintenance.schedule_toxic_pair_check();  // after each key
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buildWindows/editor/core/task_scheduler.hpp"
#include "morlisse/base/json_io.hpp"
#include "morlisse/engine/learning_guard.hpp"
#include "morlisse/records/models.hpp"
#include "morlisse/vector_hints/qdrant_runtime.hpp"

namespace ostrane {

// The engine as the maintenance work uses it. Every call may come from the main loop or from a worker: an
// implementation serialises them with the engine's other users.
class MaintenanceEngine {
public:
    virtual ~MaintenanceEngine() = default;
    virtual std::int64_t learning_revision() = 0;
    virtual std::int64_t toxic_pair_count() = 0;
    virtual std::vector<morlisse::ToxicPair> collect_toxic_pairs(std::int64_t limit) = 0;
    virtual morlisse::Json prune_learning_fast() = 0;
    virtual std::string learning_stage_id() = 0;
    // Of the learned-corrections store.
    virtual double total_observations() = 0;
    virtual morlisse::LearnedSnapshotEntries snapshot_entries() = 0;
    // Of the vector client.
    virtual morlisse::Json qdrant_status() = 0;
    // Makes the client's next status probe the server at once.
    virtual void expire_qdrant_status() = 0;
    virtual morlisse::Json reset_learned_collection() = 0;
    virtual morlisse::Json sync_learned_snapshot(const morlisse::LearnedSnapshotEntries& entries) = 0;
};

// The local Qdrant server: its diagnosis (a map with executable_found, executable_path, config_path, storage_path,
// error, and bundled_executable, where the bundle would hold the server) and a fresh start, which waits until it
// answers or gives up.
class QdrantServerControl {
public:
    virtual ~QdrantServerControl() = default;
    virtual morlisse::Json diagnose() = 0;
    virtual void start() = 0;
};

// The panel's title.
inline constexpr std::string_view QDRANT_SETUP_TITLE = "Diagnostic Qdrant local";

struct SetupPanelTexts {
    std::string text;   // what is wrong
    std::string error;  // the diagnosis, never empty
    std::string help;   // the "Dépannage" text
    bool operator==(const SetupPanelTexts&) const = default;
};

// The widgets the maintenance work changes; called on the main loop only.
class MaintenanceView {
public:
    virtual ~MaintenanceView() = default;
    virtual void set_qdrant_pill(const std::string& text) = 0;
    virtual void set_qdrant_warn(bool warn) = 0;
    virtual void show_setup_panel(const SetupPanelTexts& texts) = 0;
    virtual void hide_setup_panel() = 0;
    virtual void set_retry_sensitive(bool sensitive) = 0;
    virtual void set_deep_audit_sensitive(bool sensitive) = 0;
    // The status line with the action "keep" and this reason code.
    virtual void report_status(const std::string& reason) = 0;
    virtual void refresh_learning_dashboard() = 0;
    virtual void invalidate_storage_stats() = 0;
    virtual bool shutdown_cleanup_running() = 0;
    // The clean-up window: shown with its animation; finished (animation and spinner stopped, progress full, the
    // detail and lines given); hidden, with the focus back in the text.
    virtual void show_cleanup(const std::string& title, const std::string& detail, const std::string& lines) = 0;
    virtual void finish_cleanup(const std::string& detail, const std::string& lines) = 0;
    virtual void hide_cleanup() = 0;
};

// What the detox worker hands back.
struct DetoxResult {
    bool ok = true;
    std::string error;               // only on failure
    morlisse::Json prune;            // the prune's own map (changed, entities_removed, removed_details, ...)
    std::int64_t remaining = 0;      // toxic pairs counted after the prune
    std::vector<morlisse::ToxicPair> examples;
    std::int64_t revision = 0;
    morlisse::Json qdrant_reset;     // {"ok": false, "reason": "skipped"} unless the server was asked
    morlisse::Json qdrant;           // the upload, or {"ok": false, "reason": "reset_failed"}

    bool changed() const;
    std::int64_t entities_removed() const;
    // Corrections the prune really removed (toxic and duplicate ones), whatever the length of its row list.
    std::int64_t removed_total() const;
};

// ---- Rules without state ------------------------------------------------------------------------------------

// Pending observations that start a synchronisation: 2 at "expert", 4 at "mature", else 12.
int learned_sync_threshold_for_stage(morlisse::StageRank rank);
// The same for a stage named by its id (12 for a name no stage has).
int learned_sync_threshold_for_stage(std::string_view stage_id);
// The panel's texts for a diagnostic map.
SetupPanelTexts setup_panel_texts(const morlisse::Json& diagnostic);
// The first 8 removed rows, each "• typed -> corrected (reason)", one per line.
std::string removed_lines_text(const morlisse::Json& removed_details);
// The clean-up window's detail after a detox.
std::string detox_detail_text(const DetoxResult& result);

// ---- The work ---------------------------------------------------------------------------------------------------

inline constexpr int TOXIC_CHECK_DELAY_MS = 1800;
inline constexpr int TOXIC_RECHECK_DELAY_MS = 650;
inline constexpr int TOXIC_EXAMPLE_LIMIT = 6;
inline constexpr int SYNC_FAILURE_HOLD_MS = 5000;

class LearningMaintenance {
public:
    LearningMaintenance(std::shared_ptr<TaskScheduler> scheduler, MaintenanceView& view,
                        std::shared_ptr<QdrantServerControl> server);
    LearningMaintenance(const LearningMaintenance&) = delete;
    LearningMaintenance& operator=(const LearningMaintenance&) = delete;

    // The engine once it is ready (nothing before: every request is then ignored).
    void set_engine(std::shared_ptr<MaintenanceEngine> engine);
    bool has_engine() const noexcept { return engine_ != nullptr; }

    // Starts one status poll; gives true so that the timer calling it repeats.
    bool refresh_qdrant_status();
    void on_setup_retry_clicked();
    void schedule_toxic_pair_check(int delay_ms = TOXIC_CHECK_DELAY_MS);
    void on_runtime_pill_clicked();
    void on_deep_audit_clicked();
    void begin_runtime_detox();
    void maybe_schedule_qdrant_sync(bool force = false);
    void force_qdrant_resync();

    // ---- State, read by the dashboard ----
    std::int64_t toxic_pairs() const noexcept { return toxic_pairs_; }
    const std::vector<morlisse::ToxicPair>& toxic_examples() const noexcept { return toxic_examples_; }
    std::int64_t toxic_pairs_last_rev() const noexcept { return toxic_last_rev_; }
    std::int64_t toxic_pairs_check_ts_ms() const noexcept { return toxic_check_ts_ms_; }
    bool toxic_check_pending() const noexcept { return toxic_check_timer_.pending(); }
    bool toxic_worker_inflight() const noexcept { return toxic_worker_inflight_; }
    bool detox_inflight() const noexcept { return detox_inflight_; }
    std::int64_t learned_synced_observations() const noexcept { return learned_synced_observations_; }
    bool learned_sync_inflight() const noexcept { return learned_sync_inflight_; }
    std::int64_t learned_sync_retry_after_ms() const noexcept { return learned_sync_retry_after_ms_; }

private:
    struct ToxicCount {
        std::optional<std::int64_t> count;  // absent when counting failed
        std::vector<morlisse::ToxicPair> examples;
        std::int64_t revision = 0;
    };

    std::int64_t revision_or(std::int64_t fallback) const;
    void apply_qdrant_status(const morlisse::Json& status, const morlisse::Json& diagnostic);
    void finish_qdrant_bootstrap();
    void start_toxic_count(std::int64_t revision);
    void finish_toxic_pair_check(ToxicCount result);
    void finish_runtime_detox(DetoxResult result);
    void finish_qdrant_sync(const morlisse::Json& result, std::int64_t total);

    std::shared_ptr<TaskScheduler> scheduler_;
    MaintenanceView& view_;
    std::shared_ptr<QdrantServerControl> server_;
    std::shared_ptr<MaintenanceEngine> engine_;

    std::int64_t toxic_pairs_ = 0;
    std::vector<morlisse::ToxicPair> toxic_examples_;
    std::int64_t toxic_last_rev_ = -1;
    std::int64_t toxic_check_ts_ms_ = 0;
    SchedulerTimer toxic_check_timer_;
    bool toxic_worker_inflight_ = false;
    bool detox_inflight_ = false;
    SchedulerTimer detox_hide_timer_;
    std::int64_t learned_synced_observations_ = 0;
    bool learned_sync_inflight_ = false;
    std::int64_t learned_sync_retry_after_ms_ = 0;

    // Last: destroyed first, so that no finish runs on a half-destroyed object.
    MainLoopLifeline lifeline_;
};

}  // namespace ostrane
