// The learning dashboard of the runtime row: the stage text with its Qdrant backlog, the stage tiles and their boot
// animation, the runtime pill with its tooltip and blinking, and the learning files' lines in the help.
#include <exception>
#include <iostream>

#include "buildWindows/editor/gtk/camborin_window.hpp"

namespace ostrane {

LearningDashboardView& CamborinWindow::_dashboard() {
    if (!_dashboard_view) {
        _dashboard_view = std::make_unique<LearningDashboardView>(
            DashboardWidgets{.runtime_pill = runtime_pill,
                             .qdrant_pill = qdrant_pill,
                             .stage_panel = learning_stage_panel,
                             .stage_row = learning_stage_row,
                             .tiles = learning_stage_tiles,
                             .detail = learning_stage_detail,
                             .maintenance_status = help_maintenance_status},
            [this] { return engine != nullptr; },
            [this] { return _maintenance ? _maintenance->toxic_pairs() : std::int64_t{0}; });
    }
    return *_dashboard_view;
}

void CamborinWindow::_start_learning_stage_boot_animation() { _dashboard().start_boot(); }

void CamborinWindow::_stop_learning_stage_boot_animation() { _dashboard().stop_boot(); }

morlisse::Json CamborinWindow::_learning_storage_stats_cached() {
    if (!engine) return _runtime_storage_stats;
    std::int64_t revision = 0;
    try {
        revision = engine->use([](morlisse::RealTimeEngine& core) { return core.learning_revision(); });
    } catch (const std::exception&) {
        revision = 0;
    }
    if (revision != _runtime_storage_stats_revision || _runtime_storage_stats.empty()) {
        try {
            _runtime_storage_stats =
                engine->use([](morlisse::RealTimeEngine& core) { return core.learning_storage_stats(); });
            _runtime_storage_stats_revision = revision;
        } catch (const std::exception&) {
            // The statistics read before stay (none: zeros).
        }
    }
    return _runtime_storage_stats;
}

std::pair<std::int64_t, std::vector<std::string>> CamborinWindow::_runtime_session_learning_preview(
    std::int64_t limit) {
    if (!engine) return {0, {}};
    try {
        const morlisse::SessionLearningPreview preview =
            engine->use([limit](morlisse::RealTimeEngine& core) { return core.session_learning_preview(limit); });
        return {preview.total, session_learning_lines(preview)};
    } catch (const std::exception&) {
        return {0, {}};
    }
}

void CamborinWindow::_refresh_learning_progress() {
    if (!engine) return;
    try {
        DashboardRefresh in;
        engine->use([&in](morlisse::RealTimeEngine& core) {
            // The main loop reads no learning file: the keys' analyses and the learned-pair count pick them up.
            in.stage = core.current_learning_stage();
            in.confirmed_targets = core.learned->confirmed_corrected_target_count(2, 1.0);
            in.entities = core.lexicon->total_entities();
        });
        // What the learning maintenance found last: toxic pairs, the detox, the Qdrant synchronisation.
        std::int64_t last_check_ms = 0;
        if (_maintenance) {
            in.synced_observations = _maintenance->learned_synced_observations();
            in.pill.detox_running = _maintenance->detox_inflight();
            in.pill.toxic_pairs = _maintenance->toxic_pairs();
            in.pill.toxic_examples = _maintenance->toxic_examples();
            last_check_ms = _maintenance->toxic_pairs_check_ts_ms();
        }
        std::tie(in.pill.session_pairs, in.pill.session_lines) = _runtime_session_learning_preview(5);
        in.pill.storage_text =
            learning_storage_status_text(_learning_storage_stats_cached(), last_check_ms, _now_ms());
        in.sync_running = [this] { return _maintenance && _maintenance->learned_sync_inflight(); };
        in.maybe_schedule_sync = [this] { _maybe_schedule_qdrant_sync(); };
        _dashboard().refresh(in);
    } catch (const std::exception& error) {
        std::cerr << "[ostrane] tableau d'apprentissage: " << error.what() << std::endl;
    }
}

}  // namespace ostrane
