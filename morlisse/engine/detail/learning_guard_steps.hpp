// The private steps of LearningGuard (the pair tests behind the public ones, the best lexicon target, the limits of
// a selection replaced by hand), for the engine's analysis and the tests that pin them one by one. Not part of the
// public interface.
//
//   LearningGuardSteps::_looks_like_fragment_growth("cha", "chat");         // true
//   LearningGuardSteps::_best_lexicon_target(guard, "pourqoi");             // "pourquoi"
#pragma once

#include <utility>

#include "morlisse/engine/learning_guard.hpp"

namespace morlisse {

// A step of an instance takes the guard first; a static step only its own arguments.
#define MORLISSE_GUARD_STEP(name)                                             \
    template <class Guard, class... Args>                                     \
    static decltype(auto) name(Guard& guard, Args&&... args) {                \
        return guard.name(std::forward<Args>(args)...);                       \
    }
#define MORLISSE_GUARD_STATIC_STEP(name)                                      \
    template <class... Args>                                                  \
    static decltype(auto) name(Args&&... args) {                              \
        return LearningGuard::name(std::forward<Args>(args)...);              \
    }

struct LearningGuardSteps {
    MORLISSE_GUARD_STATIC_STEP(_looks_like_morphological_variant)
    MORLISSE_GUARD_STATIC_STEP(_looks_like_dropped_function_prefix)
    MORLISSE_GUARD_STATIC_STEP(_looks_like_subword_artifact)
    MORLISSE_GUARD_STATIC_STEP(_looks_like_fragment_growth)
    MORLISSE_GUARD_STEP(_looks_like_fragment_truncation)
    MORLISSE_GUARD_STEP(_looks_like_live_prefix_backoff)
    MORLISSE_GUARD_STEP(_looks_like_valid_word_typo_correction)
    MORLISSE_GUARD_STEP(_looks_like_short_valid_to_invalid_back_drift)
    MORLISSE_GUARD_STEP(_best_lexicon_target)
    MORLISSE_GUARD_STATIC_STEP(_selection_replace_similarity_limits)
    MORLISSE_GUARD_STATIC_STEP(_selection_replace_is_close_enough)
    MORLISSE_GUARD_STEP(_selection_replace_allows_short_growth_bridge)
};

#undef MORLISSE_GUARD_STEP
#undef MORLISSE_GUARD_STATIC_STEP

}  // namespace morlisse
