// The window's shared engine as the maintenance, shutdown and archive work reach it. Engine calls go through the
// engine's lock (SharedEngine::use), one call at a time, and hold it only for what must not change under them: the
// pick-up of changed learning files, the learned-pair scans and the learned store's copies run outside it on data
// that locks itself, and calls to the vector client (status, reset, upload) never take it, since the client shares
// its state across threads by itself. A key waits for a worker at most the length of one such short hold.
//
//   auto ports = std::make_shared<SharedEnginePorts>(window.engine);
//   maintenance.set_engine(ports);
//   shutdown.set_engine(ports);
//   archive.set_engine(ports);
#pragma once

#include <memory>

#include "buildWindows/editor/core/learning_archive_actions.hpp"
#include "buildWindows/editor/core/learning_maintenance.hpp"
#include "buildWindows/editor/core/shared_engine.hpp"
#include "buildWindows/editor/core/shutdown_cleanup.hpp"

namespace ostrane {

class SharedEnginePorts final : public MaintenanceEngine, public ShutdownEngine, public ArchiveEngine {
public:
    explicit SharedEnginePorts(std::shared_ptr<SharedEngine> engine);

    // MaintenanceEngine
    std::int64_t learning_revision() override;
    std::int64_t toxic_pair_count() override;
    std::vector<morlisse::ToxicPair> collect_toxic_pairs(std::int64_t limit) override;
    morlisse::Json prune_learning_fast() override;
    std::string learning_stage_id() override;
    double total_observations() override;
    morlisse::LearnedSnapshotEntries snapshot_entries() override;
    morlisse::Json qdrant_status() override;
    void expire_qdrant_status() override;
    morlisse::Json reset_learned_collection() override;
    morlisse::Json sync_learned_snapshot(const morlisse::LearnedSnapshotEntries& entries) override;

    // ShutdownEngine
    bool has_pending_learning_journal() override;
    morlisse::Json checkpoint_learning_for_shutdown() override;

    // ArchiveEngine
    void checkpoint_learned() override;
    morlisse::Json reset_learning(bool reset_qdrant) override;
    morlisse::Json reload_learning_stores(bool sync_qdrant) override;

private:
    std::shared_ptr<SharedEngine> engine_;
    // Fixed for the engine's life.
    std::shared_ptr<morlisse::QdrantRuntime> qdrant_;
    std::shared_ptr<morlisse::LearnedCorrectionStore> learned_;
    std::shared_ptr<const morlisse::LearningGuard> guard_;
};

}  // namespace ostrane
