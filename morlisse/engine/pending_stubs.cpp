// TEMPORARY stand-ins for operations built on other branches; removed as each lands on main.
#include <stdexcept>

#include "morlisse/engine/engine.hpp"
namespace morlisse {
std::optional<LearnedShortSpanProposal> RealTimeEngine::_best_learned_short_span(
    std::span<const std::string>, std::string_view, std::int64_t, const std::optional<LearningStage>&) {
    return std::nullopt;
}
void RealTimeEngine::_learn_implicit_short_span_accept(std::string_view, std::string_view, std::int64_t,
                                                       std::string_view) {}
void RealTimeEngine::_arm_short_span_feedback_marker(EngineState&, std::string_view, std::string_view,
                                                     std::int64_t) {}
void RealTimeEngine::_clear_short_span_feedback_marker(EngineState&) {}
void RealTimeEngine::_observe_learned_correction(std::string_view, std::string_view, double, std::int64_t,
                                                 const LearnedObserveOptions&, std::string_view) {}
void RealTimeEngine::_learn_implicit_accept(EngineState&, std::string_view, std::string_view, std::int64_t,
                                            const EngineConfig&, const Decision*) {}
void RealTimeEngine::_handle_backspace(EngineState&, std::int64_t, const EngineConfig&) {
    throw std::logic_error("not available yet: backspace");
}
void RealTimeEngine::_update_backspace_episode_replacement(EngineState&, std::int64_t) {}
std::optional<ReplacementOutcome> RealTimeEngine::_finalize_backspace_episode(EngineState&, std::string_view,
                                                                              std::int64_t, const EngineConfig&) {
    return std::nullopt;
}
}  // namespace morlisse
