// The tests' way to the engine's private steps: each forwards to the member of the same name.
//
//   EngineTestPeer::best_learned_short_span(engine, {"de", "l"}, "ami", now, stage);
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "morlisse/engine/engine.hpp"

namespace morlisse {

// Lets a test run one step of the engine's span rewriting or learning by itself, with the time
// passed in where the step takes one. The peer holds no state: steps that need an engine work on
// the caller's `engine`, and those that take an `EngineState` work on the one passed in, so a test
// can chain calls on the same objects. Where a step needs settings, it gets `engine.config`.
struct EngineTestPeer {
    // ---- Learned short spans ----
    static bool is_short_span_rewrite_candidate(std::string_view source, std::string_view corrected) {
        return RealTimeEngine::_is_short_span_rewrite_candidate(source, corrected);
    }
    // `previous` is only a view: the strings behind it belong to the caller and must live through
    // the call. Leaving out `stage` passes on an empty optional, not some default stage.
    static std::optional<LearnedShortSpanProposal> best_learned_short_span(
        RealTimeEngine& engine, std::span<const std::string> previous, std::string_view current, std::int64_t now,
        const std::optional<LearningStage>& stage = std::nullopt) {
        return engine._best_learned_short_span(previous, current, now, stage);
    }
    static std::optional<std::pair<std::int64_t, std::string>> best_span_rewrite(
        RealTimeEngine& engine, std::span<const std::string> previous, std::string_view current, std::int64_t now) {
        return engine._best_span_rewrite(previous, current, now);
    }
    static void learn_implicit_short_span_accept(RealTimeEngine& engine, std::string_view source,
                                                 std::string_view corrected, std::int64_t now,
                                                 std::string_view provenance = PROVENANCE_ENGINE_SHORT_SPAN) {
        engine._learn_implicit_short_span_accept(source, corrected, now, provenance);
    }
    // No engine is needed because the member is static. `state` is passed by reference, so
    // whatever the step leaves there is present for later calls on the same state.
    static void arm_short_span_feedback_marker(EngineState& state, std::string_view source,
                                               std::string_view corrected, std::int64_t now) {
        RealTimeEngine::_arm_short_span_feedback_marker(state, source, corrected, now);
    }
    // The member gets no words, only the state, the time and the settings, so a test has to set
    // the scene in `state` beforehand.
    static void maybe_record_short_span_backspace_feedback(RealTimeEngine& engine, EngineState& state,
                                                           std::int64_t now) {
        engine._maybe_record_short_span_backspace_feedback(state, now, engine.config);
    }

    // ---- Learning feedback ----
    static void learn_implicit_accept(RealTimeEngine& engine, EngineState& state, std::string_view raw,
                                      std::string_view final_token, std::int64_t now, const Decision* decision) {
        engine._learn_implicit_accept(state, raw, final_token, now, engine.config, decision);
    }
    static bool count_negative_feedback_pair(RealTimeEngine& engine, EngineState& state, const TokenPair& pair,
                                             std::optional<std::int64_t> now) {
        return engine._count_negative_feedback_pair(state, pair, now);
    }
    static bool observe_negative_feedback_unlearn(RealTimeEngine& engine, EngineState& state,
                                                  std::string_view original, std::string_view replacement,
                                                  std::int64_t now) {
        return engine._observe_negative_feedback_unlearn(state, original, replacement, now, engine.config);
    }
};

}  // namespace morlisse
