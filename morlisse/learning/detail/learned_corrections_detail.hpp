// Helpers shared by the learned-corrections sources; not part of the public interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "morlisse/base/json_io.hpp"
#include "morlisse/records/models.hpp"

namespace morlisse::learned_detail {

inline constexpr std::string_view kQuarantineSection = "quarantined_token_pairs";

// True when the text differs from its form with accents removed.
bool carries_accents(std::string_view text);
// The key of a typed key in the nearby index: its first two characters and its length in characters.
std::string nearby_key(std::string_view typed_key);
std::string nearby_key(std::u32string_view typed_key_cps, std::size_t length);

}  // namespace morlisse::learned_detail
