#include "morlisse/text/apostrophes_fr.hpp"

#include <algorithm>

#include "morlisse/text/text.hpp"

namespace morlisse {

namespace {

// Trimmed, lower-cased, typographic apostrophes folded to straight ones; no NFC, so a decomposed letter after the
// stem does not matter to the comparison of the stem.
std::string elision_form(std::string_view text) { return normalize_apostrophes(to_lower(trim_ws(text))); }

std::string stem_prefix_of(std::string_view form) {
    for (std::string_view stem : RECOGNIZED_APOSTROPHE_PREFIXES) {
        if (form.size() > stem.size() && form.substr(0, stem.size()) == stem && form[stem.size()] == '\'') {
            std::string prefix(stem);
            prefix.push_back('\'');
            return prefix;
        }
    }
    return {};
}

}  // namespace

bool is_recognized_apostrophe_stem(std::string_view stem) {
    return std::find(RECOGNIZED_APOSTROPHE_PREFIXES.begin(), RECOGNIZED_APOSTROPHE_PREFIXES.end(), stem) !=
           RECOGNIZED_APOSTROPHE_PREFIXES.end();
}

std::string recognized_apostrophe_prefix(std::string_view text) { return stem_prefix_of(elision_form(text)); }

bool preserves_apostrophe_prefix(std::string_view source, std::string_view candidate) {
    const std::string prefix = recognized_apostrophe_prefix(source);
    if (prefix.empty()) return true;
    const std::string form = elision_form(candidate);
    return form.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace morlisse
