// The surface and the key of a word, computed the way the lexicon compares words, on a fast path for the texts that
// make up nearly all of French (ASCII, the Latin-1 letters, œ/Œ and the typographic apostrophe). Every result equals
// the one of the general text functions (safe_token_clean, to_lower, strip_accents, normalized_token); texts outside
// the fast set go through those functions.
//
//   morlisse::lexicon_surface("  «École»")      // general path: "«école»"
//   morlisse::lexicon_surface("L’Été")          // "l'été"
//   morlisse::lexicon_key("L’Été")              // "l'ete"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morlisse {

// safe_token_clean, then lower-cased: the surface under which the lexicon stores and compares a word.
std::string lexicon_surface(std::string_view token);
// normalized_token: cleaned, lower-cased, accents stripped.
std::string lexicon_key(std::string_view token);
// Both at once (the key is that of the surface), reusing the buffers' storage.
void lexicon_surface_and_key(std::string_view token, std::string& surface, std::string& key);

// U+2019 made straight, then lower-cased; not cleaned.
std::string lower_straight(std::string_view text);
// lower_straight, then accents stripped; not cleaned.
std::string lower_straight_bare(std::string_view text);
// The letters of a text as the surface comparisons see them: lower_straight_bare without straight apostrophes
// (hyphens stay).
std::string bare_letters(std::string_view text);
// Stripping the accents of the text's lower-case, straight-apostrophe form changes it.
bool carries_accent(std::string_view text);

// Number of code points (a bad byte counts as one).
std::size_t code_point_count(std::string_view text);
// Byte length of the first `count` code points (the whole text when it has fewer).
std::size_t code_point_prefix_bytes(std::string_view text, std::size_t count);
// The first character of the key is one of a, e, i, o, u, y, h.
bool starts_with_vowel_or_h(std::string_view key);

}  // namespace morlisse
