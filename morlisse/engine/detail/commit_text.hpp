// Small text tests the stages of a word-boundary commit share; not part of the public interface.
#pragma once

#include <string_view>

namespace morlisse::engine_detail {

// The text holds a space character (a candidate of several words, as the analysis writes them).
bool holds_space(std::string_view text);
// Exactly one space, neither first nor last.
bool one_inner_space(std::string_view text);
// The fixed form is the typed word with only apostrophes or hyphens added (accents and letters as typed).
bool only_adds_apostrophe_or_hyphen(std::string_view typed, std::string_view fixed);
// `word` begins with the letters of `start` as typed (case aside, accents kept; apostrophes and hyphens skipped).
bool starts_with_letters_of(std::string_view word, std::string_view start);

}  // namespace morlisse::engine_detail
