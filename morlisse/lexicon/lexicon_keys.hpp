// The tests the lexicon makes on a word's key beyond the text layer's forms. The letter forms the lexicon compares
// surfaces by (lower_straight, lower_straight_bare, bare_letters, plain_letters, carries_accent) and the cleaned
// surface and key of a token (token_surface, normalized_token) are the text layer's (morlisse/text/text.hpp).
//
//   morlisse::starts_with_vowel_or_h("homme")   // true: "l'homme"
#pragma once

#include <string_view>

namespace morlisse {

// The first character of the key is one of a, e, i, o, u, y, h.
bool starts_with_vowel_or_h(std::string_view key);

}  // namespace morlisse
