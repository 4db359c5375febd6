// Small text tests the engine's sources share; not part of the public interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace morlisse::engine_detail {

// The text holds a space character once white space is trimmed from both ends: a candidate of several words.
bool holds_space_after_trim(std::string_view text);
// Length in code points.
std::int64_t cp_length(std::string_view text);
// The first code point of the text; nothing for an empty text or one that begins with invalid UTF-8.
std::optional<char32_t> first_code_point(std::string_view text);
// 0 to 9.
constexpr bool ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
// The text without straight apostrophes.
std::string without_apostrophes(std::string_view text);

// The text holds a white-space character.
bool holds_white_space(std::string_view text);

// ---- A replacement and the word the user typed ----------------------------------------------------------------------

// How a word was typed: no capital, a capital first letter only, all capitals (two letters or more), or capitals
// elsewhere (McKinley, iPhone).
enum class TypedCase { lower, capitalised, all_capitals, mixed };
TypedCase typed_case(std::string_view typed);

// The replacement written with the typed word's capitals: all capitals when the typed word has two letters or more,
// all of them capitals; else its first letter a capital when the typed word's first letter is one; else as it is.
std::string keep_typed_case(std::string_view typed, std::string_view replacement);
// The replacement is the typed word with the same letters (apostrophes, hyphens and spaces aside) but takes away an
// accent the user typed ("cétait" -> "cetait", "déconfiguration" -> "de configuration").
bool removes_typed_accent(std::string_view typed, std::string_view replacement);
// The replacement has fewer accented forms of some letter than the typed word: an accent the user typed is gone
// ("afichés" -> "affiches", "inxiqué" -> "indique"), whatever else changed. Another accent on the same letter
// ("métre" -> "mètre") keeps it, and so does one copy of an accented letter typed twice ("fenêêtre" -> "fenêtre").
bool drops_typed_accent(std::string_view typed, std::string_view replacement);
// The accented letters of a text, counted by the letter that carries the accent (é and è both count for e); with
// `doubled_once`, an accented letter typed twice in a row counts once.
std::map<std::string, int> accented_letter_counts(std::string_view text, bool doubled_once = false);
// How many of the accented letters counted in `typed` (accented_letter_counts) the replacement lacks.
int accents_missing(const std::map<std::string, int>& typed, std::string_view replacement);
// How many of the accented letters typed (an accented letter typed twice counting once) the replacement holds with
// another accent on the same letter ("ête" -> "été": one; "ête" -> "être": none; "ête" -> "ete": none, it lacks it).
int accents_changed(std::string_view typed, std::string_view replacement);

// ---- Reading a committed text from its end ----------------------------------------------------------------------
// A commit looks at the last few characters of a text that may be very long: these scan backwards, so their cost
// follows the tail they read, not the text. Bytes that are not valid UTF-8 count as neither word nor white space.

// Byte offset where the white space that ends `text` begins (text.size() when it ends otherwise).
std::size_t trailing_white_space_start(std::string_view text);
// Byte offset where the run of word characters that ends at byte `end` begins (`end` when there is none).
std::size_t trailing_word_run_start(std::string_view text, std::size_t end);
// remove_last_token of the text: its last word and the white space after it cut off, provided only white space
// follows that word; otherwise the text unchanged.
std::string_view without_last_token(std::string_view text);
// The last word of the text (cleaned) when only white space follows it; nothing when the text ends in anything
// else (punctuation, a digit) or holds no word.
std::optional<std::string> previous_token_before_white_space(std::string_view text);

// ---- The spaces and marks of a commit's words -----------------------------------------------------------------------

// The text holds a space character (a candidate of several words, as the analysis writes them).
bool holds_space(std::string_view text);
// Exactly one space, neither first nor last.
bool one_inner_space(std::string_view text);
// The fixed form is the typed word with only apostrophes or hyphens added (accents and letters as typed).
bool only_adds_apostrophe_or_hyphen(std::string_view typed, std::string_view fixed);
// `word` begins with the letters of `start` as typed (case aside, accents kept; apostrophes and hyphens skipped).
bool starts_with_letters_of(std::string_view word, std::string_view start);

}  // namespace morlisse::engine_detail
