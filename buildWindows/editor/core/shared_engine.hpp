// The window's correction engine, shared between the main thread (every key, undo, suggestions) and the window's
// background workers (toxic-pair count, detox, Qdrant synchronisation, shutdown checkpoint). The engine's own locks
// cover only its session learning log and its stores, so every use of the engine goes through one lock here: a
// caller holds the engine for exactly one call (or one short sequence of calls that must see the same engine
// state) and never keeps a reference past it. The main thread only waits when a key arrives while a worker holds
// the engine. The one exception is the pick-up of changed learning files, which the stores make safe by
// themselves: a worker runs it without the lock, so a key never waits while the files are read.
//
//   auto shared = std::make_shared<SharedEngine>(std::move(engine));
//   EventResult result = shared->use([&](RealTimeEngine& e) { return e.process_event(state, "char", {.value = "a"}); });
//   std::thread([shared] { shared->use([](RealTimeEngine& e) { return e.checkpoint_learning_for_shutdown(); }); }).detach();
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "morlisse/engine/engine.hpp"

namespace ostrane {

class SharedEngine {
public:
    explicit SharedEngine(std::shared_ptr<morlisse::RealTimeEngine> engine) : engine_(std::move(engine)) {}
    SharedEngine(const SharedEngine&) = delete;
    SharedEngine& operator=(const SharedEngine&) = delete;

    // Runs `work` with the engine held; gives what it gives.
    template <typename Work>
    decltype(auto) use(Work&& work) {
        const std::lock_guard hold(mutex_);
        return std::forward<Work>(work)(*engine_);
    }

    // Picks up learning files that another writer changed, without holding the engine (see
    // RealTimeEngine::refresh_learning_stores); a reload the typing thread has begun is waited for, so that what is
    // reported next is read from the files as they are.
    void refresh_learning_files() { engine_->refresh_learning_stores(morlisse::OtherReload::wait); }
    // The learning files set aside and the learning writes that failed (see RealTimeEngine): the stores keep them
    // under locks of their own, so they are read without holding the engine.
    std::vector<morlisse::LearningFileProblem> unseen_learning_file_problems(std::set<std::uint64_t>& shown) const {
        return engine_->unseen_learning_file_problems(shown);
    }

    // The engine's configuration never changes after construction: read without the lock.
    const morlisse::EngineConfig& config() const noexcept { return engine_->config; }

private:
    // Recursive: a main-thread step that already holds the engine may call another that takes it.
    std::recursive_mutex mutex_;
    std::shared_ptr<morlisse::RealTimeEngine> engine_;
};

}  // namespace ostrane
