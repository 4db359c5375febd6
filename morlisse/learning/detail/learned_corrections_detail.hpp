// Helpers shared by the learned-corrections sources; not part of the public interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "morlisse/base/json_io.hpp"
#include "morlisse/records/models.hpp"

namespace morlisse::learned_detail {

inline constexpr std::string_view QUARANTINE_SECTION = "quarantined_token_pairs";

// The store's key and surface of a word: normalized_token and token_surface, taken again until they no longer
// change. For ordinary words one pass gives the fixed point, so these equal normalized_token and token_surface;
// for a few odd texts (a blank after a closing quote, a mark alone at an end) one pass leaves something that a
// second pass changes, and a stored key must be the one that a reload computes from it.
std::string learned_key(std::string_view text);
std::string learned_surface(std::string_view text);
// The typed surface a record keeps under `key`: the surface preference of `surface` over the key, or the key's own
// surface when the preferred one has another key. The snapshot writes it, and a reload reads it back as the same
// surface under the same key.
std::string stored_surface(std::string_view surface, const std::string& key);

// The key of a typed key in the nearby index: its first two characters and its length in characters.
std::string nearby_key(std::string_view typed_key);
std::string nearby_key(std::u32string_view typed_key_cps, std::size_t length);

}  // namespace morlisse::learned_detail
