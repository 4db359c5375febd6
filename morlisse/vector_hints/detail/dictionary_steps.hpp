// Inner steps of the collection builder, for its tests; not part of the public interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morlisse/lexicon/lexicon.hpp"

namespace morlisse::dictionary_detail {

// The `limit` most frequent canonical surfaces of the lexicon with their Zipf frequency, highest first (equal
// frequencies in the lexicon's order).
std::vector<std::pair<std::string, double>> iter_top_words(const LexiconStore& lexicon, std::int64_t limit);

// The error variants of a word, from its normalized key: one character left out at positions 2, 3 and the last two
// before the final one (keys of 4 characters or more); the first three adjacent pairs swapped; each character that
// has AZERTY neighbours replaced by its first two; and, from the cleaned lower-cased word with accents, every
// apostrophe removed.
std::vector<std::string> omission_variants(std::string_view word);
std::vector<std::string> swap_variants(std::string_view word);
std::vector<std::string> keyboard_substitutions(std::string_view word);
std::vector<std::string> apostrophe_drop_variants(std::string_view word);

}  // namespace morlisse::dictionary_detail
