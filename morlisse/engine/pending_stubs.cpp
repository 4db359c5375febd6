// TEMPORARY stand-ins for operations built on other branches; removed as each lands on main.
#include <stdexcept>

#include "morlisse/engine/engine.hpp"
namespace morlisse {
void RealTimeEngine::_handle_backspace(EngineState&, std::int64_t, const EngineConfig&) {
    throw std::logic_error("not available yet: backspace");
}
void RealTimeEngine::_update_backspace_episode_replacement(EngineState&, std::int64_t) {}
std::optional<ReplacementOutcome> RealTimeEngine::_finalize_backspace_episode(EngineState&, std::string_view,
                                                                              std::int64_t, const EngineConfig&) {
    return std::nullopt;
}
}  // namespace morlisse
