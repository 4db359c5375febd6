#include "buildWindows/editor/core/shared_engine_ports.hpp"

#include <stdexcept>
#include <utility>

namespace ostrane {

using morlisse::Json;
using morlisse::RealTimeEngine;

SharedEnginePorts::SharedEnginePorts(std::shared_ptr<SharedEngine> engine) : engine_(std::move(engine)) {
    if (!engine_) throw std::invalid_argument("moteur absent");
    qdrant_ = engine_->use([](RealTimeEngine& e) { return e.qdrant; });
    if (!qdrant_) throw std::invalid_argument("client Qdrant absent");
    learned_ = engine_->use([](RealTimeEngine& e) { return e.learned; });
    guard_ = engine_->use([](RealTimeEngine& e) { return e.learning_guard; });
}

std::int64_t SharedEnginePorts::learning_revision() {
    return engine_->use([](RealTimeEngine& e) { return e.learning_revision(); });
}

// The count and the examples classify every stored pair (tens of milliseconds with thousands of them). Neither holds
// the engine: the changed learning files are picked up by the stores themselves (read before their lock is taken),
// and the classification runs on the guard's own copy of the pairs, taken in short holds of the store's lock. So a
// key never waits for either.
std::int64_t SharedEnginePorts::toxic_pair_count() {
    engine_->refresh_learning_files();
    return guard_->toxic_pair_count();
}

std::vector<morlisse::ToxicPair> SharedEnginePorts::collect_toxic_pairs(std::int64_t limit) {
    engine_->refresh_learning_files();
    return guard_->collect_toxic_pairs(limit);
}

Json SharedEnginePorts::prune_learning_fast() {
    return engine_->use([](RealTimeEngine& e) { return e.prune_learning_fast(); });
}

// Asked on the main loop: the stage as the stores hold it, the files being picked up by the count and by the keys.
std::string SharedEnginePorts::learning_stage_id() {
    return engine_->use([](RealTimeEngine& e) { return e.current_learning_stage().stage_id; });
}

// The learned store locks itself for each call: its copy for the upload is made without holding the engine, in
// short holds of the store's lock, on the synchronisation's worker.
double SharedEnginePorts::total_observations() { return learned_->total_observations(); }

morlisse::LearnedSnapshotEntries SharedEnginePorts::snapshot_entries() { return learned_->snapshot_entries(); }

Json SharedEnginePorts::qdrant_status() { return qdrant_->status(); }

void SharedEnginePorts::expire_qdrant_status() { qdrant_->set_status_cache_until_ms(0); }

Json SharedEnginePorts::reset_learned_collection() { return qdrant_->reset_learned_collection(); }

Json SharedEnginePorts::sync_learned_snapshot(const morlisse::LearnedSnapshotEntries& entries) {
    return qdrant_->sync_learned_snapshot(entries);
}

bool SharedEnginePorts::has_pending_learning_journal() {
    return engine_->use([](RealTimeEngine& e) { return e.has_pending_learning_journal(); });
}

Json SharedEnginePorts::checkpoint_learning_for_shutdown() {
    return engine_->use([](RealTimeEngine& e) { return e.checkpoint_learning_for_shutdown(); });
}

void SharedEnginePorts::checkpoint_learned() {
    engine_->use([](RealTimeEngine& e) { e.learned->checkpoint(); });
}

// The reset and the reload reach the vector client too; they run on the main loop, which holds the engine anyway.
Json SharedEnginePorts::reset_learning(bool reset_qdrant) {
    return engine_->use([reset_qdrant](RealTimeEngine& e) { return e.reset_learning(reset_qdrant); });
}

Json SharedEnginePorts::reload_learning_stores(bool sync_qdrant) {
    return engine_->use([sync_qdrant](RealTimeEngine& e) { return e.reload_learning_stores(sync_qdrant); });
}

}  // namespace ostrane
