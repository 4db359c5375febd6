// The private steps of LexiconStore (candidate generation, surface variants, the quoted-entity file), for the tests
// that pin them one by one. Not part of the public interface: the library's own code calls the public operations.
//
//   LexiconSteps::_split_candidates(*lexicon, "lamaison");       // {"la maison"}
//   LexiconSteps::_entity_zipf(3.0);                              // 5.04
#pragma once

#include <utility>

#include "morlisse/lexicon/lexicon.hpp"

namespace morlisse {

// A step of an instance takes the lexicon first; a static step only its own arguments.
#define MORLISSE_LEXICON_STEP(name)                                           \
    template <class Store, class... Args>                                     \
    static decltype(auto) name(Store& lexicon, Args&&... args) {              \
        return lexicon.name(std::forward<Args>(args)...);                     \
    }
#define MORLISSE_LEXICON_STATIC_STEP(name)                                    \
    template <class... Args>                                                  \
    static decltype(auto) name(Args&&... args) {                              \
        return LexiconStore::name(std::forward<Args>(args)...);               \
    }

struct LexiconSteps {
    MORLISSE_LEXICON_STEP(_entity_candidates)
    MORLISSE_LEXICON_STEP(_apostrophe_candidates)
    MORLISSE_LEXICON_STEP(_split_candidates)
    MORLISSE_LEXICON_STEP(_adjacent_swap_candidate)
    MORLISSE_LEXICON_STEP(_noisy_long_word_candidates)
    MORLISSE_LEXICON_STEP(_exploratory_long_word_candidates)
    MORLISSE_LEXICON_STEP(_add_frequent_neighbours)
    MORLISSE_LEXICON_STEP(_split_part_options)
    MORLISSE_LEXICON_STEP(_split_phrase_allowed)
    MORLISSE_LEXICON_STEP(_split_elision_expected)
    MORLISSE_LEXICON_STEP(_choose_better_surface_variant)
    MORLISSE_LEXICON_STEP(_preferred_surface_variant)
    MORLISSE_LEXICON_STEP(_preferred_component_surface)
    MORLISSE_LEXICON_STEP(_save_entities)
    MORLISSE_LEXICON_STEP(_entity_store_mtime_ns)
    MORLISSE_LEXICON_STATIC_STEP(_looks_like_split_bare_infinitive)
    MORLISSE_LEXICON_STATIC_STEP(_split_fragment_can_reach_short_anchor)
    MORLISSE_LEXICON_STATIC_STEP(_split_plural_surface_candidates)
    MORLISSE_LEXICON_STATIC_STEP(_preserve_typed_single_char_surface)
    MORLISSE_LEXICON_STATIC_STEP(_entity_zipf)
    MORLISSE_LEXICON_STATIC_STEP(_load_entity_counts)
    MORLISSE_LEXICON_STATIC_STEP(_parse_entity_counts)
    MORLISSE_LEXICON_STATIC_STEP(_format_entity_counts)
    MORLISSE_LEXICON_STATIC_STEP(_path_mtime_ns)
};

#undef MORLISSE_LEXICON_STEP
#undef MORLISSE_LEXICON_STATIC_STEP

}  // namespace morlisse
