/*
 * Tests a typed word against a proposed form by spaces, marks and letters, keeping nothing between
 * calls; the two comparisons first erase straight apostrophes and hyphens.
 */
#include "morlisse/engine/detail/commit_text.hpp"

#include <algorithm>
#include <string>

#include "morlisse/text/text.hpp"

namespace morlisse::engine_detail {

bool holds_space(std::string_view text) { return text.find(' ') != std::string_view::npos; }

bool one_inner_space(std::string_view text) {
    return std::count(text.begin(), text.end(), ' ') == 1 && !text.starts_with(' ') && !text.ends_with(' ');
}

bool only_adds_apostrophe_or_hyphen(std::string_view typed, std::string_view fixed) {
    std::string bare = token_surface(fixed);
    const std::size_t before = bare.size();
    std::erase(bare, '\'');
    std::erase(bare, '-');
    // The size test demands that a mark was erased, so a fixed form without marks fails even when
    // it equals the typed word.
    return bare.size() < before && bare == token_surface(typed);
}

bool starts_with_letters_of(std::string_view word, std::string_view start) {
    const auto letters = [](std::string_view text) {
        std::string out = to_lower(normalize_apostrophes(text));
        std::erase(out, '\'');
        std::erase(out, '-');
        return out;
    };
    return letters(word).starts_with(letters(start));
}

}  // namespace morlisse::engine_detail
