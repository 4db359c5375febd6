// Names of the three vector collections that the hint client, the auto-bootstrap and the collection builder share.
// The actual name on the server is the logical name, or "{prefix}_{logical}" when a prefix is set; the prefix comes
// from CAMBORIN_QDRANT_COLLECTION_PREFIX unless a caller passes one explicitly (an explicit "" means no prefix).
//
//   collection_map()     // {"lexique_valide": "lexique_valide", ...} with the variable unset
//   collection_map("")   // bare logical names, whatever the environment says
//   collection_name("correctifs_appris", "demo")   // "demo_correctifs_appris"
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "morlisse/base/ordered_map.hpp"

namespace morlisse {

inline constexpr std::string_view VALID_LEXICON_COLLECTION = "lexique_valide";
inline constexpr std::string_view PROBABLE_ERRORS_COLLECTION = "erreurs_probables";
inline constexpr std::string_view LEARNED_CORRECTIONS_COLLECTION = "correctifs_appris";

// The order of every map and every loop over collections.
inline constexpr std::array<std::string_view, 3> LOGICAL_QDRANT_COLLECTIONS{
    VALID_LEXICON_COLLECTION, PROBABLE_ERRORS_COLLECTION, LEARNED_CORRECTIONS_COLLECTION};

// The explicit prefix when given (even empty), else the environment's value read now (empty when unset); white
// space cut at both ends, then underscores cut at both ends.
std::string collection_prefix(std::optional<std::string_view> explicit_prefix = std::nullopt);

std::string collection_name(std::string_view logical_name,
                            std::optional<std::string_view> explicit_prefix = std::nullopt);

// Logical name -> actual name, in the order of LOGICAL_QDRANT_COLLECTIONS.
OrderedMap<std::string, std::string> collection_map(std::optional<std::string_view> explicit_prefix = std::nullopt);

}  // namespace morlisse
