/*
 * Compares only the key's first byte with unaccented lowercase letters, so "école" passes only
 * once reduced to "ecole".
 */
#include "morlisse/lexicon/lexicon_keys.hpp"

namespace morlisse {

bool starts_with_vowel_or_h(std::string_view key) {
    if (key.empty()) return false;
    switch (key.front()) {
        case 'a': case 'e': case 'i': case 'o': case 'u': case 'y': case 'h':
            return true;
        default:
            return false;
    }
}

}  // namespace morlisse
