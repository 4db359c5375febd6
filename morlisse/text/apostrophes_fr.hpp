// French elision tables: which words elide, their elided forms and the apostrophe stems the engine recognises,
// generates and merges.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace morlisse {

// (word, elided form), in the order the lexicon and the grammar rules walk them.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> ELIDABLE_PREFIXES{{
    {"la", "l'"}, {"le", "l'"}, {"de", "d'"}, {"je", "j'"}, {"me", "m'"},
    {"te", "t'"}, {"se", "s'"}, {"ce", "c'"}, {"ne", "n'"}, {"que", "qu'"},
}};

// The nine stems of the elided forms, without their apostrophe (no order is implied).
inline constexpr std::array<std::string_view, 9> RECOGNIZED_APOSTROPHE_PREFIXES{"c", "d", "j", "l", "m",
                                                                               "n", "qu", "s", "t"};
// Stems after which a missing apostrophe may be generated, in this order.
inline constexpr std::array<std::string_view, 6> AUTO_APOSTROPHE_PREFIXES{"qu", "n", "l", "j", "d", "c"};
// The recognised stems in code-point order (apostrophe merges).
inline constexpr std::array<std::string_view, 9> MERGE_APOSTROPHE_PREFIXES{"c", "d", "j", "l", "m",
                                                                          "n", "qu", "s", "t"};

bool is_recognized_apostrophe_stem(std::string_view stem);

// The recognised stem with its straight apostrophe ("qu'") that the trimmed, lower-cased text begins with, or "".
std::string recognized_apostrophe_prefix(std::string_view text);
// False only when the source begins with a recognised elided stem that the candidate does not keep.
bool preserves_apostrophe_prefix(std::string_view source, std::string_view candidate);

}  // namespace morlisse
