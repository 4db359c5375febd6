// The arguments by name of a token's analysis and of one candidate's score (RealTimeEngine::analyze_token,
// preview_candidate_score). A time left absent is the wall clock; a configuration left null is the engine's own
// (borrowed for the call only: these run at every key, so the configuration is not copied).
//
//   engine.analyze_token("voitrue", {.now_ms = now, .words_first = false});
#pragma once

#include <cstdint>
#include <optional>

#include "morlisse/records/config.hpp"

namespace morlisse {

struct CandidateScoreOptions {
    std::optional<std::int64_t> now_ms = std::nullopt;
    const EngineConfig* config = nullptr;
    bool suspend_clitics = false;
};

struct AnalyzeTokenOptions {
    std::optional<std::int64_t> now_ms = std::nullopt;
    const EngineConfig* config = nullptr;
    bool suspend_clitics = false;
    // The token is the word after an elided particle: only a word beginning with a vowel or h may replace it.
    bool after_elision = false;
    // The candidates as the bubble shows them, words first; false keeps the order of their scores alone.
    bool words_first = true;
};

}  // namespace morlisse
