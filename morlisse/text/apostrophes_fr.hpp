// French elision tables: which words elide, their elided forms and the apostrophe stems the engine recognises,
// generates and merges. One list, ELIDABLE_PREFIXES; the stems are made from it.
//
//   morlisse::recognized_apostrophe_prefix(" Qu’il");          // "qu'"
//   morlisse::preserves_apostrophe_prefix("l'ami", "lami");    // false
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace morlisse {

// (word, elided form), in the order the lexicon and the grammar rules walk them.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> ELIDABLE_PREFIXES{{
    {"la", "l'"}, {"le", "l'"}, {"de", "d'"}, {"je", "j'"}, {"me", "m'"},
    {"te", "t'"}, {"se", "s'"}, {"ce", "c'"}, {"ne", "n'"}, {"que", "qu'"},
}};

namespace apostrophes_detail {

// The elided forms of ELIDABLE_PREFIXES without their apostrophe, each once, in code-point order.
template <std::size_t N>
constexpr std::array<std::string_view, N> elided_stems() {
    std::array<std::string_view, N> stems{};
    std::size_t count = 0;
    for (const auto& [word, elided] : ELIDABLE_PREFIXES) {
        const std::string_view stem = elided.substr(0, elided.size() - 1);
        if (std::find(stems.begin(), stems.begin() + count, stem) != stems.begin() + count) continue;
        if (count < N) stems[count] = stem;
        ++count;
    }
    if (count != N) throw "the number of stems does not match the elision table";
    std::sort(stems.begin(), stems.end());
    return stems;
}

}  // namespace apostrophes_detail

// The nine stems of the elided forms, without their apostrophe, in code-point order (apostrophe merges walk them
// in this order).
inline constexpr std::array<std::string_view, 9> RECOGNIZED_APOSTROPHE_PREFIXES = apostrophes_detail::elided_stems<9>();
inline constexpr const auto& MERGE_APOSTROPHE_PREFIXES = RECOGNIZED_APOSTROPHE_PREFIXES;
// Stems after which a missing apostrophe may be generated, in this order.
inline constexpr std::array<std::string_view, 6> AUTO_APOSTROPHE_PREFIXES{"qu", "n", "l", "j", "d", "c"};
static_assert(std::all_of(AUTO_APOSTROPHE_PREFIXES.begin(), AUTO_APOSTROPHE_PREFIXES.end(), [](std::string_view stem) {
    return std::find(RECOGNIZED_APOSTROPHE_PREFIXES.begin(), RECOGNIZED_APOSTROPHE_PREFIXES.end(), stem) !=
           RECOGNIZED_APOSTROPHE_PREFIXES.end();
}));

bool is_recognized_apostrophe_stem(std::string_view stem);

// The recognised stem with its straight apostrophe ("qu'") that the trimmed, lower-cased text begins with, or "".
std::string recognized_apostrophe_prefix(std::string_view text);
// False only when the source begins with a recognised elided stem that the candidate does not keep.
bool preserves_apostrophe_prefix(std::string_view source, std::string_view candidate);

}  // namespace morlisse
