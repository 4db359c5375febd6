// What the analysis of the active token that the last key left in the state (`last_decision`) was made from: the
// token, the instant, the configuration, the learned pairs (by their change count) and the quoted entities (by their
// snapshot). The token's commit takes that decision instead of analysing the same token again when all of these are
// the same (RealTimeEngine::_analysis_at_commit). Not part of the public interface; the engine's sources include it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "morlisse/lexicon/lexicon.hpp"
#include "morlisse/records/config.hpp"
#include "morlisse/records/models.hpp"

namespace morlisse {

struct LastKeyAnalysis {
    std::string token;
    std::int64_t now_ms = 0;
    EngineConfig config;
    std::uint64_t learned_changes = 0;
    std::shared_ptr<const EntityCounts> entities;  // held, so that a later snapshot never takes its address

    // Whether an analysis of `typed` at `now` under `cfg`, over these learned pairs and entities, is the one made.
    bool made_from(std::string_view typed, std::int64_t now, const EngineConfig& cfg, std::uint64_t learned_count,
                   const EntityCounts* entity_counts) const {
        return typed == token && now == now_ms && learned_count == learned_changes && entity_counts == entities.get() &&
               cfg == config;
    }
};

}  // namespace morlisse
