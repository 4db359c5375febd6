// The uncleaned letter forms the lexicon compares surfaces by (lower case with straight apostrophes, with or without
// accents), on a fast path for the texts that make up nearly all of French (ASCII, the Latin-1 letters, œ/Œ and the
// typographic apostrophe); every result equals the one of the general text functions (to_lower, strip_accents), which
// texts outside the fast set go through. The cleaned surface and key of a token are token_surface and
// normalized_token (morlisse/text/text.hpp).
//
//   morlisse::lower_straight("L’Été")        // "l'été"
//   morlisse::lower_straight_bare("L’Été")   // "l'ete"
//   morlisse::bare_letters("Aujourd’hui")    // "aujourdhui"
#pragma once

#include <string>
#include <string_view>

namespace morlisse {

// U+2019 made straight, then lower-cased; not cleaned.
std::string lower_straight(std::string_view text);
// lower_straight, then accents stripped; not cleaned.
std::string lower_straight_bare(std::string_view text);
// The letters of a text as the surface comparisons see them: lower_straight_bare without straight apostrophes
// (hyphens stay).
std::string bare_letters(std::string_view text);
// Stripping the accents of the text's lower-case, straight-apostrophe form changes it.
bool carries_accent(std::string_view text);

// The first character of the key is one of a, e, i, o, u, y, h.
bool starts_with_vowel_or_h(std::string_view key);

}  // namespace morlisse
