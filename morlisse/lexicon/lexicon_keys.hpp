// The tests the lexicon makes on a word's key beyond the text layer's forms. The letter forms the lexicon compares
// surfaces by (lower_straight, lower_straight_bare, bare_letters, plain_letters, carries_accent) are the text
// layer's (morlisse/text/text.hpp, included here); the cleaned surface and key of a token are token_surface and
// normalized_token.
//
//   morlisse::starts_with_vowel_or_h("homme")   // true: "l'homme"
#pragma once

#include <string_view>

#include "morlisse/text/text.hpp"

namespace morlisse {

// The first character of the key is one of a, e, i, o, u, y, h.
bool starts_with_vowel_or_h(std::string_view key);

}  // namespace morlisse
